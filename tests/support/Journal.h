#pragma once

#include <string>
#include <vector>

// One record, in order, of what the fakes were asked to do, so a test can check
// the order of board calls and window operations together.
using Journal = std::vector<std::string>;
