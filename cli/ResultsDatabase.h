#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A table of run records in PostgreSQL, reached through libpq, which is a
// module of its own (see PrivateModule.h): only a command given a
// postgresql:// target loads it.

// One record as a row: the columns people filter by, and the whole record.
struct ResultRow {
    std::string attempt; // a UUID, "8-4-4-4-12" hexadecimal digits
    std::string started; // UTC, ISO 8601
    std::string ended;
    std::optional<std::string> serial;
    std::string station;
    std::optional<int32_t> boardIndex;
    std::optional<int64_t> productId;
    std::string outcome;
    int32_t exitStatus = 0;
    bool passed = false;
    std::optional<std::string> reportPath;
    std::optional<int64_t> reportBytes;
    std::string record; // JSON
};

// What the server or libpq said, without a trailing newline.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const std::string &reason, bool connectionLost)
        : std::runtime_error(reason), m_connectionLost(connectionLost)
    {
    }
    // The server was not reached or went away: trying again may help.
    bool connectionLost() const { return m_connectionLost; }

private:
    bool m_connectionLost;
};

// The results table of one database, over one connection.
class ResultsTable {
public:
    virtual ~ResultsTable() = default;

    // Makes the table when it is missing (under an advisory lock, so that
    // stations starting together do not race), then inserts row in a
    // transaction that is rolled back. Throws DatabaseError.
    virtual void check(const ResultRow &row) = 0;
    // Inserts row in a transaction of its own; a row of the same attempt
    // already there is kept. After a lost connection, connects again first.
    // Throws DatabaseError.
    virtual void store(const ResultRow &row) = 0;
    // Each record of a completed run started at since or later (all without
    // since), in order of start, as JSON with the keys trend reads. Throws
    // DatabaseError.
    virtual void completedRecords(const std::optional<std::string> &since,
                                  const std::function<void(std::string_view)> &each) = 0;
};

// What the module offers, under kResultsDatabaseEntry.
struct ResultsDatabaseModule {
    // Connects to the database that libpq's conninfo (a URI, with libpq's
    // environment variables and password file for what it leaves out) names,
    // waiting at most connectTimeout; the table's name is quoted as an
    // identifier. Throws DatabaseError.
    std::unique_ptr<ResultsTable> (*open)(const std::string &conninfo, const std::string &table,
                                          std::chrono::seconds connectTimeout);
};
inline constexpr char kResultsDatabaseModule[] = "libpellumax-resultsdb.so";
inline constexpr char kResultsDatabaseEntry[] = "pellumaxResultsDatabase";
