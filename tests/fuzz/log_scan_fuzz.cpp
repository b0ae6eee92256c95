// libFuzzer's target for the file check's parser. For any bytes:
//  - the quick parser and the careful one give the same findings (the quick
//    one only ever takes rows the careful one would read the same way);
//  - the bytes as a regular file, read in small pieces on several threads,
//    and the same bytes through a pipe give the same findings as a stream,
//    and the same lines, in order, to a sink of the rows.
// A difference aborts, which libFuzzer reports as a crash with the input.
#include "LogScan.h"
#include "RecordedLines.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// What a pipe holds by default on Linux.
constexpr std::size_t kPipeBytes = 65536;

class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t *data, std::size_t size) : m_data(data), m_size(size) { }

    // In pieces of varying size, as a pipe delivers them.
    std::size_t read(char *to, std::size_t room) override
    {
        const std::size_t count = std::min({room, m_size - m_at, 1 + m_at % 97});
        std::memcpy(to, m_data + m_at, count);
        m_at += count;
        return count;
    }

private:
    const uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

void require(bool same, const char *what)
{
    if (!same) {
        std::fprintf(stderr, "log_scan_fuzz: %s differ\n", what);
        std::abort();
    }
}

LogScan scanFile(const uint8_t *data, std::size_t size, const ScanOptions &options)
{
    const int fd = ::memfd_create("log", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size))
        std::abort();
    LogScan scan = scanLog(fd, options);
    ::close(fd);
    return scan;
}

LogScan scanPipe(const uint8_t *data, std::size_t size, const ScanOptions &options)
{
    int ends[2];
    if (::pipe(ends) != 0)
        std::abort();
    const auto writeAll = [=] {
        for (std::size_t at = 0; at < size;) {
            const ssize_t count = ::write(ends[1], data + at, size - at);
            if (count <= 0)
                break;
            at += std::size_t(count);
        }
        ::close(ends[1]);
    };
    // What the pipe holds at once needs no writer of its own.
    std::thread writer;
    if (size <= kPipeBytes)
        writeAll();
    else
        writer = std::thread(writeAll);
    LogScan scan = scanLog(ends[0], options);
    ::close(ends[0]);
    if (writer.joinable())
        writer.join();
    return scan;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    RecordedLines quickLines;
    ScanOptions options;
    options.rows = &quickLines;
    MemorySource quickSource(data, size);
    const LogScan quick = scanStream(quickSource, options);
    require(quickLines.eachOnce(), "each line given once, with its values");

    RecordedLines carefulLines;
    ScanOptions careful = options;
    careful.quick = false;
    careful.rows = &carefulLines;
    MemorySource carefulSource(data, size);
    require(quick == scanStream(carefulSource, careful),
            "the quick and the careful parser's findings");
    require(quickLines.same(carefulLines), "the quick and the careful parser's lines");

    RecordedLines pieceLines;
    ScanOptions pieces = options;
    pieces.threads = 2;
    pieces.pieceBytes = 1 + size % 300; // taken as a row window at least
    pieces.rows = &pieceLines;
    require(quick == scanFile(data, size, pieces), "a file's and a stream's findings");
    require(quickLines.same(pieceLines), "a file's and a stream's lines");
    RecordedLines pipeLines;
    ScanOptions pipe = options;
    pipe.rows = &pipeLines;
    require(quick == scanPipe(data, size, pipe), "a pipe's and a stream's findings");
    require(quickLines.same(pipeLines), "a pipe's and a stream's lines");
    return 0;
}
