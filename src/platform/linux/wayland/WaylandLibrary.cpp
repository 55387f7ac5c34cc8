#include "WaylandLibrary.h"

#include <dlfcn.h>

WaylandLibrary g_wayland;

namespace {

bool Loaded()
{
    // dlopen reports a failure through dlerror only, never on standard error.
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    bool fComplete = true;
#define VORDELAN_WAYLAND_LOAD(name)                                               \
    g_wayland.name = reinterpret_cast<decltype(g_wayland.name)>(dlsym(library, #name)); \
    fComplete = fComplete && g_wayland.name != nullptr;
    VORDELAN_WAYLAND_FUNCTIONS(VORDELAN_WAYLAND_LOAD)
#undef VORDELAN_WAYLAND_LOAD
    return fComplete;
}

} // namespace

bool LoadWaylandLibrary()
{
    static const bool fLoaded = Loaded();
    return fLoaded;
}
