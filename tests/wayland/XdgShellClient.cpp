/*
 * Connects a test client to the Wayland compositor and makes grey shared-memory buffers for its
 * windows. Connecting hands the caller's struct to a registry listener, which fills it in as
 * globals are announced, and succeeds only if all three arrive. Pings are answered by a second
 * listener, so only while the caller keeps dispatching the display's events. Making a buffer needs
 * the wl_shm bound by connecting.
 */
#include "XdgShellClient.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto& globals = *static_cast<XdgShellGlobals*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        globals.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        globals.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        globals.wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnPing(void*, xdg_wm_base* wmBase, std::uint32_t serial)
{
    xdg_wm_base_pong(wmBase, serial);
}

const xdg_wm_base_listener kWmBaseListener = {OnPing};

} // namespace

wl_display* ConnectXdgShellClient(const char* program, XdgShellGlobals& globals)
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: no compositor\n", program);
        return nullptr;
    }
    wl_registry* registry = wl_display_get_registry(display);
    // The listener keeps this pointer after the function returns, so globals must outlive event
    // dispatch on the display.
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // OnGlobal runs inside this call; before it, the three pointers are still null.
    wl_display_roundtrip(display);
    if (globals.compositor == nullptr || globals.shm == nullptr || globals.wmBase == nullptr) {
        std::fprintf(stderr, "%s: the compositor lacks xdg-shell or wl_shm\n", program);
        wl_display_disconnect(display);
        return nullptr;
    }
    xdg_wm_base_add_listener(globals.wmBase, &kWmBaseListener, nullptr);
    return display;
}

wl_buffer* MakeShmBuffer(wl_shm* shm, int width, int height)
{
    // Four bytes per XRGB8888 pixel: 100 by 50 gives a stride of 400 and a size of 20000.
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = memfd_create("test-window", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (ftruncate(fd, size) != 0) {
        close(fd);
        return nullptr;
    }
    void* pixels = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels != MAP_FAILED) {
        // The same byte in each channel gives mid grey, 0x808080; if mapping fails, the buffer
        // stays zero-filled, so black.
        std::memset(pixels, 0x80, static_cast<std::size_t>(size));
        munmap(pixels, static_cast<std::size_t>(size));
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, so pool and descriptor can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}
