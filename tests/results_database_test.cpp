// pellumax-cli run --results postgresql://... against a real PostgreSQL
// server of the tests' own: the record in the table whole and once, stations
// inserting together, a server down before the run or gone at its end, and
// values that must never become SQL.
#include "ChildProcess.h"
#include "CommandRig.h"
#include "FileText.h"
#include "JsonObject.h"
#include "PostgresServer.h"
#include "ResultsTargets.h"
#include "ScratchDirectory.h"
#include "TrendCommand.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The built program, for the tests that need a separate process: stations running at the same
// time, and a look at what the loader loads. The other tests call the command in their own process
// through Station.
const fs::path kProgram = PELLUMAX_CLI;

// One station's run on a compatible board at -3 that delivers half the data,
// then the rest; its second poll may act on the server.
struct Station : CommandRig {
    Station() { board.polls = {{0, kRunBytes / 2}, {0, 0}}; }

    // Calls are counted by name, so board calls other than ADC_BulkPoll don't move the count, and
    // a third poll does not run the action again. The count is behind a shared_ptr because
    // std::function may copy the lambda, and the copies must share one count. What the action
    // captures by reference has to outlive the run.
    void atSecondPoll(std::function<void()> action)
    {
        auto polls = std::make_shared<int>(0);
        board.beforeCall = [polls, action](const std::string &call) {
            if (call.starts_with("ADC_BulkPoll") && ++*polls == 2)
                action();
        };
    }

    // Returns the command's exit status. The default retry time leaves ample room for a server
    // that comes back after 1.5 s; a test that waits for the retries to run out passes a shorter
    // one.
    int run(Arguments args, std::chrono::milliseconds retryTime = 15s)
    {
        return runCommand(args, {board, platform, ticker, out, err, false, -1, -1, retryTime});
    }
};

// Tests stop the shared server on purpose, so go through here rather than keep a reference across
// a stop.
PostgresServer &server()
{
    PostgresServer &shared = PostgresServer::shared();
    shared.start(); // after a test that stopped it
    return shared;
}

// The rows of a table, the typed columns as text.
std::vector<PostgresServer::Row> rows(const std::string &table)
{
    // An identifier can't be a bound parameter, so the name goes into the SQL text with its double
    // quotes doubled: a\"b becomes a\"\"b and stays one name.
    std::string quoted;
    for (const char c : table)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    // Callers pick columns by position: 0 attempt, 1 started, 2 ended, 3 serial, 4 station, 5
    // board_index, 6 product_id, 7 outcome, 8 exit_status, 9 passed, 10 report_path, 11
    // report_bytes. The record must stay last, since recordOf takes the back of the row. Times are
    // put in the JSON record's own form, UTC with milliseconds and a Z, so they compare as
    // strings. Ordering by start gives the rows of successive runs in run order.
    return server().query(
        "SELECT attempt::text, to_char(started AT TIME ZONE 'UTC', "
        "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), to_char(ended AT TIME ZONE 'UTC', "
        "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), serial, station, board_index::text, "
        "product_id::text, outcome, exit_status::text, passed::text, report_path, "
        "report_bytes::text, record::text FROM \"" +
        quoted + "\" ORDER BY started");
}

QJsonObject recordOf(const PostgresServer::Row &row)
{
    // An SQL NULL is parsed as the JSON text null instead of being dereferenced.
    return jsonObject(row.back().value_or("null"));
}

TEST(ResultsDatabaseTest, RecordGoesInWholeWithItsColumnsAndEqualsTheJsonOutput)
{
    const ScratchDirectory scratch;
    const struct Case {
        const char *name;
        Arguments args;
        int status;
    } cases[] = {
        {"completed", {"--serial", "SN1001", "--station", "bench 3"}, 0},
        {"no usable board", {"--device", "5"}, 3},
        {"limits broken", {"--serial", "SN1002", "--limits", "failing.json"}, 4},
    };
    // Limits that the board's data breaks on channel 2, so that a run which measures normally
    // still ends with status 4.
    writeFile("failing.json", R"({"channels": {"2": {"mean": [4, 5]}}})");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A table for each case, so that exactly one row is expected. The spaces in the name also
        // have to survive the URI and the SQL.
        const std::string table = std::string("round trip ") + c.name;
        Station station;
        // Two targets in one run: the database and a file must receive the same record.
        Arguments args = {"--json", "--results", server().uri(table), "--results", "day.jsonl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(station.run(args), c.status) << station.err.str();
        const QJsonObject record = jsonObject(station.out.str());

        const std::vector<PostgresServer::Row> stored = rows(table);
        ASSERT_EQ(stored.size(), 1u);
        const PostgresServer::Row &row = stored[0];
        EXPECT_EQ(recordOf(row), record) << "the jsonb equals --json's record as JSON values";
        // The file gathers a line from each case, so the last line is this run's.
        EXPECT_EQ(jsonObject(lines(fileText("day.jsonl")).back()), record) << "the file has it too";

        const auto text = [&](const char *key) { return record[QString::fromLatin1(key)].toString().toStdString(); };
        EXPECT_EQ(row[0], text("attempt"));
        // A UUID as text: 32 hex digits and 4 hyphens.
        EXPECT_EQ(text("attempt").size(), 36u);
        EXPECT_EQ(row[1], text("started"));
        EXPECT_EQ(row[2], text("ended"));
        // A null serial must be NULL in the column, not an empty string; toString() alone would
        // turn a JSON null into an empty string and hide the difference.
        EXPECT_EQ(row[3], record[u"serial"_s].isNull() ? std::nullopt : std::optional(text("serial")));
        EXPECT_EQ(row[4], text("station"));
        EXPECT_EQ(row[7], text("outcome"));
        EXPECT_EQ(row[8], std::to_string(c.status));
        EXPECT_EQ(row[9], c.status == 0 ? "true" : "false");
        // With no usable board there is no index, product or report to record, so these columns
        // are NULL rather than zero or empty.
        if (c.status == 3) {
            EXPECT_EQ(row[5], std::nullopt);
            EXPECT_EQ(row[6], std::nullopt);
            EXPECT_EQ(row[10], std::nullopt);
            EXPECT_EQ(row[11], std::nullopt);
        } else {
            EXPECT_EQ(row[5], "-3");
            // The column holds the number in decimal: 0x8142 is stored as 33090.
            EXPECT_EQ(row[6], std::to_string(0x8142));
            EXPECT_EQ(row[10], record[u"report"_s][u"path"_s].toString().toStdString());
            // Compared right after the run, while Log.csv is still the report of this case.
            EXPECT_EQ(row[11], std::to_string(fs::file_size("Log.csv")));
        }
    }
    // Without --station, the host's name.
    Station station;
    ASSERT_EQ(station.run({"--json", "--results", server().uri("round trip host")}), 0);
    EXPECT_EQ(jsonObject(station.out.str())[u"station"_s].toString().toStdString(), hostName());
    EXPECT_EQ(rows("round trip host").at(0)[4], hostName());
}

TEST(ResultsDatabaseTest, FourStationsStartingTogetherOnAMissingTableLoseNoRecord)
{
    const ScratchDirectory scratch;
    constexpr int kStations = 4;
    constexpr int kRuns = 3;
    const std::string uri = server().uri("line of four");
    std::vector<std::unique_ptr<ChildProcess>> stations;
    // After sh -c and its script, the next arguments become $0 and $1, here the program and the
    // URI, so neither needs quoting inside the script. A bare exit passes on the status of the run
    // that failed, which ends the loop and reaches the check below. Station 2 tests serials S2-1,
    // S2-2 and S2-3.
    for (int s = 0; s < kStations; ++s) {
        // Each station tests its units in a row, all four at once.
        const std::string loop = "for n in 1 2 3; do \"$0\" run --station station-" +
                                 std::to_string(s) + " --serial S" + std::to_string(s) +
                                 "-$n --results \"$1\" --output u$n.csv >/dev/null || exit; done";
        // Every station gets a directory of its own, so equal report names such as u1.csv don't
        // collide.
        stations.push_back(std::make_unique<ChildProcess>(
            "/bin/sh", ChildProcess::Options{{"-c", loop, kProgram.string(), uri},
                                             {"ZARNIX_SIM_SPEED=400"},
                                             scratch.path() / ("station" + std::to_string(s)),
                                             {}}));
    }
    // The processes are already running side by side; waiting for them one after another does not
    // put them in sequence.
    for (auto &station : stations) {
        const ChildProcess::Result result = station->wait(120s);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
    const std::vector<PostgresServer::Row> stored = rows("line of four");
    // 4 stations with 3 runs make 12 rows. This must hold before the loop, which dereferences the
    // columns.
    ASSERT_EQ(stored.size(), std::size_t(kStations * kRuns));
    std::set<std::string> attempts;
    std::set<std::string> serials;
    for (const PostgresServer::Row &row : stored) {
        attempts.insert(*row[0]);
        serials.insert(*row[3]);
        // The digit after the S is the station: S2-3 must come from station-2. One character is
        // enough while there are at most ten stations.
        EXPECT_EQ(row[4], "station-" + row[3]->substr(1, 1));
        EXPECT_EQ(recordOf(row)[u"serial"_s].toString().toStdString(), row[3]);
    }
    EXPECT_EQ(attempts.size(), stored.size()) << "each attempt has its own UUID";
    EXPECT_EQ(serials.size(), stored.size());
}

TEST(ResultsDatabaseTest, LibpqIsLoadedForADatabaseTargetAlone)
{
    const ScratchDirectory scratch;
    const struct Case {
        std::vector<std::string> arguments;
        bool loaded;
    } cases[] = {
        {{"run", "--results", "day.jsonl"}, false},
        {{"list"}, false},
        {{"run", "--results", "day.jsonl", "--results", server().uri("loading")}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // The loader names each library as it starts it.
        ChildProcess program(kProgram, {c.arguments, {"ZARNIX_SIM_SPEED=400", "LD_DEBUG=libs"},
                                        scratch.path() / "loading", {}});
        const ChildProcess::Result result = program.wait(60s);
        // Loader output is long, so a failure shows its last 400 characters. Taking the maximum
        // first keeps the unsigned subtraction from wrapping: 1000 characters start at 600, 150
        // start at 0.
        EXPECT_EQ(result.exitStatus, 0) << result.err.substr(std::max<std::size_t>(result.err.size(), 400) - 400);
        // Proves that the loader did write its trace; without it, the checks that a library is
        // absent would pass on empty output.
        EXPECT_NE(result.err.find("calling init: "), std::string::npos);
        // The name is matched without its end, so a version suffix after .so doesn't matter.
        EXPECT_EQ(result.err.find("/libpq.so") != std::string::npos, c.loaded);
        EXPECT_EQ(result.err.find("/libpellumax-resultsdb.so") != std::string::npos, c.loaded);
    }
}

TEST(ResultsDatabaseTest, AServerThatCannotBeUsedEndsTheAttemptBeforeTheBoardIsAsked)
{
    const ScratchDirectory scratch;
    // libpq takes a host that starts with a slash as the directory of a Unix socket. This one
    // exists but holds no socket, so connecting fails at once.
    fs::create_directory("no server here");
    // The last case keeps the real server's URI from host= onward and changes the database name,
    // so the server is reached and does the refusing itself.
    const struct Case {
        const char *name;
        std::string uri;
        const char *reason; // libpq's or the server's
    } cases[] = {
        {"no server", "postgresql://station@/postgres?host=" + (scratch.path() / "no server here").string(),
         "No such file or directory"},
        {"wrong password", server().uriWithPassword("guess"), "password authentication failed"},
        {"no such database", "postgresql://station:s3cret@/nothere?" + server().uri().substr(server().uri().find("host=")),
         "database \"nothere\" does not exist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Station station;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(station.run({"--results", "day.jsonl", "--results", c.uri, "--serial", c.name}), 2);
        // The limit is well below the 15 s retry time that run() passes by default, so a refusal
        // at the start must not be retried.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "at once, not after a run";
        // The streamed message is evaluated only when the check fails, that is, when the journal
        // has a front to show.
        EXPECT_TRUE(station.journal.empty()) << "no board call: " << station.journal.front();
        const std::string err = station.err.str();
        EXPECT_NE(err.find("pellumax-cli: The results cannot be recorded in "), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(err.find("s3cret"), std::string::npos) << "no password in a message: " << err;
        // The file has the record of the attempt that was stopped.
        const QJsonObject record = jsonObject(lines(fileText("day.jsonl")).back());
        // The file target must be written although the other target of the same run was refused.
        EXPECT_EQ(record[u"serial"_s].toString().toStdString(), c.name);
        EXPECT_EQ(record[u"outcome"_s].toString(), u"report error"_s);
        EXPECT_EQ(record[u"exitStatus"_s].toInt(), 2);
        EXPECT_NE(record[u"message"_s].toString().toStdString().find(c.reason), std::string::npos);
    }
}

TEST(ResultsDatabaseTest, AServerGoneAtTheEndIsTriedAgainThenTheRecordIsKeptElsewhere)
{
    const ScratchDirectory scratch;
    const std::string uri = server().uri("gone");
    {
        SCOPED_TRACE("back within the retry time: stored once, status 0");
        Station station;
        std::thread restart;
        // By the second poll the run is under way and its check of the database at the start has
        // passed; the server goes away between that and the storing of the record.
        station.atSecondPoll([&] {
            server().stop();
            // The restart waits in a thread of its own so that the run goes on and meets the
            // stopped server.
            restart = std::thread([] {
                std::this_thread::sleep_for(1500ms);
                PostgresServer::shared().start();
            });
        });
        EXPECT_EQ(station.run({"--json", "--results", uri}), 0) << station.err.str();
        // Joined before rows(), which starts the server too; the two starts must not overlap.
        restart.join();
        const std::vector<PostgresServer::Row> stored = rows("gone");
        // Exactly one row: trying again must neither lose the record nor insert it twice.
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(recordOf(stored[0]), jsonObject(station.out.str()));
    }
    const struct Case {
        const char *name;
        bool file; // a results file beside the database
    } cases[] = {{"with a file", true}, {"the database alone", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Station station;
        // Nothing restarts the server here, so the retry time runs out.
        station.atSecondPoll([] { PostgresServer::shared().stop(); });
        Arguments args = {"--json", "--results", uri, "--serial", c.name};
        if (c.file)
            args.insert(args.end(), {"--results", "day.jsonl"});
        const auto started = std::chrono::steady_clock::now();
        // Status 2 comes from the failed recording, while the record itself, made before that,
        // keeps the run's own status of 0.
        EXPECT_EQ(station.run(args, 2s), 2);
        EXPECT_GE(std::chrono::steady_clock::now() - started, 2s) << "tried for the retry time";
        const QJsonObject record = jsonObject(station.out.str());
        EXPECT_EQ(record[u"exitStatus"_s].toInt(), 0) << "the record says how the run ended";
        const std::string err = station.err.str();
        EXPECT_NE(err.find("pellumax-cli: The result is not recorded in postgresql://station@/"),
                  std::string::npos)
            << err;
        const std::vector<std::string> errLines = lines(err);
        if (c.file) {
            EXPECT_EQ(jsonObject(lines(fileText("day.jsonl")).back()), record);
            // A printed record would be the last line and start with a brace.
            EXPECT_NE(errLines.back().front(), '{') << "the file has it: not printed";
        } else {
            EXPECT_EQ(jsonObject(errLines.back()), record) << "kept in the station's log";
        }
        EXPECT_TRUE(fs::exists("Log.csv")) << "the report is written";
        // Started again here because the next case needs a server that answers at its start.
        server();
        // Still the one row from the first part: neither of these runs may have reached the table.
        EXPECT_EQ(rows("gone").size(), 1u);
    }
}

TEST(ResultsDatabaseTest, HostileValuesAreStoredAsGivenAndNeverBecomeSql)
{
    const ScratchDirectory scratch;
    const std::string table = "results\"; DROP TABLE x; --";
    // The bait that the hostile values try to drop. The server is shared and may already have the
    // table.
    server().query("CREATE TABLE IF NOT EXISTS x (k integer)");
    // The values try to close a string literal, to pass for a parameter placeholder with a
    // backslash and a quote, and to carry non-ASCII and control characters through both the text
    // column and the JSON.
    for (const std::string &serial :
         {std::string("'); DROP TABLE x; --"), std::string("\"$1\\' || pg_sleep(5) --"),
          std::string("Ünit\ttab\nnewline")}) {
        SCOPED_TRACE(serial);
        Station station;
        ASSERT_EQ(station.run({"--json", "--serial", serial, "--station", "st'; --", "--results",
                               server().uri(table)}),
                  0)
            << station.err.str();
    }
    const std::vector<PostgresServer::Row> stored = rows(table);
    // The second and third runs had to find the table under its odd name and add to it.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0][3], "'); DROP TABLE x; --");
    EXPECT_EQ(stored[1][3], "\"$1\\' || pg_sleep(5) --");
    EXPECT_EQ(stored[2][3], "Ünit\ttab\nnewline");
    EXPECT_EQ(recordOf(stored[2])[u"serial"_s].toString(), u"Ünit\ttab\nnewline"_s);
    EXPECT_EQ(stored[0][4], "st'; --");
    // to_regclass gives NULL for a missing table instead of an error. A boolean without a cast
    // arrives as t, unlike the true that rows() gets from ::text.
    EXPECT_EQ(server().query("SELECT to_regclass('x') IS NOT NULL").at(0).at(0), "t");
    EXPECT_EQ(server().query("SELECT relname FROM pg_class WHERE relname = $1", {table}).size(), 1u)
        << "the table has the name given";
}

TEST(ResultsDatabaseTest, TrendReadsTheDatabaseAsItReadsTheFileOfTheSameRecords)
{
    const ScratchDirectory scratch;
    const std::string uri = server().uri("trend source");
    for (int unit = 0; unit < 4; ++unit) {
        Station station;
        // Each unit's samples a little apart, so that every figure varies.
        station.board.pattern = [unit](std::size_t k) {
            // Adds unit * 1000 * (k % 3) to the halved default: unit 0 adds nothing, unit 2 adds
            // 0, 2000 and 4000 in turn.
            return uint16_t(FakeBoard::defaultPattern(k) / 2 + 1000 * unit * (k % 3));
        };
        std::string serial = "U";
        serial += std::to_string(unit);
        // Both targets are filled by the same run, so table and file hold the same attempts and
        // the outputs can be compared as text.
        ASSERT_EQ(station.run({"--serial", serial, "--results", uri,
                               "--results", "day.jsonl", "--output", "u.csv"}),
                  0)
            << station.err.str();
    }
    std::ostringstream out;
    std::ostringstream err;
    // Both streams are emptied first, so err holds the messages of the latest call alone.
    const auto trend = [&](Arguments args) {
        out.str({});
        err.str({});
        trendCommand(args, out, err);
        return out.str();
    };
    const std::string fromFile = trend({"day.jsonl", "--format", "csv"});
    EXPECT_EQ(lines(fromFile).size(), 65u) << err.str();
    EXPECT_EQ(trend({uri, "--format", "csv"}), fromFile) << err.str();
    // The two sources hold the same four attempts; counting them twice would change the figures.
    EXPECT_EQ(trend({uri, "day.jsonl", "--format", "csv"}), fromFile) << "each attempt once";
    // The leading newline ties the match to the start of a row.
    EXPECT_NE(fromFile.find("\n0,mean,4,"), std::string::npos) << fromFile;

    // --since is asked of the server.
    const std::string second = *rows("trend source").at(1)[1];
    const QJsonObject since = jsonObject(trend({uri, "--json", "--since", second}));
    EXPECT_EQ(since[u"units"_s].toInt(), 3);
    EXPECT_EQ(since[u"first"_s].toString().toStdString(), second);

    // A table that is missing gives no partial output; the server's own message goes to err.
    EXPECT_EQ(trend({server().uri("no such table")}), "");
    EXPECT_NE(err.str().find("cannot be read: ERROR:  relation \"no such table\" does not exist"),
              std::string::npos)
        << err.str();
}

TEST(ResultsDatabaseTest, ATableParameterThatCannotBeUsedIsAUsageError)
{
    const ScratchDirectory scratch;
    // An empty table name, and two names in one URI.
    for (const std::string &uri : {server().uri() + "&table=", server().uri("a") + "&table=b"}) {
        Station station;
        // 64 is EX_USAGE of sysexits.h. The empty journal below shows that the arguments are
        // refused before the board is touched.
        EXPECT_EQ(station.run({"--results", uri}), 64) << uri;
        EXPECT_TRUE(station.journal.empty());
    }
    // Taken out before libpq sees it, whatever its place among the others.
    const DatabaseUri parsed = parseDatabaseUri("postgresql://u:pw@h/db?table=t%20x&sslmode=disable");
    // conninfo keeps the password, since it is for connecting, and loses the table parameter
    // without leaving a stray separator. The table name is percent-decoded, t%20x to \"t x\",
    // while the form for messages drops the password and keeps the rest as written.
    EXPECT_EQ(parsed.conninfo, "postgresql://u:pw@h/db?sslmode=disable");
    EXPECT_EQ(parsed.table, "t x");
    EXPECT_EQ(parsed.shown, "postgresql://u@h/db?table=t%20x&sslmode=disable");
    // The short scheme is accepted too, and a URI without a table parameter gets the default name.
    EXPECT_EQ(parseDatabaseUri("postgres://h/db").table, "pellumax_results");
}

} // namespace
