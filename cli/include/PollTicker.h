#pragma once

#include <chrono>

// The poll timer of a run: a tick every kPollPeriod from its start, until a
// signal asks the program to end.
class PollTicker {
public:
    virtual ~PollTicker() = default;
    // The first tick comes one period from now.
    virtual void start() = 0;
    // Waits for the next tick: 0 then, or the number of the signal that ended the wait.
    virtual int waitForTick() = 0;
    // A descriptor that becomes readable once a signal has asked the program
    // to end, for the waits outside the ticker (the report's write); -1 when
    // nothing asks.
    virtual int endRequest() const { return -1; }
};

// Ticks of the steady clock, ended early by SIGINT, SIGTERM or SIGHUP. While
// it lives, these signals are caught, on whichever thread they land, and kept
// for the next wait; a signal that the program's parent set to be ignored, as
// a shell does for a script's background jobs and nohup for SIGHUP, stays
// ignored. One at a time.
class SignalTicker final : public PollTicker {
public:
    SignalTicker();
    ~SignalTicker() override;
    SignalTicker(const SignalTicker &) = delete;
    SignalTicker &operator=(const SignalTicker &) = delete;

    void start() override;
    int waitForTick() override;
    int endRequest() const override;

private:
    std::chrono::steady_clock::time_point m_next;
};

// The signal among SIGINT, SIGTERM and SIGHUP whose 128 + number exitStatus
// is, as a run that one of them ended returns it; 0 for any other status.
int endingSignalOf(int exitStatus);

// Ends the process by signal at its default action, as if it had never been
// caught, so that the parent (a shell's loop) sees it; for a run that the
// signal ended, once its record is kept. Returns only if that does not end it.
void endBySignal(int signal);
