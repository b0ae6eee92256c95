#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

// The usage line, for messages about a wrong command line.
inline constexpr std::string_view kInspectUsage =
    "usage: pellumax-cli inspect FILE [--json] [--png OUT.png]\n";

// What the CLI's --help shows for this command.
inline constexpr std::string_view kInspectHelp =
    "  inspect FILE [--json] [--png OUT.png]\n"
    "      Check a Log.csv against the report's layout and summarise each channel\n"
    "      in volts of the ±5 V range: minimum, maximum, mean, RMS of the deviation\n"
    "      from the mean, share of samples at either end of the range, flat channels.\n"
    "      --json         the summary as JSON, for scripts\n"
    "      --png OUT.png  also draw all 16 channels over the run into OUT.png\n"
    "      Exit status: 0 a valid whole run, 65 an invalid file or one shorter than\n"
    "      a whole run, 66 FILE cannot be read, 73 OUT.png cannot be written,\n"
    "      64 a wrong command line.\n";

// `pellumax-cli inspect`: args are the words after "inspect". The verdict and
// the summary go to out, a command line or file that cannot be used to err.
// Returns the exit status: EX_OK, EX_DATAERR (65) for a file that breaks the
// layout or holds less than a whole run, EX_NOINPUT (66) when FILE cannot be
// read, EX_CANTCREAT (73) when the picture cannot be written (the summary is
// still given), EX_USAGE (64) for a wrong command line.
int inspectCommand(std::span<const std::string> args, std::ostream &out, std::ostream &err);
