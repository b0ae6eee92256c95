// Writes a whole run's Log.csv through the report writer, for the benchmarks:
//   make_log five-digit|zeros FILE
#include "LogFiles.h"

#include "Report.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    const bool fiveDigit = argc == 3 && std::strcmp(argv[1], "five-digit") == 0;
    if (argc != 3 || (!fiveDigit && std::strcmp(argv[1], "zeros") != 0)) {
        std::fprintf(stderr, "usage: make_log five-digit|zeros FILE\n");
        return 64;
    }
    try {
        writeWholeRunLog(argv[2], fiveDigit ? LogValues::FiveDigit : LogValues::Zeros);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make_log: %s\n", error.what());
        return 73;
    }
    return 0;
}
