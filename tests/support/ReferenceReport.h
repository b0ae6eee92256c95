#pragma once

#include <cstdint>
#include <span>
#include <string>

// The report's text by the plain way, to check the fast one against: each row
// of 16 samples in decimal, separated by "," and ended by CR LF.
std::string referenceReport(std::span<const uint16_t> samples);

// That of a whole run of FakeBoard's default pattern, which several cases
// compare a run's file with: built on first use, once per process.
const std::string &defaultPatternRunReport();
