#pragma once

#include "ErrorMessage.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A command's arguments, those after its name.
using Arguments = std::vector<std::string>;

// The program's exit statuses; --help, the man page and the README list them.
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitLibraryError = 1;
inline constexpr int kExitReportFileError = 2;
inline constexpr int kExitNoUsableBoard = 3;
inline constexpr int kExitFailedLimits = 4;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitOtherFailure = 70;
// 128 + the signal's number, as a shell reports a program that a signal ended.
inline constexpr int kExitSignalBase = 128;

inline constexpr char kProgramName[] = "pellumax-cli";

// What --help prints.
extern const char kHelpText[];

// An argument that the command cannot take; what() says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A message's text as the commands print and record it: ending in a full stop.
std::string asSentence(std::string_view text);

// Prints "pellumax-cli: " and the text as a sentence, on a line of its own.
void reportError(std::ostream &err, std::string_view text);

// Tells err what is wrong and where help is; returns kExitUsage.
int reportUsageError(std::ostream &err, std::string_view message);

// What settleOutput says of output that could not be written.
inline constexpr char kOutputNotWritten[] = "Cannot write to standard output.";

// Flushes out, the command's standard output; when it could not be written,
// says so on err and turns a success into kExitOtherFailure, so that a script
// reading it is never told that it worked. Returns the exit status.
int settleOutput(std::ostream &out, std::ostream &err, int status);

// "--version"'s line.
std::string versionText();

// kExitReportFileError for a file that cannot be written, else kExitOtherFailure.
int exitStatusOf(Failure failure);

// Within a catch block: prints the error's message as reportError does
// (nothing for an error without one) and tells what it is. Takes no memory and
// throws nothing, so it serves when memory has run out.
Failure reportFailure(std::ostream &err) noexcept;
// Prints an error's message as reportFailure does, nothing for an empty one.
// Throws nothing.
void printFailureMessage(std::ostream &err, std::string_view message) noexcept;
