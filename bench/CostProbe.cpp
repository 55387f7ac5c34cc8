// One piece of an X client's fixed cost at a time, for the benchmark's
// breakdown of where vordelan's time over the floor client goes. Each mode
// connects, does its piece, and makes the one round trip the floor client makes.
//
//   vordelan_cost_probe thread          the connect on a thread of its own
//   vordelan_cost_probe timer           the connect under an interval timer
//   vordelan_cost_probe ewmh-atoms      xcb-ewmh's whole atom set interned
//   vordelan_cost_probe atoms           the eleven atoms vordelan interns
//   vordelan_cost_probe round-trips N   N round trips in all
//   vordelan_cost_probe classes N       the class of the top N windows of the
//                                       manager's list in one batch (all: every
//                                       one), after the atom and the list: what
//                                       a lookup that finds nothing cannot skip

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace {

void RoundTrip(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The atoms vordelan interns, the window manager's selection of screen 0 among them.
void InternVordelansAtoms(xcb_connection_t* connection)
{
    const char* const names[] = {"WM_STATE", "WM_CHANGE_STATE", "WM_CLIENT_LEADER",
                                 "_NET_CLIENT_LIST_STACKING", "_NET_WM_STATE",
                                 "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                                 "_NET_ACTIVE_WINDOW", "_NET_WM_USER_TIME", "_NET_WM_USER_TIME_WINDOW",
                                 "WM_S0"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    for (const xcb_intern_atom_cookie_t cookie : cookies)
        std::free(xcb_intern_atom_reply(connection, cookie, nullptr));
}

// The list's atom, the list, then the classes in one batch: three round trips.
void ReadListedClasses(xcb_connection_t* connection, std::size_t wanted)
{
    const char name[] = "_NET_CLIENT_LIST_STACKING";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (atom == nullptr)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_property_reply_t* list = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 65536), nullptr);
    std::free(atom);
    if (list == nullptr)
        return;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
    const std::size_t count = static_cast<std::size_t>(xcb_get_property_value_length(list)) / 4;
    const std::size_t asked = std::min(wanted, count);
    std::vector<xcb_get_property_cookie_t> cookies;
    for (std::size_t i = count - asked; i < count; ++i)
        cookies.push_back(xcb_get_property(connection, 0, windows[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024));
    for (const xcb_get_property_cookie_t cookie : cookies)
        std::free(xcb_get_property_reply(connection, cookie, nullptr));
    std::free(list);
}

void EndRun(int)
{
    _exit(2);
}

// What a bounded connect costs with a timer: the handler, the timer armed and disarmed.
xcb_connection_t* ConnectUnderTimer()
{
    struct sigaction action = {};
    action.sa_handler = EndRun;
    sigaction(SIGALRM, &action, nullptr);
    itimerval limit = {{0, 0}, {2, 0}};
    setitimer(ITIMER_REAL, &limit, nullptr);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    limit = {};
    setitimer(ITIMER_REAL, &limit, nullptr);
    return connection;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    xcb_connection_t* connection = nullptr;
    if (mode == "thread")
        connection = std::async(std::launch::async, [] { return xcb_connect(nullptr, nullptr); }).get();
    else if (mode == "timer")
        connection = ConnectUnderTimer();
    else
        connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    if (mode == "ewmh-atoms") {
        xcb_ewmh_connection_t ewmh;
        xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr);
    } else if (mode == "atoms") {
        InternVordelansAtoms(connection);
    } else if (mode == "classes" && argc > 2) {
        const std::string wanted = argv[2];
        ReadListedClasses(connection, wanted == "all" ? SIZE_MAX : std::strtoul(argv[2], nullptr, 10));
        xcb_disconnect(connection);
        return 0;
    }
    const int roundTrips = mode == "round-trips" && argc > 2 ? std::atoi(argv[2]) : 1;
    for (int i = 0; i < roundTrips; ++i)
        RoundTrip(connection);
    xcb_disconnect(connection);
    return 0;
}
