#include "LogPicture.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace {

// The folders the loader searches for the program's own libraries, in its
// order: LD_LIBRARY_PATH, the program's RUNPATH ($ORIGIN expanded: the
// private library folder when installed, the build folders when built), the
// system's. Asked of the loader for the program itself, so that it does not
// matter which library makes the call (a sanitizer's, for one).
std::vector<std::string> searchFolders()
{
    std::vector<std::string> folders;
    void *program = ::dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size;
    if (!program || ::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0)
        return folders;
    std::vector<char> block(size.dls_size);
    auto *info = reinterpret_cast<Dl_serinfo *>(block.data());
    if (::dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 &&
        ::dlinfo(program, RTLD_DI_SERINFO, info) == 0)
        for (unsigned k = 0; k < info->dls_cnt; ++k)
            folders.emplace_back(info->dls_serpath[k].dls_name);
    return folders;
}

// It stays loaded, as Qt does not support being unloaded.
DrawLogPictureFunction loadModule()
{
    for (const std::string &folder : searchFolders()) {
        const std::string path = folder + "/" + kLogPictureModule;
        if (::access(path.c_str(), R_OK) != 0)
            continue;
        void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module)
            throw std::runtime_error(std::string("the drawing module cannot be loaded: ") +
                                     ::dlerror());
        void *entry = ::dlsym(module, kLogPictureEntry);
        if (!entry)
            throw std::runtime_error(path + " has no " + kLogPictureEntry);
        return reinterpret_cast<DrawLogPictureFunction>(entry);
    }
    throw std::runtime_error(std::string("the drawing module ") + kLogPictureModule +
                             " is not found beside the program's libraries");
}

} // namespace

std::vector<char> drawLogPicture(const LogScan &scan, std::span<const ChannelSummary> channels,
                                 const PictureTitle &title)
{
    // Loaded once; a failure is tried again the next time.
    static const DrawLogPictureFunction draw = loadModule();
    return draw(scan, channels, title);
}
