#include "WaylandSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "ForeignToplevels.h"
#include "PlasmaWindows.h"
#include "RunBudget.h"
#include "ext-foreign-toplevel-list-v1-client-protocol.h"
#include "plasma-window-management-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

// The plasma versions tried on KWin 5, in turn, while the compositor drops the
// client for its listing. From version 12 KWin 5.27 sends the stacking order as
// one string of every window's uuid, which passes libwayland's 4096-byte message
// limit above 104 windows; version 11's array of ids passes it above 1021 windows
// (KWin then logs "Data too big for buffer" and drops the client); version 10
// sends no stacking order at all.
constexpr std::uint32_t kPlasmaVersions[] = {11, 10};
// KWin 6 offers version 17 and later (6.3 offers 18, 6.7 20; KWin 5.27 16), and
// there the older versions fail: asked for a window by its id (get_window, all a
// client below version 13 has), it answers with the window's data and then
// unmaps the object, so every window looks gone, and it keeps a second object
// for the window that the client can neither see nor destroy; at the window's
// next change KWin writes to it, after the client has gone, and crashes.
// Version 17 names windows by uuid and sends the stacking order one window a
// message, so no message grows with the desktop.
constexpr std::uint32_t kKWin6PlasmaVersion = 17;
constexpr std::uint32_t kForeignToplevelVersion = 3;

// One session for each version tried. A session the compositor dropped is kept,
// never used again, so that what it holds stays reachable until the process ends.
WaylandSession g_sessions[std::size(kPlasmaVersions)];

// The version to bind of the `offered` one: KWin 6's own, or on KWin 5 the one
// the try allows.
std::uint32_t PlasmaVersionToBind(std::uint32_t offered, std::uint32_t kwin5Version)
{
    return offered >= kKWin6PlasmaVersion ? kKWin6PlasmaVersion : std::min(offered, kwin5Version);
}

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version)
{
    auto& session = *static_cast<WaylandSession*>(data);
    if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0 &&
        session.plasma == nullptr) {
        session.plasmaVersion = PlasmaVersionToBind(version, session.plasmaVersion);
        session.plasma = static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
            registry, name, &org_kde_plasma_window_management_interface, session.plasmaVersion));
        ListenToPlasmaManager(session.plasma);
    } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 &&
               session.foreignToplevels == nullptr) {
        session.foreignToplevels = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                             version < kForeignToplevelVersion ? version : kForeignToplevelVersion));
        ListenToForeignToplevels(session.foreignToplevels);
    } else if (std::strcmp(interface, ext_foreign_toplevel_list_v1_interface.name) == 0) {
        session.toplevelList = name;
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && session.seat == nullptr) {
        session.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

void OnGlobalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

bool Open(WaylandSession& session)
{
    if (!ConnectToCompositor(session.connection))
        return false;
    session.registry = wl_display_get_registry(session.connection.display);
    wl_registry_add_listener(session.registry, &kRegistryListener, &session);
    if (!AwaitCompositor(session.connection))
        return false;
    if (session.plasma != nullptr) {
        session.protocol = WindowProtocol::Plasma;
        return ListPlasmaWindows(session.connection, session.plasma, session.plasmaVersion, session.windows);
    }
    if (session.foreignToplevels != nullptr) {
        session.protocol = WindowProtocol::ForeignToplevel;
        // Bound now, its windows come in the listing's own round trip.
        if (session.toplevelList != 0)
            ListenToToplevelList(static_cast<ext_foreign_toplevel_list_v1*>(wl_registry_bind(
                session.registry, session.toplevelList, &ext_foreign_toplevel_list_v1_interface, 1)));
        return ListForeignToplevels(session.connection, session.windows);
    }
    return false;
}

// The compositor closed the connection while it listed its windows, as KWin does
// when one of its messages passes libwayland's size limit.
bool DroppedForTheListing(const WaylandSession& session)
{
    return session.plasma != nullptr && ClosedByCompositor(session.connection);
}

// Before the process ends and its connection closes: the window objects the
// listing made are destroyed, and the compositor has read that before it sees
// the client go.
void ReleaseListedWindows()
{
    for (WaylandSession& session : g_sessions) {
        if (session.plasma == nullptr || session.connection.fGivenUp || ClosedByCompositor(session.connection))
            continue;
        ReleasePlasmaWindows(session.windows);
        AwaitCompositor(session.connection);
    }
}

// The first session whose listing the compositor answers: the older version is
// tried while the compositor drops the client for the newer one's.
WaylandSession* ListedSession()
{
    RunDeadline();
    std::atexit(ReleaseListedWindows);
    for (std::size_t i = 0; i < std::size(kPlasmaVersions); ++i) {
        WaylandSession& session = g_sessions[i];
        session.plasmaVersion = kPlasmaVersions[i];
        if (Open(session))
            return &session;
        if (!DroppedForTheListing(session))
            return nullptr;
    }
    return nullptr;
}

} // namespace

WaylandSession* OpenWaylandSession()
{
    static WaylandSession* const session = ListedSession();
    return session != nullptr && !session->connection.fGivenUp ? session : nullptr;
}
