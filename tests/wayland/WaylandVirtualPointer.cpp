// Gives a headless compositor an input device: a virtual pointer on no seat in
// particular, kept until the compositor closes the connection or the process is
// stopped. phoc creates its seat (and with it wl_seat, which activation needs)
// only when a first input device appears. Prints "ready" once the compositor
// has the pointer.
//
// Usage: wayland_virtual_pointer

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        *static_cast<zwlr_virtual_pointer_manager_v1**>(data) = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wayland_virtual_pointer: no compositor\n");
        return 1;
    }
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &manager);
    wl_display_roundtrip(display);
    if (manager == nullptr) {
        std::fprintf(stderr, "wayland_virtual_pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, nullptr);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);
    while (wl_display_dispatch(display) >= 0)
        continue;
    wl_display_disconnect(display);
    return 0;
}
