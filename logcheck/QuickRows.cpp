#include "QuickRows.h"

#if defined(__x86_64__)

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <immintrin.h>

// Only these functions use AVX2, and only once the CPU is known to have it.
#define QUICK_TARGET __attribute__((target("avx2,bmi")))

namespace {

// A bit for each byte of a row's window; the compiler's own type, which ISO
// C++ does not have.
__extension__ using Bits128 = unsigned __int128;

constexpr int kValues = 16;
constexpr std::size_t kMaxDigits = 5;
// Four values of up to this many digits, with their commas, lie in 16 bytes.
constexpr std::size_t kShortDigits = 3;

// For two values of la and lb digits with a comma between them, from the
// first one's start: the shuffle that puts each into an 8-byte slot, its last
// digit at the slot's end and zeros before its first (0x80 gives a zero).
constexpr std::array<std::array<uint8_t, 16>, kMaxDigits *kMaxDigits> kPairShuffles = [] {
    std::array<std::array<uint8_t, 16>, kMaxDigits * kMaxDigits> shuffles{};
    for (std::size_t la = 1; la <= kMaxDigits; ++la) {
        for (std::size_t lb = 1; lb <= kMaxDigits; ++lb) {
            std::array<uint8_t, 16> &shuffle = shuffles[(la - 1) * kMaxDigits + lb - 1];
            for (std::size_t t = 0; t < 8; ++t) {
                shuffle[t] = t >= 8 - la ? uint8_t(t - (8 - la)) : 0x80;
                shuffle[8 + t] = t >= 8 - lb ? uint8_t(la + 1 + t - (8 - lb)) : 0x80;
            }
        }
    }
    return shuffles;
}();

QUICK_TARGET inline __m256i load(const void *at)
{
    return _mm256_loadu_si256(static_cast<const __m256i *>(at));
}

// Bit k set where byte k of the 128 bytes from text on is a digit.
QUICK_TARGET inline Bits128 digitBits(const char *text)
{
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    Bits128 bits = 0;
    for (int word = 0; word < 4; ++word) {
        const __m256i value = _mm256_sub_epi8(load(text + 32 * word), zero);
        const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(value, nine), value);
        bits |= Bits128(uint32_t(_mm256_movemask_epi8(digit))) << (32 * word);
    }
    return bits;
}

// 0xFF in each byte of 32 whose bit in bits is set.
QUICK_TARGET inline __m256i bytesOf(uint32_t bits)
{
    const __m256i spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(int(bits)),
                            _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                             2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i bit = _mm256_set1_epi64x(int64_t(0x8040201008040201));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// The set bits of 128, lowest first; in two halves, which the compiler keeps
// in registers (a 128-bit integer it would not).
class BitWalk {
public:
    explicit BitWalk(Bits128 bits) : m_low(uint64_t(bits)), m_high(uint64_t(bits >> 64)) { }

    // The next set bit's place; 128 when none is left.
    QUICK_TARGET unsigned next()
    {
        if (m_low) {
            const unsigned place = unsigned(std::countr_zero(m_low));
            m_low &= m_low - 1;
            return place;
        }
        if (m_high) {
            const unsigned place = 64 + unsigned(std::countr_zero(m_high));
            m_high &= m_high - 1;
            return place;
        }
        return 128;
    }

private:
    uint64_t m_low;
    uint64_t m_high;
};

// Makes shape the shape of the row at text: 16 values of 1 to 5 digits with
// commas between them, ended by CR LF or LF. False, with no shape, for any other row.
QUICK_TARGET bool buildShape(QuickShape &shape, const char *text)
{
    shape.length = 0;
    const Bits128 digits = digitBits(text);
    BitWalk separators(~digits);
    uint8_t starts[kValues];
    uint8_t lengths[kValues];
    std::size_t start = 0;
    std::size_t length = 0;
    bool lfOnly = false;
    for (int value = 0; value < kValues; ++value) {
        const std::size_t end = separators.next(); // 128, past any row, when none is left
        if (end == start || end - start > kMaxDigits)
            return false;
        starts[value] = uint8_t(start);
        lengths[value] = uint8_t(end - start);
        start = end + 1;
        if (value < kValues - 1) {
            if (text[end] != ',')
                return false;
        } else if (text[end] == '\n') {
            length = end + 1;
            lfOnly = true;
        } else if (text[end] == '\r' && text[end + 1] == '\n') {
            length = end + 2;
        } else {
            return false;
        }
    }

    // Digits are 0 to 9, the first of several 1 to 9; separators are what they are.
    const Bits128 inRow = (Bits128(1) << length) - 1;
    const Bits128 leads = digits & (digits >> 1) & ~(digits << 1) & inRow;
    const Bits128 fixed = ~digits & inRow;
    for (int word = 0; word < 4; ++word) {
        const __m256i isLead = bytesOf(uint32_t(leads >> (32 * word)));
        const __m256i isFixed = bytesOf(uint32_t(fixed >> (32 * word)));
        const __m256i isInRow = bytesOf(uint32_t(inRow >> (32 * word)));
        __m256i low = _mm256_blendv_epi8(_mm256_set1_epi8('0'), _mm256_set1_epi8('1'), isLead);
        low = _mm256_blendv_epi8(low, load(text + 32 * word), isFixed);
        low = _mm256_and_si256(low, isInRow);
        __m256i span = _mm256_blendv_epi8(_mm256_set1_epi8(9), _mm256_set1_epi8(8), isLead);
        span = _mm256_andnot_si256(isFixed, span);
        span = _mm256_or_si256(span, _mm256_andnot_si256(isInRow, _mm256_set1_epi8(-1)));
        _mm256_store_si256(reinterpret_cast<__m256i *>(shape.low + 32 * word), low);
        _mm256_store_si256(reinterpret_cast<__m256i *>(shape.span + 32 * word), span);
    }
    // The registers of LoadedShape::parse take the slots so that the values
    // come out in order: of pairs, register k holds pair k in its low half
    // and pair k + 4 in its high half; of fours, register h holds four h and
    // four h + 2.
    shape.shortValues = *std::max_element(lengths, lengths + kValues) <= kShortDigits;
    if (shape.shortValues) {
        for (int four = 0; four < kValues / 4; ++four) {
            const std::size_t fourStart = starts[4 * four];
            shape.valueStart[four] = uint8_t(fourStart);
            uint8_t *shuffle = shape.shuffle[four % 2] + 16 * (four / 2);
            for (int slot = 0; slot < 4; ++slot) {
                const std::size_t value = 4 * std::size_t(four) + std::size_t(slot);
                const std::size_t zeros = 4 - lengths[value];
                for (std::size_t t = 0; t < 4; ++t)
                    shuffle[4 * slot + t] =
                        t >= zeros ? uint8_t(starts[value] - fourStart + t - zeros) : 0x80;
            }
        }
    } else {
        for (int pair = 0; pair < kValues / 2; ++pair) {
            const std::size_t first = 2 * std::size_t(pair);
            shape.valueStart[pair] = starts[first];
            const auto &shuffle =
                kPairShuffles[(lengths[first] - 1) * kMaxDigits + lengths[first + 1] - 1];
            std::memcpy(shape.shuffle[pair % 4] + 16 * (pair / 4), shuffle.data(), shuffle.size());
        }
    }
    shape.words = uint8_t((length + 31) / 32);
    shape.lfOnly = lfOnly;
    shape.length = uint8_t(length);
    return true;
}

// Whether the row at text has the shape, with digits where the shape has them
// and no leading zero.
QUICK_TARGET inline bool fitsShape(const QuickShape &shape, const char *text)
{
    __m256i fits = _mm256_set1_epi8(-1);
    for (int word = 0; word < shape.words; ++word) {
        const __m256i offset = _mm256_sub_epi8(load(text + 32 * word), load(shape.low + 32 * word));
        fits = _mm256_and_si256(
            fits, _mm256_cmpeq_epi8(_mm256_min_epu8(offset, load(shape.span + 32 * word)), offset));
    }
    return _mm256_movemask_epi8(fits) == -1;
}

// A shape held in registers while the rows keep to it: kWords of the row's
// bytes to check, the shuffles that line up its digits (in fours when kShort).
template <int kWords, bool kShort>
class LoadedShape {
public:
    QUICK_TARGET explicit LoadedShape(const QuickShape &shape) : m_length(shape.length)
    {
        for (int word = 0; word < kWords; ++word) {
            m_low[word] = load(shape.low + 32 * word);
            m_span[word] = load(shape.span + 32 * word);
        }
        for (int k = 0; k < (kShort ? 2 : 4); ++k)
            m_shuffle[k] = load(shape.shuffle[k]);
        std::memcpy(m_valueStart, shape.valueStart, sizeof m_valueStart);
    }

    std::size_t length() const { return m_length; }

    // The row's 16 values, when it has the shape and none is above 65535.
    QUICK_TARGET bool parse(const char *text, uint16_t *values) const
    {
        __m256i fits = _mm256_set1_epi8(-1);
        for (int word = 0; word < kWords; ++word) {
            const __m256i offset = _mm256_sub_epi8(load(text + 32 * word), m_low[word]);
            fits = _mm256_and_si256(
                fits, _mm256_cmpeq_epi8(_mm256_min_epu8(offset, m_span[word]), offset));
        }
        if (_mm256_movemask_epi8(fits) != -1)
            return false;

        const __m256i zero = _mm256_set1_epi8('0');
        const __m256i tens = _mm256_set1_epi16(0x010A); // bytes 10, 1
        const __m256i hundreds = _mm256_set1_epi32(0x00010064); // words 100, 1
        if constexpr (kShort) {
            // Each half: eight values of up to three digits, in 32-bit slots:
            // values 0-3 and 8-11, then 4-7 and 12-15.
            __m256i halves[2];
            for (int h = 0; h < 2; ++h) {
                __m256i digits = _mm256_loadu2_m128i(
                    reinterpret_cast<const __m128i *>(text + m_valueStart[h + 2]),
                    reinterpret_cast<const __m128i *>(text + m_valueStart[h]));
                digits = _mm256_subs_epu8(_mm256_shuffle_epi8(digits, m_shuffle[h]), zero);
                halves[h] = _mm256_madd_epi16(_mm256_maddubs_epi16(digits, tens), hundreds);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(values),
                                _mm256_packus_epi32(halves[0], halves[1]));
            return true;
        }
        const __m256i tenThousands = _mm256_set1_epi32(0x00012710); // words 10000, 1
        // Each quarter: four values, each as two 32-bit numbers, its digits
        // before the last four and those four.
        __m256i quarters[4];
        for (int k = 0; k < 4; ++k) {
            __m256i digits =
                _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(text + m_valueStart[k + 4]),
                                    reinterpret_cast<const __m128i *>(text + m_valueStart[k]));
            digits = _mm256_shuffle_epi8(digits, m_shuffle[k]);
            digits = _mm256_subs_epu8(digits, zero); // the zeros of the slots stay 0
            quarters[k] = _mm256_madd_epi16(_mm256_maddubs_epi16(digits, tens), hundreds);
        }
        // Values 0-3 and 8-11, then 4-7 and 12-15.
        const __m256i first =
            _mm256_madd_epi16(_mm256_packus_epi32(quarters[0], quarters[1]), tenThousands);
        const __m256i second =
            _mm256_madd_epi16(_mm256_packus_epi32(quarters[2], quarters[3]), tenThousands);
        const __m256i fullScale = _mm256_set1_epi32(65535);
        const __m256i above = _mm256_or_si256(_mm256_cmpgt_epi32(first, fullScale),
                                              _mm256_cmpgt_epi32(second, fullScale));
        if (!_mm256_testz_si256(above, above))
            return false;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(values),
                            _mm256_packus_epi32(first, second));
        return true;
    }

private:
    __m256i m_low[kWords];
    __m256i m_span[kWords];
    __m256i m_shuffle[4];
    uint8_t m_valueStart[8];
    std::size_t m_length;
};

// Parses the rows from run.bytes on while they have the shape.
template <int kWords, bool kShort>
QUICK_TARGET void parseRowsOfShape(const QuickShape &shape, const char *text, std::size_t limit,
                                   std::size_t maxRows, uint16_t *samples, QuickRun &run)
{
    const LoadedShape<kWords, kShort> loaded(shape);
    const std::size_t first = run.rows;
    while (run.bytes < limit && run.rows < maxRows &&
           loaded.parse(text + run.bytes, samples + kValues * run.rows)) {
        run.bytes += loaded.length();
        ++run.rows;
    }
    if (shape.lfOnly && run.rows > first) {
        if (run.lfRows == 0)
            run.firstLfRow = first;
        run.lfRows += run.rows - first;
    }
}

} // namespace

bool quickParserAvailable()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
}

QUICK_TARGET QuickRun parseRowsQuickly(QuickShape &shape, const char *text, std::size_t limit,
                                       std::size_t maxRows, uint16_t *samples)
{
    QuickRun run;
    while (run.bytes < limit && run.rows < maxRows) {
        const char *row = text + run.bytes;
        if (shape.length == 0 || !fitsShape(shape, row)) {
            if (!buildShape(shape, row) || !fitsShape(shape, row))
                break;
        }
        const std::size_t before = run.rows;
        // Rows of values of up to three digits take up to 66 bytes.
        switch (shape.words + (shape.shortValues ? 4 : 0)) {
        case 1: parseRowsOfShape<1, false>(shape, text, limit, maxRows, samples, run); break;
        case 2: parseRowsOfShape<2, false>(shape, text, limit, maxRows, samples, run); break;
        case 3: parseRowsOfShape<3, false>(shape, text, limit, maxRows, samples, run); break;
        case 4: parseRowsOfShape<4, false>(shape, text, limit, maxRows, samples, run); break;
        case 5: parseRowsOfShape<1, true>(shape, text, limit, maxRows, samples, run); break;
        case 6: parseRowsOfShape<2, true>(shape, text, limit, maxRows, samples, run); break;
        default: parseRowsOfShape<3, true>(shape, text, limit, maxRows, samples, run); break;
        }
        if (run.rows == before)
            break; // it fits the shape, but a value is above 65535
    }
    return run;
}

#else

bool quickParserAvailable()
{
    return false;
}

QuickRun parseRowsQuickly(QuickShape &, const char *, std::size_t, std::size_t, uint16_t *)
{
    return {};
}

#endif
