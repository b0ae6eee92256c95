// The simulated board library behind the C interface of zarnix.h.
#include "zarnix.h"

#include "sim_settings.h"
#include "sim_signal.h"
#include "sim_status.h"
#include "sim_transfer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zarnix {
namespace {

constexpr uint32_t kConfigSize = 21;

struct BoardState {
    Scan scan; // from the last ADC_SetConfig
    std::atomic<double> counterHz{0}; // counter 0, which paces the converter
    std::unique_ptr<Transfer> transfer; // last: its worker reads counterHz
};

// Counts the calls of each function and answers the ZARNIX_SIM_FAIL entry that
// hits this call. The counts restart whenever the setting changes, so that
// "@3" means the third call from the moment it was set.
class FailureInjector {
public:
    uint32_t check(Call call)
    {
        auto setting = failSetting();
        if (setting != m_setting) {
            m_setting = std::move(setting);
            m_counts.fill(0);
        }
        const uint64_t count = ++m_counts[size_t(call)];
        for (const FailRule &rule : parseFailRules(m_setting.value_or(""))) {
            if (rule.call == call && (rule.atCall == 0 || rule.atCall == count))
                return rule.status;
        }
        return code(Status::Ok);
    }

private:
    std::optional<std::string> m_setting;
    std::array<uint64_t, size_t(Call::count)> m_counts{};
};

// Its destructor, at exit or unload, stops every worker still running.
struct Library {
    std::mutex mutex; // one call at a time
    FailureInjector failures;
    std::array<BoardState, 1 + kSlots> boards; // index -3, then the slots
};

Library &library()
{
    static Library instance;
    return instance;
}

// One C call: a failure from ZARNIX_SIM_FAIL first, then the board at index,
// then body(board, its state). No exception leaves it.
template <typename Body>
uint32_t call(Call which, int32_t index, Body body)
{
    try {
        Library &lib = library();
        std::lock_guard lock(lib.mutex);
        if (const uint32_t status = lib.failures.check(which))
            return status;
        const std::optional<Board> board = boardAt(index);
        if (!board)
            return code(Status::NoBoard);
        return body(*board, lib.boards[index == kSpecialIndex ? 0 : 1 + index]);
    } catch (...) {
        return code(Status::LibraryError);
    }
}

} // namespace
} // namespace zarnix

using namespace zarnix;

uint32_t GetDevices(void)
{
    try {
        uint32_t mask = 0;
        for (int slot = 0; slot < kSlots; ++slot) {
            if (boardAt(slot))
                mask |= 1u << slot;
        }
        return mask;
    } catch (...) {
        return 0;
    }
}

uint32_t QueryDeviceInfo(int32_t index, uint32_t *productId, uint32_t *nameSize, char *name, void *,
                         void *)
{
    return call(Call::QueryDeviceInfo, index, [&](const Board &board, BoardState &) {
        if (!productId)
            return code(Status::BadArgument);
        *productId = board.productId;
        if (nameSize) {
            const uint32_t written = name ? std::min(*nameSize, uint32_t(board.name.size())) : 0;
            if (name) {
                std::copy_n(board.name.data(), written, name);
                if (written < *nameSize)
                    name[written] = '\0'; // not required, but handy where there is room
            }
            *nameSize = written;
        }
        return code(Status::Ok);
    });
}

uint32_t ADC_QueryCal(int32_t index)
{
    return call(Call::ADC_QueryCal, index, [](const Board &, BoardState &) {
        return calibrationOffered() ? code(Status::Ok) : code(Status::NoCalibration);
    });
}

uint32_t ADC_SetCal(int32_t index, const char *calName)
{
    return call(Call::ADC_SetCal, index, [&](const Board &, BoardState &) {
        if (!calName)
            return code(Status::BadArgument);
        // The simulated converter is exact: either calibration leaves its counts as they are.
        const std::string_view name(calName);
        return name == ":AUTO:" || name == ":1TO1:" ? code(Status::Ok)
                                                    : code(Status::NoSuchCalibration);
    });
}

uint32_t CTR_StartOutputFreq(int32_t index, uint32_t counter, double *hz)
{
    return call(Call::CTR_StartOutputFreq, index, [&](const Board &, BoardState &state) {
        if (counter != 0 || !hz || !std::isfinite(*hz) || *hz < 0)
            return code(Status::BadArgument);
        state.counterHz = *hz;
        return code(Status::Ok);
    });
}

// Bytes 0-15: each channel's range code; byte 18: the scan, from the channel in
// the low four bits to the one in the high four. Bytes 16, 17, 19 and 20 set
// converter details the simulation has no use for.
uint32_t ADC_SetConfig(int32_t index, uint8_t *config, uint32_t *size)
{
    return call(Call::ADC_SetConfig, index, [&](const Board &, BoardState &state) {
        if (!config || !size || *size != kConfigSize)
            return code(Status::BadArgument);
        Scan scan;
        std::copy_n(config, kChannels, scan.rangeCodes.begin());
        scan.first = config[18] & 0x0F;
        scan.count = (config[18] >> 4) - scan.first + 1;
        const bool codesValid = std::all_of(scan.rangeCodes.begin(), scan.rangeCodes.end(),
                                            [](uint8_t code) { return code <= 7; });
        if (scan.count < 1 || !codesValid)
            return code(Status::BadArgument);
        state.scan = scan;
        return code(Status::Ok);
    });
}

uint32_t ADC_BulkAcquire(int32_t index, uint32_t byteCount, void *buffer)
{
    return call(Call::ADC_BulkAcquire, index, [&](const Board &, BoardState &state) {
        if (!buffer || byteCount == 0 || byteCount % 2 != 0)
            return code(Status::BadArgument);
        state.transfer.reset(); // the old worker stops before the new one writes
        state.transfer = std::make_unique<Transfer>(state.scan, state.counterHz, speedFactor(),
                                                    buffer, byteCount / 2);
        return code(Status::Ok);
    });
}

uint32_t ADC_BulkPoll(int32_t index, uint32_t *bytesLeft)
{
    return call(Call::ADC_BulkPoll, index, [&](const Board &, BoardState &state) {
        if (!bytesLeft)
            return code(Status::BadArgument);
        if (!state.transfer)
            return code(Status::NoAcquisition);
        *bytesLeft = state.transfer->bytesLeft();
        return code(Status::Ok);
    });
}
