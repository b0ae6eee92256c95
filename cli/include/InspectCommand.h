#pragma once

#include "Usage.h"

#include <ostream>

// `pellumax-cli inspect`: args are the words after "inspect". The verdicts and
// summaries go to out (to err when the picture goes to out), a command line or
// file that cannot be used to err. Returns the exit status of the first file
// that is not a valid whole run: EX_OK when every one is, EX_DATAERR (65) for
// a file that breaks the layout or holds less or more than a whole run,
// EX_NOINPUT (66) for a file that cannot be read, EX_CANTCREAT (73) when a
// picture cannot be written (the summary is still given), EX_USAGE (64,
// kExitUsage) for a wrong command line or a picture that would overwrite an
// input. --help prints the program's help.
int inspectCommand(const Arguments &args, std::ostream &out, std::ostream &err);
