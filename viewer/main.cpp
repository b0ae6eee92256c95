#include "LogReading.h"
#include "StandardDescriptors.h"
#include "ViewerWindow.h"
#include "WindowApplication.h"

#include <QEvent>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kHelpText[] = R"(Usage: pellumax-view [--help | --version] [FILE...]

Shows every sample of the Log.csv files of Pellumax runs, each in a tab, and
measures them. A FILE may be an archive (.zip, .tar.gz, .7z, ...) or a
compressed file; "-" is standard input. Files can also be opened with Ctrl+O
or dropped on the window.

  --help     show this help
  --version  show the version
  --print-paint-times
             for benchmarks: print when the window was first painted and when
             it was first painted with every file read, and the memory then,
             and end
)";

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// "VmRSS" of /proc/self/status in KiB.
std::string statusField(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::to_string(std::stoll(line.substr(field.size() + 1)));
    return "?";
}

// The benchmark's moments, on CLOCK_MONOTONIC (the one clock the benchmark
// script shares): the window's first paint, handled here so that the moment
// is taken once the paint is done and shown; and the first paint with every
// file read: that one when the files were read before it, else a paint of
// the whole window once they are.
class PaintTimes final : public QObject {
public:
    explicit PaintTimes(ViewerWindow &window) : m_window(window)
    {
        window.winId();
        window.windowHandle()->installEventFilter(this);
        connect(&window, &ViewerWindow::readingsFinished, this, [this] {
            if (m_painted)
                QTimer::singleShot(0, this, [this] {
                    m_window.repaint();
                    complete();
                });
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_painted || event->type() != QEvent::Expose || !m_window.windowHandle()->isExposed())
            return false;
        m_painted = true;
        watched->removeEventFilter(this);
        watched->event(event);
        std::printf("window-painted %lld\n", monotonicNanoseconds());
        if (!m_window.isReading())
            complete();
        return true;
    }

private:
    void complete()
    {
        std::printf("complete %lld\nrss-kib %s\nhwm-kib %s\n", monotonicNanoseconds(),
                    statusField("VmRSS").c_str(), statusField("VmHWM").c_str());
        std::fflush(stdout);
        QTimer::singleShot(0, &m_window, &ViewerWindow::close);
    }

    ViewerWindow &m_window;
    bool m_painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (!openStandardDescriptors())
        return 1;
    QStringList files;
    bool optionsEnd = false;
    bool printPaintTimes = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnd && argument == "--help") {
            std::fputs(kHelpText, stdout);
            return 0;
        }
        if (!optionsEnd && argument == "--version") {
            std::printf("pellumax-view %s\n", PELLUMAX_VERSION);
            return 0;
        }
        if (!optionsEnd && argument == "--print-paint-times") {
            printPaintTimes = true;
            continue;
        }
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && argument.size() > 1 && argument.front() == '-') {
            std::fprintf(stderr, "pellumax-view: unknown option %s\n%s", argv[i], kHelpText);
            return 64;
        }
        files << QFile::decodeName(argv[i]);
    }
    // As the application will, so that the names read before it convert alike.
    std::setlocale(LC_ALL, "");
    // Reading begins before Qt starts and the window is made, beside them.
    std::vector<std::unique_ptr<LogReading>> readings;
    for (const QString &file : std::as_const(files))
        readings.push_back(ViewerWindow::beginReading(file));
    int qtArgc = 1;
    WindowApplication application(qtArgc, argv);
    routeBridgeMessages();
    ViewerWindow window;
    std::unique_ptr<PaintTimes> paintTimes;
    if (printPaintTimes)
        paintTimes = std::make_unique<PaintTimes>(window);
    for (std::unique_ptr<LogReading> &reading : readings)
        window.openReading(std::move(reading));
    // What is read by now is in the window's first paint.
    QCoreApplication::sendPostedEvents();
    window.show();
    application.exec();
    // A reading still waiting for its input (a terminal as standard input)
    // cannot be stopped: the process ends without waiting for it.
    if (LogReading::readingsUnderway() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
