// One bulk transfer: a worker thread fills the caller's buffer as the counter,
// sped up by the speed factor, calls for samples.
#pragma once

#include "sim_signal.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zarnix {

class Transfer {
public:
    Transfer(const Scan &scan, const std::atomic<double> &counterHz, double speed, void *buffer,
             uint32_t samples);
    // Stops the worker and waits for it: nothing is written after this.
    ~Transfer();
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    // The bytes not yet delivered; all before them are complete.
    uint32_t bytesLeft() const;

private:
    void run();
    bool sleepRound();

    const Scan m_scan;
    const std::atomic<double> &m_counterHz;
    const double m_speed;
    unsigned char *const m_buffer;
    const uint32_t m_samples;
    std::atomic<uint32_t> m_delivered{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_worker; // last: it starts once everything above is there
};

} // namespace zarnix
