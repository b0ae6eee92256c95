// The picture of a Log.csv, the whole run's signal view: a module of its
// own, with Qt Gui, which drawLogPicturesBeside loads when pictures are asked for.
#include "GuiApplicationScope.h"
#include "LogPicture.h"
#include "SignalSummary.h"
#include "SignalView.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) void pellumaxServeLogPictures(LogPictureQueue &queue)
{
    static_assert(std::is_same_v<decltype(&pellumaxServeLogPictures), ServeLogPicturesFunction>);
    const GuiApplicationScope application;
    // A view of nothing drawn first, while the file is still read: the fonts
    // and their glyphs load, and the image gets its memory, which each
    // picture draws over whole.
    QImage image = viewImage(kStillSize);
    drawSignalView(image, SignalSummary(), {}, SignalView::wholeRun());
    queue.serve([&](const LogPictureRequest &request) {
        drawSignalView(image, request.summary, {&request.scan, request.channels, request.title},
                       SignalView::wholeRun());
        return encodeViewPng(image);
    });
}
