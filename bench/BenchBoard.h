#pragma once

#include "BoardLibrary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

// What a run's acquisition delivers in 100 ms, between two ticks: 50,000
// samples, 3,125 rows of the report.
inline constexpr uint32_t kTickBytes = 100'000;

// A board whose acquisition delivers prepared samples as a real one does: the
// bytes arrive in the buffer between two polls (deliver), and each poll reports
// what is still to come. Delivering costs the benchmark nothing it measures.
class BenchBoard final : public BoardLibrary {
public:
    // samples: as many as the acquisition asks for.
    explicit BenchBoard(std::span<const uint16_t> samples) : m_samples(samples) { }

    // Status of every poll from now on; not 0 ends the run with an error.
    uint32_t pollStatus = 0;

    // Moves up to bytes more into the buffer (whole samples).
    void deliver(uint32_t bytes)
    {
        const uint32_t delivered = m_byteCount - m_bytesLeft;
        bytes = std::min(bytes, m_bytesLeft) & ~1u;
        std::memcpy(reinterpret_cast<char *>(m_buffer) + delivered,
                    reinterpret_cast<const char *>(m_samples.data()) + delivered, bytes);
        m_bytesLeft -= bytes;
    }
    uint32_t bytesLeft() const { return m_bytesLeft; }

    uint32_t GetDevices() override { return 1; }
    uint32_t QueryDeviceInfo(int32_t, uint32_t *productId, uint32_t *, char *, void *,
                             void *) override
    {
        *productId = 0x8142;
        return 0;
    }
    uint32_t ADC_QueryCal(int32_t) override { return 0; }
    uint32_t ADC_SetCal(int32_t, const char *) override { return 0; }
    uint32_t CTR_StartOutputFreq(int32_t, uint32_t, double *) override { return 0; }
    uint32_t ADC_SetConfig(int32_t, uint8_t *, uint32_t *) override { return 0; }
    uint32_t ADC_BulkAcquire(int32_t, uint32_t byteCount, void *buffer) override
    {
        m_buffer = static_cast<uint16_t *>(buffer);
        m_byteCount = byteCount;
        m_bytesLeft = m_byteCount;
        return 0;
    }
    uint32_t ADC_BulkPoll(int32_t, uint32_t *bytesLeft) override
    {
        *bytesLeft = m_bytesLeft;
        return pollStatus;
    }

private:
    std::span<const uint16_t> m_samples;
    uint16_t *m_buffer = nullptr;
    uint32_t m_byteCount = 0;
    uint32_t m_bytesLeft = 0;
};
