#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A channel's range code as volts = raw * scale + offset: raw / 2^16, then bit 0
// (bipolar) maps it to 2v - 1, bit 1 clear doubles it and bit 2 clear
// multiplies it by 5. Every factor is a power of two or 5, so this gives the
// same, exact double as those steps one by one.
struct RangeScale {
    double scale;
    double offset;
};
constexpr RangeScale rangeScale(uint8_t code)
{
    const double factor = (code & 2 ? 1 : 2) * (code & 4 ? 1 : 5);
    const bool bipolar = code & 1;
    return {factor * (bipolar ? 0x1p-15 : 0x1p-16), bipolar ? -factor : 0.0};
}

// A channel's value in whole millivolts as its caption shows it: an exact half
// rounded away from zero.
long long readoutMillivolts(double volts);

// A channel's value in volts as its caption shows it: three decimals, an exact
// half rounded away from zero, no sign on a value that rounds to zero.
std::string formatVolts(double volts, std::string_view decimalSymbol);

// A channel's value as its bar shows it, in millivolts, an exact half rounded
// to the even neighbour.
int barPosition(double volts);
