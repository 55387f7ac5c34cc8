// The tests' own view of the compositor's windows, through the same protocols
// the command uses but with none of its code: one line per window, "APP-ID
// STATE..." with the protocol's own state names, in the order the compositor
// announced them; under KWin a window it knows for an X window ends with the
// word "xwayland": KWin marks it shadeable, or, with DISPLAY set, the pid KWin
// gives it is the _NET_WM_PID of a window in the X manager's client list. With "set APP-ID FLAGS STATE" (KWin only) it sets the
// plasma state bits of every native window of that app_id instead, and with "wlr APP-ID
// REQUEST" (wlroots only) it sends every window of that app_id the foreign
// toplevel request named: maximize, unmaximize, minimize, unminimize or
// activate (on the compositor's first seat); "oldest:APP-ID" names only the
// window of that app_id announced last: the oldest up to wlroots 0.18, which
// announces the newest first (from 0.19 on the oldest comes first, and this names
// the newest).
// With "offers INTERFACE" it lists nothing and exits 0 when the compositor
// offers that global, 2 when it does not.
//
// Usage: wayland_window_list [set APP-ID FLAGS STATE | wlr [oldest:]APP-ID REQUEST | offers INTERFACE]

#include <poll.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plasma-window-management-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

struct Window {
    std::string appId;
    std::string states;
    std::uint32_t pid = 0;
    org_kde_plasma_window* plasma = nullptr;
    zwlr_foreign_toplevel_handle_v1* wlr = nullptr;
};

// Global, so that what it holds stays reachable until the process ends.
struct Globals {
    wl_display* display = nullptr;
    org_kde_plasma_window_management* plasma = nullptr;
    zwlr_foreign_toplevel_manager_v1* wlr = nullptr;
    wl_seat* seat = nullptr;
    std::vector<std::uint32_t> ids;
    std::vector<std::string> uuids;
    std::vector<Window> windows;
    std::vector<std::string> offered;
};

Globals g;

// KWin 6 (which offers 17 or later) lists windows only from version 13 on, and a
// client of an older one leaves it to crash later; KWin 5.27 (16) drops a client
// of version 12 or later above 104 windows, so it gets 11.
std::uint32_t PlasmaVersion(std::uint32_t offered)
{
    if (offered >= 17)
        return 17;
    return offered < 11 ? offered : 11;
}

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    g.offered.emplace_back(interface);
    if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0)
        g.plasma = static_cast<org_kde_plasma_window_management*>(
            wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, PlasmaVersion(version)));
    else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0)
        g.wlr = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, 3));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && g.seat == nullptr)
        g.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// --- KWin
void OnShowDesktop(void*, org_kde_plasma_window_management*, std::uint32_t) {}
void OnWindow(void*, org_kde_plasma_window_management*, std::uint32_t id)
{
    g.ids.push_back(id);
    g.uuids.emplace_back();
}
void OnStacking(void*, org_kde_plasma_window_management*, wl_array*) {}
void OnStackingUuid(void*, org_kde_plasma_window_management*, const char*) {}
void OnWindowUuid(void*, org_kde_plasma_window_management*, std::uint32_t id, const char* uuid)
{
    g.ids.push_back(id);
    g.uuids.emplace_back(uuid);
}
void OnStackingChanged(void*, org_kde_plasma_window_management*) {}
const org_kde_plasma_window_management_listener kManagerListener = {OnShowDesktop, OnWindow,     OnStacking,
                                                                    OnStackingUuid, OnWindowUuid, OnStackingChanged};

Window& Of(void* data)
{
    return g.windows[reinterpret_cast<std::size_t>(data)];
}
void OnTitle(void*, org_kde_plasma_window*, const char*) {}
void OnAppId(void* data, org_kde_plasma_window*, const char* appId)
{
    Of(data).appId = appId;
}
void OnState(void* data, org_kde_plasma_window*, std::uint32_t flags)
{
    static const struct {
        std::uint32_t bit;
        const char* name;
    } kNames[] = {{ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE, "active"},
                  {ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED, "minimized"},
                  {ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED, "maximized"},
                  {ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR, "skiptaskbar"},
                  {ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPSWITCHER, "skipswitcher"},
                  {ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SHADEABLE, "shadeable"}};
    std::string& states = Of(data).states;
    states.clear();
    for (const auto& name : kNames) {
        if (flags & name.bit)
            states += std::string(" ") + name.name;
    }
}
void OnInt(void*, org_kde_plasma_window*, std::int32_t) {}
void OnText(void*, org_kde_plasma_window*, const char*) {}
void OnNothing(void*, org_kde_plasma_window*) {}
void OnParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void OnGeometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}
void OnPid(void* data, org_kde_plasma_window*, std::uint32_t pid)
{
    Of(data).pid = pid;
}
void OnMenu(void*, org_kde_plasma_window*, const char*, const char*) {}
const org_kde_plasma_window_listener kWindowListener = {OnTitle, OnAppId, OnState, OnInt, OnText, OnNothing,
                                                        OnNothing, OnParent, OnGeometry, OnNothing, OnPid,
                                                        OnText, OnText, OnMenu, OnText, OnText, OnText, OnGeometry};

// --- wlroots
void OnToplevelTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void OnToplevelAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId)
{
    Of(data).appId = appId;
}
void OnOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void OnToplevelState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* array)
{
    static const char* const kNames[] = {"maximized", "minimized", "activated", "fullscreen"};
    std::string& states = Of(data).states;
    states.clear();
    const auto* state = static_cast<const std::uint32_t*>(array->data);
    // The size is in bytes and each state is a 32-bit index into kNames: 8 bytes holding 0 and 2
    // give " maximized activated". Numbers from 4 up lie past the table and become "other".
    for (std::size_t i = 0; i < array->size / sizeof(std::uint32_t); ++i)
        states += std::string(" ") + (state[i] < 4 ? kNames[state[i]] : "other");
}
void OnDone(void*, zwlr_foreign_toplevel_handle_v1*) {}
void OnClosed(void*, zwlr_foreign_toplevel_handle_v1*) {}
void OnToplevelParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener kToplevelListener = {
    OnToplevelTitle, OnToplevelAppId, OnOutput, OnOutput, OnToplevelState, OnDone, OnClosed, OnToplevelParent};
void OnToplevel(void*, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* toplevel)
{
    // The index is taken before the entry is added: with two windows known, size() is 2, which is
    // where the third one lands. The handle's own events are dispatched after this handler
    // returns, so Of finds the entry.
    zwlr_foreign_toplevel_handle_v1_add_listener(toplevel, &kToplevelListener,
                                                 reinterpret_cast<void*>(g.windows.size()));
    g.windows.emplace_back();
    g.windows.back().wlr = toplevel;
}
void OnFinished(void*, zwlr_foreign_toplevel_manager_v1*) {}
const zwlr_foreign_toplevel_manager_v1_listener kWlrListener = {OnToplevel, OnFinished};

// Gives the one request that needs a seat the one-argument form of kWlrRequests. main checks
// g.seat before this can be reached.
void Activate(zwlr_foreign_toplevel_handle_v1* toplevel)
{
    zwlr_foreign_toplevel_handle_v1_activate(toplevel, g.seat);
}

const struct {
    const char* name;
    void (*send)(zwlr_foreign_toplevel_handle_v1*);
} kWlrRequests[] = {{"maximize", zwlr_foreign_toplevel_handle_v1_set_maximized},
                    {"unmaximize", zwlr_foreign_toplevel_handle_v1_unset_maximized},
                    {"minimize", zwlr_foreign_toplevel_handle_v1_set_minimized},
                    {"unminimize", zwlr_foreign_toplevel_handle_v1_unset_minimized},
                    {"activate", Activate}};

// The windows the name names: every window of the app_id, or the oldest one.
std::vector<const Window*> WindowsNamed(const std::string& name)
{
    const std::string oldest = "oldest:";
    const bool fOldest = name.compare(0, oldest.size(), oldest) == 0;
    const std::string appId = fOldest ? name.substr(oldest.size()) : name;
    std::vector<const Window*> named;
    for (const Window& window : g.windows) {
        if (window.appId == appId)
            named.push_back(&window);
    }
    if (fOldest && named.size() > 1)
        named.erase(named.begin(), named.end() - 1);
    return named;
}

// Sends the named request to the windows named; false for an unknown request.
bool SendWlrRequest(const char* name, const char* request)
{
    for (const auto& known : kWlrRequests) {
        if (std::strcmp(known.name, request) != 0)
            continue;
        for (const Window* window : WindowsNamed(name))
            known.send(window->wlr);
        wl_display_roundtrip(g.display);
        return true;
    }
    return false;
}

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// The _NET_WM_PID of every window in the client list of DISPLAY's manager;
// none without DISPLAY or a server.
std::set<std::uint32_t> XClientPids()
{
    std::set<std::uint32_t> pids;
    if (std::getenv("DISPLAY") == nullptr)
        return pids;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_setup_t* setup = xcb_connection_has_error(c) ? nullptr : xcb_get_setup(c);
    if (setup != nullptr) {
        const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
        auto atom = [&](const char* name) {
            const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
            return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        };
        const xcb_atom_t clientList = atom("_NET_CLIENT_LIST");
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        const std::unique_ptr<xcb_get_property_reply_t, FreeReply> list(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 65536), nullptr));
        const int count = list != nullptr ? xcb_get_property_value_length(list.get()) / 4 : 0;
        for (int i = 0; i < count; ++i) {
            const xcb_window_t window = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()))[i];
            const std::unique_ptr<xcb_get_property_reply_t, FreeReply> pid(xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
            if (pid != nullptr && xcb_get_property_value_length(pid.get()) == 4)
                pids.insert(*static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())));
        }
    }
    xcb_disconnect(c);
    return pids;
}

// KWin marks only X windows shadeable (5.27 and 6.3; 6.7 marks none), and gives
// every window its pid; KWin 6 lists an X Emacs with the native one's app_id, "emacs".
void MarkXwayland(const std::set<std::uint32_t>& xPids)
{
    for (Window& window : g.windows) {
        const bool fShadeable = window.states.find(" shadeable") != std::string::npos;
        if (fShadeable || (window.pid != 0 && xPids.count(window.pid) != 0))
            window.states += " xwayland";
    }
}

bool IsXwayland(const Window& window)
{
    return window.states.find(" xwayland") != std::string::npos;
}

// The window objects go before the client does, and the compositor has read that.
void ReleasePlasmaWindows()
{
    for (Window& window : g.windows) {
        if (window.plasma != nullptr)
            org_kde_plasma_window_destroy(window.plasma);
        window.plasma = nullptr;
    }
    wl_display_roundtrip(g.display);
}

} // namespace

int main(int argc, char** argv)
{
    g.display = wl_display_connect(nullptr);
    wl_display* display = g.display;
    if (display == nullptr) {
        std::fprintf(stderr, "wayland_window_list: no compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, nullptr);
    wl_display_roundtrip(display);
    if (argc == 3 && std::strcmp(argv[1], "offers") == 0) {
        for (const std::string& interface : g.offered) {
            if (interface == argv[2])
                return 0;
        }
        return 2;
    }
    if (g.plasma != nullptr) {
        org_kde_plasma_window_management_add_listener(g.plasma, &kManagerListener, nullptr);
        wl_display_roundtrip(display);
        g.windows.resize(g.ids.size());
        for (std::size_t i = 0; i < g.ids.size(); ++i) {
            g.windows[i].plasma = g.uuids[i].empty()
                                      ? org_kde_plasma_window_management_get_window(g.plasma, g.ids[i])
                                      : org_kde_plasma_window_management_get_window_by_uuid(g.plasma, g.uuids[i].c_str());
            org_kde_plasma_window_add_listener(g.windows[i].plasma, &kWindowListener, reinterpret_cast<void*>(i));
        }
    } else if (g.wlr != nullptr) {
        zwlr_foreign_toplevel_manager_v1_add_listener(g.wlr, &kWlrListener, nullptr);
    } else {
        std::fprintf(stderr, "wayland_window_list: the compositor offers neither protocol\n");
        return 1;
    }
    wl_display_roundtrip(display);
    if (g.plasma != nullptr)
        MarkXwayland(XClientPids());
    if (argc == 5 && std::strcmp(argv[1], "set") == 0 && g.plasma != nullptr) {
        for (const Window& window : g.windows) {
            if (window.appId == argv[2] && !IsXwayland(window))
                org_kde_plasma_window_set_state(window.plasma, static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 0)),
                                                static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 0)));
        }
        ReleasePlasmaWindows();
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "wlr") == 0 && g.wlr != nullptr) {
        if (std::strcmp(argv[3], "activate") == 0 && g.seat == nullptr) {
            std::fprintf(stderr, "wayland_window_list: the compositor offers no seat\n");
            return 1;
        }
        return SendWlrRequest(argv[2], argv[3]) ? 0 : 1;
    }
    for (const Window& window : g.windows)
        std::printf("%s%s\n", window.appId.c_str(), window.states.c_str());
    ReleasePlasmaWindows();
    return 0;
}
