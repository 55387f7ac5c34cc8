#include "WaylandSession.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "ForeignToplevels.h"
#include "PlasmaWindows.h"
#include "RunBudget.h"
#include "plasma-window-management-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

// The plasma versions tried, in turn, while the compositor drops the client for
// its listing. From version 12 KWin 5.27 sends the stacking order as one string
// of every window's uuid, which passes libwayland's 4096-byte message limit above
// 104 windows; version 11's array of ids passes it above 1021 windows (KWin then
// logs "Data too big for buffer" and drops the client); version 10 sends no
// stacking order at all.
constexpr std::uint32_t kPlasmaVersions[] = {11, 10};
constexpr std::uint32_t kForeignToplevelVersion = 3;

// One session for each version tried. A session the compositor dropped is kept,
// never used again, so that what it holds stays reachable until the process ends.
WaylandSession g_sessions[std::size(kPlasmaVersions)];
WaylandSession* g_session = &g_sessions[0];
enum class SessionState { Unopened, Open, Unavailable } g_sessionState = SessionState::Unopened;

void GiveUp()
{
    // The connection is left as it is: nothing more is sent on it, and ending
    // the process closes it.
    g_sessionState = SessionState::Unavailable;
}

// libwayland-client writes protocol errors to standard error; the command's
// only channel is its status and standard output.
void DiscardLog(const char* /*format*/, va_list /*arguments*/) {}

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version)
{
    auto& session = *static_cast<WaylandSession*>(data);
    if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0 &&
        session.plasma == nullptr) {
        session.plasmaVersion = version < session.plasmaVersion ? version : session.plasmaVersion;
        session.plasma = static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
            registry, name, &org_kde_plasma_window_management_interface, session.plasmaVersion));
        ListenToPlasmaManager(session.plasma);
    } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 &&
               session.foreignToplevels == nullptr) {
        session.foreignToplevels = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                             version < kForeignToplevelVersion ? version : kForeignToplevelVersion));
        ListenToForeignToplevels(session.foreignToplevels);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && session.seat == nullptr) {
        session.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

void OnGlobalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnSyncDone(void* data, wl_callback* /*callback*/, std::uint32_t /*serial*/)
{
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener kSyncListener = {OnSyncDone};

bool PollInTime(WaylandSession& session, short events)
{
    return PollWithinBudget(wl_display_get_fd(session.display), events);
}

// Everything queued goes out without blocking on a compositor that stopped reading.
bool FlushInTime(WaylandSession& session)
{
    while (wl_display_flush(session.display) < 0) {
        if (errno != EAGAIN || !PollInTime(session, POLLOUT))
            return false;
    }
    return true;
}

// One pass of reading: whatever has arrived is read and handled.
bool ReadAndDispatch(WaylandSession& session)
{
    while (wl_display_prepare_read(session.display) != 0) {
        if (wl_display_dispatch_pending(session.display) < 0)
            return false;
    }
    if (!FlushInTime(session) || !PollInTime(session, POLLIN)) {
        wl_display_cancel_read(session.display);
        return false;
    }
    return wl_display_read_events(session.display) == 0 &&
           wl_display_dispatch_pending(session.display) >= 0;
}

// The compositor's socket as libwayland resolves WAYLAND_DISPLAY: an absolute
// path as it is, a name inside XDG_RUNTIME_DIR.
bool SocketAddress(sockaddr_un* address)
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || name[0] == '\0')
        return false;
    std::string path = name;
    if (name[0] != '/') {
        const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
        if (runtimeDir == nullptr || runtimeDir[0] == '\0')
            return false;
        path = std::string(runtimeDir) + "/" + name;
    }
    *address = {};
    if (path.size() >= sizeof address->sun_path)
        return false;
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool ConnectedInTime(int fd, const sockaddr_un& address)
{
    const auto* peer = reinterpret_cast<const sockaddr*>(&address);
    // A listener whose backlog is full refuses at once (EAGAIN): it is asked again
    // until the budget is spent.
    while (connect(fd, peer, sizeof address) != 0) {
        if (errno == EINPROGRESS) {
            int error = 0;
            socklen_t size = sizeof error;
            return PollWithinBudget(fd, POLLOUT) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                   error == 0;
        }
        if ((errno != EAGAIN && errno != EINTR) || MillisecondsLeft() == 0)
            return false;
        poll(nullptr, 0, 1);
    }
    return true;
}

// A connection of the run's own to the socket WAYLAND_DISPLAY names. libwayland's
// own connect would take an inherited WAYLAND_SOCKET first, whatever the name:
// a descriptor that may lead to another compositor, or to none.
wl_display* ConnectToCompositor()
{
    sockaddr_un address;
    if (!SocketAddress(&address))
        return nullptr;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    if (!ConnectedInTime(fd, address)) {
        close(fd);
        return nullptr;
    }
    // libwayland's protocol trace, which WAYLAND_DEBUG turns on, goes to standard
    // error past any log handler; the command's only channels are its status and
    // standard output.
    unsetenv("WAYLAND_DEBUG");
    // libwayland owns the descriptor from here on, also when it fails.
    return wl_display_connect_to_fd(fd);
}

bool Open(WaylandSession& session)
{
    wl_log_set_handler_client(DiscardLog);
    session.display = ConnectToCompositor();
    if (session.display == nullptr)
        return false;
    session.registry = wl_display_get_registry(session.display);
    wl_registry_add_listener(session.registry, &kRegistryListener, &session);
    if (!AwaitCompositor(session))
        return false;
    if (session.plasma != nullptr) {
        session.protocol = WindowProtocol::Plasma;
        return ListPlasmaWindows(session);
    }
    if (session.foreignToplevels != nullptr) {
        session.protocol = WindowProtocol::ForeignToplevel;
        return ListForeignToplevels(session);
    }
    return false;
}

// The compositor closed the connection while it listed its windows, as KWin does
// when one of its messages passes libwayland's size limit.
bool DroppedForTheListing(const WaylandSession& session)
{
    if (session.display == nullptr || session.plasma == nullptr)
        return false;
    const int error = wl_display_get_error(session.display);
    return error == EPIPE || error == ECONNRESET;
}

} // namespace

WaylandSession* OpenWaylandSession()
{
    if (g_sessionState != SessionState::Unopened)
        return g_sessionState == SessionState::Open ? g_session : nullptr;
    RunDeadline();
    for (std::size_t i = 0; i < std::size(kPlasmaVersions); ++i) {
        g_session = &g_sessions[i];
        g_session->plasmaVersion = kPlasmaVersions[i];
        g_sessionState = SessionState::Open;
        if (Open(*g_session))
            return g_session;
        if (!DroppedForTheListing(*g_session))
            break;
    }
    GiveUp();
    return nullptr;
}

bool AwaitCompositor(WaylandSession& session)
{
    if (g_sessionState != SessionState::Open)
        return false;
    bool fDone = false;
    wl_callback* sync = wl_display_sync(session.display);
    wl_callback_add_listener(sync, &kSyncListener, &fDone);
    while (!fDone) {
        if (!ReadAndDispatch(session)) {
            GiveUp();
            return false;
        }
    }
    wl_callback_destroy(sync);
    return true;
}
