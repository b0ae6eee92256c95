// A process that only starts and ends, built twice: as it is, and linked with
// QtGui (PELLUMAX_PROBE_QTGUI), to time what the library adds to a start.
// Both use the C++ library, as the command-line program does.
#include <string>

#ifdef PELLUMAX_PROBE_QTGUI
#include <QImage>
#endif

int main(int argc, char **argv)
{
#ifdef PELLUMAX_PROBE_QTGUI
    // Never taken; it keeps the library among those loaded at start.
    if (argc > 1000)
        return QImage(1, 1, QImage::Format_RGB32).width();
#endif
    return std::string(argv[0]).size() > 4096 + std::size_t(argc);
}
