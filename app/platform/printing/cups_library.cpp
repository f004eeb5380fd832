#include "platform/printing/cups_library.h"

#include <dlfcn.h>

std::shared_ptr<const CupsLibrary> CupsLibrary::open(const char *fileName) {
    // A complete library stays open: its own state (its error text, its server) lives as long as the process.
    void *handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto cups = std::make_shared<CupsLibrary>();
    bool complete = true;
#define MV_CUPS_RESOLVE(name)                                                      \
    cups->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));        \
    complete = complete && cups->name;
    MV_CUPS_FUNCTIONS(MV_CUPS_RESOLVE)
#undef MV_CUPS_RESOLVE
    if (complete) return cups;
    dlclose(handle);
    return nullptr;
}
