#pragma once

#include "Usage.h"

#include <ostream>

// `pellumax-cli trend SOURCE... [--limits FILE] [--since DATE] [--serial GLOB]
// [--all-attempts] [--json | --format FORMAT] [--png OUT.png]`: args are the
// words after "trend". Reads the records of results files and databases, and
// gives per channel and figure the trend across units to out; lines that are
// not records, sources that cannot be read and a wrong command line to err.
// Returns 0, kExitFailedLimits (4) when a unit breaks a run rule or a Cpk is
// below 1.33, EX_NOINPUT (66) for a source that cannot be read, EX_CANTCREAT
// (73) when the picture cannot be written (the figures are still given), or
// kExitUsage.
int trendCommand(const Arguments &args, std::ostream &out, std::ostream &err);
