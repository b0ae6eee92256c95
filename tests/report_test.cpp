#include "NamedPipe.h"
#include "ReferenceReport.h"
#include "Report.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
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

constexpr std::size_t kAcquisitionSamples = 14'400'000;

std::string_view view(std::span<const char> bytes)
{
    return {bytes.data(), bytes.size()};
}

// The plain way to one row of the text, to compare the fast one against.
std::string_view referenceRow(const uint16_t *samples, char (&buffer)[128])
{
    char *out = buffer;
    for (int channel = 0; channel < 16; ++channel) {
        out = std::to_chars(out, std::end(buffer), samples[channel]).ptr;
        if (channel < 15)
            *out++ = ',';
    }
    *out++ = '\r';
    *out++ = '\n';
    return {buffer, std::size_t(out - buffer)};
}

// Spreads over 0..65535, so every digit count occurs, mostly five.
std::vector<uint16_t> pattern(std::size_t count)
{
    std::vector<uint16_t> samples(count);
    for (std::size_t k = 0; k < count; ++k)
        samples[k] = uint16_t(k * 2654435761u >> 16);
    return samples;
}

std::string readFile(const char *fileName)
{
    std::ifstream file(fileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void createFile(const char *fileName, std::string_view content)
{
    std::ofstream(fileName, std::ios::binary) << content;
}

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

using ReportTextTest = ScratchDirectoryTest;
using ReportFileTest = ScratchDirectoryTest;

TEST_F(ReportTextTest, FormatsSmallInputsExactly)
{
    const struct {
        const char *name;
        std::vector<uint16_t> samples;
        std::string_view text;
    } cases[] = {
        {"empty", {}, ""},
        {"one row counting up",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n"},
        {"every digit count",
         {0, 7, 10, 99, 100, 65535, 9, 1000, 9999, 10000, 12345, 65534, 1, 42, 500, 60000},
         "0,7,10,99,100,65535,9,1000,9999,10000,12345,65534,1,42,500,60000\r\n"},
        {"several rows",
         {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535,
          65535, 65535, 65535, 65535, 0,     0,     0,     0,     0,     0,     0,     0,
          0,     0,     0,     0,     0,     0,     0,     0,     100,   0,     0,     0,
          0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     1},
         "65535,65535,65535,65535,65535,65535,65535,65535,"
         "65535,65535,65535,65535,65535,65535,65535,65535\r\n"
         "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n"
         "100,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view(ReportText(c.samples).bytes()), c.text);
    }
}

TEST_F(ReportTextTest, RejectsSamplesThatDoNotFillWholeRows)
{
    for (const std::size_t count : {1, 15, 17, 33}) {
        SCOPED_TRACE(count);
        EXPECT_THROW(ReportText(std::vector<uint16_t>(count)), std::invalid_argument);
    }
}

TEST_F(ReportTextTest, AcquisitionOfOneValueRepeatsOneRow)
{
    const struct {
        uint16_t value;
        std::string_view row;
    } cases[] = {
        {0, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n"},
        {65535, "65535,65535,65535,65535,65535,65535,65535,65535,"
                "65535,65535,65535,65535,65535,65535,65535,65535\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        const ReportText text(std::vector<uint16_t>(kAcquisitionSamples, c.value));
        const std::string_view bytes = view(text.bytes());
        ASSERT_EQ(bytes.size(), kAcquisitionSamples / 16 * c.row.size());
        std::size_t differing = 0;
        for (std::size_t offset = 0; offset < bytes.size(); offset += c.row.size())
            differing += bytes.substr(offset, c.row.size()) != c.row;
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(ReportTextTest, MatchesReferenceFormatter)
{
    // The acquisition's size, and an odd row count so the halves differ.
    for (const std::size_t count : {kAcquisitionSamples, std::size_t(16 * 45'001)}) {
        SCOPED_TRACE(count);
        const std::vector<uint16_t> samples = pattern(count);
        const ReportText text(samples);
        const std::string_view bytes = view(text.bytes());
        std::size_t offset = 0;
        std::size_t differing = 0;
        std::size_t firstDiffering = 0;
        char buffer[128];
        std::string_view lastRow;
        for (std::size_t first = 0; first < count; first += 16) {
            lastRow = referenceRow(&samples[first], buffer);
            if (bytes.substr(offset, lastRow.size()) != lastRow && differing++ == 0)
                firstDiffering = first / 16;
            offset += lastRow.size();
        }
        EXPECT_EQ(differing, 0u) << "rows differ from row " << firstDiffering << " on";
        EXPECT_EQ(bytes.size(), offset);
        EXPECT_TRUE(bytes.ends_with(lastRow)) << bytes.substr(bytes.size() - 100);
    }
}

TEST_F(ReportTextTest, BuiltAsTheSamplesArriveEqualsBuiltAtOnce)
{
    const std::vector<uint16_t> samples = pattern(16 * 45'001);
    const std::span<const uint16_t> all(samples);
    const struct {
        const char *name;
        std::vector<std::size_t> arrived; // samples arrived so far, at each step
    } cases[] = {
        {"whole rows", {16, 32, 48, 16 * 1000}},
        {"steps that end mid-row", {5, 21, 40, 47, 16 * 3 + 1, 16 * 777 + 15}},
        {"nothing new, and fewer than before", {0, 0, 17, 17, 16, 33}},
        // Enough rows at once for a second core, after text already built.
        {"many rows after a few", {16 * 7 + 3, 16 * 40'000 + 9}},
    };
    const ReportText atOnce(samples);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReportText text;
        ASSERT_TRUE(text.reserve(samples.size()));
        std::size_t most = 0;
        for (const std::size_t arrived : c.arrived) {
            SCOPED_TRACE(arrived);
            text.appendRows(all.first(arrived));
            most = std::max(most, arrived);
            const std::string expected = referenceReport(all.first(most / 16 * 16));
            EXPECT_TRUE(view(text.bytes()) == expected)
                << text.bytes().size() << " bytes, not " << expected.size();
        }
        text.complete(samples);
        EXPECT_TRUE(view(text.bytes()) == view(atOnce.bytes()));
    }
}

TEST_F(ReportTextTest, ReserveStartsAnEmptyTextWithRoomForItsRowsOnly)
{
    const std::vector<uint16_t> samples = pattern(16 * 4);
    ReportText text;
    EXPECT_FALSE(text.hasBlock());
    text.appendRows(samples);
    EXPECT_TRUE(text.bytes().empty()) << "rows were added without a block";

    ASSERT_TRUE(text.reserve(samples.size()));
    text.appendRows(samples);
    ASSERT_TRUE(text.reserve(samples.size()));
    EXPECT_TRUE(text.hasBlock());
    EXPECT_TRUE(text.bytes().empty()) << "the text of before is kept";

    ASSERT_TRUE(text.reserve(16 * 2 + 5));
    text.appendRows(samples);
    EXPECT_EQ(view(text.bytes()), referenceReport(std::span(samples).first(16 * 2)));
}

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
            createFile("Log.csv", c.existing);
        writeReportFile("Log.csv", text);
        EXPECT_EQ(readFile("Log.csv"), text);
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

// Another process that opens Log.csv, locks it with lock(fd) and holds the
// lock until it is released.
Held lockedByAnotherProcess(const std::function<bool(int fd)> &lock)
{
    createFile("Log.csv", "earlier\r\n");
    int ready[2];
    int done[2];
    if (pipe(ready) != 0 || pipe(done) != 0)
        ADD_FAILURE() << std::strerror(errno);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(done[1]);
        const int fd = open("Log.csv", O_RDWR | O_CLOEXEC);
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
    const ReportText report(pattern(16 * 20'000));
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
    writeReportFile("Log.csv", report.bytes());
    checker.join();
    EXPECT_TRUE(flocked);
    EXPECT_EQ(recordLock, F_WRLCK);
    EXPECT_TRUE(received == view(report.bytes()));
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
         createFile("Log.csv", "earlier\r\n");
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
         createFile("Log.csv", "earlier\r\n");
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

// Each failure gives its message, leaves the process as it was, and the next
// report, once the obstacle is gone, is written whole.
TEST_P(ReportFileErrorTest, ReportsTheFailureAndTheNextReportWorks)
{
    const FileErrorCase &c = GetParam();
    // Larger than a pipe's buffer and than the size limit.
    const ReportText report(pattern(16 * 20'000));
    const std::string text(view(report.bytes()));
    const int openFiles = openFileCount();
    Held held = c.prepare();
    try {
        writeReportFile("Log.csv", text, {kShortStallLimit});
        ADD_FAILURE() << "no error reported";
    } catch (const ReportFileError &error) {
        EXPECT_STREQ(error.what(), c.message);
    }
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
        EXPECT_FALSE(blocked(signal)) << strsignal(signal);
        EXPECT_FALSE(pending(signal)) << strsignal(signal);
    }
    held.release();
    EXPECT_EQ(openFileCount(), openFiles);
    if (c.kept) {
        EXPECT_EQ(readFile("Log.csv"), c.kept);
    }

    std::filesystem::remove_all("Log.csv");
    writeReportFile("Log.csv", text);
    EXPECT_TRUE(readFile("Log.csv") == text);
}

INSTANTIATE_TEST_SUITE_P(, ReportFileErrorTest, ::testing::ValuesIn(kFileErrorCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- A write that waits for its reader ----

using Clock = std::chrono::steady_clock;

// The write that makes no progress fails once the limit has passed since its
// last progress, not before.
TEST_F(ReportFileTest, WriteThatMakesNoProgressEndsAfterTheStallLimit)
{
    const ReportText report(pattern(16 * 20'000));
    for (const std::chrono::milliseconds limit : {kShortStallLimit, 5 * kShortStallLimit}) {
        SCOPED_TRACE(limit.count());
        Held held = pipeThatIsNeverRead();
        const auto start = Clock::now();
        EXPECT_THROW(writeReportFile("Log.csv", report.bytes(), {limit}), ReportFileError);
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
    const ReportText report(pattern(16 * 20'000));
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
            writeReportFile("Log.csv", report.bytes(), {std::chrono::minutes(10), endRequest[0]});
            ADD_FAILURE() << "no error reported";
        } catch (const ReportFileError &error) {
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
    const ReportText report(pattern(16 * 200'000));
    int endRequest[2];
    ASSERT_EQ(pipe2(endRequest, O_CLOEXEC), 0);
    ASSERT_EQ(write(endRequest[1], "x", 1), 1);
    const ReportWriteLimits limits{kWriteStallLimit, endRequest[0]};

    writeReportFile("Log.csv", report.bytes(), limits);
    EXPECT_TRUE(readFile("Log.csv") == view(report.bytes()));
    std::filesystem::remove("Log.csv");

    PipeReader reader("Log.csv");
    writeReportFile("Log.csv", report.bytes(), limits);
    EXPECT_TRUE(reader.text() == view(report.bytes()));
    close(endRequest[0]);
    close(endRequest[1]);
}

} // namespace
