#include "LogPicture.h"

#include <stdexcept>

#include <dlfcn.h>

namespace {

// Found as the program finds its board library: on LD_LIBRARY_PATH, then in
// the folders of the program's RUNPATH (the private library folder when
// installed, the build folder when built). It stays loaded, as Qt does not
// support being unloaded.
DrawLogPictureFunction loadModule()
{
    void *module = ::dlopen(kLogPictureModule, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module)
        throw std::runtime_error(std::string("the drawing module cannot be loaded: ") +
                                 ::dlerror());
    void *entry = ::dlsym(module, kLogPictureEntry);
    if (!entry)
        throw std::runtime_error(std::string(kLogPictureModule) + " has no " + kLogPictureEntry);
    return reinterpret_cast<DrawLogPictureFunction>(entry);
}

} // namespace

std::vector<char> drawLogPicture(const LogScan &scan, std::span<const ChannelSummary> channels,
                                 const PictureTitle &title)
{
    // Loaded once; a failure is tried again the next time.
    static const DrawLogPictureFunction draw = loadModule();
    return draw(scan, channels, title);
}
