// libFuzzer's target for reading logs out of archives. The input says how to
// build an archive: its format, then members, each a name and content, any
// bytes in both. The archive is made with the archive library's writer and read
// as pellumax-cli reads what a customer sends. For any input:
//  - the archive read as a file (which the library may seek in) and the same
//    bytes through a pipe (as a stream) give the same logs, in order;
//  - each .csv member that the writer took is given, under the archive's name
//    and its own (when that is UTF-8, which every writer keeps as it is),
//    with the findings of its content read on its own;
//  - every name as text shows is UTF-8 with no control character, and reads
//    back as the bytes it was.
// A first byte of 0xF0 or more gives the rest as an archive's bytes as they
// are, which must be read both ways without a fault.
// A difference aborts, which libFuzzer reports as a crash with the input.
#include "EscapedText.h"
#include "LogInput.h"
#include "LogScan.h"
#include "TextSource.h"

#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <locale.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMostMembers = 12;
constexpr std::size_t kMostContent = 2048;
// A first byte from this on: the rest is an archive as it is, not one to write.
constexpr uint8_t kRawArchive = 0xF0;

void require(bool same, const char *what)
{
    if (!same) {
        std::fprintf(stderr, "log_archive_fuzz: %s\n", what);
        std::abort();
    }
}

struct Member {
    std::string name;
    std::string content;
};

// The input's bytes in turn.
class Bytes {
public:
    Bytes(const uint8_t *data, std::size_t size) : m_data(data), m_size(size) { }
    bool empty() const { return m_at >= m_size; }
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::string take(std::size_t count)
    {
        count = std::min(count, m_size - m_at);
        std::string text(reinterpret_cast<const char *>(m_data + m_at), count);
        m_at += count;
        return text;
    }

private:
    const uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// The formats a customer's tool writes; one of them compressed.
int setFormat(archive *writer, uint8_t choice)
{
    switch (choice % 5) {
    case 0: return archive_write_set_format_zip(writer);
    case 1:
        archive_write_set_format_pax(writer);
        return archive_write_set_options(writer, "hdrcharset=BINARY");
    case 2: return archive_write_set_format_cpio_newc(writer);
    case 3: return archive_write_set_format_7zip(writer);
    default: archive_write_set_format_gnutar(writer); return archive_write_add_filter_gzip(writer);
    }
}

// Writes the members that the writer takes into an archive; returns its
// bytes, and in taken the members that it holds.
std::string writeArchive(uint8_t format, const std::vector<Member> &members,
                         std::vector<Member> &taken)
{
    // As a customer's tool writes names: in UTF-8, which the writer takes for
    // the characters of the thread's locale (a .7z holds UTF-16).
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    require(utf8 != locale_t(0), "no UTF-8 locale");
    const locale_t before = ::uselocale(utf8);
    std::vector<char> block(std::size_t(1) << 20);
    std::size_t used = 0;
    archive *writer = archive_write_new();
    require(writer != nullptr, "no writer");
    if (setFormat(writer, format) < ARCHIVE_WARN ||
        archive_write_open_memory(writer, block.data(), block.size(), &used) != ARCHIVE_OK) {
        archive_write_free(writer);
        ::uselocale(before);
        return {};
    }
    archive_entry *entry = archive_entry_new();
    for (const Member &member : members) {
        archive_entry_clear(entry);
        archive_entry_copy_pathname(entry, member.name.c_str());
        archive_entry_set_size(entry, la_int64_t(member.content.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // A warning (a name not in the locale's characters) still writes the member.
        const int header = archive_write_header(writer, entry);
        if (header == ARCHIVE_FATAL)
            break;
        if (header < ARCHIVE_WARN)
            continue;
        if (archive_write_data(writer, member.content.data(), member.content.size()) !=
            la_ssize_t(member.content.size()))
            break;
        taken.push_back(member);
    }
    archive_entry_free(entry);
    const bool closed = archive_write_close(writer) == ARCHIVE_OK;
    archive_write_free(writer);
    ::uselocale(before);
    if (!closed)
        taken.clear();
    return closed ? std::string(block.data(), used) : std::string();
}

// What a reading gives: each log, or why it stopped.
struct Reading {
    std::vector<LogEntry> entries;
    std::string error;
};

Reading readLogs(const std::string &path)
{
    Reading reading;
    try {
        LogInput input(path);
        input.read({}, [&](LogEntry &&entry) { reading.entries.push_back(std::move(entry)); });
    } catch (const InputError &error) {
        reading.error = error.what();
    }
    return reading;
}

Reading readAsFile(const std::string &bytes)
{
    const int fd = ::memfd_create("archive", MFD_CLOEXEC);
    require(fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()), "no file");
    Reading reading = readLogs("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    return reading;
}

Reading readThroughPipe(const std::string &bytes)
{
    int ends[2];
    require(::pipe(ends) == 0, "no pipe");
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t count = ::write(ends[1], bytes.data() + at, bytes.size() - at);
            if (count <= 0)
                break;
            at += std::size_t(count);
        }
        ::close(ends[1]);
    });
    Reading reading = readLogs("/dev/fd/" + std::to_string(ends[0]));
    ::close(ends[0]);
    writer.join();
    return reading;
}

// A member's name in the archive's part of a log's name.
std::string_view memberPart(const std::string &name)
{
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? std::string_view()
                                      : std::string_view(name).substr(colon + 1);
}

bool isCsvName(std::string_view name)
{
    if (name.size() <= 4)
        return false;
    std::string end(name.substr(name.size() - 4));
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return end == ".csv";
}

bool isUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceLength(text.substr(at));
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// A name in UTF-8 in its composed form (NFC).
QString composed(std::string_view name)
{
    return QString::fromUtf8(name.data(), qsizetype(name.size()))
        .normalized(QString::NormalizationForm_C);
}

// The bytes that a name shown as text stands for.
std::string unescaped(std::string_view shown)
{
    std::string bytes;
    for (std::size_t at = 0; at < shown.size();) {
        if (shown[at] != '\\') {
            bytes += shown[at++];
            continue;
        }
        require(at + 1 < shown.size(), "a lone backslash");
        const char kind = shown[at + 1];
        if (kind == '\\' || kind == 'n' || kind == 't' || kind == 'r') {
            bytes += kind == '\\' ? '\\' : kind == 'n' ? '\n' : kind == 't' ? '\t' : '\r';
            at += 2;
        } else if (kind == 'x') {
            require(at + 4 <= shown.size(), "a short \\x");
            bytes += char(std::stoi(std::string(shown.substr(at + 2, 2)), nullptr, 16));
            at += 4;
        } else {
            require(kind == 'u' && at + 2 < shown.size() && shown[at + 2] == '{', "an escape");
            const std::size_t close = shown.find('}', at);
            require(close != std::string_view::npos, "an unclosed \\u{");
            const unsigned long c =
                std::stoul(std::string(shown.substr(at + 3, close - at - 3)), nullptr, 16);
            if (c < 0x800) {
                bytes += char(0xC0 | (c >> 6));
                bytes += char(0x80 | (c & 0x3F));
            } else {
                bytes += char(0xE0 | (c >> 12));
                bytes += char(0x80 | ((c >> 6) & 0x3F));
                bytes += char(0x80 | (c & 0x3F));
            }
            at = close + 1;
        }
    }
    return bytes;
}

// A name as text shows it: UTF-8, no control of any kind, and the same bytes.
void checkShown(const std::string &name)
{
    const std::string shown = escapedText(name);
    require(isUtf8(shown), "a name shown is not UTF-8");
    for (std::size_t at = 0; at < shown.size();) {
        const auto c = static_cast<unsigned char>(shown[at]);
        require(c >= 0x20 && c != 0x7F, "a control character shown");
        // C1 (C2 80 to C2 9F) and the bidirectional controls (E2 80 AA-AE, E2 81 A6-A9).
        const std::string_view rest = std::string_view(shown).substr(at);
        require(!(rest.size() >= 2 && c == 0xC2 && static_cast<unsigned char>(rest[1]) < 0xA0),
                "a C1 control shown");
        require(!(rest.starts_with("\xe2\x80") && rest.size() >= 3 &&
                  static_cast<unsigned char>(rest[2]) >= 0xAA &&
                  static_cast<unsigned char>(rest[2]) <= 0xAE),
                "a bidirectional control shown");
        require(!(rest.starts_with("\xe2\x81") && rest.size() >= 3 &&
                  static_cast<unsigned char>(rest[2]) >= 0xA6 &&
                  static_cast<unsigned char>(rest[2]) <= 0xA9),
                "a bidirectional control shown");
        at += utf8SequenceLength(rest);
    }
    require(unescaped(shown) == name, "a name shown does not read back");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    Bytes input(data, size);
    const uint8_t format = input.next();
    if (format >= kRawArchive) {
        // The rest as an archive of any bytes: read both ways without a fault,
        // each name shown safely. The two readers of a damaged archive may
        // well stop at different places.
        const std::string bytes = input.take(size);
        for (const Reading &reading : {readAsFile(bytes), readThroughPipe(bytes)})
            for (const LogEntry &entry : reading.entries)
                checkShown(entry.name);
        return 0;
    }
    std::vector<Member> members;
    while (!input.empty() && members.size() < kMostMembers) {
        const uint8_t nameLength = input.next();
        Member member;
        // A name is a C string to the writer: it ends at a NUL.
        member.name = input.take(nameLength & 0x3F);
        member.name.erase(std::remove(member.name.begin(), member.name.end(), '\0'),
                          member.name.end());
        if (nameLength & 0x80)
            member.name += ".csv";
        const std::size_t contentLength =
            (input.next() | std::size_t(input.next()) << 8) % (kMostContent + 1);
        member.content = input.take(contentLength);
        members.push_back(std::move(member));
    }
    std::vector<Member> taken;
    const std::string archive = writeArchive(format, members, taken);
    if (archive.empty())
        return 0;

    const Reading file = readAsFile(archive);
    const Reading pipe = readThroughPipe(archive);
    // An archive that the writer could not make whole (it happens) is
    // unreadable both ways, each reader wording it in its own way after
    // reading as far as it can.
    if (file.error.empty() != pipe.error.empty())
        std::fprintf(stderr, "as a file: %s\nthrough a pipe: %s\n", file.error.c_str(),
                     pipe.error.c_str());
    require(file.error.empty() == pipe.error.empty(), "a file's and a pipe's reading end apart");
    if (!file.error.empty())
        return 0;
    if (file.entries.size() != pipe.entries.size())
        for (const Reading *reading : {&file, &pipe})
            for (const LogEntry &entry : reading->entries)
                std::fprintf(stderr, "%s %s\n",
                             reading == &file ? "file:" : "pipe:", escapedText(entry.name).c_str());
    require(file.entries.size() == pipe.entries.size(),
            "a file's and a pipe's logs differ in number");
    for (std::size_t k = 0; k < file.entries.size(); ++k) {
        require(memberPart(file.entries[k].name) == memberPart(pipe.entries[k].name),
                "a file's and a pipe's names differ");
        require(file.entries[k].bytes == pipe.entries[k].bytes,
                "a file's and a pipe's sizes differ");
        require(file.entries[k].scan == pipe.entries[k].scan,
                "a file's and a pipe's findings differ");
        checkShown(file.entries[k].name);
    }
    // A tar archive without members is blocks of zeros, which is no archive;
    // one whose first name holds a whole row up to its LF begins as a log does.
    if (file.entries.size() == 1 && memberPart(file.entries[0].name).empty() &&
        file.entries[0].scan.faultCounts[int(FaultKind::NoLogFile)] == 0) {
        require(taken.empty() || taken.front().name.find('\n') != std::string::npos,
                "an archive is read as a log");
        return 0;
    }

    // A .7z that the library writes with an empty member is read back with
    // its members in another order, the next one's bytes given to the empty one.
    const bool anyEmpty = std::any_of(taken.begin(), taken.end(),
                                      [](const Member &member) { return member.content.empty(); });
    if (format % 5 == 3 && anyEmpty)
        return 0;

    // The members written, as they are read.
    std::vector<const Member *> logs;
    for (const Member &member : taken)
        // The zip writer marks any name as UTF-8, and one that is not cannot
        // be read back: the library gives no name for it, so it is no .csv.
        if (isCsvName(member.name) && (format % 5 != 0 || isUtf8(member.name)))
            logs.push_back(&member);
    if (logs.empty()) {
        // One entry that says the archive holds no log.
        require(file.entries.size() == 1 &&
                    file.entries[0].scan.faultCounts[int(FaultKind::NoLogFile)] == 1,
                "an archive without a log is not said to be one");
        return 0;
    }
    if (file.entries.size() != logs.size()) {
        for (const Member *log : logs)
            std::fprintf(stderr, "written: %s\n", escapedText(log->name).c_str());
        for (const LogEntry &entry : file.entries)
            std::fprintf(stderr, "read: %s\n", escapedText(entry.name).c_str());
    }
    require(file.entries.size() == logs.size(), "the logs read are not those written");
    for (std::size_t k = 0; k < logs.size(); ++k) {
        const LogEntry &entry = file.entries[k];
        // A zip may come from Windows, with "\\" between folders, which the
        // library then reads as "/" (as it judges from the zip's marks).
        std::string name = logs[k]->name;
        std::string read(memberPart(entry.name));
        if (format % 5 == 0) {
            std::replace(name.begin(), name.end(), '\\', '/');
            std::replace(read.begin(), read.end(), '\\', '/');
        }
        // The library gives a name that it reads as UTF-16 (a .7z's) in
        // composed form, as most systems keep names.
        const bool kept = !isUtf8(name) || composed(read) == composed(name);
        if (!kept)
            std::fprintf(stderr, "written: %s\nread: %s\n", escapedText(name).c_str(),
                         escapedText(entry.name).c_str());
        require(kept, "a member's name is not kept");
        TextSource content(logs[k]->content);
        const LogScan alone = scanStream(content);
        if (!(entry.scan == alone))
            std::fprintf(stderr, "%s: %zu bytes written, %llu read, rows %llu and %llu\n",
                         escapedText(entry.name).c_str(), logs[k]->content.size(),
                         static_cast<unsigned long long>(entry.scan.bytesRead),
                         static_cast<unsigned long long>(entry.scan.rows),
                         static_cast<unsigned long long>(alone.rows));
        require(entry.scan == alone, "a member's findings differ from its content's");
        require(entry.bytes == logs[k]->content.size(), "a member's size is not its content's");
    }
    return 0;
}
