// The board's sixteen inputs and its converter.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zarnix {

constexpr int kChannels = 16;

// What an acquisition converts: `count` channels in turn from `first`, each
// in its range code (bit 0: bipolar, bit 1: no x2, bit 2: no x5 on 1 V).
struct Scan {
    int first = 0;
    int count = kChannels;
    std::array<uint8_t, kChannels> rangeCodes = [] {
        std::array<uint8_t, kChannels> codes;
        codes.fill(3); // +-5 V
        return codes;
    }();
};

// Fills `out` with the samples from number `first` on, the counter ticking at hz.
void convertSamples(const Scan &scan, double hz, uint64_t first, std::span<uint16_t> out);

} // namespace zarnix
