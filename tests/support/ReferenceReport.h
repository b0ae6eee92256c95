#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The report's text by the plain way, to check the fast one against: each row
// of 16 samples in decimal, separated by "," and ended by CR LF.
std::string referenceReport(std::span<const uint16_t> samples);

// Samples spread over 0..65535, so that every digit count occurs, mostly five.
std::vector<uint16_t> spreadSamples(std::size_t count);

// A report's bytes as text, to compare.
std::string_view textOf(std::span<const char> bytes);

// That of a whole run of FakeBoard's default pattern, which several cases
// compare a run's file with: built on first use, once per process.
const std::string &defaultPatternRunReport();
