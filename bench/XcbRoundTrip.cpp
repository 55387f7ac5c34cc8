// The floor for any X client: connect, make one round trip, disconnect.
// The benchmark times it beside vordelan, so that vordelan's cost reads as a
// ratio to what no X client can avoid.

#include <xcb/xcb.h>

#include <cstdlib>

int main()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return 0;
}
