#include "Report.h"

#include "RunFigures.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxValueBytes = 6; // "65535,"
constexpr std::size_t kMaxRowBytes = kChannels * kMaxValueBytes + 1; // the last ',' becomes CR LF

// Per value: its digits and ',' in the low bytes, their count in the top byte,
// so one unaligned 8-byte store and one add write a value.
constexpr std::array<uint64_t, 65536> makeValueTable()
{
    std::array<uint64_t, 65536> table{};
    for (uint32_t value = 0; value < table.size(); ++value) {
        // The digits of value / 10, then the last digit.
        const uint64_t head = value < 10 ? uint64_t(1) << 56 : table[value / 10];
        const unsigned digits = unsigned(head >> 56) - 1;
        const uint64_t headDigits = head & ((uint64_t(1) << 8 * digits) - 1);
        table[value] = headDigits | uint64_t('0' + value % 10) << 8 * digits |
                       uint64_t(',') << 8 * (digits + 1) | uint64_t(digits + 2) << 56;
    }
    return table;
}

// g++ fills it at compile time; a compiler whose constexpr budget is smaller
// fills it before main.
const std::array<uint64_t, 65536> kValueTable = makeValueTable();

// Writes one row at out, storing up to 5 bytes past its end; returns its end.
inline char *formatRow(const uint16_t *samples, char *out)
{
#pragma GCC unroll 16
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
        const uint64_t entry = kValueTable[samples[channel]];
        std::memcpy(out, &entry, sizeof entry);
        out += entry >> 56;
    }
    std::memcpy(out - 1, "\r\n", 2);
    return out + 1;
}

// Writes rows at out and returns the end. Nothing is stored past the end, so
// two parts of the block can be written side by side at once.
char *formatRows(const uint16_t *samples, std::size_t rows, char *out)
{
    if (rows == 0)
        return out;
    for (std::size_t row = 1; row < rows; ++row, samples += kChannels)
        out = formatRow(samples, out);
    char last[kMaxRowBytes + sizeof(uint64_t)];
    const std::size_t size = formatRow(samples, last) - last;
    std::memcpy(out, last, size);
    return out + size;
}

// The text's size for these rows, without formatting them.
std::size_t textSize(const uint16_t *samples, std::size_t rows)
{
    std::size_t size = 0;
    for (std::size_t row = 0; row < rows; ++row, samples += kChannels) {
        unsigned rowSize = kChannels * 2 + 1; // one digit and ',' each, and the LF
        for (std::size_t channel = 0; channel < kChannels; ++channel) {
            const uint16_t value = samples[channel];
            rowSize += (value >= 10) + (value >= 100) + (value >= 1000) + (value >= 10000);
        }
        size += rowSize;
    }
    return size;
}

// Fewer rows are formatted in the calling thread alone, as starting a thread
// costs tens of microseconds.
constexpr std::size_t kMinRowsToSplit = 16384;

// Writes rows at out and returns the end; many rows are shared with a second core.
char *formatRowsSplit(const uint16_t *samples, std::size_t rows, char *out) noexcept
{
    if (rows < kMinRowsToSplit)
        return formatRows(samples, rows, out);
    // The second half goes on another core, at the offset the first half will end at.
    const std::size_t firstRows = rows / 2;
    const uint16_t *const second = samples + firstRows * kChannels;
    char *end = nullptr;
    const auto formatSecondHalf = [&] {
        end = formatRows(second, rows - firstRows, out + textSize(samples, firstRows));
    };
    {
        std::jthread helper;
        try {
            helper = std::jthread(formatSecondHalf);
        } catch (const std::exception &) {
            formatSecondHalf(); // no thread to be had: only slower
        }
        formatRows(samples, firstRows, out);
    }
    return end;
}

} // namespace

ReportText::ReportText(std::span<const uint16_t> samples)
{
    complete(samples);
}

bool ReportText::reserve(std::size_t samples) noexcept
{
    const std::size_t rows = samples / kChannels;
    m_rows = 0;
    m_size = 0;
    if (m_bytes && m_capacityRows == rows)
        return true;
    m_bytes.reset(); // the old block goes before a new one is asked for
    m_capacityRows = 0;
    // The pages are taken as the text reaches them, so the room for the
    // longest text costs only the text's own size.
    m_bytes.reset(new (std::nothrow) char[rows * kMaxRowBytes]);
    if (!m_bytes)
        return false;
    m_capacityRows = rows;
    return true;
}

void ReportText::appendRows(std::span<const uint16_t> delivered) noexcept
{
    const std::size_t rows = std::min(delivered.size() / kChannels, m_capacityRows);
    if (rows <= m_rows)
        return;
    char *const begin = m_bytes.get();
    const uint16_t *const first = delivered.data() + m_rows * kChannels;
    m_size = formatRowsSplit(first, rows - m_rows, begin + m_size) - begin;
    m_rows = rows;
}

void ReportText::complete(std::span<const uint16_t> samples)
{
    if (samples.size() % kChannels != 0)
        throw std::invalid_argument("The samples do not fill whole rows");
    if ((!m_bytes || m_capacityRows != samples.size() / kChannels) && !reserve(samples.size()))
        throw std::bad_alloc();
    appendRows(samples);
}

namespace {

// Closes the file on every path that does not close it explicitly.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Tens of megabytes in one write() cost several times what the same bytes
// cost in pieces of 1 MiB, which go as fast as a plain copy to a file.
constexpr std::size_t kWritePiece = std::size_t(1) << 20;

// Waits for room in fd, which takes no more bytes now, until the stall limit
// counted from the last progress has passed (false then). An end request seen
// meanwhile makes the limit the shorter one from then on.
bool waitForRoom(int fd, std::chrono::steady_clock::time_point lastProgress, bool &ending,
                 const ReportWriteLimits &limits)
{
    using namespace std::chrono;
    const milliseconds limit =
        ending ? std::min(limits.stallLimit, kEndingWriteStallLimit) : limits.stallLimit;
    const auto left = lastProgress + limit - steady_clock::now();
    if (left <= steady_clock::duration::zero())
        return false;
    // poll() passes over an entry whose descriptor is negative.
    pollfd waits[] = {{fd, POLLOUT, 0}, {ending ? -1 : limits.endRequest, POLLIN, 0}};
    if (::poll(waits, std::size(waits), int(ceil<milliseconds>(left).count())) < 0 &&
        errno != EINTR)
        return false;
    if (waits[1].revents & POLLIN)
        ending = true;
    return true;
}

// fd is non-blocking, so that a reader that takes nothing holds the write only
// as long as limits allow.
bool writeAll(int fd, const char *data, std::size_t size, const ReportWriteLimits &limits)
{
    auto lastProgress = std::chrono::steady_clock::now();
    bool ending = false;
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::min(size, kWritePiece));
        if (written > 0) {
            data += written;
            size -= std::size_t(written);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN && waitForRoom(fd, lastProgress, ending, limits))
            continue;
        return false;
    }
    return true;
}

// Takes both kinds of lock, so that a program that holds or checks either
// sees the file busy. False when another program holds one of them.
bool lockExclusively(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return false;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET; // l_start and l_len 0: the whole file, however long
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0 || (errno != EAGAIN && errno != EACCES);
}

// Holds back SIGPIPE and SIGXFSZ in this thread while the report is written,
// so that the write fails with EPIPE or EFBIG instead; on leaving, takes the
// ones the writing raised and restores the thread's mask.
class WriteSignalsHeld {
public:
    WriteSignalsHeld()
    {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGPIPE);
        sigaddset(&m_signals, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &m_signals, &m_previousMask);
        sigpending(&m_pendingBefore);
    }
    WriteSignalsHeld(const WriteSignalsHeld &) = delete;
    WriteSignalsHeld &operator=(const WriteSignalsHeld &) = delete;
    ~WriteSignalsHeld()
    {
        sigset_t pending;
        sigpending(&pending);
        const timespec noWait = {};
        for (const int signal : {SIGPIPE, SIGXFSZ}) {
            if (sigismember(&pending, signal) && !sigismember(&m_pendingBefore, signal)) {
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, signal);
                sigtimedwait(&one, nullptr, &noWait);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }

private:
    sigset_t m_signals;
    sigset_t m_previousMask;
    sigset_t m_pendingBefore;
};

} // namespace

void writeReportFile(const char *fileName, std::span<const char> bytes,
                     const ReportWriteLimits &limits)
{
    const std::string cannotCreate = std::string("Cannot create file ") + fileName;
    // Non-blocking, so that a pipe nobody reads fails at once instead of
    // waiting, and a write waits for its reader only as long as limits allow.
    FileDescriptor file(::open(fileName, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (file.get() < 0)
        throw ReportFileError(cannotCreate);
    // No other program may have it open while it is written, whichever kind of
    // lock it checks. A file system that offers no locks at all does not stop the report.
    if (!lockExclusively(file.get()))
        throw ReportFileError(cannotCreate);
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        throw ReportFileError(cannotCreate);
    // A file that nobody may write is not replaced, even by root, who may open it.
    if (S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0)
        throw ReportFileError(cannotCreate);
    // Truncated only now that it is ours, and only a regular file: a device
    // such as /dev/full is written as it is. An empty file is not truncated,
    // as ext4 would then start writing it back at close.
    if (S_ISREG(status.st_mode) && status.st_size > 0 && ::ftruncate(file.get(), 0) != 0)
        throw ReportFileError(cannotCreate);

    // A reader that went away or a file-size limit fails the write; neither
    // may end the program.
    const WriteSignalsHeld held;
    if (!writeAll(file.get(), bytes.data(), bytes.size(), limits))
        throw ReportFileError("Stream write error");
    if (::close(file.release()) != 0)
        throw ReportFileError("Stream write error");
}
