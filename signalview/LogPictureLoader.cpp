#include "LogPicture.h"

#include "PrivateModule.h"

std::vector<char> drawLogPicture(const LogScan &scan, const SignalSummary &summary,
                                 std::span<const ChannelSummary> channels,
                                 const PictureTitle &title)
{
    // Loaded once; a failure is tried again the next time.
    static const auto draw = reinterpret_cast<DrawLogPictureFunction>(
        privateModuleEntry(kLogPictureModule, kLogPictureEntry));
    return draw(scan, summary, channels, title);
}
