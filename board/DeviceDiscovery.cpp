#include "DeviceDiscovery.h"

#include <algorithm>

namespace {
constexpr const char *kNoDevice = "<no device at this index>";
constexpr const char *kNotForThisSample = " <not for this sample>";
} // namespace

bool isCompatibleProductId(uint32_t productId)
{
    return (productId >= 0x8040 && productId <= 0x8044) ||
           (productId >= 0x8140 && productId <= 0x8144);
}

DeviceSlots readDeviceSlots(BoardLibrary &board)
{
    DeviceSlots boards{};
    const uint32_t mask = board.GetDevices();
    for (int index = 0; index < kDeviceSlots; ++index) {
        if ((mask & (1u << index)) == 0)
            continue;
        DeviceSlot &slot = boards[index];
        slot.present = true;
        // Fresh for every slot: a query that fails writes nothing, and must
        // then read as an incompatible board without a name, not as the
        // slot before it.
        uint32_t nameSize = kDeviceNameRoom;
        std::array<char, kDeviceNameRoom> buffer{};
        // The status is not examined: a failed query shows as such a board.
        board.QueryDeviceInfo(index, &slot.productId, &nameSize, buffer.data(), nullptr, nullptr);
        // The reported size may exceed the room, and a name ends at its
        // first NUL.
        const auto roomEnd = buffer.begin() + std::min<std::size_t>(nameSize, buffer.size());
        slot.name.assign(buffer.begin(), std::find(buffer.begin(), roomEnd, '\0'));
        slot.compatible = isCompatibleProductId(slot.productId);
    }
    return boards;
}

std::string deviceSlotText(const DeviceSlot &slot)
{
    if (!slot.present)
        return kNoDevice;
    return slot.compatible ? slot.name : slot.name + kNotForThisSample;
}

DeviceSlot probeSpecialBoard(BoardLibrary &board)
{
    DeviceSlot probe;
    const uint32_t status = board.QueryDeviceInfo(kSpecialBoardIndex, &probe.productId, nullptr,
                                                  nullptr, nullptr, nullptr);
    // With any other status the product ID is not looked at.
    probe.present = status == 0;
    if (!probe.present)
        probe.productId = 0;
    probe.compatible = probe.present && isCompatibleProductId(probe.productId);
    return probe;
}

int compatibleSlotCount(const DeviceSlots &scan)
{
    return static_cast<int>(std::count_if(scan.begin(), scan.end(),
                                          [](const DeviceSlot &slot) { return slot.compatible; }));
}

bool takesCalibration(BoardLibrary &board, int32_t index)
{
    return board.ADC_QueryCal(index) == 0;
}
