#pragma once

#include "BoardLibrary.h"

#include <array>
#include <cstdint>
#include <string>

// The room the library is given for a device's name, in characters.
constexpr uint32_t kDeviceNameRoom = 256;

// Whether a board with this product ID can run this sample.
bool isCompatibleProductId(uint32_t productId);

// What the library told of one board index.
struct DeviceSlot {
    bool present = false;
    uint32_t productId = 0;
    std::string name; // Latin-1 bytes
    // Present with a compatible product ID: a run may use it.
    bool compatible = false;
};

// What the library told of every slot, by slot.
using DeviceSlots = std::array<DeviceSlot, kDeviceSlots>;

// The scan of the slots: GetDevices once, then QueryDeviceInfo for each
// present slot, in slot order.
DeviceSlots readDeviceSlots(BoardLibrary &board);

// How many slots hold a compatible board.
int compatibleSlotCount(const DeviceSlots &scan);

// A slot's entry as the selection dialog lists it after "n: ": the name, the
// name and " <not for this sample>", or "<no device at this index>".
std::string deviceSlotText(const DeviceSlot &slot);

// Start-up's probe of the special index, which asks for the product ID alone:
// present when the status is 0, compatible when its product ID is too.
DeviceSlot probeSpecialBoard(BoardLibrary &board);

// Whether the board at index takes a calibration, as ADC_QueryCal tells.
bool takesCalibration(BoardLibrary &board, int32_t index);
