#pragma once

#include "BoardLibrary.h"

// The board library that the program is linked against (the simulated board,
// or a maker's library with the same interface found first on the library path).
class ZarnixBoard final : public BoardLibrary {
public:
    uint32_t GetDevices() override;
    uint32_t QueryDeviceInfo(int32_t index, uint32_t *productId, uint32_t *nameSize, char *name,
                             void *reserved1, void *reserved2) override;
    uint32_t ADC_QueryCal(int32_t index) override;
    uint32_t ADC_SetCal(int32_t index, const char *calName) override;
    uint32_t CTR_StartOutputFreq(int32_t index, uint32_t counter, double *hz) override;
    uint32_t ADC_SetConfig(int32_t index, uint8_t *config, uint32_t *size) override;
    uint32_t ADC_BulkAcquire(int32_t index, uint32_t byteCount, void *buffer) override;
    uint32_t ADC_BulkPoll(int32_t index, uint32_t *bytesLeft) override;
};
