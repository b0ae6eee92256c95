#pragma once

#include "PlatformServices.h"

#include <string>

// The tick count and the decimal symbol, as the operating system gives them;
// the same for the window and the command line.
class SystemPlatform final : public PlatformServices {
public:
    uint32_t tickCount() const override;
    std::string decimalSymbol() const override;
};
