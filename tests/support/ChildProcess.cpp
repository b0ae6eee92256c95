/*
 * Runs a program through fork and execve and collects how it ended, what it printed and its peak
 * memory. The constructor builds the arguments and environment; the child then sets up its
 * directory, descriptors, limit and signals before the exec. Output goes to files, which
 * outSoFar() can read during the run and wait() reads after it. m_pid holds the child until wait()
 * has reaped it and is -1 from then on, so the destructor has nothing left to kill.
 */
#include "ChildProcess.h"
#include "FileText.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
constexpr char kOutFile[] = "stdout.txt";
constexpr char kErrFile[] = "stderr.txt";
} // namespace

ChildProcess::ChildProcess(const std::filesystem::path &program, const Options &options)
    : m_directory(options.directory)
{
    std::filesystem::create_directories(m_directory);
    // Everything the child needs is made before the fork: after it, only calls
    // that are safe in a copy of a threaded process.
    const std::string programText = program.string();
    // These pointers borrow from programText and options, so both must stay unchanged until the
    // fork; execve does not write through them.
    std::vector<char *> argv{const_cast<char *>(programText.c_str())};
    for (const std::string &argument : options.arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    // The options' entries replace this process's entries of the same names.
    const auto sameName = [](const char *entry, const std::string &added) {
        // The '=' is part of the comparison: PATH=x replaces PATH=y but leaves PATHS=z.
        const std::size_t nameEnd = added.find('=');
        return std::strncmp(entry, added.c_str(), nameEnd + 1) == 0;
    };
    std::vector<char *> envp;
    for (char **entry = environ; *entry; ++entry) {
        bool replaced = false;
        for (const std::string &added : options.environment)
            replaced = replaced || sameName(*entry, added);
        if (!replaced)
            envp.push_back(*entry);
    }
    for (const std::string &entry : options.environment)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string directory = m_directory.string();
    rlimit limit{};
    if (options.addressSpaceLimit)
        limit.rlim_cur = limit.rlim_max = *options.addressSpaceLimit;

    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // Opened close-on-exec: the program gets only what lands on 0, 1 and 2.
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // The directory is changed before the output files are opened by their relative names.
        // Failures leave through _exit, which runs none of the parent's exit handlers and flushes
        // none of its copied buffers; the caller sees status 127.
        if (::chdir(directory.c_str()) != 0 || in < 0)
            ::_exit(127);
        const int out = ::open(kOutFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(kErrFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || err < 0)
            ::_exit(127);
        const int usual[] = {in, out, err};
        // dup2 clears close-on-exec on the copy, so the copies survive the exec while the files
        // opened above close.
        for (int fd = 0; fd < 3; ++fd) {
            const int given = options.standard[fd];
            if (given == kClosed)
                ::close(fd);
            else if (::dup2(given == kUsual ? usual[fd] : given, fd) < 0)
                ::_exit(127);
        }
        if (options.addressSpaceLimit && ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(127);
        // Ignored signals and the signal mask pass through execve, so both are reset here.
        for (int signal = 1; signal < NSIG; ++signal)
            ::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    // A pid of -1 would make kill() signal every process it may reach.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::string ChildProcess::outSoFar() const
{
    return fileText(m_directory / kOutFile);
}

ChildProcess::Result ChildProcess::wait(std::optional<std::chrono::milliseconds> limit)
{
    int status = 0;
    pid_t ended = 0;
    struct rusage usage { };
    if (limit) {
        const auto deadline = std::chrono::steady_clock::now() + *limit;
        while ((ended = ::wait4(m_pid, &status, WNOHANG, &usage)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended == 0)
            ::kill(m_pid, SIGKILL);
    }
    // Entered with 0 when there was no limit or the child was just killed; the wait then blocks
    // until the child is reaped. EINTR only repeats the call.
    while (ended != m_pid) {
        ended = ::wait4(m_pid, &status, 0, &usage);
        if (ended < 0 && errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    m_pid = -1;
    Result result;
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.peakResidentKib = uint64_t(usage.ru_maxrss);
    result.out = fileText(m_directory / kOutFile);
    result.err = fileText(m_directory / kErrFile);
    return result;
}
