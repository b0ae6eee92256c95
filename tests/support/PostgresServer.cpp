/*
 * Runs a private PostgreSQL server for the tests as a child process. Construction makes a
 * temporary folder, has initdb fill a data directory in it, and ends with start(), which launches
 * the server and polls until it accepts connections. Both programs go through startAs(), which
 * forks, drops root where needed and sends output to a log in that folder. m_pid is what start()
 * and stop() share: above zero while there is a server to stop, -1 otherwise. query() opens a
 * fresh connection on each call, so it works again after a restart.
 */
#include "PostgresServer.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr char kBinaries[] = "/usr/lib/postgresql/15/bin/";
constexpr char kUser[] = "station";
constexpr char kPassword[] = "s3cret";
// The user the server runs as when the tests run as root: PostgreSQL refuses root.
constexpr char kServerUser[] = "nobody";

// The user to become, or nothing when this process is not root.
std::optional<passwd> serverUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    const passwd *user = ::getpwnam(kServerUser);
    if (!user)
        throw std::runtime_error(std::string("no user ") + kServerUser + " to run the server as");
    // The copy's string pointers still lead into getpwnam's own storage, which a later call may
    // overwrite; callers here use just the numeric ids.
    return *user;
}

// Starts program as the server's user; with dieWithParent, it is sent SIGQUIT
// (immediate shutdown) should this process end without stopping it.
pid_t startAs(const std::vector<std::string> &arguments, const fs::path &log, bool dieWithParent)
{
    const std::optional<passwd> user = serverUser();
    // The signal comes when the thread that started it ends: only the main
    // thread lasts as long as the process.
    const bool parentIsMainThread = ::gettid() == ::getpid();
    // Points into the strings of arguments, so it must not outlive them; execv needs the null
    // pointer at the end.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups first, user last: after setuid() the process may no longer change its groups. A
        // failing child leaves by _exit(), so it neither runs this process's exit handlers nor
        // flushes its copied stdio buffers.
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 ||
                     ::setuid(user->pw_uid) != 0))
            ::_exit(126);
        // After the change of user, which clears it.
        if (dieWithParent && parentIsMainThread)
            ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        if (!freopen(log.c_str(), "a", stdout) || !freopen(log.c_str(), "a", stderr))
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0)
        throw std::runtime_error("cannot fork");
    return pid;
}

// Returns the raw wait status, not the exit code: on Linux a child that exits with 1 gives 256, so
// callers need WIFEXITED and WEXITSTATUS.
int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string encoded(const std::string &text)
{
    return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

} // namespace

PostgresServer &PostgresServer::shared()
{
    // Destroyed at normal exit, which stops the server; if the constructor throws, the next call
    // tries again.
    static PostgresServer server;
    return server;
}

PostgresServer::PostgresServer()
{
    // mkdtemp() writes the final name over the X's, so m_folder is set only afterwards.
    std::string pattern = (fs::temp_directory_path() / "pellumax-pg.XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make the server's folder");
    m_folder = pattern;
    // mkdtemp() lets only the owner in, so initdb could not create its data directory here under
    // another user.
    if (const std::optional<passwd> user = serverUser())
        if (::chown(m_folder.c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("cannot give the server's folder to its user");
    std::ofstream(m_folder / "password") << kPassword << '\n';
    if (const std::optional<passwd> user = serverUser())
        if (::chown((m_folder / "password").c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("cannot give the password file to the server's user");
    const int status = waitFor(startAs(
        {std::string(kBinaries) + "initdb", "--pgdata", (m_folder / "data").string(), "--username",
         kUser, "--pwfile", (m_folder / "password").string(), "--auth", "scram-sha-256",
         "--no-sync", "--no-instructions"},
        m_folder / "initdb.log", false));
    // A throw from the constructor skips the destructor, so the folder stays and the log can be
    // read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("initdb failed; see " + (m_folder / "initdb.log").string());
    start();
}

PostgresServer::~PostgresServer()
{
    stop();
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
}

std::string PostgresServer::uri(const std::string &table) const
{
    // "&" fits because uriWithPassword() has already opened the parameters with "?host=".
    return uriWithPassword(kPassword) + (table.empty() ? "" : "&table=" + encoded(table));
}

std::string PostgresServer::uriWithPassword(const std::string &password) const
{
    // The folder's slashes are encoded too: /tmp/x becomes %2Ftmp%2Fx.
    return std::string("postgresql://") + kUser + ":" + encoded(password) +
           "@/postgres?host=" + encoded(m_folder.string());
}

void PostgresServer::start()
{
    if (m_pid > 0)
        return;
    // The socket in the folder, no TCP; durability is not what the tests check.
    m_pid = startAs({std::string(kBinaries) + "postgres", "-D", (m_folder / "data").string(), "-k",
                     m_folder.string(), "-c", "listen_addresses=", "-c", "fsync=off", "-c",
                     "full_page_writes=off", "-c", "synchronous_commit=off"},
                    m_folder / "server.log", true);
    const std::string ping = "host=" + m_folder.string() + " dbname=postgres user=" + kUser;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // PQping needs no password: it reports whether the server accepts connections, not whether a
    // login succeeds.
    while (PQping(ping.c_str()) != PQPING_OK) {
        int status = 0;
        // Notices a server that died at startup without waiting out the deadline. This call also
        // reaps it, so m_pid is cleared lest stop() signal a PID that is no longer ours.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("the server ended; see " + (m_folder / "server.log").string());
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the server did not start within 60 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PostgresServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGINT); // fast shutdown
    // Once this returns, the data directory is free for a restart or for removal.
    waitFor(m_pid);
    m_pid = -1;
}

std::vector<PostgresServer::Row> PostgresServer::query(const std::string &statement,
                                                        const std::vector<std::string> &parameters) const
{
    // No table is named, since libpq rejects URI parameters it does not know.
    PGconn *connection = PQconnectdb(uri().c_str());
    std::vector<Row> rows;
    if (PQstatus(connection) != CONNECTION_OK) {
        ADD_FAILURE() << PQerrorMessage(connection);
        PQfinish(connection);
        return rows;
    }
    std::vector<const char *> values;
    for (const std::string &parameter : parameters)
        values.push_back(parameter.c_str());
    PGresult *result = PQexecParams(connection, statement.c_str(), int(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        ADD_FAILURE() << statement << ": " << PQerrorMessage(connection);
    } else {
        for (int r = 0; r < PQntuples(result); ++r) {
            Row row;
            // PQgetvalue gives an empty string for NULL too, so PQgetisnull has to tell them
            // apart. The text is copied because PQclear frees the original.
            for (int c = 0; c < PQnfields(result); ++c)
                row.push_back(PQgetisnull(result, r, c)
                                  ? std::nullopt
                                  : std::optional<std::string>(PQgetvalue(result, r, c)));
            rows.push_back(std::move(row));
        }
    }
    PQclear(result);
    PQfinish(connection);
    return rows;
}
