// Many native Wayland windows from one process, as a busy desktop has them:
// COUNT xdg-shell toplevels with the app_id given, each drawn once from a small
// shared-memory buffer. It prints "ready" once every window has been configured
// and drawn, and stays until the compositor closes the connection.
//
// Usage: filler_wayland_windows COUNT APP-ID

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

// The registry round trip fills the shared globals, then main creates all windows and commits each
// without a buffer. The configure events come back through the dispatch loop, each with its own
// Filler as listener data; the handler attaches the shared buffer and counts the window. Handlers
// run inside main's dispatch and round-trip calls, on one thread, so the globals need no lock.
constexpr int kSide = 32;

struct Globals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_buffer* buffer = nullptr;   // one buffer, attached to every window
    // Counts windows, not configures, so that it can be compared with COUNT.
    std::size_t drawn = 0;
};

Globals g;

struct Filler {
    wl_surface* surface = nullptr;
    bool fDrawn = false;
};

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        g.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        g.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        g.wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnPing(void*, xdg_wm_base* wmBase, std::uint32_t serial)
{
    // Answered only while main dispatches; a compositor may take a client that leaves pings
    // unanswered for hung.
    xdg_wm_base_pong(wmBase, serial);
}
const xdg_wm_base_listener kWmBaseListener = {OnPing};

wl_buffer* MakeBuffer()
{
    // XRGB8888 takes 4 bytes a pixel: the stride is 32 * 4 = 128 bytes and the size 128 * 32 =
    // 4096.
    const int stride = kSide * 4;
    const int size = stride * kSide;
    const int fd = memfd_create("filler-window", MFD_CLOEXEC);
    // ftruncate extends the file with zeros, which read as black pixels, so the memory is never
    // mapped or written here.
    if (fd < 0 || ftruncate(fd, size) != 0)
        return nullptr;
    wl_shm_pool* pool = wl_shm_create_pool(g.shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, kSide, kSide, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor for
    // sending, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

void OnSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial)
{
    auto& filler = *static_cast<Filler*>(data);
    // The ack has to come before the commit that answers this configure. Later configures, as on a
    // resize or activation, are acked but not redrawn.
    xdg_surface_ack_configure(surface, serial);
    if (filler.fDrawn)
        return;
    wl_surface_attach(filler.surface, g.buffer, 0, 0);
    wl_surface_damage(filler.surface, 0, 0, kSide, kSide);
    wl_surface_commit(filler.surface);
    filler.fDrawn = true;
    ++g.drawn;
}
const xdg_surface_listener kSurfaceListener = {OnSurfaceConfigure};

void OnToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void OnToplevelClose(void*, xdg_toplevel*) {}
// This event and the next belong to later xdg-shell versions than the 1 bound above; their
// handlers just fill the listener's slots.
void OnBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void OnCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, OnBounds, OnCapabilities};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: filler_wayland_windows COUNT APP-ID\n");
        return 1;
    }
    const std::size_t count = std::strtoul(argv[1], nullptr, 10);
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "filler_wayland_windows: no compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, nullptr);
    wl_display_roundtrip(display);
    if (g.compositor == nullptr || g.shm == nullptr || g.wmBase == nullptr) {
        std::fprintf(stderr, "filler_wayland_windows: the compositor lacks xdg-shell or wl_shm\n");
        return 1;
    }
    xdg_wm_base_add_listener(g.wmBase, &kWmBaseListener, nullptr);
    g.buffer = MakeBuffer();
    // Sized once and never grown, because the listeners keep pointers to its elements.
    std::vector<Filler> fillers(count);
    for (std::size_t i = 0; i < count; ++i) {
        Filler& filler = fillers[i];
        filler.surface = wl_compositor_create_surface(g.compositor);
        xdg_surface* surface = xdg_wm_base_get_xdg_surface(g.wmBase, filler.surface);
        xdg_surface_add_listener(surface, &kSurfaceListener, &filler);
        xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
        xdg_toplevel_add_listener(toplevel, &kToplevelListener, nullptr);
        xdg_toplevel_set_app_id(toplevel, argv[2]);
        xdg_toplevel_set_title(toplevel, "filler");
        // This commit without a buffer asks for the first configure; xdg-shell forbids attaching
        // one earlier.
        wl_surface_commit(filler.surface);
    }
    bool fReported = false;
    while (wl_display_dispatch(display) >= 0) {
        if (!fReported && g.drawn == count) {
            // The last window's commit may still be queued on this side; the round trip sends it
            // and waits until the compositor has handled it.
            wl_display_roundtrip(display);
            std::printf("ready\n");
            // A piped stdout is block-buffered, and the loop goes on, so a reader would otherwise
            // not see the line.
            std::fflush(stdout);
            fReported = true;
        }
    }
    wl_display_disconnect(display);
    return 0;
}
