// The statuses the simulated library returns; 0 is success.
#pragma once

#include <cstdint>
#include <string_view>

namespace zarnix {

enum class Status : uint32_t {
    Ok = 0,
    NoBoard = 1, // no board at that index
    NoSuchCalibration = 2, // ADC_SetCal: a name the board does not know
    BadArgument = 3, // a null pointer, or a size or value out of range
    NoAcquisition = 4, // ADC_BulkPoll before any ADC_BulkAcquire
    NoCalibration = 5, // ADC_QueryCal: the board takes none
    LibraryError = 6, // out of memory or threads
};

// What a C function returns for it.
constexpr uint32_t code(Status status)
{
    return static_cast<uint32_t>(status);
}

// Each status with its meaning as the README and the manual list it, in the
// order of the numbers.
struct StatusText {
    Status status;
    std::string_view meaning;
};
inline constexpr StatusText kStatusTexts[] = {
    {Status::Ok, "ok"},
    {Status::NoBoard, "no board at that index"},
    {Status::NoSuchCalibration, "unknown calibration name"},
    {Status::BadArgument, "bad argument"},
    {Status::NoAcquisition, "poll before any acquisition"},
    {Status::NoCalibration, "board takes no calibration"},
    {Status::LibraryError, "library error"},
};

} // namespace zarnix
