// Archives and compressed files read with libarchive: a module of its own,
// which LogInput loads for a file that is not plainly a Log.csv.
#include "LogArchive.h"
#include "LogInput.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include <locale.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBlock = std::size_t(64) << 10;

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

archive *newReader()
{
    archive *reader = archive_read_new();
    if (!reader)
        throw std::bad_alloc();
    supportArchives(reader);
    return reader;
}

std::string errorOf(archive *reader)
{
    const char *message = archive_error_string(reader);
    return message ? message : "the archive cannot be read";
}

StartKind kindOf(const std::vector<char> &start)
{
    archive *reader = newReader();
    // The library opens any bytes as raw data, unless it finds a compression
    // whose data the first bytes cut short; no byte at all is a plain (empty) file.
    StartKind kind = start.empty() ? StartKind::PlainFile : StartKind::Stream;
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
        if ((format == ARCHIVE_FORMAT_RAW && !compressed) || zeros)
            kind = StartKind::PlainFile;
        else if ((format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_7ZIP)
            kind = StartKind::NeedsSeeking;
        else
            kind = StartKind::Stream;
    }
    archive_read_free(reader);
    return kind;
}

// While it lives, the archive library gives members' names in UTF-8: it
// gives them in the characters of the thread's locale, and in the C locale,
// which a command runs in, a name that an archive holds in UTF-8 with any
// character beyond ASCII would have none. A name that an archive holds as
// bytes of no stated encoding stays as those bytes.
class Utf8Names {
public:
    Utf8Names() : m_before(m_utf8 ? ::uselocale(m_utf8) : nullptr) { }
    ~Utf8Names()
    {
        if (m_before)
            ::uselocale(m_before);
    }
    Utf8Names(const Utf8Names &) = delete;
    Utf8Names &operator=(const Utf8Names &) = delete;

private:
    // Made once, kept for the process.
    static inline const locale_t m_utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    const locale_t m_before;
};

bool isCsvName(std::string_view name)
{
    constexpr std::string_view kSuffix = ".csv";
    return name.size() > kSuffix.size() &&
           std::equal(
               kSuffix.begin(), kSuffix.end(), name.end() - kSuffix.size(),
               [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The data of the archive's current member.
class MemberData : public ByteSource {
public:
    explicit MemberData(archive *reader) : m_reader(reader) { }

    void startMember(std::string name) { m_member = std::move(name); }

    std::size_t read(char *to, std::size_t room) override
    {
        const la_ssize_t count = archive_read_data(m_reader, to, room);
        if (count < 0)
            throw InputError(m_member + ": " + errorOf(m_reader));
        return std::size_t(count);
    }

private:
    archive *m_reader;
    std::string m_member;
};

class Archive : public LogArchive {
public:
    // A regular file from its start.
    explicit Archive(int fd) : m_data(m_reader.get())
    {
        if (::lseek(fd, 0, SEEK_SET) < 0)
            throw InputError(std::strerror(errno));
        open(archive_read_open_fd(m_reader.get(), fd, kBlock));
    }

    // A stream.
    explicit Archive(ByteSource &bytes) : m_bytes(&bytes), m_data(m_reader.get())
    {
        open(archive_read_open(m_reader.get(), this, nullptr, &Archive::readBlock, nullptr));
    }

    bool isArchive() const override { return archive_format(m_reader.get()) != ARCHIVE_FORMAT_RAW; }

    bool nextLog() override
    {
        const Utf8Names names;
        for (;;) {
            const int status =
                m_firstHeader ? *m_firstHeader : archive_read_next_header(m_reader.get(), &m_entry);
            m_firstHeader.reset();
            if (status == ARCHIVE_EOF)
                return false;
            if (status < ARCHIVE_WARN)
                throw InputError(errorOf(m_reader.get()));
            if (!isArchive() ||
                (archive_entry_filetype(m_entry) == AE_IFREG && isCsvName(memberName()))) {
                m_data.startMember(memberName());
                return true;
            }
        }
    }

    std::string memberName() const override
    {
        const Utf8Names names;
        const char *name = archive_entry_pathname(m_entry);
        return name ? name : "";
    }

    std::optional<uint64_t> memberSize() const override
    {
        if (!archive_entry_size_is_set(m_entry))
            return std::nullopt;
        return uint64_t(archive_entry_size(m_entry));
    }

    ByteSource &memberData() override { return m_data; }

private:
    void open(int status)
    {
        if (status != ARCHIVE_OK)
            throw InputError(errorOf(m_reader.get()));
        const Utf8Names names;
        m_firstHeader = archive_read_next_header(m_reader.get(), &m_entry);
    }

    static la_ssize_t readBlock(archive *reader, void *client, const void **block)
    {
        auto *self = static_cast<Archive *>(client);
        try {
            *block = self->m_block;
            return la_ssize_t(self->m_bytes->read(self->m_block, sizeof self->m_block));
        } catch (const std::exception &error) {
            archive_set_error(reader, EIO, "%s", error.what());
            return -1;
        }
    }

    const std::unique_ptr<archive, int (*)(archive *)> m_reader{newReader(), archive_read_free};
    ByteSource *m_bytes = nullptr; // of a stream
    MemberData m_data;
    archive_entry *m_entry = nullptr;
    std::optional<int> m_firstHeader;
    char m_block[kBlock];
};

std::unique_ptr<LogArchive> openFile(int fd)
{
    return std::make_unique<Archive>(fd);
}

std::unique_ptr<LogArchive> openStream(ByteSource &bytes)
{
    return std::make_unique<Archive>(bytes);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const LogArchiveModule pellumaxLogArchive = {
    kindOf,
    openFile,
    openStream,
};
