// A native Wayland window for the tests: an xdg-shell toplevel with the app_id
// it is given ("Emacs" unless told otherwise), drawn from a shared-memory
// buffer. It reports each configure the compositor sends as one line on
// standard output ("configure maximized activated", states in the
// compositor's order), until the compositor closes it.
//
// Usage: emacs_wayland_window [APP-ID [TITLE]]

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

namespace {

// Shared by the listeners through their data pointer, so it must outlive the dispatch loop in
// main. The size and states hold what the latest toplevel configure said, until the surface
// configure that follows uses them.
struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_surface* surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    int width = 320;
    int height = 240;
    std::string states;
    bool fQuit = false;
};

// Called once for each global the compositor announces. Unneeded interfaces are passed over, and
// one that never appears leaves its pointer null for main to notice.
void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto& client = *static_cast<Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        client.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        client.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        client.wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnPing(void*, xdg_wm_base* wmBase, std::uint32_t serial)
{
    // A compositor may treat a client that leaves pings unanswered as hung.
    xdg_wm_base_pong(wmBase, serial);
}

const xdg_wm_base_listener kWmBaseListener = {OnPing};

void OnBufferRelease(void*, wl_buffer* buffer)
{
    // Each configure makes a new buffer, so the old one is destroyed here, once the compositor no
    // longer reads it.
    wl_buffer_destroy(buffer);
}

const wl_buffer_listener kBufferListener = {OnBufferRelease};

// A buffer of the size asked for, filled with one colour.
wl_buffer* MakeBuffer(Client& client)
{
    // XRGB8888 takes four bytes a pixel: 320 by 240 gives a stride of 1280 and a size of 307200
    // bytes.
    const int stride = client.width * 4;
    const int size = stride * client.height;
    const int fd = memfd_create("emacs-window", MFD_CLOEXEC);
    // A new memfd is empty; it needs its full length before it can be mapped or shared as a pool.
    if (fd < 0 || ftruncate(fd, size) != 0)
        return nullptr;
    void* pixels = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels != MAP_FAILED) {
        // The same byte in every channel gives a mid grey, so the byte order does not matter.
        std::memset(pixels, 0x80, static_cast<std::size_t>(size));
        munmap(pixels, static_cast<std::size_t>(size));
    }
    wl_shm_pool* pool = wl_shm_create_pool(client.shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, client.width, client.height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor for
    // sending, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(buffer, &kBufferListener, nullptr);
    return buffer;
}

// This event ends a configure sequence: the toplevel's size and states have already arrived when
// it comes.
void OnSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial)
{
    auto& client = *static_cast<Client*>(data);
    // The acknowledgement must precede the commit, which then counts as the answer to this
    // configure.
    xdg_surface_ack_configure(surface, serial);
    wl_surface_attach(client.surface, MakeBuffer(client), 0, 0);
    wl_surface_damage(client.surface, 0, 0, client.width, client.height);
    wl_surface_commit(client.surface);
    std::printf("configure%s\n", client.states.c_str());
    // Standard output to a pipe is fully buffered, so without the flush a reading test would wait
    // for the line.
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
    default: return "tiled";
    }
}

void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states)
{
    auto& client = *static_cast<Client*>(data);
    // A zero size leaves the choice to the client, for instance after leaving the maximised state,
    // so the window returns to its default size.
    if (width > 0 && height > 0) {
        client.width = width;
        client.height = height;
    } else {
        client.width = 320;
        client.height = 240;
    }
    // Each configure carries the complete list of states, so nothing is kept from the last one.
    client.states.clear();
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    // The array's size is in bytes: two states take 8 bytes and give " maximized activated", whose
    // leading space separates it from "configure".
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i)
        client.states += std::string(" ") + StateName(state[i]);
}

void OnToplevelClose(void* data, xdg_toplevel*)
{
    // Only sets the flag; main leaves its loop once the current dispatch returns.
    static_cast<Client*>(data)->fQuit = true;
}

void OnBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void OnCapabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, OnBounds, OnCapabilities};

} // namespace

int main(int argc, char** argv)
{
    const char* appId = argc > 1 ? argv[1] : "Emacs";
    const char* title = argc > 2 ? argv[2] : "emacs@vordelan-test";
    // A null name makes libwayland choose the display from the environment.
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "emacs_wayland_window: no compositor\n");
        return 1;
    }
    Client client;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &client);
    // Waits until the announced globals have been handled; before this the pointers checked next
    // would still be null.
    wl_display_roundtrip(display);
    if (client.compositor == nullptr || client.shm == nullptr || client.wmBase == nullptr) {
        std::fprintf(stderr, "emacs_wayland_window: the compositor lacks xdg-shell or wl_shm\n");
        return 1;
    }
    xdg_wm_base_add_listener(client.wmBase, &kWmBaseListener, nullptr);
    client.surface = wl_compositor_create_surface(client.compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(client.wmBase, client.surface);
    xdg_surface_add_listener(surface, &kSurfaceListener, &client);
    client.toplevel = xdg_surface_get_toplevel(surface);
    xdg_toplevel_add_listener(client.toplevel, &kToplevelListener, &client);
    xdg_toplevel_set_app_id(client.toplevel, appId);
    xdg_toplevel_set_title(client.toplevel, title);
    // The first commit carries no buffer: xdg-shell requires one such commit before it sends the
    // first configure, and drawing starts from there.
    wl_surface_commit(client.surface);

    // Dispatch blocks until events arrive and returns a negative value when the connection fails,
    // so a compositor that goes away also ends the program with status 0.
    while (!client.fQuit && wl_display_dispatch(display) >= 0)
        continue;
    wl_display_disconnect(display);
    return 0;
}
