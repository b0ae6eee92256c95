#include "sim_transfer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace zarnix {
namespace {

constexpr auto kRound = std::chrono::milliseconds(2);
constexpr uint32_t kChunkSamples = 4096; // how often a long catch-up looks for a stop

} // namespace

Transfer::Transfer(const Scan &scan, const std::atomic<double> &counterHz, double speed,
                   void *buffer, uint32_t samples)
    : m_scan(scan), m_counterHz(counterHz), m_speed(speed),
      m_buffer(static_cast<unsigned char *>(buffer)), m_samples(samples), m_worker([this] {
          // An exception leaving the thread would end the program; this ends the acquisition.
          try {
              run();
          } catch (...) {
          }
      })
{
}

Transfer::~Transfer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

uint32_t Transfer::bytesLeft() const
{
    return 2 * (m_samples - m_delivered.load(std::memory_order_acquire));
}

// False once told to stop.
bool Transfer::sleepRound()
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, kRound, [this] { return m_stop.load(); });
}

void Transfer::run()
{
    using Clock = std::chrono::steady_clock;
    std::array<uint16_t, kChunkSamples> chunk;
    uint32_t delivered = 0;
    double due = 0; // samples the counter has called for since the start
    auto last = Clock::now();
    while (delivered < m_samples && sleepRound()) {
        // From the clock, not from the rounds slept, so that a late round loses nothing.
        const auto now = Clock::now();
        const double hz = m_counterHz.load();
        due += hz * m_scan.count * m_speed * std::chrono::duration<double>(now - last).count();
        last = now;
        const auto target = uint32_t(std::min(due, double(m_samples)));
        while (delivered < target && !m_stop.load()) {
            const uint32_t count = std::min(kChunkSamples, target - delivered);
            convertSamples(m_scan, hz, delivered, std::span(chunk.data(), count));
            std::memcpy(m_buffer + 2 * size_t(delivered), chunk.data(), 2 * size_t(count));
            delivered += count;
            m_delivered.store(delivered, std::memory_order_release);
        }
    }
}

} // namespace zarnix
