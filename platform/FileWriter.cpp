#include "FileWriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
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
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The stall limit in force.
std::chrono::milliseconds stallLimit(bool ending, const WriteLimits &limits)
{
    return ending ? std::min(limits.stallLimit, kEndingWriteStallLimit) : limits.stallLimit;
}

// Waits for room in fd, which takes no more bytes now, until the stall limit
// counted from the last progress has passed (false then). An end request seen
// meanwhile makes the limit the shorter one from then on.
bool waitForRoom(int fd, std::chrono::steady_clock::time_point lastProgress, bool &ending,
                 const WriteLimits &limits)
{
    using namespace std::chrono;
    const milliseconds limit = stallLimit(ending, limits);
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

// "5 s", "0.5 s".
std::string secondsText(std::chrono::milliseconds time)
{
    char text[32];
    const double seconds = double(time.count()) / 1000.0;
    return std::string(text, std::to_chars(text, text + sizeof text, seconds).ptr) + " s";
}

// fd is non-blocking, so that a reader that takes nothing holds the write only
// as long as limits allow. Returns why the bytes are not all written, or nothing.
std::optional<std::string> writeAll(int fd, const char *data, std::size_t size,
                                    const WriteLimits &limits)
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
        if (written < 0 && errno == EAGAIN) {
            if (waitForRoom(fd, lastProgress, ending, limits))
                continue;
            return std::string(ending ? "the program was asked to end, and its reader "
                                      : "its reader ") +
                   "took nothing for " + secondsText(stallLimit(ending, limits));
        }
        return written < 0 ? std::strerror(errno) : "nothing could be written";
    }
    return std::nullopt;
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

// Why a file is refused, as the user reads it.
constexpr char kLockedByAnother[] = "another program has it locked";
constexpr char kReadOnly[] = "it is read-only";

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
        throw FileWriteError(cannotCreate, std::strerror(errno));
    // No other program may have it open while it is written, whichever kind of
    // lock it checks. A file system that offers no locks at all does not stop the report.
    if (!lockExclusively(file.get()))
        throw FileWriteError(cannotCreate, kLockedByAnother);
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        throw FileWriteError(cannotCreate, std::strerror(errno));
    // A file that nobody may write is not replaced, even by root, who may open it.
    if (S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0)
        throw FileWriteError(cannotCreate, kReadOnly);
    // Truncated only now that it is ours, and only a regular file: a device
    // such as /dev/full is written as it is. An empty file is not truncated,
    // as ext4 would then start writing it back at close.
    if (S_ISREG(status.st_mode) && status.st_size > 0 && ::ftruncate(file.get(), 0) != 0)
        throw FileWriteError(cannotCreate, std::strerror(errno));

    // A reader that went away or a file-size limit fails the write; neither
    // may end the program.
    const WriteSignalsHeld held;
    if (const auto failure = writeAll(file.get(), bytes.data(), bytes.size(), limits))
        throw FileWriteError("Stream write error", *failure);
    if (::close(file.release()) != 0)
        throw FileWriteError("Stream write error", std::strerror(errno));
}

std::string whereLinksLead(const std::string &path)
{
    std::filesystem::path place = path;
    // As many as the kernel follows; past that, opening the place says ELOOP.
    for (int links = 0; links < 40; ++links) {
        struct stat status;
        if (::lstat(place.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            break;
        std::error_code error;
        const std::filesystem::path to = std::filesystem::read_symlink(place, error);
        if (error)
            break;
        place = to.is_absolute() ? to : place.parent_path() / to;
    }
    return place.string();
}

namespace {

// The folder a file of path goes into.
std::string folderOf(const std::string &path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// A file that is neither regular nor alone under its names is written where
// it is: a device, a pipe, a file with other hard links.
bool writtenWhereItIs(const struct stat &status)
{
    return !S_ISREG(status.st_mode) || status.st_nlink > 1;
}

// The new file beside target, under a hidden name of its own, made with mode
// (before the umask); removed unless kept.
class NewFileBeside {
public:
    NewFileBeside(const std::string &target, mode_t mode)
    {
        const std::filesystem::path place = target;
        // Within a name's 255 bytes, with room for the dot and the suffix.
        const std::string base = place.filename().string().substr(0, 240);
        // Names differ between processes and calls; O_EXCL settles the rest.
        std::mt19937 random(unsigned(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                            unsigned(::getpid()));
        constexpr char kLetters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string suffix(8, ' ');
            for (char &letter : suffix)
                letter = kLetters[random() % (sizeof kLetters - 1)];
            m_path = (place.parent_path() / ("." + base + "." + suffix)).string();
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
            if (m_fd >= 0 || errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            m_path.clear();
    }
    NewFileBeside(const NewFileBeside &) = delete;
    NewFileBeside &operator=(const NewFileBeside &) = delete;
    ~NewFileBeside()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }

    int get() const { return m_fd; }
    const std::string &path() const { return m_path; }
    // Closes it; errno says why not.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }
    // It has taken the target's name.
    void keep() { m_path.clear(); }

private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace

bool replacedInPlace(const std::string &path)
{
    const std::string target = whereLinksLead(path);
    struct stat status;
    if (::stat(target.c_str(), &status) == 0 && writtenWhereItIs(status))
        return true;
    return ::faccessat(AT_FDCWD, folderOf(target).c_str(), W_OK | X_OK, AT_EACCESS) != 0;
}

void replaceFile(const char *fileName, std::span<const char> bytes, const WriteLimits &limits)
{
    const std::string cannotCreate = std::string("Cannot create file ") + fileName;
    const std::string target = whereLinksLead(fileName);
    struct stat status;
    const bool exists = ::stat(target.c_str(), &status) == 0;
    if (exists && writtenWhereItIs(status))
        return saveFile(fileName, bytes, limits);

    // The old file, locked both ways until the new one has its name, so that a
    // program that checks either lock sees the report busy, as in place.
    FileDescriptor old(-1);
    if (exists) {
        if ((status.st_mode & 0222) == 0)
            throw FileWriteError(cannotCreate, kReadOnly);
        old.reset(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (old.get() < 0)
            throw FileWriteError(cannotCreate, std::strerror(errno));
        if (!lockExclusively(old.get()))
            throw FileWriteError(cannotCreate, kLockedByAnother);
        if (::fstat(old.get(), &status) != 0)
            throw FileWriteError(cannotCreate, std::strerror(errno));
    }
    // Readable by its owner alone until it has the old file's mode, so that the
    // report of a file that others may not read is never open to them.
    NewFileBeside file(target, exists ? 0600 : 0666);
    if (file.get() < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS) {
            old.reset(-1); // its locks go, for saveFile to take them
            return saveFile(fileName, bytes, limits);
        }
        throw FileWriteError(cannotCreate, std::strerror(error));
    }
    lockExclusively(file.get());
    if (exists) {
        // The owner where this process may give it, else the group alone where it may.
        if (::fchown(file.get(), status.st_uid, status.st_gid) != 0)
            (void)!::fchown(file.get(), uid_t(-1), status.st_gid);
        // After the owner, whose change would clear it otherwise.
        (void)!::fchmod(file.get(), status.st_mode & 0777);
    }

    {
        const WriteSignalsHeld held;
        if (const auto failure = writeAll(file.get(), bytes.data(), bytes.size(), limits))
            throw FileWriteError("Stream write error", *failure);
    }
    if (!file.close())
        throw FileWriteError("Stream write error", std::strerror(errno));
    if (::rename(file.path().c_str(), target.c_str()) != 0)
        throw FileWriteError("Stream write error", std::strerror(errno));
    file.keep();
}

void writeToDescriptor(int fd, std::span<const char> bytes, const WriteLimits &limits)
{
    const int flags = ::fcntl(fd, F_GETFL);
    struct stat status;
    if (flags < 0 || ::fstat(fd, &status) != 0)
        throw FileWriteError("Stream write error", std::strerror(errno));
    // A pipe's reader may hold the write only as long as limits allow; the
    // descriptor is shared with the parent, so it is given back as it was.
    const bool nonBlocking = !S_ISREG(status.st_mode) && (flags & O_NONBLOCK) == 0;
    if (nonBlocking && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        throw FileWriteError("Stream write error", std::strerror(errno));
    std::optional<std::string> failure;
    {
        const WriteSignalsHeld held;
        failure = writeAll(fd, bytes.data(), bytes.size(), limits);
    }
    if (nonBlocking)
        ::fcntl(fd, F_SETFL, flags);
    if (failure)
        throw FileWriteError("Stream write error", *failure);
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
    // Nobody may write it, even root, who may open it.
    struct stat status;
    if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & 0222) == 0)
        return kReadOnly;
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
