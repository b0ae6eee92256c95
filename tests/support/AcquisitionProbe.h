#pragma once

#include "Acquisition.h"

// The acquisition's state and steps for tests to set up what no run reaches:
// other range codes, chosen volts, samples the library writes late.
class AcquisitionProbe {
public:
    static AcquisitionState &state(Acquisition &acquisition) { return acquisition.m_state; }
    static void decodeNewSamples(Acquisition &acquisition, uint32_t reportedCount)
    {
        acquisition.decodeNewSamples(reportedCount);
    }
    static void showChannelValues(Acquisition &acquisition) { acquisition.showChannelValues(); }
};
