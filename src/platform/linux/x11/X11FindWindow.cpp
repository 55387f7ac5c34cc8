// FindWindowA over X11: the top-level window whose WM_CLASS class is the name.
//
// Top-level means what ICCCM calls a client's top-level window: the window that
// carries WM_STATE inside a window manager's frame, or a child of the root. The
// search takes three steps, each only when the one before found nothing:
//   1. the window manager's own list of the windows it manages, the top of its
//      stack first;
//   2. the root's children, which hold hidden (withdrawn) windows and windows
//      with no window manager;
//   3. the clients inside the frames: all of them without the manager's list;
//      with it, the newest few, since a manager may write WM_STATE on a window
//      it takes on before it lists it, and a script may ask for that window in
//      that moment.
// Beside a manager's list the top of the list is asked first, alone, since the
// window is usually there; the rest of the list, the root's children and the
// children of the newest frames are then asked together, since none of those
// requests waits for another's reply: a lookup that finds nothing waits about as
// often as one that finds its window below the top (see "Batching" below). Where few
// windows can match (all but the top of the list, the root's children beside a
// manager, the frames' insides), the class comes first (with WM_STATE where it
// tells a client from a frame) and only the matches are asked the rest, so that
// a lookup that finds nothing reads little. The manager's own windows (its
// frames and their decoration, many more than the clients) are asked nothing
// once the manager has shown which client it is, and neither is a listed window
// of another class inside a frame: it is that frame's client.

#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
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
constexpr std::size_t kTopOfList = 16;
// A manager stacks a window it has just taken on at the top, or just below the
// active one, so a client it has not listed yet lies in one of these frames.
constexpr std::size_t kNewestFrames = 16;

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

// What came back about a window, with the class already compared. What was not
// asked stays false.
struct WindowFacts {
    bool fHasClass = false;
    bool fClassMatches = false;
    Candidate candidate;
};

// ---------------------------------------------------------------------------
// What is asked of a window, and how the replies are read: three sets of
// requests, from the fewest to all that picking the best candidate takes.

bool ClassMatches(const xcb_get_property_reply_t* reply, const char* className)
{
    std::string_view instance;
    std::string_view classText;
    // The class ends in a zero byte inside the value, so its text ends there too.
    return ReadClassNames(reply, &instance, &classText) && WordEquals(classText.data(), className);
}

void ReadClass(XSession& session, xcb_get_property_cookie_t cookie, const char* className, WindowFacts& facts)
{
    const PropertyReply wmClass = ReadProperty(session, cookie);
    facts.fHasClass = wmClass != nullptr && wmClass->type != XCB_ATOM_NONE;
    facts.fClassMatches = ClassMatches(wmClass.get(), className);
}

bool ReadHasWmState(XSession& session, xcb_get_property_cookie_t cookie, std::uint32_t* state)
{
    return FirstCard32(ReadProperty(session, cookie).get(), session.atoms.WM_STATE, state);
}

// The class alone: for the windows of the manager's list, where WM_STATE
// matters only for a match, which is then asked everything.
struct ClassRequest {
    static constexpr std::size_t kRequests = 1;
    xcb_get_property_cookie_t wmClass;
};

ClassRequest AskClass(XSession& session, xcb_window_t window)
{
    return {RequestClass(session, window)};
}

WindowFacts ReadAnswers(XSession& session, const ClassRequest& requests, const PlacedWindow& placed,
                        const char* className)
{
    WindowFacts facts;
    facts.candidate = {placed};
    ReadClass(session, requests.wmClass, className, facts);
    return facts;
}

// The class and WM_STATE: for windows that may be frames, since WM_STATE tells
// a client from a frame.
struct ClassAndStateRequests {
    static constexpr std::size_t kRequests = 2;
    xcb_get_property_cookie_t wmClass;
    xcb_get_property_cookie_t wmState;
};

ClassAndStateRequests AskClassAndState(XSession& session, xcb_window_t window)
{
    return {RequestClass(session, window), RequestWmState(session, window)};
}

WindowFacts ReadAnswers(XSession& session, const ClassAndStateRequests& requests, const PlacedWindow& placed,
                        const char* className)
{
    WindowFacts facts;
    facts.candidate = {placed};
    ReadClass(session, requests.wmClass, className, facts);
    std::uint32_t state = 0;
    facts.candidate.fHasWmState = ReadHasWmState(session, requests.wmState, &state);
    return facts;
}

// Everything that picks the best of the candidates: also whether the window
// can be shown and is mapped, and the leader it names.
struct CandidateRequests {
    static constexpr std::size_t kRequests = 4;
    xcb_get_property_cookie_t wmClass;
    xcb_get_property_cookie_t wmState;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t leader;
};

CandidateRequests AskCandidateFacts(XSession& session, xcb_window_t window)
{
    return {RequestClass(session, window), RequestWmState(session, window),
            xcb_get_window_attributes(session.connection, window),
            RequestProperty(session, window, session.atoms.WM_CLIENT_LEADER, XCB_ATOM_WINDOW, 1)};
}

WindowFacts ReadAnswers(XSession& session, const CandidateRequests& requests, const PlacedWindow& placed,
                        const char* className)
{
    const xcb_window_t window = placed.window;
    WindowFacts facts;
    facts.candidate = {placed};
    Candidate& candidate = facts.candidate;
    ReadClass(session, requests.wmClass, className, facts);
    std::uint32_t state = 0;
    candidate.fHasWmState = ReadHasWmState(session, requests.wmState, &state);
    const PropertyReply leader = ReadProperty(session, requests.leader);
    const XReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(session.connection, requests.attributes, nullptr));
    if (attributes == nullptr)
        return {.candidate = {placed}};   // the window has gone
    // Menus and tooltips are override-redirect; InputOnly windows cannot be seen;
    // the root, which a hostile list may name, is no top-level window.
    candidate.fShowable = attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                          !attributes->override_redirect && window != session.root;
    candidate.fMapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    candidate.fManaged = candidate.fHasWmState && state != XCB_ICCCM_WM_STATE_WITHDRAWN;
    FirstCard32(leader.get(), XCB_ATOM_WINDOW, &candidate.leader);
    return facts;
}

// The children, to search a frame: the windows one level down, topmost first,
// each with its top-level window's place.
struct ChildrenRequest {
    static constexpr std::size_t kRequests = 1;
    xcb_query_tree_cookie_t tree;
};

ChildrenRequest AskChildren(XSession& session, xcb_window_t window)
{
    return {xcb_query_tree(session.connection, window)};
}

void ReadChildren(XSession& session, const ChildrenRequest& request, const PlacedWindow& parent,
                  std::vector<PlacedWindow>& children)
{
    const XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(session.connection, request.tree, nullptr));
    if (tree == nullptr)
        return;   // the window has gone
    const xcb_window_t* windows = xcb_query_tree_children(tree.get());
    // The server lists children bottom to top.
    for (int j = xcb_query_tree_children_length(tree.get()) - 1; j >= 0; --j)
        children.push_back({windows[j], parent.place});
}

// ---------------------------------------------------------------------------
// Batching: what goes in which round trip. Requests go out as a step asks them;
// a round trip holds at most kRequestsPerBatch requests, and when the next
// window's would pass that, the replies so far are awaited first. The replies
// are read once the last wait is over (the server keeps them in order, and xcb
// keeps them until they are read), so that steps whose requests do not depend
// on each other's replies share their round trips.

// The requests sent since the last wait.
struct RoundTrip {
    std::size_t requests = 0;
};

// Sends ask(window) for each window, a window's requests never split by a wait.
template <typename Requests>
bool Send(XSession& session, RoundTrip& round, std::span<const PlacedWindow> windows,
          Requests (*ask)(XSession&, xcb_window_t), std::vector<Requests>& requests)
{
    for (const PlacedWindow& placed : windows) {
        if (round.requests + Requests::kRequests > kRequestsPerBatch) {
            if (!AwaitReplies(session))
                return false;
            round.requests = 0;
        }
        round.requests += Requests::kRequests;
        requests.push_back(ask(session, placed.window));
    }
    return true;
}

// Waits until every reply sent for has come; no wait when nothing was sent.
bool Complete(XSession& session, RoundTrip& round)
{
    const bool fSent = round.requests > 0;
    round.requests = 0;
    return !fSent || AwaitReplies(session);
}

template <typename Requests>
void ReadEach(XSession& session, const std::vector<Requests>& requests, std::span<const PlacedWindow> windows,
              const char* className, std::vector<WindowFacts>& facts)
{
    for (std::size_t i = 0; i < windows.size(); ++i)
        facts.push_back(ReadAnswers(session, requests[i], windows[i], className));
}

// The answers of every window, in the windows' order, in round trips of their own.
template <typename Requests>
bool AskEach(XSession& session, std::span<const PlacedWindow> windows, Requests (*ask)(XSession&, xcb_window_t),
             const char* className, std::vector<WindowFacts>& facts)
{
    RoundTrip round;
    std::vector<Requests> requests;
    if (!Send(session, round, windows, ask, requests) || !Complete(session, round))
        return false;
    ReadEach(session, requests, windows, className, facts);
    return true;
}

// The windows one level below the frames, topmost first.
bool AskChildrenOf(XSession& session, std::span<const PlacedWindow> frames, std::vector<PlacedWindow>& children)
{
    RoundTrip round;
    std::vector<ChildrenRequest> requests;
    if (!Send(session, round, frames, AskChildren, requests) || !Complete(session, round))
        return false;
    for (std::size_t i = 0; i < frames.size(); ++i)
        ReadChildren(session, requests[i], frames[i], children);
    return true;
}

// Asks the windows of every group whose class matched everything a candidate
// needs, in one go, and puts the answers in their places.
bool AskMatchesEverything(XSession& session, std::initializer_list<std::vector<WindowFacts>*> groups,
                          const char* className)
{
    std::vector<PlacedWindow> matches;
    std::vector<WindowFacts*> places;
    for (std::vector<WindowFacts>* group : groups) {
        for (WindowFacts& window : *group) {
            if (window.fClassMatches) {
                matches.push_back(window.candidate.placed);
                places.push_back(&window);
            }
        }
    }
    std::vector<WindowFacts> facts;
    if (!AskEach(session, matches, AskCandidateFacts, className, facts))
        return false;
    for (std::size_t i = 0; i < facts.size(); ++i)
        *places[i] = facts[i];
    return true;
}

// What shows which client the window manager is: the owner of WM_Sn, and the
// parent of the topmost listed window.
struct ManagerRequests {
    xcb_get_selection_owner_cookie_t owner;
    xcb_query_tree_cookie_t topTree;
};

ManagerRequests AskManager(XSession& session, xcb_window_t topListed)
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

bool IsManagers(const XSession& session, xcb_window_t manager, const PlacedWindow& placed)
{
    return manager != XCB_WINDOW_NONE && SameClient(session, placed.window, manager);
}

// What the first round trip over the manager's list reads.
struct TopOfList {
    std::vector<WindowFacts> facts;   // of the top kTopOfList windows
    xcb_window_t manager = XCB_WINDOW_NONE;
    WindowState topState;             // of the topmost listed window
};

// One round trip for the top of the list, since the window is usually there:
// the top windows are asked everything, and the topmost is also asked its show
// state (the window a user acts on is usually on top: when it is the window
// found, the show of the run takes that state and needs no round trip of its
// own to read it) and its parent, which shows which client the manager is.
bool AskTopOfList(XSession& session, std::span<const PlacedWindow> top, const char* className, TopOfList& read)
{
    const ManagerRequests managerRequests = AskManager(session, top[0].window);
    const WindowStateRequests topStateRequests = RequestWindowState(session, top[0].window);
    std::vector<CandidateRequests> requests;
    for (const PlacedWindow& placed : top)
        requests.push_back(AskCandidateFacts(session, placed.window));
    if (!AwaitReplies(session))
        return false;
    ReadEach(session, requests, top, className, read.facts);
    read.manager = ReadManager(session, managerRequests, read.facts[0]);
    read.topState = ReadWindowState(session, topStateRequests);
    return true;
}

// What the rest of the lookup needs once the top of the list holds no match,
// asked together, since none of it waits for another's answer: the class of
// the rest of the list; the class and WM_STATE of the root's children that are
// not the manager's (its own are its frames, asked nothing); and the children of
// the manager's newest frames.
struct BelowTheTop {
    std::vector<WindowFacts> rest;            // the rest of the list
    std::vector<WindowFacts> rootChildren;    // all of them; the manager's asked nothing
    std::vector<PlacedWindow> newestFrames;   // of the manager, topmost first
    std::vector<PlacedWindow> insideNewestFrames;
};

bool AskBelowTheTop(XSession& session, std::span<const PlacedWindow> rest,
                    const std::vector<PlacedWindow>& rootChildren, xcb_window_t manager, const char* className,
                    BelowTheTop& read)
{
    std::vector<PlacedWindow> rootClients;
    for (const PlacedWindow& placed : rootChildren) {
        if (!IsManagers(session, manager, placed))
            rootClients.push_back(placed);
        else if (read.newestFrames.size() < kNewestFrames)
            read.newestFrames.push_back(placed);
    }
    RoundTrip round;
    std::vector<ClassRequest> restRequests;
    std::vector<ClassAndStateRequests> rootRequests;
    std::vector<ChildrenRequest> frameRequests;
    if (!Send(session, round, rest, AskClass, restRequests) ||
        !Send(session, round, std::span<const PlacedWindow>(rootClients), AskClassAndState, rootRequests) ||
        !Send(session, round, std::span<const PlacedWindow>(read.newestFrames), AskChildren, frameRequests) ||
        !Complete(session, round))
        return false;
    ReadEach(session, restRequests, rest, className, read.rest);
    std::vector<WindowFacts> clientFacts;
    ReadEach(session, rootRequests, std::span<const PlacedWindow>(rootClients), className, clientFacts);
    std::size_t client = 0;
    for (const PlacedWindow& placed : rootChildren) {
        if (IsManagers(session, manager, placed))
            read.rootChildren.push_back({.candidate = {placed}});
        else
            read.rootChildren.push_back(clientFacts[client++]);
    }
    for (std::size_t i = 0; i < read.newestFrames.size(); ++i)
        ReadChildren(session, frameRequests[i], read.newestFrames[i], read.insideNewestFrames);
    return true;
}

// ---------------------------------------------------------------------------
// Picking the window.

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

// The best of the candidates, once the leaders among them are known.
xcb_window_t PickFrom(const XSession& session, std::vector<Candidate>& candidates)
{
    DropLeaders(session, candidates);
    return BestOf(candidates);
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

// ---------------------------------------------------------------------------
// The search steps.

// What the root's children hold: the clients of the class among them, and the
// frames to search. A child of the root with WM_STATE or WM_CLASS is a client;
// one with neither is a frame.
struct RootSurvey {
    std::vector<Candidate> candidates;
    std::vector<PlacedWindow> frames;
};

// Step 2: the root's children, topmost first, as they were asked.
RootSurvey SurveyRootChildren(const std::vector<WindowFacts>& facts)
{
    RootSurvey survey;
    for (const WindowFacts& window : facts) {
        if (window.candidate.fHasWmState || window.fHasClass) {
            if (window.fClassMatches)
                survey.candidates.push_back(window.candidate);
        } else {
            survey.frames.push_back(window.candidate.placed);
        }
    }
    return survey;
}

// The listed windows whose class was read and is another: inside a frame such a
// window is the frame's client, and it needs no question there. Sorted.
std::vector<xcb_window_t> ListedOthers(std::initializer_list<const std::vector<WindowFacts>*> groups)
{
    std::vector<xcb_window_t> others;
    for (const std::vector<WindowFacts>* group : groups) {
        for (const WindowFacts& window : *group) {
            if (!window.fClassMatches)
                others.push_back(window.candidate.placed.window);
        }
    }
    std::sort(others.begin(), others.end());
    return others;
}

// The windows of a frame's level that are asked anything: not the manager's (its
// decoration, or a frame inside a frame), and not a listed client of another class.
std::vector<PlacedWindow> WindowsToAsk(const XSession& session, const std::vector<PlacedWindow>& level,
                                       xcb_window_t manager, const std::vector<xcb_window_t>& listedOthers)
{
    std::vector<PlacedWindow> asked;
    for (const PlacedWindow& placed : level) {
        if (!IsManagers(session, manager, placed) &&
            !std::binary_search(listedOthers.begin(), listedOthers.end(), placed.window))
            asked.push_back(placed);
    }
    return asked;
}

// Step 3: inside each frame, breadth first from the level given, the window with
// WM_STATE is the client; the search of a frame ends when its client turns up.
// The windows are asked their class and WM_STATE first, the matches everything.
// What is found is keyed by the top-level frame it lies in, by that frame's place
// among the root's children.
bool SearchFrames(XSession& session, std::vector<PlacedWindow> level, std::size_t topLevelCount,
                  xcb_window_t manager, const std::vector<xcb_window_t>& listedOthers, const char* className,
                  std::vector<Candidate>& candidates)
{
    std::vector<bool> fClientFound(topLevelCount, false);
    for (int depth = 1;; ++depth) {
        for (const PlacedWindow& placed : level) {
            if (std::binary_search(listedOthers.begin(), listedOthers.end(), placed.window))
                fClientFound[placed.place] = true;
        }
        std::vector<WindowFacts> facts;
        if (!AskEach(session, WindowsToAsk(session, level, manager, listedOthers), AskClassAndState, className,
                     facts) ||
            !AskMatchesEverything(session, {&facts}, className))
            return false;
        for (const WindowFacts& window : facts) {
            if (window.candidate.fHasWmState) {
                fClientFound[window.candidate.placed.place] = true;
                if (window.fClassMatches)
                    candidates.push_back(window.candidate);
            }
        }
        std::vector<PlacedWindow> frames;
        for (const PlacedWindow& placed : level) {
            if (!fClientFound[placed.place])
                frames.push_back(placed);
        }
        level.clear();
        if (depth == kMaxFrameDepth || frames.empty())
            return true;
        if (!AskChildrenOf(session, frames, level))
            return false;
    }
}

// The windows one level inside the newest frames: the children already read of
// those that were asked with the rest, and the others' asked now.
bool InsideNewestFrames(XSession& session, const std::vector<PlacedWindow>& frames, const BelowTheTop& below,
                        std::vector<PlacedWindow>& level)
{
    std::vector<PlacedWindow> unasked;
    for (const PlacedWindow& frame : frames) {
        const bool fAsked = std::any_of(below.newestFrames.begin(), below.newestFrames.end(),
                                        [&](const PlacedWindow& asked) { return asked.window == frame.window; });
        if (!fAsked)
            unasked.push_back(frame);
    }
    for (const PlacedWindow& inside : below.insideNewestFrames) {
        const bool fWanted = std::any_of(frames.begin(), frames.end(),
                                         [&](const PlacedWindow& frame) { return frame.place == inside.place; });
        if (fWanted)
            level.push_back(inside);
    }
    return AskChildrenOf(session, unasked, level);
}

// Beside a manager's list: the list first, the top of it alone; then the rest of
// it, the root's children and the newest frames together.
xcb_window_t SearchBesideList(XSession& session, const std::vector<PlacedWindow>& listed,
                              const std::vector<PlacedWindow>& rootChildren, const char* className)
{
    const std::span<const PlacedWindow> windows(listed);
    const std::size_t topCount = std::min(windows.size(), kTopOfList);
    TopOfList top;
    if (!AskTopOfList(session, windows.first(topCount), className, top))
        return XCB_WINDOW_NONE;
    const xcb_window_t onTop = BestOf(ManagedMatches(top.facts));
    if (onTop != XCB_WINDOW_NONE) {
        if (onTop == top.topState.window)
            KeepFoundWindowState(std::move(top.topState));
        return onTop;
    }

    // Step 1's rest, step 2, and the first level of step 3.
    BelowTheTop below;
    if (!AskBelowTheTop(session, windows.subspan(topCount), rootChildren, top.manager, className, below) ||
        !AskMatchesEverything(session, {&below.rest, &below.rootChildren}, className))
        return XCB_WINDOW_NONE;
    const xcb_window_t listedMatch = BestOf(ManagedMatches(below.rest));
    if (listedMatch != XCB_WINDOW_NONE)
        return listedMatch;
    RootSurvey survey = SurveyRootChildren(below.rootChildren);
    const xcb_window_t atRoot = PickFrom(session, survey.candidates);
    if (atRoot != XCB_WINDOW_NONE)
        return atRoot;
    if (survey.frames.size() > kNewestFrames)
        survey.frames.resize(kNewestFrames);   // topmost first: the newest
    std::vector<PlacedWindow> level;
    if (!InsideNewestFrames(session, survey.frames, below, level) ||
        !SearchFrames(session, level, rootChildren.size(), top.manager, ListedOthers({&top.facts, &below.rest}),
                      className, survey.candidates))
        return XCB_WINDOW_NONE;
    return PickFrom(session, survey.candidates);
}

// Without a manager's list, any child of the root may be the window, and every
// frame is searched.
xcb_window_t SearchTree(XSession& session, const std::vector<PlacedWindow>& rootChildren, const char* className)
{
    std::vector<WindowFacts> facts;
    if (!AskEach(session, std::span<const PlacedWindow>(rootChildren), AskCandidateFacts, className, facts))
        return XCB_WINDOW_NONE;
    RootSurvey survey = SurveyRootChildren(facts);
    std::vector<PlacedWindow> level;
    if (!AskChildrenOf(session, survey.frames, level) ||
        !SearchFrames(session, level, rootChildren.size(), XCB_WINDOW_NONE, {}, className, survey.candidates))
        return XCB_WINDOW_NONE;
    return PickFrom(session, survey.candidates);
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

    // The manager's list and the root's children, in one round trip.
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

    const std::vector<PlacedWindow> rootChildren =
        TopFirst(xcb_query_tree_children(tree.get()),
                 static_cast<std::size_t>(xcb_query_tree_children_length(tree.get())));
    std::size_t listedCount = 0;
    const std::uint32_t* listed = Card32Items(stacking.get(), XCB_ATOM_WINDOW, &listedCount);
    if (listedCount > 0 && listedCount <= kMaxListedClients)
        return SearchBesideList(*session, TopFirst(listed, listedCount), rootChildren, lpClassName);
    return SearchTree(*session, rootChildren, lpClassName);
}
