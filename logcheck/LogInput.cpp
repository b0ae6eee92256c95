#include "LogInput.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough for the archive library to tell an archive or a compressed file
// from anything else by its first bytes.
constexpr std::size_t kStartBytes = 8192;
constexpr std::size_t kArchiveBlock = std::size_t(64) << 10;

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

// The kinds a customer may send: the common archives, and any file that one
// of the library's compressions holds (raw).
void supportArchives(archive *reader)
{
    archive_read_support_filter_all(reader);
    archive_read_support_format_zip(reader);
    archive_read_support_format_7zip(reader);
    archive_read_support_format_tar(reader);
    archive_read_support_format_cpio(reader);
    archive_read_support_format_rar(reader);
    archive_read_support_format_rar5(reader);
    archive_read_support_format_cab(reader);
    archive_read_support_format_lha(reader);
    archive_read_support_format_xar(reader);
    archive_read_support_format_raw(reader);
}

// A file as it is: one the library reads as raw data without any compression.
bool isPlainFile(const std::vector<char> &start)
{
    archive *reader = archive_read_new();
    if (!reader)
        throw std::bad_alloc();
    supportArchives(reader);
    // The library opens any bytes as raw data, unless it finds a compression
    // whose data the first bytes cut short; no byte at all is a plain (empty) file.
    bool plain = start.empty();
    if (archive_read_open_memory(reader, start.data(), start.size()) == ARCHIVE_OK) {
        archive_entry *entry;
        // The format is chosen even when the header cannot be read.
        const int header = archive_read_next_header(reader, &entry);
        const int format = archive_format(reader);
        const bool compressed = archive_filter_code(reader, 0) != ARCHIVE_FILTER_NONE;
        // A tar archive ends with blocks of zeros, which is all that a file
        // of zeros (such as /dev/zero) is: without a member first, it is no archive.
        const bool zeros = (format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR &&
                           header == ARCHIVE_EOF && !compressed;
        plain = (format == ARCHIVE_FORMAT_RAW && !compressed) || zeros;
    }
    archive_read_free(reader);
    return plain;
}

bool isCsvName(std::string_view name)
{
    constexpr std::string_view kSuffix = ".csv";
    return name.size() > kSuffix.size() &&
           std::equal(
               kSuffix.begin(), kSuffix.end(), name.end() - kSuffix.size(),
               [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// A file that cannot seek: its first bytes, already read, then the rest.
class StartThenRest : public ByteSource {
public:
    StartThenRest(std::vector<char> &start, int fd) : m_start(start), m_fd(fd) { }

    std::size_t read(char *to, std::size_t room) override
    {
        if (m_served < m_start.size()) {
            const std::size_t count = std::min(room, m_start.size() - m_served);
            std::memcpy(to, m_start.data() + m_served, count);
            m_served += count;
            return count;
        }
        for (;;) {
            const ssize_t count = ::read(m_fd, to, room);
            if (count >= 0)
                return std::size_t(count);
            if (errno != EINTR)
                throwSystemError(errno);
        }
    }

private:
    std::vector<char> &m_start;
    std::size_t m_served = 0;
    int m_fd;
};

// The data of the archive's current member.
class MemberData : public ByteSource {
public:
    MemberData(archive *reader, std::string member) : m_reader(reader), m_member(std::move(member))
    {
    }

    std::size_t read(char *to, std::size_t room) override
    {
        const la_ssize_t count = archive_read_data(m_reader, to, room);
        if (count < 0)
            throw InputError(m_member + ": " + archive_error_string(m_reader));
        return std::size_t(count);
    }

private:
    archive *m_reader;
    std::string m_member;
};

} // namespace

// The archive library reading the whole file: a regular file through its
// descriptor (which it may seek, as .7z and .zip need), anything else from
// the first bytes already read on.
class LogInput::Archive {
public:
    Archive(int fd, bool regular, std::vector<char> &start)
        : m_reader(archive_read_new()), m_rest(start, fd)
    {
        if (!m_reader)
            throw std::bad_alloc();
        supportArchives(m_reader);
        int status;
        if (regular) {
            if (::lseek(fd, 0, SEEK_SET) < 0)
                throwSystemError(errno);
            status = archive_read_open_fd(m_reader, fd, kArchiveBlock);
        } else {
            status = archive_read_open(m_reader, this, nullptr, &Archive::readBlock, nullptr);
        }
        if (status != ARCHIVE_OK)
            throw InputError(error());
        m_firstHeader = archive_read_next_header(m_reader, &m_entry);
    }
    ~Archive() { archive_read_free(m_reader); }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    bool isArchive() const { return archive_format(m_reader) != ARCHIVE_FORMAT_RAW; }

    // The next member; false after the last. Throws InputError.
    bool next()
    {
        const int status =
            m_firstHeader ? *m_firstHeader : archive_read_next_header(m_reader, &m_entry);
        m_firstHeader.reset();
        if (status == ARCHIVE_EOF)
            return false;
        if (status < ARCHIVE_WARN)
            throw InputError(error());
        return true;
    }

    archive *reader() { return m_reader; }
    archive_entry *entry() { return m_entry; }

private:
    std::string error() const
    {
        const char *message = archive_error_string(m_reader);
        return message ? message : "the archive cannot be read";
    }

    static la_ssize_t readBlock(archive *reader, void *client, const void **block)
    {
        auto *self = static_cast<Archive *>(client);
        try {
            *block = self->m_block;
            return la_ssize_t(self->m_rest.read(self->m_block, sizeof self->m_block));
        } catch (const std::exception &error) {
            archive_set_error(reader, EIO, "%s", error.what());
            return -1;
        }
    }

    archive *m_reader;
    StartThenRest m_rest;
    archive_entry *m_entry = nullptr;
    std::optional<int> m_firstHeader;
    char m_block[kArchiveBlock];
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
    struct stat status;
    if (::fstat(m_fd, &status) != 0)
        throwSystemError(errno);
    m_regular = S_ISREG(status.st_mode);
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
    }
    m_start.resize(held);
    if (!isPlainFile(m_start))
        m_archive = std::make_unique<Archive>(m_fd, m_regular, m_start);
}

LogInput::~LogInput()
{
    m_archive.reset();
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
        }
        entry.bytes = m_size;
    } else {
        StartThenRest source(m_start, m_fd);
        entry.scan = scanStream(source, options);
        entry.bytes = entry.scan.bytesRead;
    }
    each(std::move(entry));
}

void LogInput::readArchive(const ScanOptions &options, const std::function<void(LogEntry &&)> &each)
{
    const bool archive = m_archive->isArchive();
    bool any = false;
    while (m_archive->next()) {
        archive_entry *member = m_archive->entry();
        const char *pathname = archive_entry_pathname(member);
        const std::string memberName = pathname ? pathname : "";
        if (archive && (archive_entry_filetype(member) != AE_IFREG || !isCsvName(memberName)))
            continue;
        LogEntry entry;
        entry.name = archive ? m_path + ":" + memberName : m_path;
        MemberData data(m_archive->reader(), memberName);
        entry.scan = scanStream(data, options);
        entry.bytes = archive_entry_size_is_set(member) ? uint64_t(archive_entry_size(member))
                                                        : entry.scan.bytesRead;
        const bool goesOn = entry.scan.inputGoesOn;
        any = true;
        each(std::move(entry));
        if (!archive || goesOn)
            return;
    }
    if (any)
        return;
    LogEntry entry;
    entry.name = m_path;
    entry.bytes = m_regular ? m_size : 0;
    entry.scan.faults.push_back(
        {FaultKind::NoLogFile, 0, 0, "the archive holds no .csv file, such as a run's Log.csv"});
    entry.scan.faultCounts[int(FaultKind::NoLogFile)] = 1;
    each(std::move(entry));
}
