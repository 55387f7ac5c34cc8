#include "WaylandSession.h"

#include <poll.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "ForeignToplevels.h"
#include "PlasmaWindows.h"
#include "RunBudget.h"
#include "plasma-window-management-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

// The newest versions whose events this layer handles.
constexpr std::uint32_t kPlasmaVersion = 16;
constexpr std::uint32_t kForeignToplevelVersion = 3;

WaylandSession g_session;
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
        session.plasmaVersion = version < kPlasmaVersion ? version : kPlasmaVersion;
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

bool Open(WaylandSession& session)
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || name[0] == '\0')
        return false;
    wl_log_set_handler_client(DiscardLog);
    // Named explicitly, so that an inherited WAYLAND_SOCKET is never taken instead.
    session.display = wl_display_connect(name);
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

} // namespace

WaylandSession* OpenWaylandSession()
{
    if (g_sessionState == SessionState::Unopened) {
        RunDeadline();
        g_sessionState = SessionState::Open;
        if (!Open(g_session))
            GiveUp();
    }
    return g_sessionState == SessionState::Open ? &g_session : nullptr;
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
