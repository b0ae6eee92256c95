#pragma once

#include "Acquisition.h"

#include <cstdint>
#include <optional>
#include <string>

// Where run --output PATH puts the report: PATH, or PATH/Log.csv when PATH is
// an existing folder; the log names it by that path. Without PATH, Log.csv in
// the current folder, named as the window names it.
ReportPlace reportPlaceFor(const std::optional<std::string> &output);

// Why the report cannot be written at path, as far as can be told before the
// run without touching a file that is there: the folder is missing or cannot
// be written, the target is a folder, a pipe, read-only or locked by another
// program (either kind of lock the report takes), or the file system or the
// file-size limit has no room for the largest report. Nothing when none holds.
std::optional<std::string> reportTargetProblem(const std::string &path);

// Why results cannot be appended to path: it cannot be opened to append, or
// it is not a regular file. Creates it, empty, when it is missing.
std::optional<std::string> resultsFileProblem(const std::string &path);

// Whether two names are the same file (after links), or, where one is not
// made yet, the same name.
bool isSameFile(const std::string &one, const std::string &other);
