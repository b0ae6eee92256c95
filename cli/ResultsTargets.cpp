/*
 * Delivers one run's record to the targets given with --results, each either a file that gets a
 * line of JSON or a database table that gets a row. The constructor parses the targets, check()
 * tries each before the run and marks it usable or repeated, and store() writes the finished
 * record to the usable ones. check() must come before store(), because it also opens the table
 * that store() writes through. Failures of single targets are printed to err and do not stop the
 * others. The attempt's id and the host's name for the record are made here too.
 */
#include "ResultsTargets.h"

#include "FileWriter.h"
#include "PrivateModule.h"
#include "ReportTarget.h"
#include "ResultsDatabase.h"
#include "Usage.h"

#include <QByteArray>
#include <QString>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include <limits.h>
#include <unistd.h>

namespace {

constexpr std::string_view kDefaultTable = "pellumax_results";
constexpr std::chrono::milliseconds kRetryPause{250};

// The URI without "user:password@"'s password.
std::string withoutPassword(const std::string &uri)
{
    const std::size_t hostStart = uri.find("://") + 3;
    const std::size_t hostEnd = uri.find_first_of("/?", hostStart);
    // Searching backwards from the first "/" or "?" keeps an "@" in the path or the query from
    // being taken for the end of the user part.
    const std::size_t at = uri.rfind('@', hostEnd == std::string::npos ? uri.size() : hostEnd);
    if (at == std::string::npos || at < hostStart)
        return uri;
    const std::size_t colon = uri.find(':', hostStart);
    if (colon == std::string::npos || colon > at)
        return uri;
    return uri.substr(0, colon) + uri.substr(at);
}

// A path as the record's JSON holds it: bytes that are not UTF-8 become
// U+FFFD there, and must in the column too, which the server takes as UTF-8
// alone. (Serials and station names are UTF-8 already.)
std::optional<std::string> asInRecord(const std::optional<std::string> &path)
{
    return path ? std::optional(QString::fromStdString(*path).toStdString()) : std::nullopt;
}

// The columns repeat parts of the record beside its whole JSON. check() passes a record whose run
// has not begun, so board and report may be missing and their columns are then left unset.
ResultRow rowOf(const RunRecord &record)
{
    ResultRow row;
    row.attempt = record.attempt;
    row.started = utcTimeText(record.start);
    row.ended = utcTimeText(record.end);
    row.serial = record.serial;
    row.station = record.station;
    if (record.board) {
        row.boardIndex = record.board->index;
        if (record.board->device.present)
            row.productId = record.board->device.productId;
    }
    row.outcome = outcomeWord(record.outcome);
    row.exitStatus = record.exitStatus;
    // Follows the exit status, not the outcome: a run that completed but failed its limits has the
    // outcome "completed" and did not pass.
    row.passed = record.exitStatus == kExitCompleted;
    row.reportPath = asInRecord(record.reportPath);
    if (record.reportPath)
        row.reportBytes = int64_t(record.reportBytes);
    row.record = QJsonDocument(runRecordJson(record)).toJson(QJsonDocument::Compact).toStdString();
    return row;
}

} // namespace

bool isDatabaseUri(const std::string &target)
{
    // The comparison is case-sensitive, and a target with any other beginning is treated as a
    // file's path.
    return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

DatabaseUri parseDatabaseUri(const std::string &uri)
{
    DatabaseUri parsed{uri, std::string(kDefaultTable), {}};
    const std::size_t query = uri.find('?');
    if (query != std::string::npos) {
        std::string kept;
        bool named = false;
        std::size_t start = query + 1;
        // The last parameter sets end to uri.size(), so start becomes one more than that and the
        // loop ends. A start equal to uri.size(), after a trailing "?" or "&", yields an empty
        // parameter, which is dropped.
        while (start <= uri.size()) {
            std::size_t end = uri.find('&', start);
            if (end == std::string::npos)
                end = uri.size();
            const std::string parameter = uri.substr(start, end - start);
            if (parameter.starts_with("table=")) {
                if (named)
                    throw UsageError("--results " + withoutPassword(uri) +
                                     " names ?table= twice.");
                named = true;
                // The name is percent-decoded here, so "a%20b" names the table "a b".
                parsed.table = QByteArray::fromPercentEncoding(
                                   QByteArray::fromStdString(parameter.substr(6)))
                                   .toStdString();
                if (parsed.table.empty())
                    throw UsageError("--results " + withoutPassword(uri) +
                                     " needs a table's name after ?table=.");
            } else if (!parameter.empty()) {
                kept += (kept.empty() ? "" : "&") + parameter;
            }
            start = end + 1;
        }
        // When table= was the only parameter, the "?" goes as well.
        parsed.conninfo = uri.substr(0, query) + (kept.empty() ? "" : "?" + kept);
    }
    parsed.shown = withoutPassword(uri);
    return parsed;
}

std::unique_ptr<ResultsTable> openResultsTable(const DatabaseUri &uri)
{
    // Loaded once; a failure is tried again the next time.
    static const auto *module = static_cast<const ResultsDatabaseModule *>(
        privateModuleEntry(kResultsDatabaseModule, kResultsDatabaseEntry));
    return module->open(uri.conninfo, uri.table, kConnectTimeout);
}

struct ResultsTargets::Target {
    std::string given;
    std::optional<DatabaseUri> database;
    std::unique_ptr<ResultsTable> table; // once checked
    bool repeated = false; // the same file or database as one before it, which stands for it
    bool usable = false; // passed its check

    bool sameAs(const Target &other) const
    {
        // Databases are compared by their text alone, so two spellings of one database count as
        // two targets. A file and a database are never the same.
        if (database || other.database)
            return database && other.database && given == other.given;
        return isSameFile(given, other.given);
    }

    const std::string &shown() const { return database ? database->shown : given; }

    // Why the record cannot go there, or nothing.
    std::optional<std::string> check(const RunRecord &record)
    {
        if (!database)
            return resultsFileProblem(given);
        try {
            // The table stays open for store(). If the check after it throws, the target is not
            // marked usable and the table is not written to.
            table = openResultsTable(*database);
            table->check(rowOf(record));
        } catch (const std::exception &error) {
            return error.what();
        }
        return std::nullopt;
    }

    // Returns why the record was not stored, or nothing on success. For a database it needs the
    // table opened by check(), so only usable targets may be stored to.
    std::optional<std::string> store(const RunRecord &record,
                                     std::chrono::milliseconds retryTime)
    {
        // Compact JSON has no line breaks of its own, so each record takes exactly one line of the
        // file.
        if (!database)
            return appendLine(
                given,
                QJsonDocument(runRecordJson(record)).toJson(QJsonDocument::Compact).toStdString() +
                    '\n');
        // Built once, so that every retry sends the same row with the same attempt id.
        const ResultRow row = rowOf(record);
        const auto deadline = std::chrono::steady_clock::now() + retryTime;
        for (;;) {
            try {
                table->store(row);
                return std::nullopt;
            } catch (const DatabaseError &error) {
                const auto left = deadline - std::chrono::steady_clock::now();
                // Only a lost connection is worth another try; other database errors are returned
                // at once. A retryTime of zero allows a single try.
                if (!error.connectionLost() || left <= left.zero())
                    return std::string(error.what());
                // The last pause is cut to the time left, so that one more try falls at the
                // deadline. With 600 ms and tries that fail at once, the pauses are 250, 250 and
                // 100 ms.
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    kRetryPause, left));
            }
        }
    }
};

ResultsTargets::ResultsTargets(const std::vector<std::string> &given,
                               std::chrono::milliseconds retryTime)
    : m_retryTime(retryTime)
{
    for (const std::string &target : given) {
        Target &added = m_targets.emplace_back();
        added.given = target;
        // A malformed table= parameter throws UsageError from here, before the run has begun.
        if (isDatabaseUri(target))
            added.database = parseDatabaseUri(target);
    }
}

// Defined here because Target is complete only in this file, and destroying the targets needs its
// full type.
ResultsTargets::~ResultsTargets() = default;

std::vector<std::string> ResultsTargets::files() const
{
    std::vector<std::string> files;
    for (const Target &target : m_targets)
        if (!target.database)
            files.push_back(target.given);
    return files;
}

// Goes through all targets even after a problem, so that the usable ones can still take the record
// of the refused run. Returns the first problem's message, which the caller records as the reason
// for the refusal.
std::optional<std::string> ResultsTargets::check(const RunRecord &record, std::ostream &err)
{
    std::optional<std::string> first;
    for (std::size_t k = 0; k < m_targets.size(); ++k) {
        Target &target = m_targets[k];
        // Compares only with earlier targets, so the first of several equal ones does the work. If
        // that one fails its check, its repeats are neither tried nor reported again.
        target.repeated =
            std::any_of(m_targets.begin(), m_targets.begin() + std::ptrdiff_t(k),
                        [&](const Target &before) { return target.sameAs(before); });
        if (target.repeated)
            continue;
        const std::optional<std::string> problem = target.check(record);
        target.usable = !problem;
        if (!problem)
            continue;
        const std::string message =
            asSentence("The results cannot be recorded in " + target.shown() + ": " + *problem);
        reportError(err, message);
        if (!first)
            first = message;
    }
    return first;
}

// Returns true only if no target failed, either here or in check(); with no targets it is true.
// runCommand() turns a false into a failing exit status for a run that had completed.
bool ResultsTargets::store(const RunRecord &record, std::ostream &err)
{
    bool everywhere = true;
    bool somewhere = false;
    bool database = false;
    for (Target &target : m_targets) {
        database = database || target.database;
        if (target.repeated)
            continue;
        if (!target.usable) {
            everywhere = false;
            continue;
        }
        // Each database gets the whole retry time anew, so several unreachable ones add up their
        // waits.
        const std::optional<std::string> problem = target.store(record, m_retryTime);
        if (!problem) {
            somewhere = true;
            continue;
        }
        everywhere = false;
        reportError(err, "The result is not recorded in " + target.shown() + ": " + *problem);
    }
    // With a database among the targets and the record stored nowhere, its JSON goes to err as one
    // line, so that the result can still be recovered from there.
    if (!somewhere && database)
        err << QJsonDocument(runRecordJson(record)).toJson(QJsonDocument::Compact).toStdString()
            << '\n';
    return everywhere;
}

std::string newAttemptId()
{
    std::random_device random;
    unsigned char bytes[16];
    // Four random words of 32 bits fill the 16 bytes.
    for (std::size_t k = 0; k < sizeof bytes; k += 4) {
        const uint32_t word = random();
        std::memcpy(bytes + k, &word, 4);
    }
    bytes[6] = (bytes[6] & 0x0f) | 0x40; // version 4: random
    bytes[8] = (bytes[8] & 0x3f) | 0x80; // the variant of RFC 4122
    // 32 hex digits, 4 hyphens and the closing NUL.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is kept out of the call and stays zero, so the name is terminated even if it
    // fills the rest.
    if (::gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}
