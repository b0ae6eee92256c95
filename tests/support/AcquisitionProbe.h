#pragma once

#include "Acquisition.h"

// The acquisition's state for tests to set up what no run reaches: other
// range codes, chosen volts, samples the library writes late.
class AcquisitionProbe {
public:
    static AcquisitionState &state(Acquisition &acquisition) { return acquisition.m_state; }
};
