#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// An error of the operating system while a file is created or written; what()
// is the message the user sees, reason() why, where it is known ("No space
// left on device"); the window shows the message alone.
class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(const std::string &message, std::string reason = {})
        : std::runtime_error(message), m_reason(std::move(reason))
    {
    }
    const std::string &reason() const { return m_reason; }

private:
    std::string m_reason;
};

// A write that makes no progress for this long has failed, as if its reader
// had gone: a pipe held open by a reader that never reads.
inline constexpr std::chrono::milliseconds kWriteStallLimit{5000};
// Once the program has been asked to end, a write waits no longer than this
// for its reader: a write that has been waiting longer ends at once, one that
// goes on progressing (a reader that keeps reading) still completes.
inline constexpr std::chrono::milliseconds kEndingWriteStallLimit{500};

// The most that one write() is given. Tens of megabytes in one write() cost
// several times what the same bytes cost in pieces of 1 MiB, which go as fast
// as a plain copy to a file.
inline constexpr std::size_t kWritePiece = std::size_t(1) << 20;

// How long a write may wait for its reader.
struct WriteLimits {
    std::chrono::milliseconds stallLimit = kWriteStallLimit;
    // A descriptor that becomes readable once the program has been asked to
    // end (the command line's signals); from then on kEndingWriteStallLimit
    // holds. -1: nothing asks.
    int endRequest = -1;
};

// Creates fileName anew (replacing one of that name) and writes bytes whole, in
// pieces of 1 MiB, within limits. Opening never waits (a pipe, a device); the
// file is locked both ways (flock and a record lock) while it is written, and
// one that another program has locked either way is refused; a broken pipe or
// a size limit fails the write instead of ending the program. Throws
// FileWriteError: "Cannot create file NAME" or "Stream write error". The one
// way the programs write a file.
void saveFile(const char *fileName, std::span<const char> bytes, const WriteLimits &limits = {});

// Whether another program holds a lock on the open file fd that saveFile
// would be refused for, asked without changing the file: a record lock is
// only queried, a flock taken and given back at once.
bool lockedByAnother(int fd);

// As saveFile, but so that fileName holds either its old file untouched or the
// new bytes whole: they go to a new hidden file beside the file that fileName
// leads to (after links), which takes its place once written whole and closed
// (no fsync), with the old file's mode, and its owner and group where this
// process may set them; an unfinished one is removed. The old file is locked
// both ways until then, and refused as saveFile refuses it. Where that cannot
// be (not a regular file, other hard links, a folder that takes no new file),
// the file is written in place by saveFile.
void replaceFile(const char *fileName, std::span<const char> bytes, const WriteLimits &limits = {});

// Whether replaceFile writes path in place, as far as can be told beforehand.
bool replacedInPlace(const std::string &path);

// Where path leads once every link that it is, or that it leads to, is
// followed; path itself when it is no link. The place may not exist yet.
std::string whereLinksLead(const std::string &path);

// Writes bytes whole to the open descriptor fd (standard output), from where
// it stands, within limits; fd is left open, and as it was. Throws
// FileWriteError("Stream write error", why).
void writeToDescriptor(int fd, std::span<const char> bytes, const WriteLimits &limits = {});

// Adds line (ending in "\n") to the end of the file at path, made if missing,
// with one write, so that lines from several processes never mix. Opening
// never waits; appends take turns under a record lock on the whole file,
// waited for a second at most. A file system without room or a size limit
// fails the append instead of ending the program, and a line written only in
// part is taken back under that lock, so that the next line does not join it.
// A regular file without a write bit is refused, even for root. Returns why the line is not there,
// or nothing.
std::optional<std::string> appendLine(const std::string &path, std::string_view line);
