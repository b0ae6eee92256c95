#include "ReportTarget.h"

#include "FileWriter.h"
#include "LogScan.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::string systemError(int error)
{
    return std::strerror(error);
}

// The folder a file of path goes into.
std::string folderOf(const std::string &path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Opens an existing file only to ask about its locks: read-only when it can
// be read, never truncated, never waiting.
int openToQuery(const std::string &path)
{
    const int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open(path.c_str(), O_RDONLY | flags);
    return fd >= 0 || errno != EACCES ? fd : ::open(path.c_str(), O_WRONLY | flags);
}

// Why a file system with this much room, or the file-size limit for a file
// that holds this many bytes, cannot take what: "a report" or "a record",
// which takes up to largest bytes. Room as df shows it to the user: root's
// reserved blocks are not counted.
std::optional<std::string> roomProblem(uint64_t room, uint64_t held, const char *what,
                                       uint64_t largest)
{
    const std::string takes =
        ", and " + std::string(what) + " takes up to " + groupedDecimal(largest);
    if (room < largest)
        return "its file system has room for " + groupedDecimal(room) + " bytes" + takes;
    struct rlimit fileSize;
    if (::getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur != RLIM_INFINITY &&
        fileSize.rlim_cur < held + largest)
        return "the file-size limit (ulimit -f) is " + groupedDecimal(fileSize.rlim_cur) +
               " bytes" + (held > 0 ? ", the file holds " + groupedDecimal(held) : "") + takes;
    return std::nullopt;
}

uint64_t availableBytes(const struct statvfs &fileSystem)
{
    return uint64_t(fileSystem.f_bavail) * fileSystem.f_frsize;
}

} // namespace

ReportPlace reportPlaceFor(const std::optional<std::string> &output, int outDescriptor)
{
    ReportPlace place;
    place.writing = ReportPlace::Writing::Replacing;
    if (!output)
        return place;
    if (*output == kStandardOutputName) {
        place.path = place.shownAs = *output;
        place.writing = ReportPlace::Writing::ToDescriptor;
        place.descriptor = outDescriptor;
        return place;
    }
    std::error_code error;
    place.path = *output;
    if (std::filesystem::is_directory(place.path, error))
        place.path = (std::filesystem::path(place.path) / kReportFileName).string();
    place.shownAs = place.path;
    return place;
}

std::optional<std::string> reportTargetProblem(const std::string &path)
{
    const std::string folder = folderOf(path);
    struct stat folderStatus;
    if (::stat(folder.c_str(), &folderStatus) != 0)
        return errno == ENOENT
                   ? "its folder " + folder + " does not exist"
                   : "its folder " + folder + " cannot be reached: " + systemError(errno);
    if (!S_ISDIR(folderStatus.st_mode))
        return folder + " is not a folder";

    struct stat target;
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (!exists && errno != ENOENT)
        return "it cannot be reached: " + systemError(errno);
    // A link to a file not made yet: the report makes it where the link points.
    struct stat link;
    if (!exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code error;
        std::filesystem::path to = std::filesystem::read_symlink(path, error);
        if (error)
            return "it cannot be reached: " + error.message();
        if (to.is_relative())
            to = std::filesystem::path(folder) / to;
        return reportTargetProblem(to.string());
    }
    if (!exists) {
        if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return "its folder " + folder + " cannot be written: " + systemError(errno);
    } else if (S_ISDIR(target.st_mode)) {
        return "it is a folder";
    } else if (S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode)) {
        return S_ISFIFO(target.st_mode) ? "it is a pipe" : "it is a socket";
    } else if (S_ISREG(target.st_mode) && (target.st_mode & 0222) == 0) {
        return "it is read-only";
    } else if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return "it cannot be written: " + systemError(errno);
    }
    // A device is written as it is, however much room it has.
    if (exists && !S_ISREG(target.st_mode))
        return std::nullopt;

    if (exists) {
        const int fd = openToQuery(path);
        if (fd < 0)
            return "it cannot be opened: " + systemError(errno);
        const bool locked = lockedByAnother(fd);
        ::close(fd);
        if (locked)
            return "another program has it locked";
    }

    struct statvfs fileSystem;
    if (::statvfs(exists ? path.c_str() : folder.c_str(), &fileSystem) != 0)
        return "the room on its file system cannot be told: " + systemError(errno);
    // Written in place, the file gives its blocks back first; a new file beside
    // it needs its own room, as both are there until it takes the old one's name.
    const uint64_t reclaimed =
        exists && replacedInPlace(path) ? uint64_t(target.st_blocks) * 512 : 0;
    return roomProblem(availableBytes(fileSystem) + reclaimed, 0, "a report", kLargestReportBytes);
}

std::optional<std::string> reportStreamProblem(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return "it is not open for writing";
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return "it cannot be reached: " + systemError(errno);
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    struct statvfs fileSystem;
    if (::fstatvfs(fd, &fileSystem) != 0)
        return "the room on its file system cannot be told: " + systemError(errno);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return roomProblem(availableBytes(fileSystem), at > 0 ? uint64_t(at) : 0, "a report",
                       kLargestReportBytes);
}

std::optional<std::string> standardStreamProblem(const std::string &path, int outDescriptor,
                                                 int errDescriptor)
{
    struct stat target;
    if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
        return std::nullopt;
    for (const auto &[fd, name] :
         {std::pair{outDescriptor, "output"}, std::pair{errDescriptor, "error"}}) {
        if (isFileOf(fd, path))
            return std::string("it is the file of standard ") + name +
                   ", which takes the program's other output; --output - writes the report to "
                   "standard output alone";
    }
    return std::nullopt;
}

bool isSameFile(const std::string &one, const std::string &other)
{
    struct stat first;
    struct stat second;
    if (::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // Neither made yet: the same name. Made absolute first, as a relative name
    // with no part that exists comes back from weakly_canonical as it is.
    std::error_code error;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(one, error), error) ==
           std::filesystem::weakly_canonical(std::filesystem::absolute(other, error), error);
}

bool isFileOf(int fd, const std::string &path)
{
    struct stat open;
    struct stat named;
    return fd >= 0 && ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::optional<std::string> resultsFileProblem(const std::string &path)
{
    struct stat status;
    // Even root, who may open it, does not write a file that nobody may write.
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & 0222) == 0)
        return "it is read-only";
    // Not made by the check: a run refused here leaves no empty file behind.
    // One not there yet is judged by the folder that the record will make it in.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        const std::string folder = folderOf(whereLinksLead(path));
        struct statvfs fileSystem;
        if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return "it cannot be opened to append: " + systemError(errno);
        if (::statvfs(folder.c_str(), &fileSystem) != 0)
            return "the room on its file system cannot be told: " + systemError(errno);
        return roomProblem(availableBytes(fileSystem), 0, "a record", kLargestRecordBytes);
    }
    if (fd < 0)
        return "it cannot be opened to append: " + systemError(errno);
    struct statvfs fileSystem;
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const bool roomKnown = regular && ::fstatvfs(fd, &fileSystem) == 0;
    const int error = errno;
    ::close(fd);
    if (!regular)
        return "it is not a regular file";
    if (!roomKnown)
        return "the room on its file system cannot be told: " + systemError(error);
    return roomProblem(availableBytes(fileSystem), uint64_t(status.st_size), "a record",
                       kLargestRecordBytes);
}
