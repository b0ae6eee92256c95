#pragma once

#include "FakeBoard.h"
#include "FakeSystemServices.h"
#include "FakeTicker.h"
#include "Journal.h"
#include "RunCommand.h"

#include <sstream>

// `pellumax-cli run` on a scripted board, with made-up time and ticks, its
// output kept: a compatible board at -3 unless a test changes it.
struct CommandRig {
    CommandRig() { board.devices[-3] = {0, 0x8142, "", std::nullopt}; }

    int run(Arguments args = {}, bool terminal = false)
    {
        return runCommand(args, {board, platform, ticker, out, err, terminal});
    }

    Journal journal;
    FakeBoard board{journal};
    FakeSystemServices platform;
    FakeTicker ticker{platform};
    std::ostringstream out;
    std::ostringstream err;
};
