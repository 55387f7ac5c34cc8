// The floor for any Wayland client: connect to the compositor WAYLAND_DISPLAY
// names, make one round trip, disconnect. The benchmark times it beside vordelan
// under KWin and sway.

#include <wayland-client.h>

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return 1;
    const int status = wl_display_roundtrip(display) < 0 ? 1 : 0;
    wl_display_disconnect(display);
    return status;
}
