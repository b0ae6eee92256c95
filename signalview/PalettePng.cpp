#include "PalettePng.h"

#include "UsableCpus.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>
#include <thread>

namespace {

// Rows deflated as one piece, each on its own, so that pieces go to as many
// threads as there are CPUs: the pieces, and so the PNG, are the same on any
// number of them.
constexpr int kBandRows = 64;
// Threads at most: beyond, starting one costs more than its share of the
// bands saves.
constexpr int kMostThreads = 8;
// zlib's fastest level: the picture is mostly flat colour.
constexpr int kLevel = 1;
// Each row filtered by the row above it ("Up"): rows of a strip repeat.
constexpr unsigned char kFilterUp = 2;

int nearest(const QList<QRgb> &colours, QRgb colour)
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (int k = 0; k < colours.size(); ++k) {
        const int r = qRed(colours[k]) - qRed(colour);
        const int g = qGreen(colours[k]) - qGreen(colour);
        const int b = qBlue(colours[k]) - qBlue(colour);
        const int distance = r * r + g * g + b * b;
        if (distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    return best;
}

// Each colour's entry in the palette, found once: a table addressed by a hash.
class PaletteIndex {
public:
    explicit PaletteIndex(const QList<QRgb> &colours) : m_colours(colours) {}

    // The entries of the pixels of a row.
    void convert(const QRgb *from, unsigned char *to, int width)
    {
        QRgb last = ~(from[0] | 0xff000000u);
        unsigned char lastEntry = 0;
        for (int x = 0; x < width; ++x) {
            const QRgb colour = from[x] | 0xff000000u;
            if (colour != last) {
                last = colour;
                lastEntry = entryOf(colour);
            }
            to[x] = lastEntry;
        }
    }

private:
    static constexpr std::size_t kSlots = 4096; // far more than a picture's colours

    unsigned char entryOf(QRgb colour)
    {
        std::size_t slot = (colour * 2654435761u) >> 20 & (kSlots - 1);
        for (std::size_t probes = 0; probes < kSlots; ++probes) {
            if (m_entry[slot] < 0) {
                m_seen[slot] = colour;
                m_entry[slot] = int16_t(nearest(m_colours, colour));
            }
            if (m_seen[slot] == colour)
                return static_cast<unsigned char>(m_entry[slot]);
            slot = (slot + 1) & (kSlots - 1);
        }
        return static_cast<unsigned char>(nearest(m_colours, colour)); // the table is full
    }

    const QList<QRgb> &m_colours;
    std::array<QRgb, kSlots> m_seen{};
    std::array<int16_t, kSlots> m_entry = [] {
        std::array<int16_t, kSlots> empty;
        empty.fill(-1);
        return empty;
    }();
};

// A band of rows, filtered and deflated: a piece of the zlib stream that
// ends on a byte (or the stream's last piece), with the Adler-32 of its bytes.
struct Band {
    std::vector<unsigned char> deflated;
    uLong adler = 0;
    uLong rawBytes = 0;
};

// What a thread keeps from one band to the next.
class BandEncoder {
public:
    BandEncoder(const QImage &image, const QList<QRgb> &colours)
        : m_image(image), m_index(colours), m_width(image.width()),
          m_above(std::size_t(m_width)), m_row(std::size_t(m_width))
    {
        if (deflateInit2(&m_stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("the PNG cannot be encoded: zlib cannot start");
    }
    ~BandEncoder() { deflateEnd(&m_stream); }
    BandEncoder(const BandEncoder &) = delete;
    BandEncoder &operator=(const BandEncoder &) = delete;

    Band encode(int first, int end, bool last)
    {
        const std::size_t rowBytes = std::size_t(m_width) + 1;
        std::vector<unsigned char> raw(rowBytes * std::size_t(end - first));
        if (first > 0)
            m_index.convert(scanLine(first - 1), m_above.data(), m_width);
        else
            std::fill(m_above.begin(), m_above.end(), 0);
        unsigned char *to = raw.data();
        for (int y = first; y < end; ++y, to += rowBytes) {
            m_index.convert(scanLine(y), m_row.data(), m_width);
            to[0] = kFilterUp;
            for (int x = 0; x < m_width; ++x)
                to[x + 1] = static_cast<unsigned char>(m_row[std::size_t(x)] - m_above[std::size_t(x)]);
            m_row.swap(m_above);
        }

        Band band;
        band.rawBytes = uLong(raw.size());
        band.adler = adler32(adler32(0, nullptr, 0), raw.data(), uInt(raw.size()));
        // Room for the worst case and the flush's empty block.
        band.deflated.resize(deflateBound(&m_stream, uLong(raw.size())) + 16);
        deflateReset(&m_stream);
        m_stream.next_in = raw.data();
        m_stream.avail_in = uInt(raw.size());
        m_stream.next_out = band.deflated.data();
        m_stream.avail_out = uInt(band.deflated.size());
        const int done = deflate(&m_stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (done != (last ? Z_STREAM_END : Z_OK) || m_stream.avail_in != 0)
            throw std::runtime_error("the PNG cannot be encoded: zlib failed");
        band.deflated.resize(band.deflated.size() - m_stream.avail_out);
        return band;
    }

private:
    const QRgb *scanLine(int y) const
    {
        return reinterpret_cast<const QRgb *>(m_image.constScanLine(y));
    }

    const QImage &m_image;
    PaletteIndex m_index;
    const int m_width;
    std::vector<unsigned char> m_above; // the entries of the row above
    std::vector<unsigned char> m_row;
    z_stream m_stream{};
};

// The bands of the image, on as many threads as the process may use.
std::vector<Band> encodeBands(const QImage &image, const QList<QRgb> &colours)
{
    const int height = image.height();
    const int bandCount = (height + kBandRows - 1) / kBandRows;
    std::vector<Band> bands(std::size_t(bandCount), Band{});
    std::atomic<int> next{0};
    const auto work = [&] {
        BandEncoder encoder(image, colours);
        for (int k = next++; k < bandCount; k = next++)
            bands[std::size_t(k)] = encoder.encode(k * kBandRows, std::min(height, (k + 1) * kBandRows),
                                                   k == bandCount - 1);
    };

    const int usable = int(usableCpus());
    const int helperCount = std::clamp(std::min(usable, kMostThreads), 1, bandCount) - 1;
    std::vector<std::exception_ptr> failures(std::size_t(helperCount) + 1);
    std::vector<std::thread> helpers;
    helpers.reserve(std::size_t(helperCount));
    const auto guarded = [&](std::size_t slot) {
        try {
            work();
        } catch (...) {
            failures[slot] = std::current_exception();
            next = bandCount; // the others stop too
        }
    };
    for (int k = 0; k < helperCount; ++k)
        helpers.emplace_back(guarded, std::size_t(k) + 1);
    guarded(0);
    for (std::thread &helper : helpers)
        helper.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return bands;
}

void appendBigEndian(std::vector<char> &out, uint32_t value)
{
    for (const int shift : {24, 16, 8, 0})
        out.push_back(static_cast<char>(value >> shift & 0xff));
}

// A chunk: its length, type, data and the CRC of type and data.
void appendChunk(std::vector<char> &out, const char (&type)[5], std::span<const unsigned char> data)
{
    appendBigEndian(out, uint32_t(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto *bytes = reinterpret_cast<const Bytef *>(out.data() + typeAt);
    appendBigEndian(out, uint32_t(crc32(crc32(0, nullptr, 0), bytes, uInt(out.size() - typeAt))));
}

} // namespace

std::vector<char> encodePalettePng(const QImage &given, const QList<QRgb> &colours)
{
    if (given.isNull())
        throw std::runtime_error("the PNG cannot be encoded: the image is empty");
    if (colours.isEmpty() || colours.size() > 256)
        throw std::runtime_error("the PNG cannot be encoded: a palette has 1 to 256 colours");
    const QImage image = given.depth() == 32 ? given : given.convertToFormat(QImage::Format_RGB32);
    const std::vector<Band> bands = encodeBands(image, colours);

    // One zlib stream: its header, the bands' pieces, the Adler-32 of them all.
    std::vector<unsigned char> stream = {0x78, 0x01}; // deflate, a 32 KiB window, the fastest level
    uLong adler = adler32(0, nullptr, 0);
    for (const Band &band : bands) {
        stream.insert(stream.end(), band.deflated.begin(), band.deflated.end());
        adler = adler32_combine(adler, band.adler, z_off_t(band.rawBytes));
    }
    for (const int shift : {24, 16, 8, 0})
        stream.push_back(static_cast<unsigned char>(adler >> shift & 0xff));

    std::vector<unsigned char> header(13);
    const auto put = [&](std::size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k)
            header[at + std::size_t(k)] = static_cast<unsigned char>(value >> (24 - 8 * k) & 0xff);
    };
    put(0, uint32_t(image.width()));
    put(4, uint32_t(image.height()));
    header[8] = 8; // bits an entry
    header[9] = 3; // colours from a palette
    std::vector<unsigned char> palette;
    for (const QRgb colour : colours)
        for (const int channel : {qRed(colour), qGreen(colour), qBlue(colour)})
            palette.push_back(static_cast<unsigned char>(channel));

    std::vector<char> png = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    png.reserve(png.size() + 4 * 12 + header.size() + palette.size() + stream.size());
    appendChunk(png, "IHDR", header);
    appendChunk(png, "PLTE", palette);
    appendChunk(png, "IDAT", stream);
    appendChunk(png, "IEND", {});
    return png;
}
