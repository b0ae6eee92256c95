#pragma once

#include <cstddef>
#include <cstdint>

// The samples a summary owns: one block mapped for them, in huge pages where
// the system gives them (a whole run's 28.8 MB is then a few dozen page
// faults, not 7,000), grown in place or moved as rows come.
class SampleBlock {
public:
    SampleBlock() = default;
    ~SampleBlock();
    SampleBlock(SampleBlock &&other) noexcept;
    SampleBlock &operator=(SampleBlock &&other) noexcept;

    // Room for samples in all, so that appending up to that never moves them.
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
