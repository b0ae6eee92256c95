#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

// A named pipe made at path and held open for reading by this process, which
// never reads it, as `sh -c 'exec 3<Log.csv; exec sleep 120'` holds it: a
// writer fills the pipe and then waits for room that never comes.
class NeverReadPipe {
public:
    explicit NeverReadPipe(const std::filesystem::path &path);
    ~NeverReadPipe();
    NeverReadPipe(const NeverReadPipe &) = delete;
    NeverReadPipe &operator=(const NeverReadPipe &) = delete;

private:
    int m_reader = -1;
};

// A named pipe made at path, read by a thread of this process as fast as it
// can, from the first writer on to the end of what that writer sends.
class PipeReader {
public:
    explicit PipeReader(const std::filesystem::path &path);
    ~PipeReader();
    PipeReader(const PipeReader &) = delete;
    PipeReader &operator=(const PipeReader &) = delete;

    std::size_t bytesSoFar() const { return m_bytes; }
    // Waits for the end and returns all that was read.
    std::string text();

private:
    int m_reader = -1;
    std::string m_text;
    std::atomic<std::size_t> m_bytes{0};
    std::thread m_thread;
};
