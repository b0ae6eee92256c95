#include "LogInput.h"

#include "CarefulRow.h"
#include "LogArchive.h"
#include "PrivateModule.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough for the archive library to tell an archive or a compressed file
// from anything else by its first bytes.
constexpr std::size_t kStartBytes = 8192;

[[noreturn]] void throwSystemError(int error)
{
    throw InputError(std::strerror(error));
}

// Reads until room is full or the input ends; returns how many bytes came.
std::size_t readFully(int fd, char *to, std::size_t room)
{
    std::size_t done = 0;
    while (done < room) {
        const ssize_t count = ::read(fd, to + done, room - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throwSystemError(errno);
        if (count == 0)
            break;
        done += std::size_t(count);
    }
    return done;
}

// A file that begins with a valid row is a Log.csv as it is: no archive or
// compression that the archive library reads begins with digits and commas
// up to a line end (a tar archive begins with a member's name, but NUL bytes
// follow it; cpio's digits have a leading zero). Such a file, and an empty
// one, needs no archive library.
bool isPlainLog(const std::vector<char> &start)
{
    if (start.empty())
        return true;
    RowValues values;
    const RowWindow window{{start.data(), std::min(start.size(), kRowWindow)}, true};
    return parseRowCarefully(window, values).length > 0;
}

// Reads source to its end a block at a time, handing each block to use, and
// adds what came to total; false, with the rest unread, once total passes limit.
bool readToEnd(ByteSource &source, uint64_t limit, uint64_t &total,
               const std::function<void(const char *, std::size_t)> &use = {})
{
    std::vector<char> block(std::size_t(1) << 20);
    while (const std::size_t count = source.read(block.data(), block.size())) {
        total += count;
        if (total > limit)
            return false;
        if (use)
            use(block.data(), count);
    }
    return true;
}

// How much of an archive that needs seeking is held for it when it comes
// through a pipe: some sixty runs' logs, as a .7z packs them.
constexpr uint64_t kSpoolLimitBytes = uint64_t(1) << 30;

// The folder for temporary files: TMPDIR's, or /tmp.
std::string temporaryFolder()
{
    const char *folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// A file of its own in folder that nobody else can open; it is gone once closed.
int openTemporaryFile(const std::string &folder)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
        return fd;
    // A file system without unnamed files: a named one, removed at once.
    std::string name = folder + "/pellumax-cli-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

// Copies all of a stream into a temporary file, for an archive that the
// library reads only from a file it may seek.
int spoolToTemporaryFile(ByteSource &bytes)
{
    const std::string folder = temporaryFolder();
    const auto fail = [&folder](const std::string &why) {
        return InputError("an archive of this kind (.7z) that comes through a pipe is read from a "
                          "temporary file in " +
                          folder + ", " + why);
    };
    const int fd = openTemporaryFile(folder);
    if (fd < 0)
        throw fail("which cannot be made: " + std::string(std::strerror(errno)));
    try {
        uint64_t total = 0;
        const bool whole =
            readToEnd(bytes, kSpoolLimitBytes, total, [&](const char *data, std::size_t count) {
                for (std::size_t done = 0; done < count;) {
                    const ssize_t written = ::write(fd, data + done, count - done);
                    if (written < 0 && errno == EINTR)
                        continue;
                    if (written < 0)
                        throw fail("which cannot be written: " + std::string(std::strerror(errno)));
                    done += std::size_t(written);
                }
            });
        if (!whole)
            throw fail("of at most " + groupedDecimal(kSpoolLimitBytes) +
                       " bytes; this one is larger: name the file instead");
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

const LogArchiveModule &archiveModule()
{
    static const auto *module = static_cast<const LogArchiveModule *>(
        privateModuleEntry(kLogArchiveModule, kLogArchiveEntry));
    return *module;
}

} // namespace

// A file that cannot seek: its first bytes, already read, then the rest.
class StartThenRest : public ByteSource {
public:
    StartThenRest(const std::vector<char> &start, int fd) : m_start(start), m_fd(fd) { }

    std::size_t read(char *to, std::size_t room) override
    {
        if (m_served < m_start.size()) {
            const std::size_t count = std::min<std::size_t>(room, m_start.size() - m_served);
            std::memcpy(to, m_start.data() + m_served, count);
            m_served += count;
            return count;
        }
        for (;;) {
            const ssize_t count = ::read(m_fd, to, room);
            if (count >= 0) {
                m_served += std::size_t(count);
                return std::size_t(count);
            }
            if (errno != EINTR)
                throwSystemError(errno);
        }
    }

    // The bytes given so far.
    uint64_t served() const { return m_served; }

private:
    const std::vector<char> &m_start;
    uint64_t m_served = 0;
    int m_fd;
};

LogInput::LogInput(const std::string &path) : m_path(path)
{
    if (path == "-") {
        m_fd = STDIN_FILENO;
    } else {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            throwSystemError(errno);
        m_ownsFd = true;
    }
    try {
        readStart();
    } catch (...) {
        closeFiles();
        throw;
    }
}

void LogInput::readStart()
{
    struct stat status;
    if (::fstat(m_fd, &status) != 0)
        throwSystemError(errno);
    m_regular = sizeIsLength(m_fd, status);
    m_size = m_regular ? uint64_t(status.st_size) : 0;

    m_start.resize(kStartBytes);
    std::size_t held;
    if (m_regular) {
        const ssize_t count = ::pread(m_fd, m_start.data(), m_start.size(), 0);
        if (count < 0)
            throwSystemError(errno);
        held = std::size_t(count);
    } else {
        held = readFully(m_fd, m_start.data(), m_start.size());
        m_rest = std::make_unique<StartThenRest>(m_start, m_fd);
    }
    m_start.resize(held);
    if (isPlainLog(m_start))
        return;
    try {
        const LogArchiveModule &module = archiveModule();
        const StartKind kind = module.kindOf(m_start);
        if (kind == StartKind::PlainFile)
            return;
        if (m_regular) {
            m_archive = module.openFile(m_fd);
        } else if (kind == StartKind::NeedsSeeking) {
            m_spoolFd = spoolToTemporaryFile(*m_rest);
            m_archive = module.openFile(m_spoolFd);
        } else {
            m_archive = module.openStream(*m_rest);
        }
    } catch (const InputError &) {
        throw;
    } catch (const std::runtime_error &error) {
        throw InputError(error.what()); // the module is not there
    }
}

LogInput::~LogInput()
{
    closeFiles();
}

void LogInput::closeFiles()
{
    m_archive.reset();
    if (m_spoolFd >= 0)
        ::close(m_spoolFd);
    if (m_ownsFd)
        ::close(m_fd);
}

bool LogInput::isArchive() const
{
    return m_archive && m_archive->isArchive();
}

void LogInput::read(const ScanOptions &options, const std::function<void(LogEntry &&)> &each)
{
    if (m_archive) {
        readArchive(options, each);
        return;
    }
    LogEntry entry;
    entry.name = m_path;
    if (m_regular) {
        try {
            entry.scan = scanLog(m_fd, options); // from the start: the first bytes again
        } catch (const std::system_error &error) {
            throwSystemError(error.code().value());
        } catch (const ShorterThanItsSize &error) {
            throw InputError(error.what());
        }
        entry.bytes = entry.scan.inputGoesOn ? entry.scan.bytesRead : m_size;
    } else {
        entry.scan = scanStream(*m_rest, options);
        entry.bytes = entry.scan.bytesRead;
    }
    each(std::move(entry));
}

void LogInput::readArchive(const ScanOptions &options, const std::function<void(LogEntry &&)> &each)
{
    const bool archive = m_archive->isArchive();
    bool any = false;
    uint64_t passedOver = 0;
    while (m_archive->nextLog()) {
        LogEntry entry;
        entry.name = archive ? m_path + ":" + m_archive->memberName() : m_path;
        entry.scan = scanStream(m_archive->memberData(), options);
        const bool readInPart = entry.scan.inputGoesOn;
        // Of a member read only in part, the bytes read.
        entry.bytes = readInPart ? entry.scan.bytesRead
                                 : m_archive->memberSize().value_or(entry.scan.bytesRead);
        any = true;
        each(std::move(entry));
        if (!archive)
            return;
        if (readInPart)
            passOver(options.passOverBytes, passedOver);
    }
    if (any)
        return;
    LogEntry entry;
    entry.name = m_path;
    // Of a stream, what the archive library read of it.
    entry.bytes = m_regular ? m_size : m_rest->served();
    entry.scan.faults.push_back(
        {FaultKind::NoLogFile, 0, 0, "the archive holds no .csv file, such as a run's Log.csv"});
    entry.scan.faultCounts[int(FaultKind::NoLogFile)] = 1;
    each(std::move(entry));
}

void LogInput::passOver(uint64_t limit, uint64_t &passedOver)
{
    if (!readToEnd(m_archive->memberData(), limit, passedOver))
        throw InputError("the members read only in part go on for more than " +
                         groupedDecimal(limit) + " bytes past where they were read; those after " +
                         m_archive->memberName() + " are not read");
}
