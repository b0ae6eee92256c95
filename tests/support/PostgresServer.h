#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// A PostgreSQL server of the tests' own: made with initdb in a temporary
// folder and run from Debian's binaries, as an unprivileged user when the
// tests run as root, listening on a Unix socket in that folder alone (no TCP),
// with a password for its one user. Stopped by its PID, and its folder
// removed, when the process ends; it also ends if this process dies first.
// No other server is touched.
class PostgresServer {
public:
    // The server of this test process, started on first use.
    static PostgresServer &shared();

    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // postgresql://USER:PASSWORD@/postgres?host=FOLDER, with &table=TABLE
    // (percent-encoded) when a table is named.
    std::string uri(const std::string &table = {}) const;
    std::string uriWithPassword(const std::string &password) const;

    // Stops the server (fast shutdown) and waits for it to end; start() runs
    // it again on the same data.
    void stop();
    void start();
    bool running() const { return m_pid > 0; }

    // Each row of a query's result, each value as text or NULL; the
    // parameters are bound. Fails the test on an error and returns nothing.
    using Row = std::vector<std::optional<std::string>>;
    std::vector<Row> query(const std::string &statement,
                           const std::vector<std::string> &parameters = {}) const;

private:
    PostgresServer();

    std::filesystem::path m_folder;
    pid_t m_pid = -1;
};
