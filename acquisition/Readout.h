#pragma once

#include <string>
#include <string_view>

// A channel's value in volts as its caption shows it: three decimals, an exact
// half rounded away from zero, no sign on a value that rounds to zero.
std::string FormatVolts(double volts, std::string_view decimalSymbol);

// A channel's value as its bar shows it, in millivolts, an exact half rounded
// to the even neighbour.
int BarPosition(double volts);
