#pragma once

#include <cstdint>

// The board library addresses at most this many devices, by the bits 0-7 of
// GetDevices() and by index in the other calls.
constexpr int kDeviceSlots = 8;

// The index that the board library resolves to a board itself; tried before any slot.
constexpr int32_t kSpecialBoardIndex = -3;

// The board library's operations as the program calls them. The production
// binding forwards to the C functions; tests put a scripted fake in its place.
class BoardLibrary {
public:
    virtual ~BoardLibrary() = default;

    virtual uint32_t GetDevices() = 0;
    virtual uint32_t QueryDeviceInfo(int32_t index, uint32_t *productId, uint32_t *nameSize,
                                     char *name, void *reserved1, void *reserved2) = 0;
    virtual uint32_t ADC_QueryCal(int32_t index) = 0;
    virtual uint32_t ADC_SetCal(int32_t index, const char *calName) = 0;
    virtual uint32_t CTR_StartOutputFreq(int32_t index, uint32_t counter, double *hz) = 0;
    virtual uint32_t ADC_SetConfig(int32_t index, uint8_t *config, uint32_t *size) = 0;
    virtual uint32_t ADC_BulkAcquire(int32_t index, uint32_t byteCount, void *buffer) = 0;
    virtual uint32_t ADC_BulkPoll(int32_t index, uint32_t *bytesLeft) = 0;
};
