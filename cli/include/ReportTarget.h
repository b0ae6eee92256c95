#pragma once

#include "Acquisition.h"

#include <cstdint>
#include <optional>
#include <string>

// The most a record takes, as one line of --results.
inline constexpr uint64_t kLargestRecordBytes = 64 * 1024;

// --output's name for standard output.
inline constexpr char kStandardOutputName[] = "-";

// Where run --output PATH puts the report: PATH, or PATH/Log.csv when PATH is
// an existing folder; the log names it by that path. Without PATH, Log.csv in
// the current folder, named as the window names it. A file's old report stays
// whole until the new one takes its place. "-": to outDescriptor.
ReportPlace reportPlaceFor(const std::optional<std::string> &output, int outDescriptor = -1);

// Why the report cannot be written at path, as far as can be told before the
// run without touching a file that is there: the folder is missing or cannot
// be written, the target is a folder, a pipe, read-only or locked by another
// program as the writer would find it (lockedByAnother), or the file system or
// the file-size limit has no room for the largest report, beside the old one
// unless the report is written in place. Nothing when none holds.
std::optional<std::string> reportTargetProblem(const std::string &path);

// Why the report cannot be written to the open descriptor fd: it is not open
// for writing, or it is a file without room for the largest report.
std::optional<std::string> reportStreamProblem(int fd);

// Why the report cannot go to path, a regular file that is the file of
// standard output or standard error (outDescriptor, errDescriptor; -1: none).
std::optional<std::string> standardStreamProblem(const std::string &path, int outDescriptor,
                                                 int errDescriptor);

// Why results cannot be appended to path: it is read-only (no write bit), it
// cannot be opened to append, it is not a regular file, or its file system or
// the file-size limit has no room for the largest record. Creates it, empty,
// when it is missing.
std::optional<std::string> resultsFileProblem(const std::string &path);

// Whether two names are the same file (after links), or, where one is not
// made yet, the same name.
bool isSameFile(const std::string &one, const std::string &other);

// Whether the open descriptor fd is the file at path.
bool isFileOf(int fd, const std::string &path);
