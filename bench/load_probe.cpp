// A process that only starts and ends, built as it is and linked with one
// library more: QtGui (PELLUMAX_PROBE_QTGUI), simdjson (PELLUMAX_PROBE_SIMDJSON)
// or libpq (PELLUMAX_PROBE_LIBPQ), to time what the library adds to a start.
// All use the C++ library, as the command-line program does.
#include <string>

#ifdef PELLUMAX_PROBE_QTGUI
#include <QImage>
#endif
#ifdef PELLUMAX_PROBE_SIMDJSON
#include <simdjson.h>
#endif
#ifdef PELLUMAX_PROBE_LIBPQ
#include <libpq-fe.h>
#endif

int main(int argc, char **argv)
{
#ifdef PELLUMAX_PROBE_QTGUI
    // Never taken; it keeps the library among those loaded at start.
    if (argc > 1000)
        return QImage(1, 1, QImage::Format_RGB32).width();
#endif
#ifdef PELLUMAX_PROBE_SIMDJSON
    if (argc > 1000) {
        simdjson::dom::parser parser;
        return int(parser.parse(std::string(argv[0])).error());
    }
#endif
#ifdef PELLUMAX_PROBE_LIBPQ
    if (argc > 1000)
        return PQlibVersion();
#endif
    return std::string(argv[0]).size() > 4096 + std::size_t(argc);
}
