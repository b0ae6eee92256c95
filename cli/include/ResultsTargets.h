#pragma once

#include "RunRecord.h"

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class ResultsTable;

inline constexpr std::chrono::seconds kConnectTimeout{5};

// Whether --results names a database (postgresql://...) rather than a file.
bool isDatabaseUri(const std::string &target);

// A postgresql:// URI taken apart: what libpq gets, the table that ?table=
// names (pellumax_results without it), and the URI as messages show it,
// without its password.
struct DatabaseUri {
    std::string conninfo;
    std::string table;
    std::string shown;
};
// Throws UsageError for a ?table= that is empty or given twice.
DatabaseUri parseDatabaseUri(const std::string &uri);

// The results database's table (the module that reaches it loaded on the
// first call), connected. Throws DatabaseError, or std::runtime_error when
// the module cannot be loaded.
std::unique_ptr<ResultsTable> openResultsTable(const DatabaseUri &uri);

// Every place that --results names, each a file or a database, which all get
// the record of an attempt.
class ResultsTargets {
public:
    // The values of --results, in order; a database that has gone away is
    // tried again at the end for retryTime. Throws UsageError.
    ResultsTargets(const std::vector<std::string> &given, std::chrono::milliseconds retryTime);
    ~ResultsTargets();
    ResultsTargets(const ResultsTargets &) = delete;
    ResultsTargets &operator=(const ResultsTargets &) = delete;

    // The files among them, as given.
    std::vector<std::string> files() const;

    // Before the run: each file can be appended to; each database is reached,
    // has the table or lets it be made, and takes record's row in a
    // transaction rolled back. Each target that fails is named on err and
    // gets nothing later. Returns the first failure's message, or nothing.
    std::optional<std::string> check(const RunRecord &record, std::ostream &err);

    // At the end: record into every target that passed its check, a database
    // that has gone away tried again for the retry time. Each target that
    // fails is named on err; when no target has the record and a database
    // was among them, the record goes to err as one JSON line, so that the
    // station's log keeps it. Returns whether every target has it.
    bool store(const RunRecord &record, std::ostream &err);

private:
    struct Target;
    std::vector<Target> m_targets;
    std::chrono::milliseconds m_retryTime;
};

// A new random UUID (version 4), as text.
std::string newAttemptId();
// This machine's host name, the station's name unless one is given.
std::string hostName();
