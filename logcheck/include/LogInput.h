#pragma once

#include "LogScan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A log to inspect: a file, or a .csv member of an archive.
struct LogEntry {
    std::string name; // as given; "customer.zip:Log.csv" for an archive's member
    uint64_t bytes = 0; // its size, or the bytes read when it tells none (a pipe)
    LogScan scan;
};

// A file whose logs cannot be read; what() says why, as the system or the
// archive library puts it.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LogArchive;
class StartThenRest;

// A file named on the command line ("-": standard input), open for reading.
// Its first bytes tell whether it is a Log.csv as it is, or something the
// archive library reads (a .zip, .tar.gz, .7z, or a compressed file).
class LogInput {
public:
    // Opens it and reads its first bytes. Throws InputError.
    explicit LogInput(const std::string &path);
    ~LogInput();
    LogInput(const LogInput &) = delete;
    LogInput &operator=(const LogInput &) = delete;

    // Whether its logs are an archive's members (a compressed file is not an archive).
    bool isArchive() const;

    // Reads it, giving each log to each as soon as it is read: a file (also a
    // compressed one) as one log, and every .csv member of an archive in turn,
    // read as a stream, without unpacking to disk. An archive without one gives
    // one entry that says so. Of a member that goes on past where a run can
    // end, what was read is given, and the members after it follow, as long
    // as such members go on for no more than options.passOverBytes in all.
    // Throws InputError when reading fails or they go on further; the entries
    // before have been given.
    void read(const ScanOptions &options, const std::function<void(LogEntry &&)> &each);

private:
    void readStart();
    void closeFiles();
    void readArchive(const ScanOptions &options, const std::function<void(LogEntry &&)> &each);
    // Reads the rest of the current member, adding its bytes to passedOver;
    // throws InputError once that is over limit.
    void passOver(uint64_t limit, uint64_t &passedOver);

    std::string m_path;
    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_regular = false;
    uint64_t m_size = 0; // of a regular file
    std::vector<char> m_start; // the first bytes
    std::unique_ptr<StartThenRest> m_rest; // of a file that cannot seek: the first bytes, then more
    int m_spoolFd = -1; // the copy of a file that cannot seek, for an archive that must
    std::unique_ptr<LogArchive> m_archive; // when the archive library reads it
};
