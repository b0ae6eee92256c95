// The one file writer: the bytes replace a file of that name; both locks held
// while writing; every failure its message, the next write unharmed; a write
// that waits for its reader bounded, and ended at once when the program is asked
// to end; appends take turns, and a line that cannot be appended whole leaves
// no part of it behind.
#include "FileText.h"
#include "FileWriter.h"
#include "NamedPipe.h"
#include "ReferenceReport.h"
#include "Report.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

int openFileCount()
{
    const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return int(std::distance(begin(entries), end(entries)));
}

// Each test runs in a directory of its own, removed afterwards.
class ScratchDirectoryTest : public ::testing::Test {
private:
    ScratchDirectory m_scratch;
};

using ReportFileTest = ScratchDirectoryTest;

TEST_F(ReportFileTest, WritesTheBytesReplacingAnyFileOfThatName)
{
    const std::string_view text = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\r\n";
    const struct {
        const char *name;
        const char *existing; // nullptr: no file beforehand
    } cases[] = {
        {"no file yet", nullptr},
        {"longer file", "a much longer earlier report than the one written over it\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existing)
            writeFile("Log.csv", c.existing);
        saveFile("Log.csv", text);
        EXPECT_EQ(fileText("Log.csv"), text);
        std::filesystem::remove("Log.csv");
    }
}

// What a case set up and the test undoes once the report has been tried:
// a descriptor held open, a process holding a lock, a reader, a limit.
class Held {
public:
    Held() = default;
    explicit Held(std::function<void()> release) : m_release(std::move(release)) { }
    Held(Held &&other) noexcept : m_release(std::exchange(other.m_release, nullptr)) { }
    Held &operator=(Held &&other) noexcept
    {
        std::swap(m_release, other.m_release);
        return *this;
    }
    ~Held() { release(); }
    void release()
    {
        if (m_release)
            std::exchange(m_release, nullptr)();
    }

private:
    std::function<void()> m_release;
};

// Another process that opens path, locks it with lock(fd) and holds the
// lock until it is released.
Held lockedByAnotherProcess(const std::function<bool(int fd)> &lock, const char *path = "Log.csv")
{
    writeFile(path, "earlier\r\n");
    int ready[2];
    int done[2];
    if (pipe(ready) != 0 || pipe(done) != 0)
        ADD_FAILURE() << std::strerror(errno);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(done[1]);
        const int fd = open(path, O_RDWR | O_CLOEXEC);
        const char locked = fd >= 0 && lock(fd) ? 'y' : 'n';
        if (write(ready[1], &locked, 1) != 1)
            _exit(2);
        char byte;
        while (read(done[0], &byte, 1) > 0) { }
        _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    char locked = 'n';
    EXPECT_EQ(read(ready[0], &locked, 1), 1);
    EXPECT_EQ(locked, 'y') << "the other process could not take its lock";
    close(ready[0]);
    return Held([child, done1 = done[1]] {
        close(done1);
        waitpid(child, nullptr, 0);
    });
}

// While the report is written, a program that checks either kind of lock sees
// Log.csv busy. A pipe keeps the writer inside the write while the reader looks.
TEST_F(ReportFileTest, HoldsBothKindsOfLockWhileWriting)
{
    ASSERT_EQ(mkfifo("Log.csv", 0600), 0) << std::strerror(errno);
    const int reader = open("Log.csv", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    const ReportText report(spreadSamples(16 * 20'000));
    bool flocked = false;
    short recordLock = F_UNLCK;
    std::string received;
    std::thread checker([&] {
        pollfd readable = {reader, POLLIN, 0};
        poll(&readable, 1, -1);
        const int other = open("Log.csv", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        flocked = flock(other, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct flock probe = {};
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        if (fcntl(other, F_OFD_GETLK, &probe) == 0)
            recordLock = probe.l_type;
        close(other);
        fcntl(reader, F_SETFL, 0);
        char chunk[65536];
        for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;)
            received.append(chunk, std::size_t(got));
        close(reader);
    });
    saveFile("Log.csv", report.bytes());
    checker.join();
    EXPECT_TRUE(flocked);
    EXPECT_EQ(recordLock, F_WRLCK);
    EXPECT_TRUE(received == textOf(report.bytes()));
}

// A named pipe Log.csv whose reader takes the first bytes and goes away.
Held pipeWhoseReaderLeavesEarly()
{
    EXPECT_EQ(mkfifo("Log.csv", 0600), 0) << std::strerror(errno);
    // Opened before the report, so the report finds a reader there.
    const int reader = open("Log.csv", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader, 0) << std::strerror(errno);
    auto leaver = std::make_shared<std::thread>([reader] {
        pollfd readable = {reader, POLLIN, 0};
        char first[100];
        if (poll(&readable, 1, -1) == 1)
            (void)!read(reader, first, sizeof first);
        close(reader);
    });
    return Held([leaver] { leaver->join(); });
}

// A limit on the size of the files this process writes, as prlimit sets it.
Held fileSizeLimit(rlim_t bytes)
{
    rlimit previous;
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0) << std::strerror(errno);
    return Held([previous] { setrlimit(RLIMIT_FSIZE, &previous); });
}

// A pipe Log.csv that is held open by a reader that never reads, until released.
Held pipeThatIsNeverRead()
{
    auto held = std::make_shared<NeverReadPipe>("Log.csv");
    return Held([held]() mutable { held.reset(); });
}

// Short, so that the cases of a write that waits for its reader end soon.
constexpr std::chrono::milliseconds kShortStallLimit{200};

struct FileErrorCase {
    const char *name;
    std::function<Held()> prepare;
    const char *message;
    const char *kept; // what Log.csv must still hold, or nullptr
};

const FileErrorCase kFileErrorCases[] = {
    {"Directory",
     [] {
         std::filesystem::create_directory("Log.csv");
         return Held();
     },
     "Cannot create file Log.csv", nullptr},
    {"OpenAndFlockedInThisProcess",
     [] {
         writeFile("Log.csv", "earlier\r\n");
         const int fd = open("Log.csv", O_RDONLY | O_CLOEXEC);
         EXPECT_EQ(flock(fd, LOCK_EX), 0) << std::strerror(errno);
         return Held([fd] { close(fd); });
     },
     "Cannot create file Log.csv", "earlier\r\n"},
    {"FlockedByAnotherProgram",
     [] { return lockedByAnotherProcess([](int fd) { return flock(fd, LOCK_EX) == 0; }); },
     "Cannot create file Log.csv", "earlier\r\n"},
    {"RecordLockedByAnotherProgram",
     [] { return lockedByAnotherProcess([](int fd) { return lockf(fd, F_LOCK, 0) == 0; }); },
     "Cannot create file Log.csv", "earlier\r\n"},
    {"ReadLockedByAnotherProgram",
     [] {
         return lockedByAnotherProcess([](int fd) {
             struct flock shared = {};
             shared.l_type = F_RDLCK;
             shared.l_whence = SEEK_SET;
             return fcntl(fd, F_OFD_SETLKW, &shared) == 0;
         });
     },
     "Cannot create file Log.csv", "earlier\r\n"},
    {"ReadOnly",
     [] {
         writeFile("Log.csv", "earlier\r\n");
         std::filesystem::permissions("Log.csv", std::filesystem::perms(0444));
         return Held();
     },
     "Cannot create file Log.csv", "earlier\r\n"},
    {"PipeWithoutReader",
     [] {
         EXPECT_EQ(mkfifo("Log.csv", 0600), 0) << std::strerror(errno);
         return Held();
     },
     "Cannot create file Log.csv", nullptr},
    {"PipeWhoseReaderLeavesEarly", pipeWhoseReaderLeavesEarly, "Stream write error", nullptr},
    {"PipeThatIsNeverRead", pipeThatIsNeverRead, "Stream write error", nullptr},
    {"FileSizeLimit", [] { return fileSizeLimit(64 * 1024); }, "Stream write error", nullptr},
    {"FullDevice",
     [] {
         std::filesystem::create_symlink("/dev/full", "Log.csv");
         return Held();
     },
     "Stream write error", nullptr},
};

void PrintTo(const FileErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReportFileErrorTest : public ScratchDirectoryTest,
                            public ::testing::WithParamInterface<FileErrorCase> { };

bool blocked(int signal)
{
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal);
}

bool pending(int signal)
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signal);
}

// The folder's entries but the ones named.
std::vector<std::string> otherEntries(std::initializer_list<std::string> named)
{
    std::vector<std::string> others;
    for (const auto &entry : std::filesystem::directory_iterator("."))
        if (std::find(named.begin(), named.end(), entry.path().filename()) == named.end())
            others.push_back(entry.path().filename());
    return others;
}

using Writer = void (*)(const char *, std::span<const char>, const WriteLimits &);
const struct {
    const char *name;
    Writer write;
} kWriters[] = {{"in place", saveFile}, {"replacing", replaceFile}};

// Each failure gives its message and why, leaves the process as it was and no
// file of its own behind, whichever way the file is written; the next report,
// once the obstacle is gone, is written whole.
TEST_P(ReportFileErrorTest, ReportsTheFailureAndTheNextReportWorks)
{
    const FileErrorCase &c = GetParam();
    // Larger than a pipe's buffer and than the size limit.
    const ReportText report(spreadSamples(16 * 20'000));
    const std::string text(textOf(report.bytes()));
    for (const auto &writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const int openFiles = openFileCount();
        Held held = c.prepare();
        try {
            writer.write("Log.csv", text, {kShortStallLimit});
            ADD_FAILURE() << "no error reported";
        } catch (const FileWriteError &error) {
            EXPECT_STREQ(error.what(), c.message);
            EXPECT_FALSE(error.reason().empty());
        }
        for (const int signal : {SIGPIPE, SIGXFSZ}) {
            EXPECT_FALSE(blocked(signal)) << strsignal(signal);
            EXPECT_FALSE(pending(signal)) << strsignal(signal);
        }
        held.release();
        EXPECT_EQ(openFileCount(), openFiles);
        if (c.kept) {
            EXPECT_EQ(fileText("Log.csv"), c.kept);
        }
        EXPECT_EQ(otherEntries({"Log.csv"}), std::vector<std::string>());
        std::filesystem::remove_all("Log.csv");
    }

    saveFile("Log.csv", text);
    EXPECT_TRUE(fileText("Log.csv") == text);
}

INSTANTIATE_TEST_SUITE_P(, ReportFileErrorTest, ::testing::ValuesIn(kFileErrorCases),
                         [](const auto &test) { return std::string(test.param.name); });

// ---- Replacing a file whole ----

struct FileIdentity {
    ino_t inode;
    mode_t mode;
    uid_t owner;
    gid_t group;
};

FileIdentity identity(const char *path)
{
    struct stat status = {};
    EXPECT_EQ(stat(path, &status), 0) << path << ": " << std::strerror(errno);
    return {status.st_ino, mode_t(status.st_mode & 07777), status.st_uid, status.st_gid};
}

// Runs body in a child process that is not root, in reach of nobody's files;
// body's result is the child's. As this process, when it is not root.
bool asNobody(const std::function<bool()> &body)
{
    if (geteuid() != 0)
        return body();
    const pid_t child = fork();
    if (child == 0) {
        bool done = false;
        if (setgid(65534) == 0 && setuid(65534) == 0) {
            try {
                done = body();
            } catch (const std::exception &error) {
                std::fprintf(stderr, "as nobody: %s\n", error.what());
            }
        }
        _exit(done ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The old file or the new bytes whole, under the name and the old file's mode
// and owner; in place where a new file cannot take its name.
TEST_F(ReportFileTest, ReplacesTheFileWholeOrWritesItInPlace)
{
    const std::string old = "an earlier whole report\r\n";
    const ReportText report(spreadSamples(16 * 20'000));
    const std::string text(textOf(report.bytes()));
    const bool root = geteuid() == 0;
    std::filesystem::create_directory("elsewhere");

    // A file alone is replaced: a new file, with its mode, owner and group.
    writeFile("Log.csv", old);
    ASSERT_EQ(chmod("Log.csv", 0640), 0);
    if (root) {
        ASSERT_EQ(chown("Log.csv", 1234, 5678), 0);
    }
    const FileIdentity before = identity("Log.csv");
    replaceFile("Log.csv", text);
    EXPECT_TRUE(fileText("Log.csv") == text);
    const FileIdentity after = identity("Log.csv");
    EXPECT_NE(after.inode, before.inode);
    EXPECT_EQ(after.mode, 0640u);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.group, before.group);

    // A write that fails leaves the old file as it was, and nothing beside it.
    writeFile("Log.csv", old);
    {
        const Held limit = fileSizeLimit(4096);
        EXPECT_THROW(replaceFile("Log.csv", text), FileWriteError);
    }
    EXPECT_EQ(fileText("Log.csv"), old);
    EXPECT_EQ(otherEntries({"Log.csv", "elsewhere"}), std::vector<std::string>());

    // A file with another hard link is written in place: both names show it.
    writeFile("Log.csv", old);
    ASSERT_EQ(link("Log.csv", "elsewhere/same.csv"), 0);
    const ino_t linked = identity("Log.csv").inode;
    replaceFile("Log.csv", text);
    EXPECT_EQ(identity("Log.csv").inode, linked);
    EXPECT_TRUE(fileText("elsewhere/same.csv") == text);
    std::filesystem::remove("elsewhere/same.csv");
    std::filesystem::remove("Log.csv");

    // A link is followed: the file it names is replaced, beside itself.
    writeFile("elsewhere/unit.csv", old);
    ASSERT_EQ(symlink("elsewhere/unit.csv", "Log.csv"), 0);
    const ino_t named = identity("elsewhere/unit.csv").inode;
    replaceFile("Log.csv", text);
    EXPECT_TRUE(std::filesystem::is_symlink("Log.csv"));
    EXPECT_NE(identity("elsewhere/unit.csv").inode, named);
    EXPECT_TRUE(fileText("elsewhere/unit.csv") == text);
    EXPECT_EQ(otherEntries({"Log.csv", "elsewhere"}), std::vector<std::string>());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("elsewhere"),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove("Log.csv");

    // A folder that takes no new file: the file is written in place.
    std::filesystem::create_directory("closed");
    writeFile("closed/Log.csv", old);
    if (root) {
        ASSERT_EQ(chmod(".", 0755), 0); // a scratch folder is its owner's alone
        ASSERT_EQ(chown("closed", 65534, 65534), 0);
        ASSERT_EQ(chown("closed/Log.csv", 65534, 65534), 0);
    }
    ASSERT_EQ(chmod("closed", 0555), 0);
    const ino_t inFolder = identity("closed/Log.csv").inode;
    EXPECT_FALSE(replacedInPlace("elsewhere/unit.csv"));
    EXPECT_TRUE(asNobody([&] {
        const bool told = replacedInPlace("closed/Log.csv");
        replaceFile("closed/Log.csv", text);
        return told && fileText("closed/Log.csv") == text;
    }));
    EXPECT_EQ(identity("closed/Log.csv").inode, inFolder);
    ASSERT_EQ(chmod("closed", 0755), 0);
}

// ---- A write that waits for its reader ----

using Clock = std::chrono::steady_clock;

// The write that makes no progress fails once the limit has passed since its
// last progress, not before.
TEST_F(ReportFileTest, WriteThatMakesNoProgressEndsAfterTheStallLimit)
{
    const ReportText report(spreadSamples(16 * 20'000));
    for (const std::chrono::milliseconds limit : {kShortStallLimit, 5 * kShortStallLimit}) {
        SCOPED_TRACE(limit.count());
        Held held = pipeThatIsNeverRead();
        const auto start = Clock::now();
        EXPECT_THROW(saveFile("Log.csv", report.bytes(), {limit}), FileWriteError);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, limit);
        EXPECT_LT(took, limit + 2s);
        held.release();
        std::filesystem::remove("Log.csv");
    }
}

// The command line's signals, as a byte in a pipe, end a write that waits at
// once, whether they came before the write or while it waits.
TEST_F(ReportFileTest, EndRequestEndsAWriteThatWaitsForItsReaderAtOnce)
{
    const ReportText report(spreadSamples(16 * 20'000));
    for (const std::chrono::milliseconds askedAfter : {0ms, 300ms}) {
        SCOPED_TRACE(askedAfter.count());
        Held held = pipeThatIsNeverRead();
        int endRequest[2];
        ASSERT_EQ(pipe2(endRequest, O_CLOEXEC), 0);
        std::thread asker([&] {
            std::this_thread::sleep_for(askedAfter);
            EXPECT_EQ(write(endRequest[1], "x", 1), 1);
        });
        const auto start = Clock::now();
        try {
            // Only the request can end it within the test.
            saveFile("Log.csv", report.bytes(), {std::chrono::minutes(10), endRequest[0]});
            ADD_FAILURE() << "no error reported";
        } catch (const FileWriteError &error) {
            EXPECT_STREQ(error.what(), "Stream write error");
        }
        EXPECT_LT(Clock::now() - start, askedAfter + kEndingWriteStallLimit + 2s);
        asker.join();
        close(endRequest[0]);
        close(endRequest[1]);
        held.release();
        std::filesystem::remove("Log.csv");
    }
}

// A write that goes on progressing completes although the end was asked
// before it began: to a file, and to a pipe whose reader keeps reading.
TEST_F(ReportFileTest, EndRequestLetsAWriteThatProgressesComplete)
{
    // Some 20 MB, twenty times the pipe's room.
    const ReportText report(spreadSamples(16 * 200'000));
    int endRequest[2];
    ASSERT_EQ(pipe2(endRequest, O_CLOEXEC), 0);
    ASSERT_EQ(write(endRequest[1], "x", 1), 1);
    const WriteLimits limits{kWriteStallLimit, endRequest[0]};

    saveFile("Log.csv", report.bytes(), limits);
    EXPECT_TRUE(fileText("Log.csv") == textOf(report.bytes()));
    std::filesystem::remove("Log.csv");

    PipeReader reader("Log.csv");
    saveFile("Log.csv", report.bytes(), limits);
    EXPECT_TRUE(reader.text() == textOf(report.bytes()));
    close(endRequest[0]);
    close(endRequest[1]);
}

// ---- Appending a line ----

// A size limit inside the line or at the file's end fails the append without
// ending the program; the file keeps what it held, so the next line, once the
// limit is gone, starts a line of its own.
TEST_F(ReportFileTest, LineThatCannotBeAppendedWholeLeavesTheFileAsItWas)
{
    const std::string earlier = "{\"unit\":1}\n";
    const std::string line = "{\"unit\":2,\"pad\":\"" + std::string(4000, 'x') + "\"}\n";
    const struct {
        const char *name;
        rlim_t limit;
        std::string message;
    } cases[] = {
        {"limit inside the line", earlier.size() + 100,
         "only 100 of the line's " + std::to_string(line.size()) +
             " bytes could be written, and were taken back"},
        {"limit at the file's end", earlier.size(), std::strerror(EFBIG)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("results.jsonl", earlier);
        const int openFiles = openFileCount();
        {
            const Held limit = fileSizeLimit(c.limit);
            EXPECT_EQ(appendLine("results.jsonl", line), std::optional(c.message));
        }
        for (const int signal : {SIGPIPE, SIGXFSZ}) {
            EXPECT_FALSE(blocked(signal)) << strsignal(signal);
            EXPECT_FALSE(pending(signal)) << strsignal(signal);
        }
        EXPECT_EQ(openFileCount(), openFiles);
        EXPECT_EQ(fileText("results.jsonl"), earlier);

        EXPECT_EQ(appendLine("results.jsonl", line), std::nullopt);
        EXPECT_EQ(fileText("results.jsonl"), earlier + line);
    }
}

bool lockWholeFile(int fd)
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

// Appends take turns: one waits for the lock of another station that is about
// to append. A lock held longer than the wait does not keep the line out, but
// then a part of it is not taken back, and the message says it stays.
TEST_F(ReportFileTest, AppendsTakeTurnsUnderARecordLock)
{
    writeFile("results.jsonl", "");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = fork();
    if (other == 0) {
        const int fd = open("results.jsonl", O_WRONLY | O_APPEND | O_CLOEXEC);
        const char locked = fd >= 0 && lockWholeFile(fd) ? 'y' : 'n';
        if (write(ready[1], &locked, 1) != 1)
            _exit(2);
        std::this_thread::sleep_for(300ms);
        _exit(write(fd, "other\n", 6) == 6 ? 0 : 1);
    }
    close(ready[1]);
    char locked = 'n';
    EXPECT_EQ(read(ready[0], &locked, 1), 1);
    close(ready[0]);
    ASSERT_EQ(locked, 'y') << "the other process could not take its lock";
    EXPECT_EQ(appendLine("results.jsonl", "this\n"), std::nullopt);
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(fileText("results.jsonl"), "other\nthis\n");

    const std::string line = "{\"unit\":3}\n";
    Held holder = lockedByAnotherProcess(lockWholeFile, "held.jsonl");
    {
        const Held limit = fileSizeLimit(std::string_view("earlier\r\n").size() + 5);
        EXPECT_EQ(appendLine("held.jsonl", line),
                  "only 5 of the line's " + std::to_string(line.size()) +
                      " bytes could be written; that part stays in the file");
    }
    EXPECT_EQ(fileText("held.jsonl"), "earlier\r\n" + line.substr(0, 5));
    EXPECT_EQ(appendLine("held.jsonl", line), std::nullopt);
    EXPECT_EQ(fileText("held.jsonl"), "earlier\r\n" + line.substr(0, 5) + line);
}

} // namespace
