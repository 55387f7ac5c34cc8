// A native Wayland window for the tests: an xdg-shell toplevel with the app_id
// it is given ("Emacs" unless told otherwise), drawn from a shared-memory
// buffer. It reports each configure the compositor sends as one line on
// standard output ("configure maximized activated", states in the
// compositor's order), until the compositor closes it.
//
// Usage: emacs_wayland_window [APP-ID [TITLE]]

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "XdgShellClient.h"

namespace {

// Client is the state the listeners share, handed to them as user data. A configure arrives in two
// parts: the toplevel event records size and states, then the xdg_surface event acknowledges them,
// attaches a new buffer of that size, commits and prints the line. main adds the listeners before
// the first commit and then only dispatches, so all drawing happens in the callbacks. A close
// event sets the flag that ends the loop.
struct Client {
    XdgShellGlobals globals;
    wl_surface* surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    int width = 320;
    int height = 240;
    std::string states;
    bool fQuit = false;
};

void OnBufferRelease(void*, wl_buffer* buffer)
{
    wl_buffer_destroy(buffer);
}

const wl_buffer_listener kBufferListener = {OnBufferRelease};

// A buffer of the window's size, destroyed when the compositor lets it go.
wl_buffer* MakeBuffer(Client& client)
{
    wl_buffer* buffer = MakeShmBuffer(client.globals.shm, client.width, client.height);
    if (buffer != nullptr)
        wl_buffer_add_listener(buffer, &kBufferListener, nullptr);
    return buffer;
}

void OnSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial)
{
    auto& client = *static_cast<Client*>(data);
    // The acknowledgement has to precede the commit below, which is what applies this configure's
    // state to the surface.
    xdg_surface_ack_configure(surface, serial);
    wl_surface_attach(client.surface, MakeBuffer(client), 0, 0);
    wl_surface_damage(client.surface, 0, 0, client.width, client.height);
    wl_surface_commit(client.surface);
    std::printf("configure%s\n", client.states.c_str());
    // Standard output into a pipe is block-buffered, so without the flush a reader would wait for
    // the line.
    std::fflush(stdout);
}

const xdg_surface_listener kSurfaceListener = {OnSurfaceConfigure};

const char* StateName(std::uint32_t state)
{
    switch (state) {
    case XDG_TOPLEVEL_STATE_MAXIMIZED: return "maximized";
    case XDG_TOPLEVEL_STATE_FULLSCREEN: return "fullscreen";
    case XDG_TOPLEVEL_STATE_RESIZING: return "resizing";
    case XDG_TOPLEVEL_STATE_ACTIVATED: return "activated";
    // Any state not named above ends here, whichever edge is tiled.
    default: return "tiled";
    }
}

void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states)
{
    auto& client = *static_cast<Client*>(data);
    // Zero leaves the size to the client. After 1920x1080, a 0x0 configure returns to 320x240
    // instead of keeping the large size; 800x0 does too.
    if (width > 0 && height > 0) {
        client.width = width;
        client.height = height;
    } else {
        client.width = 320;
        client.height = 240;
    }
    // Each event carries the full set of states, so the previous ones are dropped.
    client.states.clear();
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    // The array's size is in bytes: 8 bytes are two states, giving " maximized activated".
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i)
        client.states += std::string(" ") + StateName(state[i]);
}

void OnToplevelClose(void* data, xdg_toplevel*)
{
    static_cast<Client*>(data)->fQuit = true;
}

// These stay as empty functions because libwayland aborts on an event whose listener entry is
// null.
void OnBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void OnCapabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, OnBounds, OnCapabilities};

} // namespace

int main(int argc, char** argv)
{
    const char* appId = argc > 1 ? argv[1] : "Emacs";
    const char* title = argc > 2 ? argv[2] : "emacs@vordelan-test";
    Client client;
    wl_display* display = ConnectXdgShellClient("emacs_wayland_window", client.globals);
    if (display == nullptr)
        return 1;
    client.surface = wl_compositor_create_surface(client.globals.compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(client.globals.wmBase, client.surface);
    xdg_surface_add_listener(surface, &kSurfaceListener, &client);
    client.toplevel = xdg_surface_get_toplevel(surface);
    xdg_toplevel_add_listener(client.toplevel, &kToplevelListener, &client);
    xdg_toplevel_set_app_id(client.toplevel, appId);
    xdg_toplevel_set_title(client.toplevel, title);
    // This commit carries no buffer: xdg-shell requires the first configure to be acknowledged
    // before one is attached.
    wl_surface_commit(client.surface);

    while (!client.fQuit && wl_display_dispatch(display) >= 0)
        continue;
    wl_display_disconnect(display);
    return 0;
}
