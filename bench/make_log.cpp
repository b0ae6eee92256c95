// Writes a whole run's Log.csv through the report writer, for the benchmarks:
//   make_log five-digit|zeros|random FILE
#include "LogFiles.h"

#include <cstdio>
#include <exception>
#include <optional>

int main(int argc, char **argv)
{
    const std::optional<LogValues> values = argc == 3 ? logValuesNamed(argv[1]) : std::nullopt;
    if (!values) {
        std::fprintf(stderr, "usage: make_log five-digit|zeros|random FILE\n");
        return 64;
    }
    try {
        writeWholeRunLog(argv[2], *values);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make_log: %s\n", error.what());
        return 73;
    }
    return 0;
}
