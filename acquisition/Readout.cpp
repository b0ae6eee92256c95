#include "Readout.h"

#include <cmath>
#include <cstdlib>

// Decoded values are multiples of 2^-16 below 2^4 in magnitude, so volts * 1000
// is exact in a double and both roundings below act on the exact decimal value.

long long readoutMillivolts(double volts)
{
    return std::llround(volts * 1000.0); // half away from zero
}

std::string formatVolts(double volts, std::string_view decimalSymbol)
{
    const long long millivolts = readoutMillivolts(volts);
    const long long magnitude = std::llabs(millivolts);
    const long long fraction = magnitude % 1000;

    std::string text;
    if (millivolts < 0)
        text += '-';
    text += std::to_string(magnitude / 1000);
    text += decimalSymbol;
    text += static_cast<char>('0' + fraction / 100);
    text += static_cast<char>('0' + fraction / 10 % 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

int barPosition(double volts)
{
    return static_cast<int>(std::nearbyint(volts * 1000.0)); // half to even
}
