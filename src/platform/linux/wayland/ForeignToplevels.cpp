#include "ForeignToplevels.h"

#include "SwayIpc.h"
#include "WaylandHandle.h"
#include "ext-foreign-toplevel-list-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

// The toplevels in the order the manager announced them.
std::vector<zwlr_foreign_toplevel_handle_v1*> g_announced;

// What a list tells of one toplevel: foreign-toplevel its states, the ext
// list its identifier (for as long as the window is mapped).
struct ToplevelFacts {
    std::string title;
    std::string appId;
    std::string identifier;
    bool fMinimised = false;
    bool fMaximised = false;
    bool fActivated = false;
    bool fClosed = false;
};
std::vector<ToplevelFacts> g_facts;

ToplevelFacts& FactsOf(void* data)
{
    return g_facts[reinterpret_cast<std::size_t>(data)];
}

void OnTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title)
{
    FactsOf(data).title = title;
}

void OnAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId)
{
    FactsOf(data).appId = appId;
}

void OnOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

void OnState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
{
    ToplevelFacts& facts = FactsOf(data);
    facts.fMinimised = facts.fMaximised = facts.fActivated = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        facts.fMinimised = facts.fMinimised || state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED;
        facts.fMaximised = facts.fMaximised || state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED;
        facts.fActivated = facts.fActivated || state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    }
}

void OnDone(void*, zwlr_foreign_toplevel_handle_v1*) {}

void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1*)
{
    FactsOf(data).fClosed = true;
}

void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

const zwlr_foreign_toplevel_handle_v1_listener kToplevelListener = {
    OnTitle, OnAppId, OnOutput, OnOutput, OnState, OnDone, OnClosed, OnParent};

void OnToplevel(void*, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* toplevel)
{
    // Each toplevel's listener names its facts by index, which stays valid as the lists grow.
    zwlr_foreign_toplevel_handle_v1_add_listener(toplevel, &kToplevelListener,
                                                 reinterpret_cast<void*>(g_facts.size()));
    g_announced.push_back(toplevel);
    g_facts.emplace_back();
}

void OnFinished(void*, zwlr_foreign_toplevel_manager_v1*) {}

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {OnToplevel, OnFinished};

// The same windows as the ext toplevel list announces them.
std::vector<ToplevelFacts> g_identified;

ToplevelFacts& IdentifiedOf(void* data)
{
    return g_identified[reinterpret_cast<std::size_t>(data)];
}

void OnListedClosed(void*, ext_foreign_toplevel_handle_v1*) {}

void OnListedDone(void*, ext_foreign_toplevel_handle_v1*) {}

void OnListedTitle(void* data, ext_foreign_toplevel_handle_v1*, const char* title)
{
    IdentifiedOf(data).title = title;
}

void OnListedAppId(void* data, ext_foreign_toplevel_handle_v1*, const char* appId)
{
    IdentifiedOf(data).appId = appId;
}

void OnIdentifier(void* data, ext_foreign_toplevel_handle_v1*, const char* identifier)
{
    IdentifiedOf(data).identifier = identifier;
}

const ext_foreign_toplevel_handle_v1_listener kListedListener = {OnListedClosed, OnListedDone, OnListedTitle,
                                                                 OnListedAppId, OnIdentifier};

void OnListed(void*, ext_foreign_toplevel_list_v1*, ext_foreign_toplevel_handle_v1* toplevel)
{
    ext_foreign_toplevel_handle_v1_add_listener(toplevel, &kListedListener,
                                                reinterpret_cast<void*>(g_identified.size()));
    g_identified.emplace_back();
}

void OnListFinished(void*, ext_foreign_toplevel_list_v1*) {}

const ext_foreign_toplevel_list_v1_listener kListListener = {OnListed, OnListFinished};

// Both lists announce the windows in the order wlroots keeps them (newest first
// up to 0.18, oldest first from 0.19: phoc 0.46 and 0.58, labwc 0.8 and 0.20,
// sway 1.10 and 1.12, measured), so the same place in each is the same window.
// What each list shows of it is compared all the same, since a window that maps
// between the two announcements would shift one list against the other.
bool ListsAgree()
{
    if (g_identified.size() != g_announced.size())
        return false;
    for (std::size_t i = 0; i < g_identified.size(); ++i) {
        const ToplevelFacts& listed = g_identified[i];
        if (listed.identifier.empty() || listed.appId != g_facts[i].appId || listed.title != g_facts[i].title)
            return false;
    }
    return true;
}

NativeWindow WindowFrom(const ToplevelFacts& facts, zwlr_foreign_toplevel_handle_v1* toplevel)
{
    NativeWindow window;
    window.appId = facts.appId;
    window.title = facts.title;
    window.toplevel = toplevel;
    window.state.shown = facts.fMinimised ? Shown::Iconic : Shown::Normal;
    window.state.fMaximised = facts.fMaximised;
    window.fActive = facts.fActivated;
    window.fGone = facts.fClosed;
    return window;
}

void Activate(wl_seat* seat, const NativeWindow& window)
{
    if (seat != nullptr)
        zwlr_foreign_toplevel_handle_v1_activate(window.toplevel, seat);
}

void RequestMaximised(const NativeWindow& window, const ShowTarget& to)
{
    if (to.fMaximised)
        zwlr_foreign_toplevel_handle_v1_set_maximized(window.toplevel);
    else
        zwlr_foreign_toplevel_handle_v1_unset_maximized(window.toplevel);
}

// The lookup takes the active window first, then the newest. Without the ext
// list's identifiers (wlroots before 0.18: phoc 0.24, sway 1.7), counting from
// the oldest keeps a window's number while others open after it.
void NumberAndRank(std::vector<NativeWindow>& windows, AnnouncementOrder order)
{
    const bool fIdentified = ListsAgree();
    const std::size_t count = windows.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t fromNewest = order == AnnouncementOrder::NewestFirst ? i : count - 1 - i;
        windows[i].number = fIdentified ? WaylandNumberOf(g_identified[i].identifier)
                                        : static_cast<std::uint32_t>(count - fromNewest);
        windows[i].rank = windows[i].fActive ? 0 : fromNewest + 1;
    }
}

} // namespace

void ListenToForeignToplevels(zwlr_foreign_toplevel_manager_v1* manager)
{
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &kManagerListener, nullptr);
}

void ListenToToplevelList(ext_foreign_toplevel_list_v1* list)
{
    ext_foreign_toplevel_list_v1_add_listener(list, &kListListener, nullptr);
}

bool ListForeignToplevels(WaylandConnection& connection, std::vector<NativeWindow>& windows)
{
    if (!AwaitCompositor(connection))
        return false;
    windows.clear();
    for (std::size_t i = 0; i < g_announced.size(); ++i)
        windows.push_back(WindowFrom(g_facts[i], g_announced[i]));
    // wlroots up to 0.18 announces the newest window first; sway's tree tells
    // where a later one does otherwise.
    const AnnouncementOrder order =
        PairWithSwayTree(windows, wl_display_get_fd(connection.display), AnnouncementOrder::NewestFirst);
    NumberAndRank(windows, order);
    return true;
}

void SendForeignToplevelChanges(wl_seat* seat, const NativeWindow& window, const ShowTarget& from,
                                const ShowTarget& to)
{
    // A hidden window keeps no maximised state of its own, as on X11: it is
    // hidden first and then loses it, so that nothing shows in between.
    if (to.shown == Shown::Withdrawn) {
        if (from.shown != Shown::Withdrawn && !MoveToSwayScratchpad(window))
            zwlr_foreign_toplevel_handle_v1_set_minimized(window.toplevel);
        if (from.fMaximised != to.fMaximised)
            RequestMaximised(window, to);
        return;
    }
    Shown shown = from.shown;
    // Only sway's scratchpad reads as hidden, and an activation brings a window back from it.
    if (shown == Shown::Withdrawn) {
        Activate(seat, window);
        shown = Shown::Normal;
    }
    if (shown == Shown::Normal && to.shown == Shown::Iconic)
        zwlr_foreign_toplevel_handle_v1_set_minimized(window.toplevel);
    if (from.fMaximised != to.fMaximised)
        RequestMaximised(window, to);
    if (shown == Shown::Iconic && to.shown == Shown::Normal)
        zwlr_foreign_toplevel_handle_v1_unset_minimized(window.toplevel);
    if (Activates(to) && from.shown != Shown::Withdrawn)
        Activate(seat, window);
}
