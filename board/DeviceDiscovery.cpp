#include "DeviceDiscovery.h"

#include <algorithm>

namespace {
constexpr const char *kNoDevice = "<no device at this index>";
constexpr const char *kNotForThisSample = " <not for this sample>";
} // namespace

bool IsCompatibleProductId(uint32_t productId)
{
    return (productId >= 0x8040 && productId <= 0x8044) ||
           (productId >= 0x8140 && productId <= 0x8144);
}

bool ScanDeviceSlots(BoardLibrary &board, std::vector<std::string> &lines,
                     std::array<bool, kDeviceSlots> &slotCompatible)
{
    bool anyCompatible = false;
    const uint32_t mask = board.GetDevices();
    for (int slot = 0; slot < kDeviceSlots; ++slot) {
        slotCompatible[slot] = false;
        std::string name;
        if ((mask & (1u << slot)) == 0) {
            name = kNoDevice;
        } else {
            // Fresh for every slot: a query that fails writes nothing, and must
            // then read as an incompatible board without a name, not as the
            // slot before it.
            uint32_t productId = 0;
            uint32_t nameSize = kDeviceNameRoom;
            std::array<char, kDeviceNameRoom> buffer{};
            // The status is not examined: a failed query shows as such a board.
            board.QueryDeviceInfo(slot, &productId, &nameSize, buffer.data(), nullptr, nullptr);
            // The reported size may exceed the room, and a name ends at its
            // first NUL.
            const auto roomEnd = buffer.begin() + std::min<std::size_t>(nameSize, buffer.size());
            name.assign(buffer.begin(), std::find(buffer.begin(), roomEnd, '\0'));
            if (IsCompatibleProductId(productId)) {
                slotCompatible[slot] = true;
                anyCompatible = true;
            } else {
                name += kNotForThisSample;
            }
        }
        lines.push_back(std::to_string(slot) + ": " + name);
    }
    return anyCompatible;
}
