#include "sim_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarnix {
namespace {

constexpr int kSineSteps = 4096; // a power of two, for the index mask

// A table, so that a fast simulation does not spend its time in std::sin.
const std::array<float, kSineSteps> kSine = [] {
    std::array<float, kSineSteps> table;
    for (int i = 0; i < kSineSteps; ++i)
        table[i] = float(std::sin(2 * std::numbers::pi * i / kSineSteps));
    return table;
}();

enum class Shape { Sine, Triangle, Square, Ramp };

struct Wave {
    Shape shape;
    double amplitude; // V
    double offset; // V
    double frequency; // Hz
};

// Periods of 1.5 to 6.75 s, so that every channel moves within one run, and
// amplitudes of 1.5 to 6 V, so that the larger ones saturate a +-5 V range.
constexpr std::array<Wave, kChannels> kWaves = [] {
    std::array<Wave, kChannels> waves{};
    for (int n = 0; n < kChannels; ++n)
        waves[n] = {Shape(n % 4), 1.5 + 0.3 * n, 0.5 * (n % 3 - 1), 1 / (1.5 + 0.35 * n)};
    return waves;
}();

// From -1 to 1 over one period; phase from 0 to 1.
double shapeAt(Shape shape, double phase)
{
    switch (shape) {
    case Shape::Sine: return kSine[int(phase * kSineSteps) & (kSineSteps - 1)];
    case Shape::Triangle: return 1 - 4 * std::abs(phase - 0.5);
    case Shape::Square: return phase < 0.5 ? 1 : -1;
    default: // Shape::Ramp
        return 2 * phase - 1;
    }
}

// Up to 10 mV, a hash of channel and scan, so that each run sees the same noise.
double noise(int channel, uint64_t scan)
{
    uint64_t x = (scan * kChannels + uint64_t(channel) + 1) * 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9u;
    x ^= x >> 29;
    return (double(x >> 11) * 0x1p-53 - 0.5) * 0.02;
}

double volts(int channel, uint64_t scan, double seconds)
{
    const Wave &wave = kWaves[channel];
    const double cycles = seconds * wave.frequency;
    return wave.offset + wave.amplitude * shapeAt(wave.shape, cycles - std::floor(cycles)) +
           noise(channel, scan);
}

// Rounds to the nearest count and saturates at the ends of the range, as the
// converter does.
uint16_t convert(double volts, uint8_t code)
{
    const double fullScale = (code & 2 ? 1 : 2) * (code & 4 ? 1 : 5);
    double fraction = volts / fullScale;
    if (code & 1)
        fraction = (fraction + 1) / 2;
    return uint16_t(std::clamp(fraction * 65536 + 0.5, 0.0, 65535.0));
}

} // namespace

void convertSamples(const Scan &scan, double hz, uint64_t first, std::span<uint16_t> out)
{
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t sample = first + i;
        const uint64_t scanNumber = sample / scan.count;
        const int channel = scan.first + int(sample % scan.count);
        // A scan takes all its channels at the counter tick that starts it.
        out[i] =
            convert(volts(channel, scanNumber, double(scanNumber) / hz), scan.rangeCodes[channel]);
    }
}

} // namespace zarnix
