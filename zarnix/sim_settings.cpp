// ZARNIX_SIM_SLOTS    slot:productId[:name] entries, ';'-separated; empty: no boards.
//                     Unset: the default board at slot 0.
// ZARNIX_SIM_SPECIAL  productId[:name] of the board at index -3, or "none".
//                     Unset: the default board.
// ZARNIX_SIM_NOCAL    "1": no board takes a calibration.
// ZARNIX_SIM_SPEED    how many times faster than real time data arrive; unset: 1.
// ZARNIX_SIM_FAIL     Function:status[@call] entries, ','-separated; calls count
//                     per function from when the value last changed.
// Numbers are decimal or 0x-hexadecimal; a name is the rest of its entry and
// defaults to the default board's. A malformed entry or value is skipped, as if
// it were not there.
#include "sim_settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zarnix {
namespace {

const Board kDefaultBoard{0x8142, "Simulated AI16 board"};

constexpr std::array<std::string_view, size_t(Call::count)> kCallNames{
    "QueryDeviceInfo", "ADC_QueryCal",    "ADC_SetCal",  "CTR_StartOutputFreq",
    "ADC_SetConfig",   "ADC_BulkAcquire", "ADC_BulkPoll"};

std::optional<std::string> env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string_view trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The parts between separators, trimmed.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(trim(text.substr(start, end - start)));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Every number is decimal, or hexadecimal after "0x": true, with the "0x"
// taken off, for a hexadecimal one.
bool takeHexPrefix(std::string_view &text)
{
    if (!text.starts_with("0x") && !text.starts_with("0X"))
        return false;
    text.remove_prefix(2);
    return true;
}

// nullopt unless all of it is a number up to max.
std::optional<uint64_t> parseNumber(std::string_view text, uint64_t max)
{
    text = trim(text);
    const int base = takeHexPrefix(text) ? 16 : 10;
    uint64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || stop != end || value > max)
        return std::nullopt;
    return value;
}

// productId[:name]
std::optional<Board> parseBoard(std::string_view text)
{
    const size_t colon = text.find(':');
    const auto productId = parseNumber(text.substr(0, colon), UINT32_MAX);
    if (!productId)
        return std::nullopt;
    return Board{uint32_t(*productId), colon == std::string_view::npos
                                           ? kDefaultBoard.name
                                           : std::string(text.substr(colon + 1))};
}

// A slot named twice holds the board of its last well-formed entry.
std::optional<Board> slotBoard(int slot)
{
    const auto value = env("ZARNIX_SIM_SLOTS");
    if (!value)
        return slot == 0 ? std::optional(kDefaultBoard) : std::nullopt;
    std::optional<Board> board;
    for (const std::string_view entry : split(*value, ';')) {
        const size_t colon = entry.find(':');
        if (colon == std::string_view::npos ||
            parseNumber(entry.substr(0, colon), kSlots - 1) != uint64_t(slot))
            continue;
        if (auto parsed = parseBoard(entry.substr(colon + 1)))
            board = std::move(parsed);
    }
    return board;
}

std::optional<Board> specialBoard()
{
    const auto value = env("ZARNIX_SIM_SPECIAL");
    if (!value)
        return kDefaultBoard;
    if (*value == "none")
        return std::nullopt;
    return parseBoard(*value).value_or(kDefaultBoard);
}

} // namespace

std::optional<Board> boardAt(int32_t index)
{
    if (index == kSpecialIndex)
        return specialBoard();
    if (index >= 0 && index < kSlots)
        return slotBoard(index);
    return std::nullopt;
}

bool calibrationOffered()
{
    return env("ZARNIX_SIM_NOCAL") != "1";
}

double speedFactor()
{
    const auto value = env("ZARNIX_SIM_SPEED");
    if (!value)
        return 1;
    std::string_view text = trim(*value);
    const auto format = takeHexPrefix(text) ? std::chars_format::hex : std::chars_format::general;
    double speed = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, speed, format);
    const bool valid = error == std::errc() && stop == end && std::isfinite(speed) && speed > 0;
    return valid ? speed : 1;
}

std::optional<std::string> failSetting()
{
    return env("ZARNIX_SIM_FAIL");
}

// A status or a call number of 0 makes the entry malformed: a failure is not 0,
// and calls count from 1.
std::vector<FailRule> parseFailRules(std::string_view value)
{
    std::vector<FailRule> rules;
    for (const std::string_view entry : split(value, ',')) {
        const size_t colon = entry.find(':');
        const auto name =
            std::find(kCallNames.begin(), kCallNames.end(), trim(entry.substr(0, colon)));
        if (colon == std::string_view::npos || name == kCallNames.end())
            continue;
        const std::string_view rest = entry.substr(colon + 1);
        const size_t at = rest.find('@');
        const auto status = parseNumber(rest.substr(0, at), UINT32_MAX);
        if (!status || *status == 0)
            continue;
        uint64_t atCall = 0;
        if (at != std::string_view::npos) {
            const auto call = parseNumber(rest.substr(at + 1), UINT64_MAX);
            if (!call || *call == 0)
                continue;
            atCall = *call;
        }
        rules.push_back({Call(name - kCallNames.begin()), uint32_t(*status), atCall});
    }
    return rules;
}

} // namespace zarnix
