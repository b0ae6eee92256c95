// The picture of a Log.csv, the whole run's signal view: a module of its
// own, with Qt Gui, which drawLogPicture loads when a picture is asked for.
#include "GuiApplicationScope.h"
#include "LogPicture.h"
#include "SignalView.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) std::vector<char>
pellumaxDrawLogPicture(const LogScan &scan, const SignalSummary &summary,
                       std::span<const ChannelSummary> channels, const PictureTitle &title)
{
    static_assert(std::is_same_v<decltype(&pellumaxDrawLogPicture), DrawLogPictureFunction>);
    const GuiApplicationScope application;
    QImage image;
    drawSignalView(image, summary, {&scan, channels, title}, SignalView::wholeRun());
    return encodeViewPng(image);
}
