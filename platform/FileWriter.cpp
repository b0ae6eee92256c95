#include "FileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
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

// Waits for room in fd, which takes no more bytes now, until the stall limit
// counted from the last progress has passed (false then). An end request seen
// meanwhile makes the limit the shorter one from then on.
bool waitForRoom(int fd, std::chrono::steady_clock::time_point lastProgress, bool &ending,
                 const WriteLimits &limits)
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
bool writeAll(int fd, const char *data, std::size_t size, const WriteLimits &limits)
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

// A record lock for writing on the whole file, however long.
struct flock wholeFileLock()
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET; // l_start and l_len 0: the whole file
    return whole;
}

// Tries a record lock for writing on the whole file, held by this open file;
// errno says why not (EAGAIN or EACCES: another holds one).
bool tryWholeFileLock(int fd)
{
    struct flock whole = wholeFileLock();
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

// Takes both kinds of lock, so that a program that holds or checks either
// sees the file busy. False when another program holds one of them.
bool lockExclusively(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return false;
    return tryWholeFileLock(fd) || (errno != EAGAIN && errno != EACCES);
}

// Holds back SIGPIPE and SIGXFSZ in this thread while the file is written,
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

// How long an append waits for another's lock: other stations hold it for one
// write only.
constexpr std::chrono::seconds kAppendLockWait{1};

// A record lock on the whole file, so that appends of the stations sharing it
// take turns, waiting at most kAppendLockWait. False when another program
// holds one that long, or the file system offers none.
bool lockForAppend(int fd)
{
    const auto until = std::chrono::steady_clock::now() + kAppendLockWait;
    while (!tryWholeFileLock(fd)) {
        if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

void saveFile(const char *fileName, std::span<const char> bytes, const WriteLimits &limits)
{
    const std::string cannotCreate = std::string("Cannot create file ") + fileName;
    // Non-blocking, so that a pipe nobody reads fails at once instead of
    // waiting, and a write waits for its reader only as long as limits allow.
    FileDescriptor file(::open(fileName, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (file.get() < 0)
        throw FileWriteError(cannotCreate);
    // No other program may have it open while it is written, whichever kind of
    // lock it checks. A file system that offers no locks at all does not stop the report.
    if (!lockExclusively(file.get()))
        throw FileWriteError(cannotCreate);
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        throw FileWriteError(cannotCreate);
    // A file that nobody may write is not replaced, even by root, who may open it.
    if (S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0)
        throw FileWriteError(cannotCreate);
    // Truncated only now that it is ours, and only a regular file: a device
    // such as /dev/full is written as it is. An empty file is not truncated,
    // as ext4 would then start writing it back at close.
    if (S_ISREG(status.st_mode) && status.st_size > 0 && ::ftruncate(file.get(), 0) != 0)
        throw FileWriteError(cannotCreate);

    // A reader that went away or a file-size limit fails the write; neither
    // may end the program.
    const WriteSignalsHeld held;
    if (!writeAll(file.get(), bytes.data(), bytes.size(), limits))
        throw FileWriteError("Stream write error");
    if (::close(file.release()) != 0)
        throw FileWriteError("Stream write error");
}

bool lockedByAnother(int fd)
{
    // Either kind of lock, of any process or open file, as lockExclusively takes them.
    struct flock whole = wholeFileLock();
    if (::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd, LOCK_UN);
    return false;
}

std::optional<std::string> appendLine(const std::string &path, std::string_view line)
{
    // Never waits: a pipe without a reader fails at once.
    FileDescriptor file(::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (file.get() < 0)
        return std::strerror(errno);
    // Without the lock the line still goes in one write, but a part of it is
    // left where it is: another's line may already follow it.
    const bool locked = lockForAppend(file.get());
    ssize_t written;
    int writeError;
    {
        const WriteSignalsHeld held;
        // O_APPEND moves to the end and writes in one step, for the whole write.
        do
            written = ::write(file.get(), line.data(), line.size());
        while (written < 0 && errno == EINTR);
        writeError = errno;
    }
    if (written < 0)
        return std::strerror(writeError);
    if (written == 0 && !line.empty())
        return "none of the line's " + std::to_string(line.size()) + " bytes could be written";
    if (std::size_t(written) < line.size()) {
        const std::string part = "only " + std::to_string(written) + " of the line's " +
                                 std::to_string(line.size()) + " bytes could be written";
        // The write left the offset at the end of its part.
        const off_t end = ::lseek(file.get(), 0, SEEK_CUR);
        if (locked && end >= written && ::ftruncate(file.get(), end - written) == 0)
            return part + ", and were taken back";
        return part + "; that part stays in the file";
    }
    if (::close(file.release()) != 0)
        return std::strerror(errno);
    return std::nullopt;
}
