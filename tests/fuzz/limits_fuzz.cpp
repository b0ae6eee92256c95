// libFuzzer target for the limits parser, with oracles: only LimitsError
// escapes, and its line lies within the text; a text it accepts is JSON that a
// strict parser of its own (simdjson) accepts, whose limits read back the same
// when written out again; and in an accepted text an unknown key put on a line
// of its own is named by that line.
#include "Limits.h"

#include <simdjson.h>

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest).toStdString();
}

// The limits as a file gives them, one figure a line.
std::string written(const Limits &limits)
{
    std::string text = "{\"channels\": {";
    const char *channelSeparator = "\n";
    for (int channel = 0; channel < kChannels; ++channel) {
        text += channelSeparator + ("\"" + std::to_string(channel) + "\": {");
        channelSeparator = ",\n";
        const char *separator = "\n";
        const ChannelLimits &c = limits[channel];
        for (const LimitFigure figure : kLimitFigures) {
            const std::string key = "\"" + std::string(limitFigureName(figure)) + "\": ";
            if (isRangeFigure(figure) && c.ranges[std::size_t(figure)]) {
                const VoltRange &range = *c.ranges[std::size_t(figure)];
                text += separator + key + "[" + number(range.low) + ", " + number(range.high) + "]";
            } else if (const std::optional<bool> &state =
                           figure == LimitFigure::Saturated ? c.saturated : c.flat;
                       !isRangeFigure(figure) && state) {
                text += separator + key + (*state ? "true" : "false");
            } else {
                continue;
            }
            separator = ",\n";
        }
        text += "}";
    }
    return text + "\n}}\n";
}

bool same(const Limits &a, const Limits &b)
{
    for (int channel = 0; channel < kChannels; ++channel) {
        for (std::size_t figure = 0; figure < a[channel].ranges.size(); ++figure) {
            const auto &x = a[channel].ranges[figure];
            const auto &y = b[channel].ranges[figure];
            if (x.has_value() != y.has_value() || (x && (x->low != y->low || x->high != y->high)))
                return false;
        }
        if (a[channel].saturated != b[channel].saturated || a[channel].flat != b[channel].flat)
            return false;
    }
    return true;
}

// Whether text holds a run of 20 digits or more.
bool hasLongInteger(std::string_view text)
{
    std::size_t run = 0;
    for (const char c : text) {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        if (run >= 20)
            return true;
    }
    return false;
}

int lineCount(std::string_view text)
{
    return 1 + int(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    Limits limits;
    try {
        limits = parseLimits(text, "fuzz.json");
    } catch (const LimitsError &error) {
        check(error.line() >= 1 && error.line() <= lineCount(text));
        return 0;
    }
    // It refuses an integer beyond 64 bits, which JSON allows, as a number it cannot read.
    static simdjson::dom::parser strict;
    const simdjson::error_code json = strict.parse(simdjson::padded_string(text)).error();
    check(json == simdjson::SUCCESS || (json == simdjson::NUMBER_ERROR && hasLongInteger(text)));
    check(same(parseLimits(written(limits), "written.json"), limits));

    // An accepted text is an object: a key of its own on a new line after its "{".
    const std::size_t brace = text.find('{');
    check(brace != std::string_view::npos);
    const bool empty = text.find_first_not_of(" \t\r\n", brace + 1) == text.find('}', brace);
    const std::string planted = std::string(text.substr(0, brace + 1)) + "\n\"zz\": 0" +
                                (empty ? "" : ",") + std::string(text.substr(brace + 1));
    const int line = lineCount(text.substr(0, brace)) + 1;
    try {
        parseLimits(planted, "planted.json");
        check(false);
    } catch (const LimitsError &error) {
        check(error.line() == line);
        check(std::string_view(error.what()).find("unknown key \"zz\"") != std::string_view::npos);
    }
    return 0;
}
