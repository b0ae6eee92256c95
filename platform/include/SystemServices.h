#pragma once

#include <cstdint>
#include <string>

// The operating system's tick count and decimal symbol, as the run reads them;
// tests set their own.
class SystemServices {
public:
    virtual ~SystemServices() = default;

    // Milliseconds, wrapping after 2^32.
    virtual uint32_t tickCount() const = 0;
    // The decimal symbol of the user's locale, UTF-8; read at every readout so
    // that a change applies from the next one on.
    virtual std::string decimalSymbol() const = 0;
};
