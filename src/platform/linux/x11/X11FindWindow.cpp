// FindWindowA over X11: the top-level window whose WM_CLASS class is the name.
//
// Top-level means what ICCCM calls a client's top-level window: the window that
// carries WM_STATE inside a window manager's frame, or a child of the root. The
// lookup takes three steps:
//   1. the window manager's own list of the windows it manages: the top of its
//      stack first, which the usual run reads in one short batch (with the show
//      state of the topmost window, which a show of it then takes), then the rest;
//   2. when that finds nothing, the root's children, which finds hidden
//      (withdrawn) windows and windows with no window manager;
//   3. the clients inside the frames: all of them without the manager's list; with
//      it, when the first two steps found nothing, the topmost few, since a manager
//      may write WM_STATE on a window it takes on before it lists it, and a script
//      may ask for that window in that moment.
// Requests go out in batches of at most kWindowsPerBatch windows, and each
// batch's replies are read after a single wait. Where few windows can match (all
// but the top of the list, the root's children beside a manager, the frames'
// insides), the class comes first (with WM_STATE where it tells a client from a
// frame) and only the matches are asked the rest, so that a lookup that finds
// nothing reads little. The manager's own windows (its frames and their
// decoration, many more than the clients) are asked nothing, once the manager has
// shown which client it is.

#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "WordMatch.h"
#include "X11Layer.h"
#include "X11WindowState.h"
#include "XSession.h"

namespace {

// Frames nest the client a level or two down; deeper windows are decoration.
constexpr int kMaxFrameDepth = 4;
// The window a user is about to act on is usually near the top of the stack.
constexpr std::size_t kFirstManagedChunk = 16;
// A manager stacks a window it has just taken on at the top, or just below the
// active one, so a client it has not listed yet lies in one of these frames.
constexpr std::size_t kNewestFrames = 16;
// No desktop has this many windows: a longer client list is no window manager's
// but some client's, and the windows are looked for in the tree instead.
constexpr std::uint32_t kMaxListedClients = 65536;
// WM_CLASS is two short names; a longer value is cut and so cannot match.
constexpr std::uint32_t kClassLength = 1024;   // in 32-bit units, as X counts them

// A window and its place, topmost first: in the manager's list, or its top-level
// window's among the root's children.
struct PlacedWindow {
    xcb_window_t window;
    std::size_t place;
};

struct Candidate {
    PlacedWindow placed;
    bool fHasWmState = false;
    bool fManaged = false;      // WM_STATE says normal or iconic
    bool fShowable = false;
    bool fMapped = false;
    xcb_window_t leader = XCB_WINDOW_NONE;
};

// What is asked of each window that may be a candidate.
struct WindowRequests {
    xcb_get_property_cookie_t wmClass;
    xcb_get_property_cookie_t wmState;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t leader;
};

// What came back, with the class already compared.
struct WindowFacts {
    bool fHasClass = false;
    bool fClassMatches = false;
    Candidate candidate;
};

xcb_get_property_cookie_t RequestClass(XSession& session, xcb_window_t window)
{
    return RequestProperty(session, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kClassLength);
}

WindowRequests RequestWindowFacts(XSession& session, xcb_window_t window)
{
    return {RequestClass(session, window), RequestWmState(session, window), xcb_get_window_attributes(session.connection, window),
            RequestProperty(session, window, session.atoms.WM_CLIENT_LEADER, XCB_ATOM_WINDOW, 1)};
}

// WM_CLASS holds the instance and then the class, each ending in a zero byte.
// Another client writes it, so the class must end inside the value.
bool ClassMatches(const xcb_get_property_reply_t* reply, const char* className)
{
    if (reply == nullptr || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return false;
    const char* value = static_cast<const char*>(xcb_get_property_value(reply));
    const std::size_t length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    const void* instanceEnd = std::memchr(value, '\0', length);
    if (instanceEnd == nullptr)
        return false;
    const char* classText = static_cast<const char*>(instanceEnd) + 1;
    const std::size_t classRoom = length - static_cast<std::size_t>(classText - value);
    return std::memchr(classText, '\0', classRoom) != nullptr && WordEquals(classText, className);
}

// The class of a window, as a reply gives it.
void ReadClass(const xcb_get_property_reply_t* wmClass, const char* className, WindowFacts& window)
{
    window.fHasClass = wmClass != nullptr && wmClass->type != XCB_ATOM_NONE;
    window.fClassMatches = ClassMatches(wmClass, className);
}

WindowFacts ReadWindowFacts(XSession& session, const WindowRequests& requests, const PlacedWindow& placed,
                            const char* className)
{
    const xcb_window_t window = placed.window;
    WindowFacts facts;
    facts.candidate = {placed};
    Candidate& candidate = facts.candidate;
    const PropertyReply wmClass = ReadProperty(session, requests.wmClass);
    const PropertyReply wmState = ReadProperty(session, requests.wmState);
    const PropertyReply leader = ReadProperty(session, requests.leader);
    const XReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(session.connection, requests.attributes, nullptr));
    if (attributes == nullptr)
        return facts;   // the window has gone
    ReadClass(wmClass.get(), className, facts);
    // Menus and tooltips are override-redirect; InputOnly windows cannot be seen;
    // the root, which a hostile list may name, is no top-level window.
    candidate.fShowable = attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                          !attributes->override_redirect && window != session.root;
    candidate.fMapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    std::uint32_t state = 0;
    candidate.fHasWmState = FirstCard32(wmState.get(), session.atoms.WM_STATE, &state);
    candidate.fManaged = candidate.fHasWmState && state != XCB_ICCCM_WM_STATE_WITHDRAWN;
    FirstCard32(leader.get(), XCB_ATOM_WINDOW, &candidate.leader);
    return facts;
}

// Asks for the facts of the windows in one batch and reads them back in order.
bool ExamineWindows(XSession& session, std::span<const PlacedWindow> windows, const char* className,
                    std::vector<WindowFacts>& facts)
{
    std::vector<WindowRequests> requests;
    requests.reserve(windows.size());
    for (const PlacedWindow& placed : windows)
        requests.push_back(RequestWindowFacts(session, placed.window));
    if (!AwaitReplies(session))
        return false;
    for (std::size_t i = 0; i < windows.size(); ++i)
        facts.push_back(ReadWindowFacts(session, requests[i], windows[i], className));
    return true;
}

// The windows[first, end), as a batch to ask about.
std::span<const PlacedWindow> Batch(const std::vector<PlacedWindow>& windows, std::size_t first, std::size_t end)
{
    return std::span<const PlacedWindow>(windows).subspan(first, end - first);
}

// What is asked of each window, and how many windows a batch holds: as many
// requests as kWindowsPerBatch windows' facts take.
struct FirstQuestions {
    bool (*examine)(XSession& session, std::span<const PlacedWindow> windows, const char* className,
                    std::vector<WindowFacts>& facts);
    std::size_t windowsPerBatch;
};
constexpr FirstQuestions kAllFacts = {ExamineWindows, kWindowsPerBatch};

// The questions of every window, batch after batch, in the windows' order.
bool ExamineInBatches(XSession& session, const std::vector<PlacedWindow>& windows, const FirstQuestions& questions,
                      const char* className, std::vector<WindowFacts>& facts)
{
    facts.clear();
    for (std::size_t first = 0; first < windows.size(); first += questions.windowsPerBatch) {
        const std::size_t end = std::min(windows.size(), first + questions.windowsPerBatch);
        if (!questions.examine(session, Batch(windows, first, end), className, facts))
            return false;
    }
    return true;
}

// Every fact of every window.
bool ExamineAll(XSession& session, const std::vector<PlacedWindow>& windows, const char* className,
                std::vector<WindowFacts>& facts)
{
    return ExamineInBatches(session, windows, kAllFacts, className, facts);
}

// Managed windows first, then topmost first.
bool ComesFirst(const Candidate& a, const Candidate& b)
{
    if (a.fManaged != b.fManaged)
        return a.fManaged;
    return a.placed.place < b.placed.place;
}

xcb_window_t BestOf(const std::vector<Candidate>& candidates)
{
    const Candidate* best = nullptr;
    for (const Candidate& candidate : candidates) {
        if (candidate.fShowable && (best == nullptr || ComesFirst(candidate, *best)))
            best = &candidate;
    }
    return best != nullptr ? best->placed.window : xcb_window_t{XCB_WINDOW_NONE};
}

// A toolkit's leader window carries the application's class but is never shown:
// it is unmapped and unmanaged, and the real frames of the same client name it as
// their leader. Another client's word on it counts for nothing.
void DropLeaders(const XSession& session, std::vector<Candidate>& candidates)
{
    for (Candidate& candidate : candidates) {
        if (candidate.fMapped || candidate.fHasWmState)
            continue;
        const xcb_window_t window = candidate.placed.window;
        for (const Candidate& other : candidates) {
            if (other.placed.window != window && other.leader == window &&
                SameClient(session, other.placed.window, window))
                candidate.fShowable = false;
        }
    }
}

// The class of the windows in one batch, read back in order.
bool ExamineClassesOnly(XSession& session, std::span<const PlacedWindow> windows, const char* className,
                        std::vector<WindowFacts>& facts)
{
    std::vector<xcb_get_property_cookie_t> requests;
    requests.reserve(windows.size());
    for (const PlacedWindow& placed : windows)
        requests.push_back(RequestClass(session, placed.window));
    if (!AwaitReplies(session))
        return false;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        WindowFacts window;
        window.candidate = {windows[i]};
        ReadClass(ReadProperty(session, requests[i]).get(), className, window);
        facts.push_back(window);
    }
    return true;
}

// The class and WM_STATE of the windows in one batch, read back in order.
bool ExamineClassesAndStates(XSession& session, std::span<const PlacedWindow> windows, const char* className,
                             std::vector<WindowFacts>& facts)
{
    struct ClassRequests {
        xcb_get_property_cookie_t wmClass;
        xcb_get_property_cookie_t wmState;
    };
    std::vector<ClassRequests> requests;
    requests.reserve(windows.size());
    for (const PlacedWindow& placed : windows)
        requests.push_back({RequestClass(session, placed.window), RequestWmState(session, placed.window)});
    if (!AwaitReplies(session))
        return false;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const PropertyReply wmState = ReadProperty(session, requests[i].wmState);
        WindowFacts window;
        window.candidate = {windows[i]};
        ReadClass(ReadProperty(session, requests[i].wmClass).get(), className, window);
        std::uint32_t state = 0;
        window.candidate.fHasWmState = FirstCard32(wmState.get(), session.atoms.WM_STATE, &state);
        facts.push_back(window);
    }
    return true;
}

// Listed windows: WM_STATE matters only for a match, which is asked everything.
constexpr FirstQuestions kClassOnly = {ExamineClassesOnly, 4 * kWindowsPerBatch};
// Windows that may be frames: WM_STATE tells a client from a frame.
constexpr FirstQuestions kClassAndState = {ExamineClassesAndStates, 2 * kWindowsPerBatch};

// The first questions of every window, and the rest of the facts of those whose
// class matches, in the windows' order.
bool ExamineByClass(XSession& session, const std::vector<PlacedWindow>& windows, const FirstQuestions& questions,
                    const char* className, std::vector<WindowFacts>& facts)
{
    if (!ExamineInBatches(session, windows, questions, className, facts))
        return false;
    std::vector<PlacedWindow> matches;
    std::vector<std::size_t> matchIndexes;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        if (facts[i].fClassMatches) {
            matches.push_back(windows[i]);
            matchIndexes.push_back(i);
        }
    }
    std::vector<WindowFacts> matchFacts;
    if (!ExamineAll(session, matches, className, matchFacts))
        return false;
    for (std::size_t i = 0; i < matchFacts.size(); ++i)
        facts[matchIndexes[i]] = matchFacts[i];
    return true;
}

// The windows that are not the manager's, asked their class and WM_STATE first;
// the manager's own windows come back with neither, as frames do.
bool ExamineClientsByClass(XSession& session, const std::vector<PlacedWindow>& windows, xcb_window_t manager,
                           const char* className, std::vector<WindowFacts>& facts)
{
    std::vector<PlacedWindow> clients;
    std::vector<std::size_t> clientIndexes;
    facts.assign(windows.size(), WindowFacts{});
    for (std::size_t i = 0; i < windows.size(); ++i) {
        facts[i].candidate = {windows[i]};
        if (manager == XCB_WINDOW_NONE || !SameClient(session, windows[i].window, manager)) {
            clients.push_back(windows[i]);
            clientIndexes.push_back(i);
        }
    }
    std::vector<WindowFacts> clientFacts;
    if (!ExamineByClass(session, clients, kClassAndState, className, clientFacts))
        return false;
    for (std::size_t i = 0; i < clientFacts.size(); ++i)
        facts[clientIndexes[i]] = clientFacts[i];
    return true;
}

// The listed windows of the class that WM_STATE confirms, since the list is
// another client's word.
std::vector<Candidate> ManagedMatches(const std::vector<WindowFacts>& facts)
{
    std::vector<Candidate> candidates;
    for (const WindowFacts& window : facts) {
        if (window.fClassMatches && window.candidate.fManaged)
            candidates.push_back(window.candidate);
    }
    return candidates;
}

// What shows which client the window manager is: the owner of WM_Sn, and the
// parent of the topmost listed window.
struct ManagerRequests {
    xcb_get_selection_owner_cookie_t owner;
    xcb_query_tree_cookie_t topTree;
};

ManagerRequests RequestManager(XSession& session, xcb_window_t topListed)
{
    return {xcb_get_selection_owner(session.connection, session.atoms.WM_Sn),
            xcb_query_tree(session.connection, topListed)};
}

// A window of the manager's client, or 0 when it cannot be told. Any client may
// own WM_Sn, naming any window, and may write any list: the owner counts only
// when its client also framed the topmost listed window that WM_STATE confirms,
// a window of another client.
xcb_window_t ReadManager(XSession& session, const ManagerRequests& requests, const WindowFacts& topListed)
{
    const XReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(session.connection, requests.owner, nullptr));
    const XReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(session.connection, requests.topTree, nullptr));
    if (owner == nullptr || owner->owner == XCB_WINDOW_NONE || tree == nullptr || !topListed.candidate.fManaged)
        return XCB_WINDOW_NONE;
    const xcb_window_t listed = topListed.candidate.placed.window;
    if (tree->parent == session.root || !SameClient(session, tree->parent, owner->owner) ||
        SameClient(session, listed, owner->owner))
        return XCB_WINDOW_NONE;
    return owner->owner;
}

// Step 1: the topmost managed window of the class in the manager's list
// (topmost first), or 0; and a window of the manager's client, or 0. The top of
// the list is asked everything at once, since the window is usually there; the
// rest, where few windows match, by class first. The topmost listed window is
// asked its show state in the same batch, since the window a user acts on is
// usually on top: when it is the window found, the show of the run takes that
// state and needs no round trip of its own to read it.
xcb_window_t FindManaged(XSession& session, const std::vector<PlacedWindow>& managedStack,
                         const char* className, xcb_window_t* manager)
{
    *manager = XCB_WINDOW_NONE;
    const std::size_t topEnd = std::min(managedStack.size(), kFirstManagedChunk);
    const ManagerRequests managerRequests = RequestManager(session, managedStack[0].window);
    const WindowStateRequests topStateRequests = RequestWindowState(session, managedStack[0].window);
    std::vector<WindowFacts> facts;
    if (!ExamineWindows(session, Batch(managedStack, 0, topEnd), className, facts))
        return XCB_WINDOW_NONE;
    *manager = ReadManager(session, managerRequests, facts[0]);
    PendingShow topState = ReadWindowState(session, topStateRequests);
    const xcb_window_t top = BestOf(ManagedMatches(facts));
    if (top != XCB_WINDOW_NONE && top == topState.window)
        KeepFoundWindowState(std::move(topState));
    if (top != XCB_WINDOW_NONE || topEnd == managedStack.size())
        return top;
    const std::vector<PlacedWindow> rest(managedStack.begin() + static_cast<std::ptrdiff_t>(topEnd),
                                         managedStack.end());
    if (!ExamineByClass(session, rest, kClassOnly, className, facts))
        return XCB_WINDOW_NONE;
    return BestOf(ManagedMatches(facts));
}

// The windows one level down, topmost first, each with its top-level window's place.
bool ReadChildren(XSession& session, const std::vector<PlacedWindow>& parents,
                  std::vector<PlacedWindow>& children)
{
    children.clear();
    for (std::size_t first = 0; first < parents.size(); first += kWindowsPerBatch) {
        const std::size_t end = std::min(parents.size(), first + kWindowsPerBatch);
        std::vector<xcb_query_tree_cookie_t> cookies;
        for (std::size_t i = first; i < end; ++i)
            cookies.push_back(xcb_query_tree(session.connection, parents[i].window));
        if (!AwaitReplies(session))
            return false;
        for (std::size_t i = first; i < end; ++i) {
            const XReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(session.connection, cookies[i - first], nullptr));
            if (tree == nullptr)
                continue;   // the window has gone
            const xcb_window_t* windows = xcb_query_tree_children(tree.get());
            // The server lists children bottom to top.
            for (int j = xcb_query_tree_children_length(tree.get()) - 1; j >= 0; --j)
                children.push_back({windows[j], parents[i].place});
        }
    }
    return true;
}

// Step 3: inside each frame, breadth first, the window with WM_STATE is the
// client; the search of a frame ends when its client turns up. What is found is
// keyed by the top-level frame it lies in, by that frame's place among the root's
// children.
bool SearchFrames(XSession& session, std::vector<PlacedWindow> frames, std::size_t topLevelCount,
                  xcb_window_t manager, const char* className, std::vector<Candidate>& candidates)
{
    std::vector<bool> fClientFound(topLevelCount, false);
    std::vector<PlacedWindow> level;
    std::vector<WindowFacts> facts;
    for (int depth = 1; depth <= kMaxFrameDepth && !frames.empty(); ++depth) {
        if (!ReadChildren(session, frames, level) ||
            !ExamineClientsByClass(session, level, manager, className, facts))
            return false;
        for (const WindowFacts& window : facts) {
            if (window.candidate.fHasWmState) {
                fClientFound[window.candidate.placed.place] = true;
                if (window.fClassMatches)
                    candidates.push_back(window.candidate);
            }
        }
        frames.clear();
        for (const WindowFacts& window : facts) {
            if (!fClientFound[window.candidate.placed.place])
                frames.push_back(window.candidate.placed);
        }
    }
    return true;
}

// The best of the candidates, once the leaders among them are known.
xcb_window_t PickFrom(const XSession& session, std::vector<Candidate>& candidates)
{
    DropLeaders(session, candidates);
    return BestOf(candidates);
}

// What the root's children hold: the clients of the class among them, and the
// frames to search. A child of the root with WM_STATE or WM_CLASS is a client;
// one with neither is a frame.
struct RootSurvey {
    std::vector<Candidate> candidates;
    std::vector<PlacedWindow> frames;
};

// Step 2: what was asked of the root's children, topmost first.
void SurveyRootChildren(const std::vector<WindowFacts>& facts, RootSurvey& survey)
{
    for (const WindowFacts& window : facts) {
        if (window.candidate.fHasWmState || window.fHasClass) {
            if (window.fClassMatches)
                survey.candidates.push_back(window.candidate);
        } else {
            survey.frames.push_back(window.candidate.placed);
        }
    }
}

// The frames are in the order of the root's children, topmost first.
void KeepNewestFrames(RootSurvey& survey)
{
    if (survey.frames.size() > kNewestFrames)
        survey.frames.resize(kNewestFrames);
}

// The list runs bottom to top; the windows take their places from the top. An
// entry that is no window is passed over later, when its requests give no reply.
std::vector<PlacedWindow> TopFirst(const xcb_window_t* bottomFirst, std::size_t count)
{
    std::vector<PlacedWindow> windows;
    windows.reserve(count);
    for (std::size_t place = 0; place < count; ++place)
        windows.push_back({bottomFirst[count - 1 - place], place});
    return windows;
}

} // namespace

std::uint32_t X11FindWindow(const char* lpClassName)
{
    XSession* session = OpenXSession();
    if (session == nullptr)
        return 0;

    const xcb_get_property_cookie_t stackingCookie =
        RequestProperty(*session, session->root, session->atoms._NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW,
                        kMaxListedClients + 1);
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(session->connection, session->root);
    if (!AwaitReplies(*session))
        return 0;
    const PropertyReply stacking = ReadProperty(*session, stackingCookie);
    const XReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(session->connection, treeCookie, nullptr));
    if (tree == nullptr)
        return 0;

    std::size_t managedCount = 0;
    const std::uint32_t* managed = Card32Items(stacking.get(), XCB_ATOM_WINDOW, &managedCount);
    const bool fManagerListsClients = managedCount > 0 && managedCount <= kMaxListedClients;
    xcb_window_t manager = XCB_WINDOW_NONE;
    if (fManagerListsClients) {
        const xcb_window_t listed = FindManaged(*session, TopFirst(managed, managedCount), lpClassName, &manager);
        if (listed != XCB_WINDOW_NONE)
            return listed;
    }
    const std::vector<PlacedWindow> rootChildren =
        TopFirst(xcb_query_tree_children(tree.get()),
                 static_cast<std::size_t>(xcb_query_tree_children_length(tree.get())));
    // Beside a manager's list the root holds few clients (withdrawn windows, and
    // windows the manager leaves alone); without one, any child may be the window.
    std::vector<WindowFacts> rootFacts;
    const bool fAsked = fManagerListsClients
                            ? ExamineClientsByClass(*session, rootChildren, manager, lpClassName, rootFacts)
                            : ExamineAll(*session, rootChildren, lpClassName, rootFacts);
    if (!fAsked)
        return 0;
    RootSurvey survey;
    SurveyRootChildren(rootFacts, survey);
    if (fManagerListsClients) {
        const xcb_window_t atRoot = PickFrom(*session, survey.candidates);
        if (atRoot != XCB_WINDOW_NONE)
            return atRoot;
        KeepNewestFrames(survey);
    }
    if (!SearchFrames(*session, survey.frames, rootChildren.size(), manager, lpClassName, survey.candidates))
        return 0;
    return PickFrom(*session, survey.candidates);
}
