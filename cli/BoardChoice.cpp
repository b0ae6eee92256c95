#include "BoardChoice.h"

#include "Latin1.h"
#include "Usage.h"

#include <algorithm>

std::string usableSlotsText(const std::array<DeviceSlot, kDeviceSlots> &boards)
{
    std::string text;
    for (int index = 0; index < kDeviceSlots; ++index) {
        if (boards[index].compatible)
            text += (text.empty() ? "" : ", ") + std::to_string(index);
    }
    return text.empty() ? "none" : text;
}

int32_t chooseRunBoard(BoardLibrary &board, std::optional<int> slot)
{
    // Start-up's choice: no dialog when the probe finds a compatible board.
    if (!slot && probeSpecialBoard(board).compatible)
        return kSpecialBoardIndex;

    const auto boards = readDeviceSlots(board);
    if (slot && boards[*slot].compatible)
        return *slot;

    const bool specialUsable = slot && probeSpecialBoard(board).compatible;
    const bool anySlotUsable =
        std::any_of(boards.begin(), boards.end(), [](const DeviceSlot &s) { return s.compatible; });
    if (!specialUsable && !anySlotUsable)
        throw NoUsableBoard("No usable board at index -3 or in slots 0-7.");
    const std::string usable = "Usable slots: " + usableSlotsText(boards) + ".";
    if (!slot)
        throw UsageError("No usable board at index -3; choose a slot with --device. " + usable);
    std::string message = "Slot " + std::to_string(*slot) +
                          " cannot run: " + utf8FromLatin1(deviceSlotText(boards[*slot])) + ". " +
                          usable;
    if (specialUsable)
        message += " Without --device the board at index -3 runs.";
    throw UsageError(message);
}
