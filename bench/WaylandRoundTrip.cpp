// The floor for any Wayland client: connect to the compositor WAYLAND_DISPLAY
// names, ask for the registry, make one round trip (which brings the globals),
// disconnect. The benchmark times it beside vordelan under each compositor.

#include <wayland-client.h>

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return 1;
    wl_registry* registry = wl_display_get_registry(display);
    const int status = registry == nullptr || wl_display_roundtrip(display) < 0 ? 1 : 0;
    if (registry != nullptr)
        wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
