#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// A program started in a directory of its own, with standard input on
// /dev/null and standard output and error in files there, unless the options
// say otherwise; every signal at its default, as a terminal's foreground job has it.
class ChildProcess {
public:
    // In Options::standard: the usual file, or the descriptor left closed.
    static constexpr int kUsual = -1;
    static constexpr int kClosed = -2;

    struct Options {
        std::vector<std::string> arguments; // after the program's name
        // "NAME=value", in place of this process's entry of that name.
        std::vector<std::string> environment;
        std::filesystem::path directory; // where it runs; made if missing
        std::optional<uint64_t> addressSpaceLimit; // bytes
        // Descriptors 0, 1 and 2: kUsual, kClosed, or a descriptor of this
        // process that the child gets in that place.
        std::array<int, 3> standard{kUsual, kUsual, kUsual};
    };
    struct Result {
        int exitStatus = -1; // -1 when a signal ended it
        int signal = 0; // the signal that ended it, or 0
        std::string out;
        std::string err;
        uint64_t peakResidentKib = 0; // its peak resident memory (VmHWM)
    };

    ChildProcess(const std::filesystem::path &program, const Options &options);
    // Kills a child still running and waits for it.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }
    // What it has written to standard output so far.
    std::string outSoFar() const;
    // Waits for it to end; after limit, kills it first (Result::signal SIGKILL).
    Result wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);

private:
    std::filesystem::path m_directory;
    pid_t m_pid = -1;
};
