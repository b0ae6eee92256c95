#include "PrivateModule.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace {

// The folders in the loader's order, asked of the loader for the program
// itself, so that it does not matter which library makes the call (a
// sanitizer's, for one).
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

} // namespace

void *privateModuleEntry(const char *module, const char *entry)
{
    for (const std::string &folder : searchFolders()) {
        const std::string path = folder + "/" + module;
        if (::access(path.c_str(), R_OK) != 0)
            continue;
        // Never unloaded: Qt does not support it.
        void *loaded = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!loaded)
            throw std::runtime_error(std::string(module) + " cannot be loaded: " + ::dlerror());
        void *address = ::dlsym(loaded, entry);
        if (!address)
            throw std::runtime_error(path + " has no " + entry);
        return address;
    }
    throw std::runtime_error(std::string(module) + " is not found beside the program's libraries");
}
