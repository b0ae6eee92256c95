#pragma once

#include "FakePlatform.h"
#include "PollTicker.h"

// Ticks at once, each 100 ms later on the fake tick count; a signal at a chosen tick.
class FakeTicker final : public PollTicker {
public:
    explicit FakeTicker(FakePlatform &platform) : m_platform(platform) { }

    int signalAtTick = 0; // 0: none
    int signal = 0;
    int ticks = 0;
    bool started = false;

    void start() override { started = true; }
    int waitForTick() override
    {
        m_platform.now += 100;
        return ++ticks == signalAtTick ? signal : 0;
    }

private:
    FakePlatform &m_platform;
};
