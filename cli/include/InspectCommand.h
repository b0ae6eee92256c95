#pragma once

#include "Usage.h"

#include <ostream>

// `pellumax-cli inspect`: args are the words after "inspect". The verdict and
// the summary go to out, a command line or file that cannot be used to err.
// Returns the exit status: EX_OK, EX_DATAERR (65) for a file that breaks the
// layout or holds less than a whole run, EX_NOINPUT (66) when FILE cannot be
// read, EX_CANTCREAT (73) when the picture cannot be written (the summary is
// still given), EX_USAGE (64, kExitUsage) for a wrong command line. --help
// prints the program's help.
int inspectCommand(const Arguments &args, std::ostream &out, std::ostream &err);
