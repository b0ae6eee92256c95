#pragma once

#include "Usage.h"

#include <ostream>

class BoardLibrary;

// "list [--json]": the special index as start-up's probe sees it and the
// slots as the selection dialog's scan sees them. Returns the exit status.
int listCommand(BoardLibrary &board, const Arguments &args, std::ostream &out, std::ostream &err);
