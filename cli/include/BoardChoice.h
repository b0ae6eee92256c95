#pragma once

#include "DeviceDiscovery.h"

#include <optional>
#include <stdexcept>
#include <string>

// No board at the special index or in any slot can run.
class NoUsableBoard : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The slots whose board can run, in order, as text: "0, 4", or "none".
std::string usableSlotsText(const DeviceSlots &boards);

// "0x8142", or "-" for a board that is not there.
std::string productIdText(const DeviceSlot &slot);

// The board a run uses, as the library told of it.
struct ChosenBoard {
    int32_t index = kSpecialBoardIndex;
    // At the special index start-up's probe asks for no name, so none is known.
    DeviceSlot device;
    bool named = false;
};

// The board a run uses. Without a slot, the special index when start-up would
// keep it (its probe alone); otherwise the slots are scanned as the selection
// dialog scans them and the slot asked for must hold a compatible board.
// Throws NoUsableBoard, naming the usable slots where there are some.
ChosenBoard chooseRunBoard(BoardLibrary &board, std::optional<int> slot);
