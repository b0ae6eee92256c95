// The statuses the simulated library returns; 0 is success.
#pragma once

#include <cstdint>

namespace zarnix {

enum Status : uint32_t {
    kOk = 0,
    kNoBoard = 1, // no board at that index
    kNoSuchCalibration = 2, // ADC_SetCal: a name the board does not know
    kBadArgument = 3, // a null pointer, or a size or value out of range
    kNoAcquisition = 4, // ADC_BulkPoll before any ADC_BulkAcquire
    kNoCalibration = 5, // ADC_QueryCal: the board takes none
    kLibraryError = 6, // out of memory or threads
};

} // namespace zarnix
