// The simulated machine as the ZARNIX_SIM_* environment variables describe it.
// Each function reads its variable anew, so a change shows at the next call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarnix {

constexpr int32_t kSpecialIndex = -3;
constexpr int kSlots = 8;

struct Board {
    uint32_t productId;
    std::string name;
};

// The functions ZARNIX_SIM_FAIL can make fail; GetDevices returns no status.
enum class Call {
    QueryDeviceInfo,
    ADC_QueryCal,
    ADC_SetCal,
    CTR_StartOutputFreq,
    ADC_SetConfig,
    ADC_BulkAcquire,
    ADC_BulkPoll,
    count
};

struct FailRule {
    Call call;
    uint32_t status;
    uint64_t atCall; // 1 for the first call; 0 for every call
};

// The board at a slot or at the special index; nullopt where there is none.
std::optional<Board> boardAt(int32_t index);
bool calibrationOffered();
double speedFactor();
// ZARNIX_SIM_FAIL as it is set, for telling when it changes.
std::optional<std::string> failSetting();
std::vector<FailRule> parseFailRules(std::string_view value);

} // namespace zarnix
