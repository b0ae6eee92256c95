#pragma once

#include "DeviceDiscovery.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

// No board at the special index or in any slot can run.
class NoUsableBoard : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The slots whose board can run, in order, as text: "0, 4", or "none".
std::string usableSlotsText(const std::array<DeviceSlot, kDeviceSlots> &boards);

// The board index a run uses. Without a slot, the special index when start-up
// would keep it (its probe alone); otherwise the slots are scanned as the
// selection dialog scans them and the slot asked for must hold a compatible
// board. Throws UsageError naming the usable slots, or NoUsableBoard.
int32_t chooseRunBoard(BoardLibrary &board, std::optional<int> slot);
