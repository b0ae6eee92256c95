#pragma once

#include <cstdint>
#include <string>

// The parts of the operating system that the run's logic reads.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    // Milliseconds, wrapping after 2^32.
    virtual uint32_t tickCount() const = 0;
    // The decimal symbol of the user's locale, UTF-8; read at every readout so
    // that a change applies from the next one on.
    virtual std::string decimalSymbol() const = 0;
};
