// Many native Wayland windows from one process, as a busy desktop has them:
// COUNT xdg-shell toplevels with the app_id given, each drawn once from a small
// shared-memory buffer. It prints "ready" once every window has been configured
// and drawn, and stays until the compositor closes the connection.
//
// Usage: filler_wayland_windows COUNT APP-ID

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "XdgShellClient.h"

namespace {

// The registry round trip fills the shared globals, then main creates all windows and commits each
// without a buffer. The configure events come back through the dispatch loop, each with its own
// Filler as listener data; the handler attaches the shared buffer and counts the window. Handlers
// run inside main's dispatch and round-trip calls, on one thread, so the globals need no lock.
constexpr int kSide = 32;

struct Globals {
    XdgShellGlobals globals;
    wl_buffer* buffer = nullptr;   // one buffer, attached to every window
    // Counts windows, not configures, so that it can be compared with COUNT.
    std::size_t drawn = 0;
};

Globals g;

struct Filler {
    wl_surface* surface = nullptr;
    bool fDrawn = false;
};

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
    wl_display* display = ConnectXdgShellClient("filler_wayland_windows", g.globals);
    if (display == nullptr)
        return 1;
    g.buffer = MakeShmBuffer(g.globals.shm, kSide, kSide);
    std::vector<Filler> fillers(count);
    for (std::size_t i = 0; i < count; ++i) {
        Filler& filler = fillers[i];
        filler.surface = wl_compositor_create_surface(g.globals.compositor);
        xdg_surface* surface = xdg_wm_base_get_xdg_surface(g.globals.wmBase, filler.surface);
        xdg_surface_add_listener(surface, &kSurfaceListener, &filler);
        xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
        xdg_toplevel_add_listener(toplevel, &kToplevelListener, nullptr);
        xdg_toplevel_set_app_id(toplevel, argv[2]);
        xdg_toplevel_set_title(toplevel, "filler");
        wl_surface_commit(filler.surface);
    }
    bool fReported = false;
    while (wl_display_dispatch(display) >= 0) {
        if (!fReported && g.drawn == count) {
            wl_display_roundtrip(display);
            std::printf("ready\n");
            std::fflush(stdout);
            fReported = true;
        }
    }
    wl_display_disconnect(display);
    return 0;
}
