#pragma once

#include "LogScan.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An archive or a compressed file, read by the archive library (libarchive),
// which is a module of its own: see PrivateModule.h.
class LogArchive {
public:
    virtual ~LogArchive() = default;

    // Whether its logs are members (a compressed file is one log, not an archive).
    virtual bool isArchive() const = 0;
    // Moves to the next member that may be a log: a regular file named
    // *.csv, or the data of a compressed file. False after the last. Throws InputError.
    virtual bool nextLog() = 0;
    // The member's name in the archive, and its size when the archive tells it.
    virtual std::string memberName() const = 0;
    virtual std::optional<uint64_t> memberSize() const = 0;
    // The member's data as a stream; its read throws InputError.
    virtual ByteSource &memberData() = 0;
};

// What the archive library finds in the first bytes of a file.
enum class StartKind {
    PlainFile, // neither an archive nor a compression
    Stream, // an archive or a compressed file that a stream can give
    // An archive read only from a file that the library may seek: a .7z
    // keeps its index at its end.
    NeedsSeeking,
};

// What the module offers, under kLogArchiveEntry.
struct LogArchiveModule {
    StartKind (*kindOf)(const std::vector<char> &start);
    // Opens a regular file for reading from its start, through its
    // descriptor, which the library may seek (as .7z and .zip need). Throws InputError.
    std::unique_ptr<LogArchive> (*openFile)(int fd);
    // Opens a stream (one that cannot seek) for reading. Throws InputError.
    std::unique_ptr<LogArchive> (*openStream)(ByteSource &bytes);
};
inline constexpr char kLogArchiveModule[] = "libpellumax-logarchive.so";
inline constexpr char kLogArchiveEntry[] = "pellumaxLogArchive";
