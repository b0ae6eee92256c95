#include "LogVerdict.h"

std::string verdictText(const LogScan &scan)
{
    return scan.valid() ? "valid, a whole run" : "invalid: " + scan.faults.front().message;
}

std::string unreadableText(const std::string &file, const std::string &why)
{
    return "cannot read " + file + ": " + why;
}
