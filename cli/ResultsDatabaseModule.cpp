// The results table through libpq: a module of its own, which a command loads
// only for a postgresql:// target. Every value goes to the server as a bound
// parameter; only the table's name, quoted by libpq as an identifier, is part
// of a statement's text.
#include "ResultsDatabase.h"

#include <libpq-fe.h>

#include <array>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// libpq's messages end with a newline, and some go on over more lines (a
// hint, indented), which are put in brackets after the first.
std::string reasonOf(const char *message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    std::string reason;
    bool more = false;
    // Each line break becomes a separator and the indent after it is dropped: "a\n  b\n  c" gives
    // "a (b; c)". The trailing newlines are already gone, so no separator is left without text
    // after it.
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\n') {
            reason += text[k];
            continue;
        }
        while (k + 1 < text.size() && (text[k + 1] == '\t' || text[k + 1] == ' '))
            ++k;
        reason += more ? "; " : " (";
        more = true;
    }
    if (more)
        reason += ')';
    return reason.empty() ? "the server gave no reason" : reason;
}

using Connection = std::unique_ptr<PGconn, void (*)(PGconn *)>;
using Result = std::unique_ptr<PGresult, void (*)(PGresult *)>;

// An optional text as a parameter: NULL when absent.
struct Parameters {
    // texts and given run in step, one entry for each parameter; given tells an absent value from
    // an empty text, as both are stored as "".
    std::vector<std::string> texts;
    std::vector<bool> given;

    void add(std::string text)
    {
        texts.push_back(std::move(text));
        given.push_back(true);
    }
    void add(const std::optional<std::string> &text)
    {
        texts.push_back(text.value_or(""));
        given.push_back(text.has_value());
    }
    template <typename Number> void add(const std::optional<Number> &number)
    {
        // The number becomes decimal text and goes to the optional text overload, so an absent
        // number is NULL as well.
        add(number ? std::optional(std::to_string(*number)) : std::nullopt);
    }
    // The pointers lead into texts, so they hold only while this object lives and nothing more is
    // added to it.
    std::vector<const char *> values() const
    {
        std::vector<const char *> list;
        for (std::size_t k = 0; k < texts.size(); ++k)
            list.push_back(given[k] ? texts[k].c_str() : nullptr);
        return list;
    }
};

// The order is that of the column list in insert: attempt is $1 and record is $13. A column added
// or moved must change in both places.
Parameters rowParameters(const ResultRow &row)
{
    Parameters p;
    p.add(row.attempt);
    p.add(row.started);
    p.add(row.ended);
    p.add(row.serial);
    p.add(row.station);
    p.add(row.boardIndex);
    p.add(row.productId);
    p.add(row.outcome);
    p.add(std::to_string(row.exitStatus));
    // Made a std::string explicitly: a bare character pointer would convert equally well to the
    // text and the optional text overloads, and the call would be ambiguous.
    p.add(std::string(row.passed ? "true" : "false"));
    p.add(row.reportPath);
    p.add(row.reportBytes);
    p.add(row.record);
    return p;
}

// Holds one connection and the quoted names that its statements are built from. The names are
// quoted once, in the constructor, and stay in use when store replaces a lost connection.
class Table : public ResultsTable {
public:
    Table(const std::string &conninfo, const std::string &table, std::chrono::seconds timeout)
        : m_conninfo(conninfo), m_table(table), m_timeout(std::to_string(timeout.count()))
    {
        // Comes first because PQescapeIdentifier needs an open connection, whose encoding it
        // follows.
        connect();
        char *quoted = PQescapeIdentifier(m_connection.get(), table.data(), table.size());
        if (!quoted)
            throw DatabaseError(reasonOf(PQerrorMessage(m_connection.get())), false);
        m_quoted = quoted;
        PQfreemem(quoted);
        // The 8 is the length of "_started": a table named runs gets the index runs_started. The
        // joined string is a temporary that lives until the call returns.
        char *index = PQescapeIdentifier(m_connection.get(), (table + "_started").data(),
                                         table.size() + 8);
        if (!index)
            throw DatabaseError(reasonOf(PQerrorMessage(m_connection.get())), false);
        m_quotedIndex = index;
        PQfreemem(index);
    }

    // The table, once made, is committed and stays; only the trial row is undone. The trial shows
    // that the server takes this row's values and lets this user insert them.
    void check(const ResultRow &row) override
    {
        if (!exists()) {
            // Another station may be making it at the same moment: whoever
            // holds the lock makes it, the other then finds it made.
            execute("BEGIN");
            try {
                // The lock belongs to the transaction and is let go at COMMIT or ROLLBACK, so a
                // station that waited for it sees the finished table, and its own CREATE ... IF
                // NOT EXISTS does nothing.
                execute("SELECT pg_advisory_xact_lock(hashtext($1))", {"pellumax-cli " + m_table});
                execute("CREATE TABLE IF NOT EXISTS " + m_quoted +
                        " (attempt uuid PRIMARY KEY, started timestamptz NOT NULL,"
                        " ended timestamptz NOT NULL, serial text, station text NOT NULL,"
                        " board_index integer, product_id bigint, outcome text NOT NULL,"
                        " exit_status integer NOT NULL, passed boolean NOT NULL,"
                        " report_path text, report_bytes bigint, record jsonb NOT NULL)");
                execute("CREATE INDEX IF NOT EXISTS " + m_quotedIndex + " ON " + m_quoted +
                        " (started)");
                execute("COMMIT");
            } catch (...) {
                // Without this the connection would stay in a failed transaction, in which the
                // server refuses further statements.
                rollBack();
                throw;
            }
        }
        execute("BEGIN");
        try {
            insert(row);
        } catch (...) {
            rollBack();
            throw;
        }
        execute("ROLLBACK");
    }

    // No BEGIN here: the single INSERT commits by itself. A connection that breaks during it
    // throws with connectionLost set, and the next call then sees the bad status and connects
    // again. Storing the same row again does no harm, as its attempt is the key.
    void store(const ResultRow &row) override
    {
        if (PQstatus(m_connection.get()) != CONNECTION_OK)
            connect();
        insert(row);
    }

    void completedRecords(const std::optional<std::string> &since,
                          const std::function<void(std::string_view)> &each) override
    {
        // Only the keys that trend reads cross the connection (the channels
        // whole: taking their four figures apart costs the server more than
        // the client's reading of the rest), and the rows come one by one, so
        // that memory holds one.
        const std::string query =
            "SELECT json_build_object('attempt', attempt, 'serial', serial,"
            " 'started', record->'started', 'outcome', outcome,"
            " 'channels', record->'channels')::text FROM " +
            m_quoted +
            " WHERE outcome = 'completed' AND ($1::timestamptz IS NULL OR started >= $1)"
            " ORDER BY started";
        Parameters p;
        // Without since, $1 is NULL and the first half of the condition lets every completed run
        // through.
        p.add(since);
        const std::vector<const char *> values = p.values();
        PGconn *connection = m_connection.get();
        // Single-row mode can be chosen only right after the query is sent, before its first
        // result is taken.
        if (!PQsendQueryParams(connection, query.c_str(), 1, nullptr, values.data(), nullptr,
                               nullptr, 0) ||
            !PQsetSingleRowMode(connection))
            throw DatabaseError(reasonOf(PQerrorMessage(connection)),
                                PQstatus(connection) != CONNECTION_OK);
        std::exception_ptr failure;
        // Runs until PQgetResult gives null, even after a failure, since libpq takes no new
        // command before that. A server error can come after some rows, so each may have been
        // called before this method throws.
        while (PGresult *row = PQgetResult(connection)) {
            const Result result(row, PQclear);
            const ExecStatusType status = PQresultStatus(row);
            if (status == PGRES_SINGLE_TUPLE && !failure) {
                try {
                    // The view points into the row's result, which is freed at the end of this
                    // turn; each must copy what it wants to keep.
                    each(std::string_view(PQgetvalue(row, 0, 0), std::size_t(PQgetlength(row, 0, 0))));
                } catch (...) {
                    // The rest of the rows are taken, so that the connection stays usable.
                    failure = std::current_exception();
                }
            } else if (status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE && !failure) {
                // The first failure is the one kept. The closing PGRES_TUPLES_OK result carries no
                // row and is not an error.
                failure = std::make_exception_ptr(DatabaseError(
                    reasonOf(PQresultErrorMessage(row)), PQstatus(connection) != CONNECTION_OK));
            }
        }
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    void connect()
    {
        // The URI in dbname is taken apart by libpq; the timeout after it wins.
        const std::array<const char *, 4> keys{"dbname", "connect_timeout", "application_name",
                                               nullptr};
        const std::array<const char *, 4> values{m_conninfo.c_str(), m_timeout.c_str(),
                                                 "pellumax-cli", nullptr};
        // The last argument, 1, has libpq expand dbname as a connection string. reset closes the
        // connection held before, if there was one.
        m_connection.reset(PQconnectdbParams(keys.data(), values.data(), 1));
        if (!m_connection)
            throw DatabaseError("out of memory", false);
        // The failed connection object is kept: its message is read here, and its bad status makes
        // a later store try again.
        if (PQstatus(m_connection.get()) != CONNECTION_OK)
            throw DatabaseError(reasonOf(PQerrorMessage(m_connection.get())), true);
    }

    bool exists()
    {
        // to_regclass reads its text as an SQL identifier, so it is given the quoted name; a bare
        // Runs would be looked up as runs. It yields NULL, not an error, when there is no such
        // table.
        const Result result = execute("SELECT to_regclass($1) IS NOT NULL", {m_quoted});
        return PQgetvalue(result.get(), 0, 0)[0] == 't';
    }

    // Opens no transaction, so the caller decides the row's fate: check rolls it back, store lets
    // it commit. An attempt already there counts as success and changes nothing.
    void insert(const ResultRow &row)
    {
        execute("INSERT INTO " + m_quoted +
                    " (attempt, started, ended, serial, station, board_index, product_id,"
                    " outcome, exit_status, passed, report_path, report_bytes, record)"
                    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)"
                    " ON CONFLICT (attempt) DO NOTHING",
                rowParameters(row));
    }

    void rollBack()
    {
        // On a lost connection there is nothing to send, as the server drops the open transaction
        // itself. The outcome is not looked at, so that the caller's own exception is the one
        // reported.
        if (PQstatus(m_connection.get()) == CONNECTION_OK)
            Result(PQexec(m_connection.get(), "ROLLBACK"), PQclear);
    }

    Result execute(const std::string &statement, std::initializer_list<std::string> texts = {})
    {
        Parameters p;
        for (const std::string &text : texts)
            p.add(text);
        return execute(statement, p);
    }

    Result execute(const std::string &statement, const Parameters &p)
    {
        const std::vector<const char *> values = p.values();
        // No types are given, so the server infers each from its use, such as uuid for attempt;
        // values and results travel as text.
        Result result(PQexecParams(m_connection.get(), statement.c_str(), int(values.size()),
                                   nullptr, values.data(), nullptr, nullptr, 0),
                      PQclear);
        // libpq returns null when it could not send the command or ran out of memory; that is
        // treated as a fatal error, with the reason taken from the connection.
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw DatabaseError(reasonOf(PQerrorMessage(m_connection.get())),
                                PQstatus(m_connection.get()) != CONNECTION_OK);
        return result;
    }

    std::string m_conninfo;
    std::string m_table;
    std::string m_timeout;
    std::string m_quoted;
    std::string m_quotedIndex;
    Connection m_connection{nullptr, PQfinish};
};

std::unique_ptr<ResultsTable> open(const std::string &conninfo, const std::string &table,
                                   std::chrono::seconds connectTimeout)
{
    return std::make_unique<Table>(conninfo, table, connectTimeout);
}

} // namespace

// C linkage keeps the name unmangled, so that it matches kResultsDatabaseEntry, and also gives
// this const object external linkage, which a namespace-scope const lacks by default. Renaming it
// means changing that constant too.
extern "C" __attribute__((visibility("default"))) const ResultsDatabaseModule
    pellumaxResultsDatabase{open};
