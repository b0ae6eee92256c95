#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// One contiguous block of raw samples that the board library fills on its own.
class SampleStore {
public:
    SampleStore() = default;
    ~SampleStore();
    SampleStore(const SampleStore &) = delete;
    SampleStore &operator=(const SampleStore &) = delete;

    // Keeps the samples it holds; samples added are zero. Throws std::bad_alloc.
    void resize(std::size_t samples);
    std::size_t size() const { return m_size; }
    uint16_t *data() { return m_samples; }
    std::span<const uint16_t> samples() const { return {m_samples, m_size}; }

    // The library offers no cancel: a block it may still be writing into is
    // not freed but left to the operating system at process exit.
    void leaveForProcessExit();

private:
    uint16_t *m_samples = nullptr;
    std::size_t m_size = 0;
};
