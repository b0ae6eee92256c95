#include "LogScan.h"

#include "LineParser.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <immintrin.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

struct KindNames {
    const char *key;
    const char *words;
};
constexpr KindNames kKindNames[kFaultKinds] = {
    {"header", "header"},
    {"sign", "sign"},
    {"emptyRow", "empty row"},
    {"emptyValue", "empty value"},
    {"notADigit", "not a digit"},
    {"leadingZero", "leading zero"},
    {"aboveFullScale", "above 65535"},
    {"wrongSeparator", "wrong separator"},
    {"tooFewValues", "too few values"},
    {"tooManyValues", "too many values"},
    {"wrongLineEnd", "wrong line end"},
    {"lfLineEnds", "line ends changed to LF"},
    {"cutOff", "cut off"},
    {"beyondRun", "beyond a whole run"},
    {"inputGoesOn", "input goes on"},
    {"shortOfRun", "short of a whole run"},
    {"noLogFile", "no .csv file"},
};

std::size_t kindIndex(FaultKind kind)
{
    return std::size_t(kind);
}

// A row with a fault, before it is known which row of the file it is: the
// piece of the file it lies in, its line there and its window (copied, as
// the piece's text is gone by the time the rows are numbered).
struct PendingFault {
    std::size_t piece = 0;
    uint32_t line = 0;
    FaultKind kind{};
    int column = 0;
    std::string window;

    bool operator<(const PendingFault &other) const
    {
        return std::pair(piece, line) < std::pair(other.piece, other.line);
    }
};

// Where a line lies: its piece, its line there.
using LinePlace = std::pair<std::size_t, uint32_t>;

// A scan's findings so far, from pieces added in any order; joined and
// finished into a LogScan once every piece is in and the lines before each
// are known.
struct PartialScan {
    uint64_t rows = 0;
    uint32_t statisticsRows = 0;
    RunTotals totals{};
    std::vector<PendingFault> damaged; // the first kNamedRowFaults
    std::array<uint64_t, kFaultKinds> counts{};
    std::optional<LinePlace> firstLf;
    std::optional<PendingFault> cutOff;
    bool beyondRun = false;
};

void keepFirstDamaged(std::vector<PendingFault> &faults)
{
    std::sort(faults.begin(), faults.end());
    if (faults.size() > kNamedRowFaults)
        faults.resize(kNamedRowFaults);
}

// Gives a sink the lines of batches, each line once, up to the last of a
// whole run. The lines without values are the damaged ones and a last one
// that the input ends inside.
class LineDelivery {
public:
    explicit LineDelivery(RowSink *sink) : m_sink(sink) { }

    bool wanted() const { return m_sink != nullptr; }

    // The lines before line have been given: a file read again from its
    // start gives only the lines after them.
    void givenUpTo(uint64_t line) { m_given = line; }

    // The batch's lines, of which the first is the file's line firstLine
    // (from 0). Batches of other lines may be given on other threads at once.
    void give(const LineBatch &batch, uint64_t firstLine) const
    {
        if (!m_sink)
            return;
        const uint64_t end = std::min<uint64_t>(firstLine + batch.lines, kRowsPerRun);
        const uint64_t from = std::max(firstLine, m_given);
        if (from >= end)
            return;
        std::vector<uint32_t> empty;
        uint64_t emptyBefore = 0;
        const auto note = [&](uint64_t line) {
            if (line < from)
                ++emptyBefore;
            else if (line < end)
                empty.push_back(uint32_t(line - from));
        };
        for (const uint32_t skipped : batch.skippedLines)
            note(firstLine + skipped);
        for (uint64_t line = batch.readRows + batch.skippedLines.size(); line < batch.lines; ++line)
            note(firstLine + line);
        const uint64_t readBefore =
            std::min<uint64_t>(from - firstLine - emptyBefore, batch.readRows);
        const uint32_t lines = uint32_t(end - from);
        const std::size_t readRows = lines - empty.size();
        m_sink->addLines(from, lines,
                         std::span(batch.samples).subspan(readBefore * kChannels,
                                                          readRows * kChannels),
                         empty);
    }

private:
    RowSink *m_sink;
    uint64_t m_given = 0; // lines given
};

// Adds the lines of a batch, parsed from the piece-th piece of the file.
void addBatch(PartialScan &scan, const LineBatch &batch, std::size_t piece, const PieceText &text)
{
    scan.rows += batch.lines;
    scan.statisticsRows += batch.readRows;
    addTotals(scan.totals, batch.totals);
    for (int kind = 0; kind < kFaultKinds; ++kind)
        scan.counts[kind] += batch.counts[kind];
    if (batch.firstLfLine && !scan.firstLf)
        scan.firstLf = LinePlace(piece, *batch.firstLfLine);
    const auto pending = [&](uint32_t line, std::size_t offset, FaultKind kind, int column) {
        return PendingFault{piece, line, kind, column,
                            std::string(text.window(offset, false).text)};
    };
    for (const DamagedLine &line : batch.firstDamaged)
        scan.damaged.push_back(pending(line.line, line.offset, line.kind, line.column));
    keepFirstDamaged(scan.damaged);
    if (batch.cutOffLine)
        scan.cutOff = pending(batch.lines - 1, *batch.cutOffLine, FaultKind::CutOff, 0);
    scan.beyondRun = scan.beyondRun || batch.beyondRunLine;
}

// Joins the findings of other pieces of the file into scan.
void join(PartialScan &scan, PartialScan &&part)
{
    scan.rows += part.rows;
    scan.statisticsRows += part.statisticsRows;
    addTotals(scan.totals, part.totals);
    scan.damaged.insert(scan.damaged.end(), std::make_move_iterator(part.damaged.begin()),
                        std::make_move_iterator(part.damaged.end()));
    keepFirstDamaged(scan.damaged);
    for (int kind = 0; kind < kFaultKinds; ++kind)
        scan.counts[kind] += part.counts[kind];
    if (part.firstLf && (!scan.firstLf || *part.firstLf < *scan.firstLf))
        scan.firstLf = part.firstLf;
    if (part.cutOff)
        scan.cutOff = std::move(part.cutOff);
    scan.beyondRun = scan.beyondRun || part.beyondRun;
}

std::string lfWords(uint64_t rows, uint64_t firstRow)
{
    if (rows == 1)
        return "line ends changed to LF: row " + std::to_string(firstRow) +
               " ends in LF without CR; its values are read";
    return "line ends changed to LF: " + groupedDecimal(rows) +
           " rows end in LF without CR, from row " + std::to_string(firstRow) +
           " on; their values are read";
}

// Where reading ended and why.
struct ReadingEnd {
    uint64_t bytesRead = 0;
    bool goesOn = false; // the input goes on past bytesRead
    bool atRunEnd = false; // reading stopped after the row past a whole run
};

// The findings of the whole file; linesBefore[k]: the lines before the k-th piece.
LogScan finish(PartialScan &&part, const std::vector<uint64_t> &linesBefore, const ReadingEnd &end)
{
    LogScan scan;
    scan.bytesRead = end.bytesRead;
    scan.inputGoesOn = end.goesOn;
    scan.rows = part.rows;
    scan.statisticsRows = part.statisticsRows;
    scan.totals = part.totals;
    scan.faultCounts = part.counts;

    const auto rowOf = [&](std::size_t piece, uint32_t line) {
        return linesBefore[piece] + line + 1;
    };
    const auto named = [&](const PendingFault &fault) {
        const uint64_t row = rowOf(fault.piece, fault.line);
        const RowWindow window{fault.window, row == 1};
        return Fault{fault.kind, row, fault.column, describeRowFault(window, row, end.bytesRead)};
    };
    for (const PendingFault &fault : part.damaged)
        scan.faults.push_back(named(fault));
    // The LF line ends are one finding, however many damaged rows come before it.
    if (part.firstLf) {
        const uint64_t row = rowOf(part.firstLf->first, part.firstLf->second);
        const Fault lf{FaultKind::LfLineEnds, row, 0,
                       lfWords(part.counts[kindIndex(FaultKind::LfLineEnds)], row)};
        scan.faults.insert(
            std::upper_bound(scan.faults.begin(), scan.faults.end(), lf,
                             [](const Fault &a, const Fault &b) { return a.row < b.row; }),
            lf);
    }

    const auto fileFault = [&](FaultKind kind, uint64_t row, std::string words) {
        scan.faults.push_back({kind, row, 0, std::move(words)});
        ++scan.faultCounts[kindIndex(kind)];
    };
    // A row that reading stops inside is not cut off: the input goes on.
    const bool cutOff = part.cutOff && !end.goesOn;
    if (cutOff) {
        scan.faults.push_back(named(*part.cutOff));
        ++scan.faultCounts[kindIndex(FaultKind::CutOff)];
    }
    if (part.beyondRun)
        scan.faults.push_back({FaultKind::BeyondRun, kRowsPerRun + 1, 0,
                               "the file goes on after row " + std::to_string(kRowsPerRun) +
                                   ", the last of a whole run"});
    if (end.goesOn && end.atRunEnd)
        fileFault(FaultKind::InputGoesOn, 0,
                  "reading stopped after row " + std::to_string(kRowsPerRun + 1) +
                      ", as no more of a run can follow; the input goes on");
    else if (end.goesOn)
        fileFault(FaultKind::InputGoesOn, 0,
                  "reading stopped after " + groupedDecimal(end.bytesRead) +
                      " bytes, more than a whole run holds; the input goes on");
    else if (scan.rows == 0)
        fileFault(FaultKind::ShortOfRun, 0,
                  "the file is empty: a whole run has " + groupedDecimal(kRowsPerRun) + " rows");
    else if (scan.rows < kRowsPerRun)
        fileFault(FaultKind::ShortOfRun, 0,
                  std::string(cutOff ? "the file ends inside row " : "the file ends after row ") +
                      std::to_string(scan.rows) + ", short of a whole run of " +
                      groupedDecimal(kRowsPerRun) + " rows");
    return scan;
}

// Reads land in the buffers at an address that matches their offset in the
// file to this many bytes, which lets the system copy them at full speed.
constexpr std::size_t kAlignment = 64;

// A reading buffer of pages of its own (aligned to a page, so to kAlignment
// too). Mapped apart from the heap, it goes back to the system whole when
// released: a buffer per archive member from the heap would leave a hole
// there each time something kept lands in its place, and the heap would
// grow with the members.
class PageBlock {
public:
    explicit PageBlock(std::size_t bytes) : m_bytes(bytes)
    {
        void *block =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        m_block = static_cast<char *>(block);
    }
    ~PageBlock() { ::munmap(m_block, m_bytes); }
    PageBlock(const PageBlock &) = delete;
    PageBlock &operator=(const PageBlock &) = delete;

    char *get() const { return m_block; }

private:
    char *m_block;
    std::size_t m_bytes;
};

// Reads the stream piece by piece into a buffer that keeps a row window
// behind the last line parsed, so that every line is parsed whole.
class StreamScan {
public:
    StreamScan(ByteSource &source, const ScanOptions &options)
        : m_source(source), m_parser(options.quick, options.rows != nullptr),
          m_delivery(options.rows), m_buffer(takeBuffer())
    {
    }
    ~StreamScan() { t_spareBuffer = std::move(m_buffer); }
    StreamScan(const StreamScan &) = delete;
    StreamScan &operator=(const StreamScan &) = delete;

    LogScan run()
    {
        for (;;) {
            fill();
            std::size_t begin = m_first;
            if (m_skipping || m_stopAtLineEnd) {
                const void *lineEnd =
                    std::memchr(m_buffer->get() + m_first, '\n', m_held - m_first);
                if (!lineEnd) {
                    if (m_ended)
                        return finishAt(m_held);
                    consume(m_held);
                    continue;
                }
                begin = std::size_t(static_cast<const char *>(lineEnd) - m_buffer->get()) + 1;
                m_skipping = false;
                if (m_stopAtLineEnd)
                    return finishAt(begin);
            }
            const std::size_t stop = parseFrom(begin);
            if (m_ended && !m_stopAtLineEnd)
                return finishAt(m_held);
            consume(stop);
        }
    }

private:
    static constexpr std::size_t kPieceBytes = std::size_t(256) << 10;
    // Room for a piece, a row window still to parse before it and one of
    // zeros after it, and the shift that keeps reads aligned.
    static constexpr std::size_t kCapacity = kPieceBytes + 2 * kRowWindow + 2 * kAlignment;

    // Reads until the buffer holds a piece and a row window, or the input or
    // the reading ends.
    void fill()
    {
        while (!m_ended && m_held - m_first < kPieceBytes + kRowWindow) {
            const uint64_t allowed = kReadLimitBytes - (m_consumed + m_held - m_first);
            if (allowed == 0) {
                char probe;
                m_goesOn = m_source.read(&probe, 1) > 0;
                m_ended = true;
                break;
            }
            const std::size_t room = kCapacity - kRowWindow - m_held;
            const std::size_t count = m_source.read(m_buffer->get() + m_held,
                                                    std::size_t(std::min<uint64_t>(room, allowed)));
            m_held += count;
            m_ended = count == 0;
        }
        if (m_ended) // what the quick parser may read past the end
            std::memset(m_buffer->get() + m_held, 0, kRowWindow);
    }

    // Parses the lines from begin on that have their whole window; returns
    // where the first line not parsed starts.
    std::size_t parseFrom(std::size_t begin)
    {
        const std::size_t limit =
            m_ended ? m_held : std::max(m_first, m_held - std::min(m_held, kRowWindow));
        if (begin >= limit)
            return begin;
        const PieceText piece{m_buffer->get(), begin, limit, m_held, m_ended};
        m_parser.parse(piece, m_lines, m_batch);
        addBatch(m_scan, m_batch, m_linesBefore.size(), piece);
        m_delivery.give(m_batch, m_lines);
        m_linesBefore.push_back(m_lines);
        m_lines += m_batch.lines;
        if (m_batch.beyondRunLine) {
            m_stopAtLineEnd = true; // reading ends with the LF of the row past a run
            return *m_batch.beyondRunLine;
        }
        m_skipping = m_batch.endsInsideLine;
        return m_batch.end;
    }

    // Drops the bytes before offset. The rest moves to where the next read
    // lands on a multiple of kAlignment.
    void consume(std::size_t offset)
    {
        const std::size_t rest = m_held - offset;
        const std::size_t first = (kAlignment - rest % kAlignment) % kAlignment;
        std::memmove(m_buffer->get() + first, m_buffer->get() + offset, rest);
        m_consumed += offset - m_first;
        m_first = first;
        m_held = first + rest;
    }

    LogScan finishAt(std::size_t offset)
    {
        ReadingEnd end{m_consumed + offset - m_first, m_goesOn, m_stopAtLineEnd};
        char probe;
        if (m_stopAtLineEnd && !end.goesOn)
            end.goesOn = offset < m_held || (!m_ended && m_source.read(&probe, 1) > 0);
        return finish(std::move(m_scan), m_linesBefore, end);
    }

    ByteSource &m_source;
    LineParser m_parser;
    LineBatch m_batch;
    LineDelivery m_delivery;
    PartialScan m_scan;
    // The buffer of the stream read before on this thread, or a new one: an
    // archive's members are read one after the other in the same pages.
    static std::unique_ptr<PageBlock> takeBuffer()
    {
        return t_spareBuffer ? std::move(t_spareBuffer) : std::make_unique<PageBlock>(kCapacity);
    }
    static thread_local inline std::unique_ptr<PageBlock> t_spareBuffer;

    std::unique_ptr<PageBlock> m_buffer;
    std::size_t m_first = 0; // where the bytes still to parse begin in the buffer
    std::size_t m_held = 0; // where they end
    uint64_t m_consumed = 0; // bytes of the input before them
    uint64_t m_lines = 0; // lines parsed
    std::vector<uint64_t> m_linesBefore; // each piece parsed
    bool m_ended = false; // the input or the reading has ended
    bool m_goesOn = false; // reading ended before the input did
    bool m_skipping = false; // inside a damaged line whose LF is still to come
    bool m_stopAtLineEnd = false; // inside the row past a run, the last to read
};

// Reads from a descriptor that cannot seek.
class DescriptorSource : public ByteSource {
public:
    explicit DescriptorSource(int fd) : m_fd(fd) { }

    std::size_t read(char *to, std::size_t room) override
    {
        for (;;) {
            const ssize_t count = ::read(m_fd, to, room);
            if (count >= 0)
                return std::size_t(count);
            if (errno != EINTR)
                throw std::system_error(errno, std::generic_category());
        }
    }

private:
    int m_fd;
};

// Reads bytes at offset until room is full or the file ends; returns how many.
std::size_t readAt(int fd, char *to, std::size_t room, uint64_t offset)
{
    std::size_t done = 0;
    while (done < room) {
        const ssize_t count = ::pread(fd, to + done, room - done, off_t(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw std::system_error(errno, std::generic_category());
        if (count == 0)
            break;
        done += std::size_t(count);
    }
    return done;
}

// What a thread of its own is worth reading at least.
constexpr uint64_t kBytesPerThread = uint64_t(4) << 20;

// Reads a regular file in pieces of equal size. A piece's lines are those
// that start in it, and what they hold does not depend on where they lie, so
// pieces are parsed at once on several threads, in any order; the rows with
// faults are numbered once the lines of every piece are known. A sink of the
// rows takes each piece's lines on the thread that parsed it, as soon as the
// pieces before it are parsed and so its first line is known.
// A file with more lines than a whole run, where reading stops after the row
// past the run, is read again, its pieces in turn on one thread.
class FileScan {
public:
    FileScan(int fd, uint64_t size, const ScanOptions &options)
        : m_fd(fd), m_size(size), m_end(std::min(size, kReadLimitBytes)),
          m_pieceBytes(std::max<std::size_t>(options.pieceBytes, kRowWindow)),
          m_pieces(std::max<std::size_t>(1, (m_end + m_pieceBytes - 1) / m_pieceBytes)),
          m_options(options), m_delivery(options.rows)
    {
    }

    LogScan run()
    {
        // A thread costs its start and its buffers: each is given a few MiB.
        const std::size_t threads =
            m_options.threads ? std::min<std::size_t>(m_options.threads, m_pieces)
                              : std::clamp<std::size_t>(m_end / kBytesPerThread, 1, usableCpus());
        if (threads > 1) {
            std::optional<LogScan> scan = runAtOnce(threads);
            if (scan)
                return std::move(*scan);
            // Every line up to the last of a run has been given.
            m_delivery.givenUpTo(kRowsPerRun);
        }
        return runInTurn();
    }

private:
    // The lines before each piece, known once every piece before it is parsed.
    // A piece takes microseconds to parse, and the one before it was begun
    // just before: a thread that waits for it spins a while before it sleeps,
    // as waking a thread takes longer than such a wait.
    class Numbering {
    public:
        explicit Numbering(std::size_t pieces) : m_lines(pieces), m_before(pieces + 1) { }

        // The piece, parsed, holds lines.
        void parsed(std::size_t piece, uint32_t lines)
        {
            const std::lock_guard lock(m_mutex);
            m_lines[piece] = lines;
            std::size_t numbered = m_numbered.load(std::memory_order_relaxed);
            if (numbered != piece)
                return;
            for (; numbered < m_lines.size() && m_lines[numbered]; ++numbered)
                m_before[numbered + 1] = m_before[numbered] + *m_lines[numbered];
            m_numbered.store(numbered, std::memory_order_release);
            if (m_sleeping > 0)
                m_moved.notify_all();
        }

        // The lines before piece, once known; nothing once failed() is called.
        std::optional<uint64_t> linesBefore(std::size_t piece)
        {
            const auto known = [&] { return m_numbered.load(std::memory_order_acquire) >= piece; };
            for (int spin = 0; spin < kSpins && !known(); ++spin)
                _mm_pause();
            if (!known()) {
                std::unique_lock lock(m_mutex);
                ++m_sleeping;
                m_moved.wait(lock, known);
                --m_sleeping;
            }
            if (m_numbered.load(std::memory_order_acquire) == kFailed)
                return std::nullopt;
            return m_before[piece];
        }

        // No piece is numbered any more, and no thread waits.
        void failed()
        {
            const std::lock_guard lock(m_mutex);
            m_numbered.store(kFailed, std::memory_order_release);
            m_moved.notify_all();
        }

        // Once every piece is parsed: the lines before each.
        std::vector<uint64_t> allBefore() const { return {m_before.begin(), m_before.end() - 1}; }

    private:
        // Some tens of microseconds.
        static constexpr int kSpins = 2000;
        static constexpr std::size_t kFailed = std::numeric_limits<std::size_t>::max();
        std::mutex m_mutex; // for what follows, and m_before past m_numbered
        std::condition_variable m_moved;
        std::size_t m_sleeping = 0;
        std::vector<std::optional<uint32_t>> m_lines;
        std::vector<uint64_t> m_before;
        // m_before holds the lines before this piece and each before it.
        std::atomic<std::size_t> m_numbered{0};
    };

    // The pieces at once; nothing when the file holds more lines than a run.
    std::optional<LogScan> runAtOnce(std::size_t threads)
    {
        std::vector<PartialScan> parts;
        parts.reserve(threads);
        for (std::size_t k = 0; k < threads; ++k)
            parts.emplace_back();
        Numbering numbering(m_pieces);
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        std::mutex errorMutex;
        std::exception_ptr error;
        // The workers' buffers, mapped and unmapped here, while no other
        // thread runs: unmapping pages while a process's threads run costs
        // each of them a pause.
        const PageBlock buffers(threads * readerBytes());
        const auto work = [&](PartialScan &part, std::size_t worker) noexcept {
            try {
                Reader reader(*this, buffers.get() + worker * readerBytes());
                for (std::size_t piece; (piece = next.fetch_add(1)) < m_pieces && !failed;) {
                    const PieceText text = reader.readPiece(piece);
                    reader.parse(text, piece == 0 ? std::optional<uint64_t>(0) : std::nullopt);
                    addBatch(part, reader.batch(), piece, text);
                    numbering.parsed(piece, reader.batch().lines);
                    if (!m_delivery.wanted())
                        continue;
                    const std::optional<uint64_t> firstLine = numbering.linesBefore(piece);
                    if (!firstLine)
                        break;
                    m_delivery.give(reader.batch(), *firstLine);
                }
            } catch (...) {
                {
                    const std::lock_guard lock(errorMutex);
                    if (!error)
                        error = std::current_exception();
                }
                failed = true;
                numbering.failed();
            }
        };
        {
            std::vector<std::jthread> workers;
            for (std::size_t k = 1; k < threads; ++k) {
                try {
                    workers.emplace_back(work, std::ref(parts[k]), k);
                } catch (const std::system_error &) {
                    break; // no thread to be had: only slower
                }
            }
            work(parts[0], 0);
        }
        if (error)
            std::rethrow_exception(error);
        for (std::size_t k = 1; k < parts.size(); ++k)
            join(parts[0], std::move(parts[k]));
        if (parts[0].rows > kRowsPerRun)
            return std::nullopt;
        return finish(std::move(parts[0]), numbering.allBefore(), {m_end, m_size > m_end, false});
    }

    // The pieces in turn, each knowing which lines it holds.
    LogScan runInTurn()
    {
        PartialScan part;
        const PageBlock buffer(readerBytes());
        Reader reader(*this, buffer.get());
        std::vector<uint64_t> linesBefore;
        uint64_t lines = 0;
        ReadingEnd end{m_end, m_size > m_end, false};
        for (std::size_t piece = 0; piece < m_pieces; ++piece) {
            const PieceText text = reader.readPiece(piece);
            reader.parse(text, lines);
            addBatch(part, reader.batch(), piece, text);
            m_delivery.give(reader.batch(), lines);
            linesBefore.push_back(lines);
            lines += reader.batch().lines;
            if (const auto beyondRun = reader.batch().beyondRunLine) {
                end.bytesRead = lineEndAfter(reader.base(piece) + *beyondRun);
                end.goesOn = end.bytesRead < m_size;
                end.atRunEnd = true;
                break;
            }
        }
        return finish(std::move(part), linesBefore, end);
    }

    // A worker's buffer and parser.
    class Reader {
    public:
        // buffer: readerBytes() of them, aligned to kAlignment.
        Reader(const FileScan &scan, char *buffer)
            : m_scan(scan), m_parser(scan.m_options.quick, scan.m_options.rows != nullptr),
              m_buffer(buffer)
        {
        }

        // Where the text of a piece begins: a little before the piece, to see
        // whether a line starts at its first byte, at an offset that is a
        // multiple of kAlignment, so that the system copies it into the buffer
        // at full speed.
        uint64_t base(std::size_t piece) const
        {
            const uint64_t start = uint64_t(piece) * m_scan.m_pieceBytes;
            return start - std::min<uint64_t>(start, kAlignment);
        }

        PieceText readPiece(std::size_t piece)
        {
            const uint64_t start = uint64_t(piece) * m_scan.m_pieceBytes;
            const uint64_t from = base(piece);
            const uint64_t limit = std::min(start + m_scan.m_pieceBytes, m_scan.m_end);
            const uint64_t end = std::min(limit + kRowWindow, m_scan.m_end);
            char *buffer = m_buffer;
            const std::size_t held = readAt(m_scan.m_fd, buffer, std::size_t(end - from), from);
            if (held < end - from)
                throw ShorterThanItsSize(m_scan.m_size);
            const bool inputEnds = end == m_scan.m_end;
            if (inputEnds)
                std::memset(buffer + held, 0, kRowWindow);
            PieceText text{buffer, 0, std::size_t(limit - from), held, inputEnds};
            if (piece > 0) {
                const std::size_t before = std::size_t(start - from) - 1;
                const void *lineEnd = std::memchr(buffer + before, '\n', text.limit - before);
                text.begin = lineEnd ? std::size_t(static_cast<const char *>(lineEnd) - buffer) + 1
                                     : text.limit;
            }
            return text;
        }

        void parse(const PieceText &text, std::optional<uint64_t> firstLine)
        {
            m_parser.parse(text, firstLine, m_batch);
        }
        const LineBatch &batch() const { return m_batch; }

    private:
        const FileScan &m_scan;
        LineParser m_parser;
        LineBatch m_batch;
        char *const m_buffer;
    };

    // A reader's buffer: a piece, the bytes before it to a multiple of
    // kAlignment, a row window after it and one of zeros past the input's end,
    // to a multiple of kAlignment, so that the next reader's lies aligned.
    std::size_t readerBytes() const
    {
        const std::size_t bytes = m_pieceBytes + kAlignment + 2 * kRowWindow;
        return (bytes + kAlignment - 1) / kAlignment * kAlignment;
    }

    // Where the line from offset on ends, past its LF.
    uint64_t lineEndAfter(uint64_t offset) const
    {
        char block[4096];
        while (offset < m_end) {
            const std::size_t held = readAt(
                m_fd, block, std::size_t(std::min<uint64_t>(sizeof block, m_end - offset)), offset);
            if (held == 0)
                break;
            if (const void *lineEnd = std::memchr(block, '\n', held))
                return offset + uint64_t(static_cast<const char *>(lineEnd) - block) + 1;
            offset += held;
        }
        return m_end;
    }

    int m_fd;
    uint64_t m_size;
    uint64_t m_end; // where reading ends
    std::size_t m_pieceBytes;
    std::size_t m_pieces;
    const ScanOptions &m_options;
    LineDelivery m_delivery;
};

} // namespace

ShorterThanItsSize::ShorterThanItsSize(uint64_t size)
    : std::runtime_error(
          "it ends before the " + groupedDecimal(size) +
          " bytes its size gives (it changed while it was read, or its size is not its "
          "length)")
{
}

std::string_view faultKey(FaultKind kind)
{
    return kKindNames[kindIndex(kind)].key;
}

std::string_view faultName(FaultKind kind)
{
    return kKindNames[kindIndex(kind)].words;
}

LogScan scanStream(ByteSource &source, const ScanOptions &options)
{
    return StreamScan(source, options).run();
}

bool sizeIsLength(int fd, const struct stat &status)
{
    if (!S_ISREG(status.st_mode) || status.st_size == 0)
        return false;
    struct statfs system;
    return ::fstatfs(fd, &system) != 0 ||
           (system.f_type != PROC_SUPER_MAGIC && system.f_type != SYSFS_MAGIC);
}

LogScan scanLog(int fd, const ScanOptions &options)
{
    struct stat status;
    if (::fstat(fd, &status) == 0 && sizeIsLength(fd, status)) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // only advice
        return FileScan(fd, uint64_t(status.st_size), options).run();
    }
    DescriptorSource source(fd);
    return scanStream(source, options);
}
