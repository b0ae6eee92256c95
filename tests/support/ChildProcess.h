#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// A program started in a directory of its own, with standard output and error
// in files there; every signal at its default, as a terminal's foreground job has it.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments; // after the program's name
        // "NAME=value", in place of this process's entry of that name.
        std::vector<std::string> environment;
        std::filesystem::path directory; // where it runs; made if missing
        std::optional<uint64_t> addressSpaceLimit; // bytes
    };
    struct Result {
        int exitStatus = -1; // -1 when a signal ended it
        int signal = 0; // the signal that ended it, or 0
        std::string out;
        std::string err;
    };

    ChildProcess(const std::filesystem::path &program, const Options &options);
    // Kills a child still running and waits for it.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }
    // What it has written to standard output so far.
    std::string outSoFar() const;
    // Waits for it to end.
    Result wait();

private:
    std::filesystem::path m_directory;
    pid_t m_pid = -1;
};

// Reads a whole file.
std::string fileText(const std::filesystem::path &path);
