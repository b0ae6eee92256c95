#pragma once

#include "Acquisition.h"
#include "FakePlatform.h"
#include "Journal.h"
#include "RecordingWindow.h"
#include "ZarnixBoard.h"

#include <gtest/gtest.h>

// An acquisition on the simulated board library at the special index, with a
// window and a tick count of the test's. Link board_zarnix.
class SimulatedAcquisitionTest : public ::testing::Test {
protected:
    SimulatedAcquisitionTest() { acquisition.setDeviceIndex(-3); }

    Journal journal;
    ZarnixBoard board;
    RecordingWindow window{journal};
    FakePlatform platform;
    Acquisition acquisition{board, window, platform};
};
