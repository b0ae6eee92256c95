/*
 * Picks the board a run uses, or throws NoUsableBoard saying what could run instead. Without a
 * slot only the special index can be chosen, and the slot scan then just shapes the error. A
 * refused slot never falls back to another board.
 */
#include "BoardChoice.h"

#include "Latin1.h"

#include <cstdio>

std::string usableSlotsText(const DeviceSlots &boards)
{
    std::string text;
    for (int index = 0; index < kDeviceSlots; ++index) {
        if (boards[index].compatible)
            text += (text.empty() ? "" : ", ") + std::to_string(index);
    }
    return text.empty() ? "none" : text;
}

std::string productIdText(const DeviceSlot &slot)
{
    if (!slot.present)
        return "-";
    char text[16];
    // Zero-filled to at least four digits: 66 gives 0x0042.
    std::snprintf(text, sizeof text, "0x%04X", slot.productId);
    return text;
}

ChosenBoard chooseRunBoard(BoardLibrary &board, std::optional<int> slot)
{
    // Start-up's choice: no dialog when the probe finds a compatible board.
    if (!slot) {
        const DeviceSlot special = probeSpecialBoard(board);
        if (special.compatible)
            return {kSpecialBoardIndex, special, false};
    }

    const auto boards = readDeviceSlots(board);
    // The slot indexes boards directly, so it must already be within 0 to kDeviceSlots - 1.
    if (slot && boards[*slot].compatible)
        return {*slot, boards[*slot], true};

    // Without a slot the special board has already failed its probe above, so only a refused slot
    // probes it here, for the hint below.
    const bool specialUsable = slot && probeSpecialBoard(board).compatible;
    if (!specialUsable && compatibleSlotCount(boards) == 0)
        throw NoUsableBoard("No usable board at index -3 or in slots 0-7.");
    const std::string usable = "Usable slots: " + usableSlotsText(boards) + ".";
    if (!slot)
        throw NoUsableBoard("No usable board at index -3; choose a slot with --device. " + usable);
    std::string message = "Slot " + std::to_string(*slot) + " cannot run: " +
                          textFromLatin1(deviceSlotText(boards[*slot])).toStdString() + ". " +
                          usable;
    if (specialUsable)
        message += " Without --device the board at index -3 runs.";
    throw NoUsableBoard(message);
}
