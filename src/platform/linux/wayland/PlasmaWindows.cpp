#include "PlasmaWindows.h"

#include <algorithm>
#include <cstring>

#include "WaylandHandle.h"
#include "plasma-window-management-client-protocol.h"

namespace {

constexpr std::uint32_t kActive = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
constexpr std::uint32_t kMinimised = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
constexpr std::uint32_t kMaximised = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED;
constexpr std::uint32_t kHiddenFlags = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED |
                                       ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR |
                                       ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPSWITCHER;
// KWin shades X11 windows only, so the bit that says a window can be shaded
// marks one of Xwayland's (KWin 5.27; the protocol has no other sign of it).
constexpr std::uint32_t kShadeable = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SHADEABLE;
constexpr std::uint32_t kSkipFlags = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR |
                                     ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPSWITCHER;

// The most windows kept from the manager's announcements: far more than a desktop
// holds, and a bound on the memory a compositor that announces windows without
// end can make the run take. Windows announced beyond it are not seen.
constexpr std::size_t kMostWindows = 16384;

// A window as the manager announces it: the internal id and, since version 13, a uuid.
struct Announced {
    std::uint32_t id;
    std::string uuid;
};

struct Listing {
    std::vector<Announced> announced;
    std::vector<std::uint32_t> stackingIds;    // bottom to top
    std::vector<std::string> stackingUuids;    // bottom to top
};

void OnShowDesktopChanged(void*, org_kde_plasma_window_management*, std::uint32_t) {}

void Announce(Listing& listing, std::uint32_t id, const char* uuid)
{
    if (listing.announced.size() < kMostWindows)
        listing.announced.push_back({id, uuid});
}

void OnWindow(void* data, org_kde_plasma_window_management*, std::uint32_t id)
{
    Announce(*static_cast<Listing*>(data), id, "");
}

void OnStackingOrder(void* data, org_kde_plasma_window_management*, wl_array* ids)
{
    auto& listing = *static_cast<Listing*>(data);
    const auto* first = static_cast<const std::uint32_t*>(ids->data);
    listing.stackingIds.assign(first, first + ids->size / sizeof(std::uint32_t));
}

void OnStackingOrderUuids(void* data, org_kde_plasma_window_management*, const char* uuids)
{
    auto& listing = *static_cast<Listing*>(data);
    listing.stackingUuids.clear();
    const char* start = uuids;
    for (const char* c = uuids;; ++c) {
        if (*c == ';' || *c == '\0') {
            if (c > start)
                listing.stackingUuids.emplace_back(start, c);
            start = c + 1;
        }
        if (*c == '\0')
            break;
    }
}

void OnWindowWithUuid(void* data, org_kde_plasma_window_management*, std::uint32_t id, const char* uuid)
{
    Announce(*static_cast<Listing*>(data), id, uuid);
}

// Since version 17 the manager only says that the order changed; the run asks for it once.
void OnStackingOrderChanged(void*, org_kde_plasma_window_management*) {}

void OnStackedWindow(void* data, org_kde_plasma_stacking_order*, const char* uuid)
{
    auto& listing = *static_cast<Listing*>(data);
    if (listing.stackingUuids.size() < kMostWindows)
        listing.stackingUuids.emplace_back(uuid);
}

// The compositor destroys the object once it has sent the whole order.
void OnStackingOrderDone(void*, org_kde_plasma_stacking_order* order)
{
    org_kde_plasma_stacking_order_destroy(order);
}

const org_kde_plasma_stacking_order_listener kStackingOrderListener = {OnStackedWindow, OnStackingOrderDone};

// It lives as long as the connection: announcements that come later only grow it.
Listing g_listing;

const org_kde_plasma_window_management_listener kManagerListener = {
    OnShowDesktopChanged, OnWindow, OnStackingOrder, OnStackingOrderUuids, OnWindowWithUuid, OnStackingOrderChanged};

NativeWindow& WindowOf(void* data)
{
    return *static_cast<NativeWindow*>(data);
}

void OnTitle(void* data, org_kde_plasma_window*, const char* title)
{
    WindowOf(data).title = title;
}

void OnAppId(void* data, org_kde_plasma_window*, const char* appId)
{
    WindowOf(data).appId = appId;
}

void OnState(void* data, org_kde_plasma_window*, std::uint32_t flags)
{
    NativeWindow& window = WindowOf(data);
    if ((flags & kHiddenFlags) == kHiddenFlags)
        window.state.shown = Shown::Withdrawn;
    else if (flags & kMinimised)
        window.state.shown = Shown::Iconic;
    else
        window.state.shown = Shown::Normal;
    window.state.fMaximised = (flags & kMaximised) != 0;
    window.fActive = (flags & kActive) != 0;
    window.fXwayland = (flags & kShadeable) != 0;
}

void OnUnmapped(void* data, org_kde_plasma_window*)
{
    WindowOf(data).fGone = true;
}

void OnPid(void* data, org_kde_plasma_window*, std::uint32_t pid)
{
    WindowOf(data).pid = pid;
}

void OnVirtualDesktop(void*, org_kde_plasma_window*, std::int32_t) {}
void OnThemedIcon(void*, org_kde_plasma_window*, const char*) {}
void OnInitialState(void*, org_kde_plasma_window*) {}
void OnParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void OnGeometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}
void OnIconChanged(void*, org_kde_plasma_window*) {}
void OnText(void*, org_kde_plasma_window*, const char*) {}
void OnApplicationMenu(void*, org_kde_plasma_window*, const char*, const char*) {}

const org_kde_plasma_window_listener kWindowListener = {
    OnTitle, OnAppId, OnState, OnVirtualDesktop, OnThemedIcon, OnUnmapped, OnInitialState, OnParent,
    OnGeometry, OnIconChanged, OnPid, OnText, OnText, OnApplicationMenu, OnText, OnText, OnText, OnGeometry};

// Topmost first: the place from the top of the stacking order the manager
// gave, windows it did not place after those it did.
std::size_t RankOf(const Listing& listing, const Announced& window)
{
    const std::size_t unplaced = listing.stackingIds.size() + listing.stackingUuids.size();
    if (!window.uuid.empty() && !listing.stackingUuids.empty()) {
        const auto found = std::find(listing.stackingUuids.begin(), listing.stackingUuids.end(), window.uuid);
        return found == listing.stackingUuids.end()
                   ? unplaced
                   : static_cast<std::size_t>(listing.stackingUuids.end() - found - 1);
    }
    const auto found = std::find(listing.stackingIds.begin(), listing.stackingIds.end(), window.id);
    return found == listing.stackingIds.end() ? unplaced
                                              : static_cast<std::size_t>(listing.stackingIds.end() - found - 1);
}

void SetState(const NativeWindow& window, std::uint32_t flags, std::uint32_t state)
{
    org_kde_plasma_window_set_state(window.plasmaWindow, flags, state);
}

} // namespace

void ListenToPlasmaManager(org_kde_plasma_window_management* manager)
{
    // A manager bound again, on a new connection, lists every window again.
    g_listing = {};
    org_kde_plasma_window_management_add_listener(manager, &kManagerListener, &g_listing);
}

bool ListPlasmaWindows(WaylandConnection& connection, org_kde_plasma_window_management* manager,
                       std::uint32_t version, std::vector<NativeWindow>& windows)
{
    if (!AwaitCompositor(connection))
        return false;
    Listing& listing = g_listing;
    if (version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION) {
        org_kde_plasma_stacking_order* order = org_kde_plasma_window_management_get_stacking_order(manager);
        org_kde_plasma_stacking_order_add_listener(order, &kStackingOrderListener, &listing);
    }

    windows.resize(listing.announced.size());
    for (std::size_t i = 0; i < listing.announced.size(); ++i) {
        const Announced& announced = listing.announced[i];
        NativeWindow& window = windows[i];
        window.number = announced.id != 0 ? announced.id & kWaylandNumberMask : WaylandNumberOf(announced.uuid);
        window.plasmaWindow =
            !announced.uuid.empty() && version >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_WINDOW_BY_UUID_SINCE_VERSION
                ? org_kde_plasma_window_management_get_window_by_uuid(manager, announced.uuid.c_str())
                : org_kde_plasma_window_management_get_window(manager, announced.id);
    }
    // The list no longer grows: each window's listener keeps its entry's address.
    for (NativeWindow& window : windows)
        org_kde_plasma_window_add_listener(window.plasmaWindow, &kWindowListener, &window);
    if (!AwaitCompositor(connection))
        return false;
    for (std::size_t i = 0; i < windows.size(); ++i)
        windows[i].rank = RankOf(listing, listing.announced[i]);
    return true;
}

void ReleasePlasmaWindows(std::vector<NativeWindow>& windows)
{
    for (NativeWindow& window : windows) {
        if (window.plasmaWindow != nullptr)
            org_kde_plasma_window_destroy(window.plasmaWindow);
        window.plasmaWindow = nullptr;
    }
}

void SendPlasmaChanges(const NativeWindow& window, const ShowTarget& from, const ShowTarget& to)
{
    // A hidden window keeps no maximised state of its own, as on X11: it is
    // hidden first and then loses it, so that nothing shows in between.
    if (to.shown == Shown::Withdrawn) {
        if (from.shown != Shown::Withdrawn)
            SetState(window, kHiddenFlags, kHiddenFlags);
        if (from.fMaximised != to.fMaximised)
            SetState(window, kMaximised, to.fMaximised ? kMaximised : 0);
        return;
    }
    Shown shown = from.shown;
    if (shown == Shown::Withdrawn) {
        SetState(window, kSkipFlags, 0);
        shown = Shown::Iconic;
    }
    if (shown == Shown::Normal && to.shown == Shown::Iconic)
        SetState(window, kMinimised, kMinimised);
    if (from.fMaximised != to.fMaximised)
        SetState(window, kMaximised, to.fMaximised ? kMaximised : 0);
    if (shown == Shown::Iconic && to.shown == Shown::Normal)
        SetState(window, kMinimised, 0);
    if (Activates(to))
        SetState(window, kActive, kActive);
}
