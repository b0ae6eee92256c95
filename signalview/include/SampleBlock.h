#pragma once

#include <cstddef>
#include <cstdint>

// The samples a summary owns: room mapped for them (see MappedRoom.h), moved
// to larger room as rows come.
class SampleBlock {
public:
    SampleBlock() = default;
    ~SampleBlock();
    SampleBlock(SampleBlock &&other) noexcept;
    SampleBlock &operator=(SampleBlock &&other) noexcept;

    // Room for samples in all, so that appending up to that never moves them;
    // the first size() samples are kept, those written past them are not.
    // Throws std::bad_alloc.
    void reserve(std::size_t samples);
    // Appends count samples (zeros when from is null). Throws std::bad_alloc.
    void append(const uint16_t *from, std::size_t count);
    // Writes count samples from index at on, within the room reserved,
    // without changing the size: threads may write at once where their
    // samples do not overlap. Room never written holds zeros.
    void write(std::size_t at, const uint16_t *from, std::size_t count);
    // Holds the first count samples of the room reserved, written or not.
    void setSize(std::size_t count);

    const uint16_t *data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    uint16_t *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mappedBytes = 0;
};
