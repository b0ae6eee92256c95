#pragma once

#include "BoardLibrary.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The room the library is given for a device's name, in characters.
constexpr uint32_t kDeviceNameRoom = 256;

// Whether a board with this product ID can run this sample.
bool IsCompatibleProductId(uint32_t productId);

// What the library told of one board index.
struct DeviceSlot {
    bool present = false;
    uint32_t productId = 0;
    std::string name; // Latin-1 bytes
    // Present with a compatible product ID: a run may use it.
    bool compatible = false;
};

// Asks the library for the devices in all slots: GetDevices once, then
// QueryDeviceInfo for each present slot, in slot order.
std::array<DeviceSlot, kDeviceSlots> readDeviceSlots(BoardLibrary &board);

// A slot's entry as the selection dialog lists it after "n: ": the name, the
// name and " <not for this sample>", or "<no device at this index>".
std::string deviceSlotText(const DeviceSlot &slot);

// Start-up's probe of the special index, which asks for the product ID alone:
// present when the status is 0, compatible when its product ID is too.
DeviceSlot probeSpecialBoard(BoardLibrary &board);

// Asks the library for the devices in all slots and appends one entry per slot,
// in slot order, to lines ("3: name", with " <not for this sample>" after the
// name of an incompatible board). Each slot's flag is rewritten: true only for
// a compatible board. Texts are Latin-1 bytes. Returns whether any slot holds a
// compatible board.
bool ScanDeviceSlots(BoardLibrary &board, std::vector<std::string> &lines,
                     std::array<bool, kDeviceSlots> &slotCompatible);
