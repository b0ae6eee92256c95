/*
 * Formats samples as rows of 16 comma-separated decimals ending in "\r\n", and makes sample sets
 * to format.
 */
#include "ReferenceReport.h"

#include "FakeBoard.h"

#include <charconv>
#include <vector>

std::string referenceReport(std::span<const uint16_t> samples)
{
    // A full row is 16 * 5 digits, 15 commas and 2 end bytes, 97 in all. Rows round up: 17 samples
    // reserve 194 bytes, cut to the written length at the end.
    std::string text((samples.size() + 15) / 16 * 97, '\0'); // 97 bytes a row at the most
    char *out = text.data();
    for (std::size_t k = 0; k < samples.size(); ++k) {
        out = std::to_chars(out, out + 5, samples[k]).ptr;
        // An incomplete last row ends in a comma, without "\r\n".
        if (k % 16 == 15) {
            *out++ = '\r';
            *out++ = '\n';
        } else {
            *out++ = ',';
        }
    }
    text.resize(out - text.data());
    return text;
}

std::vector<uint16_t> spreadSamples(std::size_t count)
{
    std::vector<uint16_t> samples(count);
    for (std::size_t k = 0; k < count; ++k)
        samples[k] = uint16_t(k * 2654435761u >> 16);
    return samples;
}

std::string_view textOf(std::span<const char> bytes)
{
    return {bytes.data(), bytes.size()};
}

const std::string &defaultPatternRunReport()
{
    // Built on the first call, then shared by later ones.
    static const std::string report = [] {
        std::vector<uint16_t> samples(kSamplesPerRun);
        for (std::size_t k = 0; k < samples.size(); ++k)
            samples[k] = FakeBoard::defaultPattern(k);
        return referenceReport(samples);
    }();
    return report;
}
