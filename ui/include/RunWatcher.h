#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// How a run ended, as the window tells it to a watcher.
struct RunOutcome {
    // Every sample of the run arrived.
    bool allArrived = false;
    // The report's file name and size, once it is written.
    std::string report;
    uint64_t reportBytes = 0;
    // What ended the run, or kept its report from being written, as the log
    // or the error box says it; empty when nothing went wrong.
    std::string error;
};

// Whoever shows the main window's runs as they go (the viewer). The window
// tells it of each run, in order, and asks it to show the current one.
class RunWatcher {
public:
    virtual ~RunWatcher() = default;

    // A run is about to start: the library may write into the sample buffer
    // from here on, so the samples of an earlier run read from it are gone.
    virtual void runStarting() = 0;
    // The library has taken the buffer: the run's samples arrive into it,
    // from the first on. It stays valid until the next runStarting.
    virtual void runStarted(std::span<const uint16_t> samples) = 0;
    // The samples from the first on that have arrived whole so far; never falls.
    virtual void samplesArrived(std::size_t samples) = 0;
    virtual void runEnded(const RunOutcome &outcome) = 0;
    // The user asks to see the current run with the cursor on channel.
    virtual void showRun(int channel) = 0;
};
