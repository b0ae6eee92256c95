#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

// The usage line, for messages about a wrong command line.
inline constexpr std::string_view kInspectUsage =
    "usage: pellumax-cli inspect FILE [--json] [--png OUT.png]\n";

// `pellumax-cli inspect`: args are the words after "inspect". The verdict and
// the summary go to out, a command line or file that cannot be used to err.
// Returns the exit status: EX_OK, EX_DATAERR (65) for a file that breaks the
// layout or holds less than a whole run, EX_NOINPUT (66) when FILE cannot be
// read, EX_CANTCREAT (73) when the picture cannot be written (the summary is
// still given), EX_USAGE (64) for a wrong command line.
int inspectCommand(std::span<const std::string> args, std::ostream &out, std::ostream &err);
