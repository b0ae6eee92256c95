#pragma once

#include "Usage.h"

#include <chrono>
#include <ostream>

class BoardLibrary;
class SystemServices;
class PollTicker;

// What a run reaches outside itself.
struct RunContext {
    BoardLibrary &board;
    const SystemServices &system;
    PollTicker &ticker;
    std::ostream &out;
    std::ostream &err;
    // Whether err is a terminal, which gets a progress bar.
    bool errIsTerminal = false;
    // The descriptors behind out and err, -1 for none: --output - writes the
    // report to outDescriptor, and a report file may not be the file of either.
    int outDescriptor = -1;
    int errDescriptor = -1;
    // How long the end of a run keeps trying a database server that has gone away.
    std::chrono::milliseconds resultsRetryTime{15'000};
};

// "run [--device N] [--calibration NAME] [--output PATH] [--limits FILE]
// [--serial TEXT] [--station NAME] [--results FILE|URI]... [--json] [--quiet]":
// chooses the board as start-up does, checks where the report goes, then one
// acquisition as Go does it, polled every 100 ms to its end; judges the run's
// statistics against the limits and records the attempt. Returns the exit status.
int runCommand(const Arguments &args, const RunContext &context);
