#pragma once

#include <cstdint>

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
