// The picture of a Log.csv, the whole run's signal view: a module of its
// own, with Qt Gui, which drawLogPicturesBeside loads when pictures are asked for.
#include "GuiApplicationScope.h"
#include "LogPicture.h"
#include "SignalSummary.h"
#include "SignalView.h"

#include <type_traits>

#include <sys/mman.h>

namespace {

// An image of its own memory, in huge pages where the system grants them:
// a few faults for the still's 5.9 MB instead of some 1,400.
QImage imageInHugePages(QSize size)
{
    struct Block {
        void *start;
        std::size_t bytes;
    };
    const std::size_t bytes = std::size_t(size.width()) * sizeof(QRgb) * std::size_t(size.height());
    void *start = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return QImage(size, QImage::Format_RGB32);
    ::madvise(start, bytes, MADV_HUGEPAGE); // only advice
    const auto unmap = [](void *block) {
        const Block *mapped = static_cast<Block *>(block);
        ::munmap(mapped->start, mapped->bytes);
        delete mapped;
    };
    return QImage(static_cast<uchar *>(start), size.width(), size.height(),
                  qsizetype(size.width() * sizeof(QRgb)), QImage::Format_RGB32, unmap,
                  new Block{start, bytes});
}

} // namespace

extern "C" __attribute__((visibility("default"))) void pellumaxServeLogPictures(LogPictureQueue &queue)
{
    static_assert(std::is_same_v<decltype(&pellumaxServeLogPictures), ServeLogPicturesFunction>);
    const GuiApplicationScope application;
    // A view of nothing drawn first, while the file is still read: the fonts
    // and their glyphs load, and the image gets its memory, which each
    // picture draws over whole.
    QImage image = imageInHugePages(kStillSize);
    drawSignalView(image, SignalSummary(), {}, SignalView::wholeRun());
    queue.serve([&](const LogPictureRequest &request) {
        drawSignalView(image, request.summary, {&request.scan, request.channels, request.title},
                       SignalView::wholeRun());
        return encodeViewPng(image);
    });
}
