// A small Wayland compositor that offers org_kde_plasma_window_management and
// misbehaves as no real compositor does on purpose, so that the tests can see
// what the program makes of it; or, in the toplevels cases, wlroots' two lists
// of windows. It listens on SOCKET-PATH, prints "ready" once it does, and then
// one line for each request that would change a window: "set_state ID FLAGS
// STATE" (numbers in decimal), or "REQUEST ID" for a foreign toplevel
// ("set_maximized 2").
//
// Usage: fake_compositor SOCKET-PATH CASE
//
// CASE is one of
//   plain     windows "Other" (id 1) and "Emacs" (id 2), Emacs on top
//   silent    accepts connections and never reads or answers
//   slow      as plain, but waits 700 ms before each reading of requests
//   flood     announces new windows without end
//   malformed as plain, then a message that libwayland rejects
//   error     as plain, then a protocol error whose text is escape sequences
//   twins     "Other" (id 7) and "Emacs" (id 7 + 2^28): numbers that share 28 bits
//   gone      "Emacs" announced, and unmapped as soon as it is asked for
//   contrary  "Emacs" reported maximised, then minimised and not maximised
//   crowded   1,100 windows "Other" and "Emacs" on top: the stacking order of
//             version 11 passes libwayland's 4096-byte limit, as on KWin
//   kwin6     the crowded windows, the bottom one "Emacs" too, as KWin 6 offers
//             them, at version 18: a window
//             asked for by id is unmapped after its data, the stacking order
//             comes through its own object; when the client goes it prints
//             "kept N", the window objects the client left undestroyed
//   toplevels          "Other" (id 1) and "Emacs" (id 2, active), oldest first as
//                      wlroots 0.19 announces them, in foreign-toplevel and in the
//                      ext list, whose identifiers are "window-ID"
//   toplevels-apart    as toplevels, the ext list announcing them in the other order
//   toplevels-unlisted as toplevels, without the ext list

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ext-foreign-toplevel-list-v1-server-protocol.h"
#include "plasma-window-management-server-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

namespace {

// KWin 5.27's version, and KWin 6.3's.
constexpr std::uint32_t kKWin5Version = 16;
constexpr std::uint32_t kKWin6Version = 18;
constexpr std::uint32_t kTwinId = 7 + (1u << 28);

struct FakeWindow {
    std::uint32_t id;
    std::string appId;
    std::vector<std::uint32_t> states;   // sent in turn, the last one standing
    bool fUnmapsAtOnce = false;
};

enum class Misbehaviour { None, Silent, Slow, Flood, Malformed, ProtocolError };

// Which window lists the fake offers: KWin's, or wlroots' foreign-toplevel with
// or without the ext list (in the same order as foreign-toplevel's, or not).
enum class Lists { Plasma, Toplevels, ToplevelsApart, ToplevelsUnlisted };

struct Fake {
    Misbehaviour misbehaviour = Misbehaviour::None;
    Lists lists = Lists::Plasma;
    std::uint32_t version = kKWin5Version;
    std::size_t windowObjects = 0;   // the client's window objects not yet destroyed
    std::vector<FakeWindow> windows;   // bottom of the stacking order first
    std::vector<wl_resource*> managers;
    int floodFd = -1;               // the client flooded, once its manager is bound
    std::uint32_t floodManager = 0;  // the manager's object id on that connection
};

Fake g;

constexpr std::uint32_t kMaximized = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED;
constexpr std::uint32_t kMinimized = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
constexpr std::uint32_t kActive = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;

const FakeWindow* WindowWithId(std::uint32_t id)
{
    for (const FakeWindow& window : g.windows) {
        if (window.id == id)
            return &window;
    }
    return nullptr;
}

void OnSetState(wl_client*, wl_resource* resource, std::uint32_t flags, std::uint32_t state)
{
    const auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(wl_resource_get_user_data(resource)));
    std::printf("set_state %u %u %u\n", id, flags, state);
    std::fflush(stdout);
}

void OnDestroyWindow(wl_client*, wl_resource* resource)
{
    --g.windowObjects;
    wl_resource_destroy(resource);
}

// Only the requests the program sends; every other entry stays empty.
struct org_kde_plasma_window_interface WindowImplementation()
{
    struct org_kde_plasma_window_interface implementation = {};
    implementation.set_state = OnSetState;
    implementation.destroy = OnDestroyWindow;
    return implementation;
}
const struct org_kde_plasma_window_interface kWindowImplementation = WindowImplementation();

void SendWindow(wl_resource* window, const FakeWindow& fake)
{
    org_kde_plasma_window_send_app_id_changed(window, fake.appId.c_str());
    org_kde_plasma_window_send_title_changed(window, fake.appId.c_str());
    for (const std::uint32_t state : fake.states)
        org_kde_plasma_window_send_state_changed(window, state);
    if (fake.fUnmapsAtOnce)
        org_kde_plasma_window_send_unmapped(window);
    if (static_cast<std::uint32_t>(wl_resource_get_version(window)) >= ORG_KDE_PLASMA_WINDOW_INITIAL_STATE_SINCE_VERSION)
        org_kde_plasma_window_send_initial_state(window);
}

wl_resource* CreateWindowObject(wl_client* client, wl_resource* manager, std::uint32_t newId, std::uint32_t internalId)
{
    wl_resource* window =
        wl_resource_create(client, &org_kde_plasma_window_interface, wl_resource_get_version(manager), newId);
    wl_resource_set_implementation(window, &kWindowImplementation,
                                   reinterpret_cast<void*>(static_cast<std::uintptr_t>(internalId)), nullptr);
    ++g.windowObjects;
    return window;
}

void SendWindowOrGone(wl_resource* window, std::uint32_t internalId)
{
    // A window it does not know (a flood's) reads as gone, as KWin answers it.
    const FakeWindow* fake = WindowWithId(internalId);
    if (fake == nullptr) {
        org_kde_plasma_window_send_unmapped(window);
        return;
    }
    SendWindow(window, *fake);
}

void OnGetWindow(wl_client* client, wl_resource* manager, std::uint32_t newId, std::uint32_t internalId)
{
    wl_resource* window = CreateWindowObject(client, manager, newId, internalId);
    SendWindowOrGone(window, internalId);
    // KWin 6 follows a window's data with the unmapping of a stand-in on the same id.
    if (g.version >= kKWin6Version)
        org_kde_plasma_window_send_unmapped(window);
}

void OnGetWindowByUuid(wl_client* client, wl_resource* manager, std::uint32_t newId, const char* uuid)
{
    const auto internalId = static_cast<std::uint32_t>(std::strtoul(uuid, nullptr, 10));
    SendWindowOrGone(CreateWindowObject(client, manager, newId, internalId), internalId);
}

void OnShowDesktop(wl_client*, wl_resource*, std::uint32_t) {}

// One "window" event for each window, bottom first, then "done", and the object goes.
void OnGetStackingOrder(wl_client* client, wl_resource* manager, std::uint32_t newId)
{
    wl_resource* order =
        wl_resource_create(client, &org_kde_plasma_stacking_order_interface, wl_resource_get_version(manager), newId);
    for (const FakeWindow& window : g.windows)
        org_kde_plasma_stacking_order_send_window(order, std::to_string(window.id).c_str());
    org_kde_plasma_stacking_order_send_done(order);
    wl_resource_destroy(order);
}

const struct org_kde_plasma_window_management_interface kManagerImplementation = {
    OnShowDesktop, OnGetWindow, OnGetWindowByUuid, OnGetStackingOrder};

void SendStackingOrder(wl_resource* manager)
{
    const auto version = static_cast<std::uint32_t>(wl_resource_get_version(manager));
    // From version 17 the client asks for the order instead.
    if (version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION)
        return;
    if (version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_SINCE_VERSION) {
        wl_array ids;
        wl_array_init(&ids);
        for (const FakeWindow& window : g.windows)
            *static_cast<std::uint32_t*>(wl_array_add(&ids, sizeof(std::uint32_t))) = window.id;
        org_kde_plasma_window_management_send_stacking_order_changed(manager, &ids);
        wl_array_release(&ids);
    }
    if (version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_UUID_CHANGED_SINCE_VERSION) {
        std::string uuids;
        for (const FakeWindow& window : g.windows)
            uuids += (uuids.empty() ? "" : ";") + std::to_string(window.id);
        org_kde_plasma_window_management_send_stacking_order_uuid_changed(manager, uuids.c_str());
    }
}

void Announce(wl_resource* manager, std::uint32_t id)
{
    if (static_cast<std::uint32_t>(wl_resource_get_version(manager)) >=
        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW_WITH_UUID_SINCE_VERSION)
        org_kde_plasma_window_management_send_window_with_uuid(manager, id, std::to_string(id).c_str());
    else
        org_kde_plasma_window_management_send_window(manager, id);
}

// A message for the display object with an opcode it does not have.
void SendMalformed(wl_client* client)
{
    wl_client_flush(client);
    const std::uint32_t message[2] = {1u, (8u << 16) | 7u};
    if (write(wl_client_get_fd(client), message, sizeof message) != sizeof message)
        std::perror("fake_compositor: write");
}

void OnManagerGone(wl_resource* manager)
{
    for (auto it = g.managers.begin(); it != g.managers.end(); ++it) {
        if (*it == manager) {
            g.managers.erase(it);
            return;
        }
    }
}

void OnClientGone(wl_listener* listener, void*)
{
    std::printf("kept %zu\n", g.windowObjects);
    std::fflush(stdout);
    g.windowObjects = 0;
    wl_list_remove(&listener->link);
}

wl_listener g_clientGone = {{nullptr, nullptr}, OnClientGone};

void BindManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
{
    // Only KWin 6's windows are counted: the requests of the other cases stay as they were.
    if (g.version >= kKWin6Version && g_clientGone.link.next == nullptr)
        wl_client_add_destroy_listener(client, &g_clientGone);
    wl_resource* manager = wl_resource_create(client, &org_kde_plasma_window_management_interface,
                                              static_cast<int>(version), id);
    wl_resource_set_implementation(manager, &kManagerImplementation, nullptr, OnManagerGone);
    g.managers.push_back(manager);
    for (const FakeWindow& window : g.windows)
        Announce(manager, window.id);
    SendStackingOrder(manager);
    if (g.misbehaviour == Misbehaviour::Malformed)
        SendMalformed(client);
    // The text would set a terminal's title, clear it and recolour it.
    if (g.misbehaviour == Misbehaviour::ProtocolError)
        wl_resource_post_error(manager, 0, "%s", "\x1b]0;owned\x07\x1b[2J\x1b[31;1m\x1b[H");
    if (g.misbehaviour == Misbehaviour::Flood) {
        wl_client_flush(client);
        g.floodFd = wl_client_get_fd(client);
        g.floodManager = wl_resource_get_id(manager);
    }
}

// The flood: "window" events for new windows, written straight to the socket
// without end; libwayland itself would drop a client that reads more slowly than
// it writes. The connection is never read again, so nothing is answered.
void Flood(int fd, std::uint32_t manager)
{
    constexpr std::size_t kEvents = 1024;
    std::vector<std::uint32_t> chunk(3 * kEvents);
    for (std::uint32_t id = 1000;;) {
        for (std::size_t i = 0; i < kEvents; ++i) {
            chunk[3 * i] = manager;
            chunk[3 * i + 1] = (12u << 16) | ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW;
            chunk[3 * i + 2] = id++;
        }
        const char* bytes = reinterpret_cast<const char*>(chunk.data());
        for (std::size_t left = chunk.size() * sizeof(std::uint32_t); left > 0;) {
            pollfd writable = {fd, POLLOUT, 0};
            poll(&writable, 1, -1);
            const ssize_t sent = send(fd, bytes, left, MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                return;
            if (sent > 0) {
                bytes += sent;
                left -= static_cast<std::size_t>(sent);
            }
        }
    }
}

// --- wlroots' lists

std::uint32_t IdOf(wl_resource* toplevel)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(wl_resource_get_user_data(toplevel)));
}

void PrintRequest(const char* request, wl_resource* toplevel)
{
    std::printf("%s %u\n", request, IdOf(toplevel));
    std::fflush(stdout);
}

void OnSetMaximized(wl_client*, wl_resource* toplevel)
{
    PrintRequest("set_maximized", toplevel);
}
void OnUnsetMaximized(wl_client*, wl_resource* toplevel)
{
    PrintRequest("unset_maximized", toplevel);
}
void OnSetMinimized(wl_client*, wl_resource* toplevel)
{
    PrintRequest("set_minimized", toplevel);
}
void OnUnsetMinimized(wl_client*, wl_resource* toplevel)
{
    PrintRequest("unset_minimized", toplevel);
}
void OnActivate(wl_client*, wl_resource* toplevel, wl_resource*)
{
    PrintRequest("activate", toplevel);
}
void OnDestroyResource(wl_client*, wl_resource* resource)
{
    wl_resource_destroy(resource);
}

struct zwlr_foreign_toplevel_handle_v1_interface ToplevelImplementation()
{
    struct zwlr_foreign_toplevel_handle_v1_interface implementation = {};
    implementation.set_maximized = OnSetMaximized;
    implementation.unset_maximized = OnUnsetMaximized;
    implementation.set_minimized = OnSetMinimized;
    implementation.unset_minimized = OnUnsetMinimized;
    implementation.activate = OnActivate;
    implementation.destroy = OnDestroyResource;
    return implementation;
}
const struct zwlr_foreign_toplevel_handle_v1_interface kToplevelImplementation = ToplevelImplementation();

const struct zwlr_foreign_toplevel_manager_v1_interface kToplevelManagerImplementation = {OnDestroyResource};

void BindToplevelManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
{
    wl_resource* manager =
        wl_resource_create(client, &zwlr_foreign_toplevel_manager_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(manager, &kToplevelManagerImplementation, nullptr, nullptr);
    for (const FakeWindow& window : g.windows) {
        wl_resource* toplevel =
            wl_resource_create(client, &zwlr_foreign_toplevel_handle_v1_interface, static_cast<int>(version), 0);
        wl_resource_set_implementation(toplevel, &kToplevelImplementation,
                                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.id)), nullptr);
        zwlr_foreign_toplevel_manager_v1_send_toplevel(manager, toplevel);
        zwlr_foreign_toplevel_handle_v1_send_title(toplevel, window.appId.c_str());
        zwlr_foreign_toplevel_handle_v1_send_app_id(toplevel, window.appId.c_str());
        wl_array states;
        wl_array_init(&states);
        if ((window.states.back() & kActive) != 0)
            *static_cast<std::uint32_t*>(wl_array_add(&states, sizeof(std::uint32_t))) =
                ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        zwlr_foreign_toplevel_handle_v1_send_state(toplevel, &states);
        wl_array_release(&states);
        zwlr_foreign_toplevel_handle_v1_send_done(toplevel);
    }
}

const struct ext_foreign_toplevel_handle_v1_interface kListedImplementation = {OnDestroyResource};

void OnStop(wl_client*, wl_resource* list)
{
    ext_foreign_toplevel_list_v1_send_finished(list);
}

const struct ext_foreign_toplevel_list_v1_interface kListImplementation = {OnStop, OnDestroyResource};

void SendListed(wl_client* client, wl_resource* list, const FakeWindow& window)
{
    wl_resource* toplevel = wl_resource_create(client, &ext_foreign_toplevel_handle_v1_interface, 1, 0);
    wl_resource_set_implementation(toplevel, &kListedImplementation, nullptr, nullptr);
    ext_foreign_toplevel_list_v1_send_toplevel(list, toplevel);
    ext_foreign_toplevel_handle_v1_send_title(toplevel, window.appId.c_str());
    ext_foreign_toplevel_handle_v1_send_app_id(toplevel, window.appId.c_str());
    ext_foreign_toplevel_handle_v1_send_identifier(toplevel, ("window-" + std::to_string(window.id)).c_str());
    ext_foreign_toplevel_handle_v1_send_done(toplevel);
}

void BindToplevelList(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
{
    wl_resource* list =
        wl_resource_create(client, &ext_foreign_toplevel_list_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(list, &kListImplementation, nullptr, nullptr);
    if (g.lists == Lists::ToplevelsApart) {
        for (auto window = g.windows.rbegin(); window != g.windows.rend(); ++window)
            SendListed(client, list, *window);
        return;
    }
    for (const FakeWindow& window : g.windows)
        SendListed(client, list, window);
}

// The globals of the case's lists.
void OfferLists(wl_display* display)
{
    if (g.lists == Lists::Plasma) {
        wl_global_create(display, &org_kde_plasma_window_management_interface, static_cast<int>(g.version), nullptr,
                         BindManager);
        return;
    }
    wl_global_create(display, &zwlr_foreign_toplevel_manager_v1_interface, 3, nullptr, BindToplevelManager);
    if (g.lists != Lists::ToplevelsUnlisted)
        wl_global_create(display, &ext_foreign_toplevel_list_v1_interface, 1, nullptr, BindToplevelList);
}

const FakeWindow kOther = {1, "Other", {0}};
const FakeWindow kEmacs = {2, "Emacs", {kActive}};

std::vector<FakeWindow> PlainWindows()
{
    return {kOther, kEmacs};
}

std::vector<FakeWindow> TwinWindows()
{
    return {{7, "Other", {0}}, {kTwinId, "Emacs", {kActive}}};
}

std::vector<FakeWindow> GoneWindows()
{
    return {kOther, {2, "Emacs", {0}, true}};
}

std::vector<FakeWindow> ContraryWindows()
{
    return {kOther, {2, "Emacs", {kMaximized | kActive, kMinimized}}};
}

std::vector<FakeWindow> CrowdedWindows()
{
    std::vector<FakeWindow> windows;
    for (std::uint32_t id = 1; id < 1100; ++id)
        windows.push_back({id, "Other", {0}});
    windows.push_back({1100, "Emacs", {0}});
    return windows;
}

// As crowded, with another "Emacs" at the bottom, announced first: only the
// stacking order tells which one is on top.
std::vector<FakeWindow> KWin6Windows()
{
    std::vector<FakeWindow> windows = CrowdedWindows();
    windows.front().appId = "Emacs";
    return windows;
}

struct FakeCase {
    const char* name;
    Misbehaviour misbehaviour;
    std::vector<FakeWindow> (*windows)();
    std::uint32_t version = kKWin5Version;
    Lists lists = Lists::Plasma;
};

const FakeCase kCases[] = {
    {"plain", Misbehaviour::None, PlainWindows},
    {"silent", Misbehaviour::Silent, PlainWindows},
    {"slow", Misbehaviour::Slow, PlainWindows},
    {"flood", Misbehaviour::Flood, PlainWindows},
    {"malformed", Misbehaviour::Malformed, PlainWindows},
    {"error", Misbehaviour::ProtocolError, PlainWindows},
    {"twins", Misbehaviour::None, TwinWindows},
    {"gone", Misbehaviour::None, GoneWindows},
    {"contrary", Misbehaviour::None, ContraryWindows},
    {"crowded", Misbehaviour::None, CrowdedWindows},
    {"kwin6", Misbehaviour::None, KWin6Windows, kKWin6Version},
    {"toplevels", Misbehaviour::None, PlainWindows, kKWin5Version, Lists::Toplevels},
    {"toplevels-apart", Misbehaviour::None, PlainWindows, kKWin5Version, Lists::ToplevelsApart},
    {"toplevels-unlisted", Misbehaviour::None, PlainWindows, kKWin5Version, Lists::ToplevelsUnlisted},
};

bool SetUpCase(const std::string& name)
{
    for (const FakeCase& c : kCases) {
        if (name == c.name) {
            g.misbehaviour = c.misbehaviour;
            g.windows = c.windows();
            g.version = c.version;
            g.lists = c.lists;
            return true;
        }
    }
    return false;
}

int Listen(const char* path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        return -1;
    std::strcpy(address.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0)
        return -1;
    return fd;
}

// Accepts every connection and keeps it, never reading a byte.
[[noreturn]] void StaySilent(int listener)
{
    std::vector<int> accepted;
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd >= 0)
            accepted.push_back(fd);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || !SetUpCase(argv[2])) {
        std::fprintf(stderr, "usage: fake_compositor SOCKET-PATH plain|silent|slow|flood|malformed|error|twins|gone|"
                             "contrary|crowded|kwin6|toplevels|toplevels-apart|toplevels-unlisted\n");
        return 1;
    }
    const int listener = Listen(argv[1]);
    if (listener < 0) {
        std::perror("fake_compositor: listen");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (g.misbehaviour == Misbehaviour::Silent)
        StaySilent(listener);

    wl_display* display = wl_display_create();
    if (display == nullptr || wl_display_add_socket_fd(display, listener) != 0) {
        std::fprintf(stderr, "fake_compositor: no display\n");
        return 1;
    }
    OfferLists(display);
    wl_event_loop* loop = wl_display_get_event_loop(display);
    for (;;) {
        if (g.misbehaviour == Misbehaviour::Slow)
            usleep(700 * 1000);
        wl_display_flush_clients(display);
        if (g.floodFd >= 0) {
            Flood(g.floodFd, g.floodManager);
            g.floodFd = -1;
        }
        wl_event_loop_dispatch(loop, -1);
    }
}
