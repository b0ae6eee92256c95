#pragma once

#include "SystemServices.h"

#include <string>

// The tick count and the decimal symbol, as this machine's operating system
// gives them; the same for the window and the command line.
class HostSystemServices final : public SystemServices {
public:
    uint32_t tickCount() const override;
    std::string decimalSymbol() const override;
};
