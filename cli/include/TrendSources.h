#pragma once

#include "Trend.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Reads run records, one JSON object a line, as run --results writes them.
class RecordReader {
public:
    RecordReader();
    ~RecordReader();
    RecordReader(const RecordReader &) = delete;
    RecordReader &operator=(const RecordReader &) = delete;

    // The line's run when it is the record of a completed run (outcome
    // "completed"); nothing for a record of another outcome or a blank line.
    // The line must be readable for kRecordPadding bytes past its end.
    // Throws BadRecord when the line is not a record.
    std::optional<UnitRun> read(std::string_view line);

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
};

// The bytes past a line that RecordReader may read (and ignores).
extern const std::size_t kRecordPadding;

// The line with every integer of 19 digits or more outside strings written as
// a fraction (".0" after it), the same JSON value as a double: JSON's numbers
// have no bound, but the parser that RecordReader uses takes integers only
// within 64 bits, so it reads such a line again in this form.
std::string withLongIntegersAsFractions(std::string_view line);

// Why a line is not a record.
class BadRecord : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A source that cannot be read as a whole: a file that cannot be opened or
// read, a database that cannot be reached or queried; what() says why.
class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Adds to runs the completed runs that source (a results file, or a
// postgresql:// URI) holds, started at since or later when given; returns how
// many. Each line that is not a record is named on err by source and line,
// and skipped. Throws SourceError.
std::size_t readRuns(const std::string &source, const std::optional<std::string> &since,
                     UnitRuns &runs, std::ostream &err);
