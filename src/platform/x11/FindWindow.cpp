// FindWindowA over X11: the top-level window whose WM_CLASS class is the name.
//
// Top-level means what ICCCM calls a client's top-level window: the window that
// carries WM_STATE inside a window manager's frame, or a child of the root.
// Managed windows come first, so the manager's own client list is read first;
// the root's children are examined only when no managed window matches, and a
// manager without that list is searched frame by frame. Every step is sent as
// one batch of requests and read back after a single wait, so the cost in round
// trips does not grow with the number of windows.

#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "WordMatch.h"
#include "XSession.h"
#include "window_system.h"

namespace {

// Frames nest the client a level or two down; deeper windows are decoration.
constexpr int kMaxFrameDepth = 4;

// No desktop has this many windows: a longer client list is no window manager's but
// some client's, and the windows are looked for in the tree instead.
constexpr std::uint32_t kMaxListedClients = 65536;

struct TreeNode {
    xcb_window_t window;
    int stackFromTop;   // its place from the top, among the root's children or in the client list
};

struct Candidate {
    xcb_window_t window;
    int stackFromTop;
    bool fHasWmState = false;
    bool fManaged = false;         // WM_STATE says normal or iconic
    int managedRank = -1;          // place in _NET_CLIENT_LIST_STACKING from the top
    bool fShowable = false;
    bool fMapped = false;
    xcb_window_t leader = XCB_WINDOW_NONE;
};

// The children of each node, topmost first. Children of the root take their own
// place; deeper ones inherit their frame's.
bool ReadChildren(XSession& session, const std::vector<TreeNode>& nodes, bool fOfRoot,
                  std::vector<TreeNode>& children)
{
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(nodes.size());
    for (const TreeNode& node : nodes)
        cookies.push_back(xcb_query_tree(session.connection, node.window));
    if (!AwaitReplies(session))
        return false;
    children.clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(session.connection, cookies[i], nullptr);
        if (reply == nullptr)
            continue;   // the window has gone
        const xcb_window_t* windows = xcb_query_tree_children(reply);
        const int count = xcb_query_tree_children_length(reply);
        // The server lists children bottom to top.
        for (int j = count - 1; j >= 0; --j)
            children.push_back({windows[j], fOfRoot ? count - 1 - j : nodes[i].stackFromTop});
        std::free(reply);
    }
    return true;
}

bool HasClass(const xcb_get_property_reply_t* reply)
{
    return reply != nullptr && reply->type != XCB_ATOM_NONE;
}

// WM_CLASS holds two texts, each ended by a NUL: the instance, then the class. Only a
// class whose NUL lies inside the value read is one. xcb-icccm's reader is not used: it
// writes its own terminator over the last byte of a full reply (so "EmacsX" would read
// as "Emacs") and before an empty one.
bool ClassMatches(xcb_get_property_reply_t* reply, const char* className)
{
    if (!HasClass(reply) || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return false;
    const char* value = static_cast<const char*>(xcb_get_property_value(reply));
    const char* limit = value + xcb_get_property_value_length(reply);
    const char* instanceEnd = std::find(value, limit, '\0');
    if (instanceEnd == limit)
        return false;
    const char* classText = instanceEnd + 1;
    return std::find(classText, limit, '\0') != limit && WordEquals(classText, className);
}

bool HasWmState(xcb_get_property_reply_t* reply, std::uint32_t* state)
{
    if (reply == nullptr || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return false;
    *state = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    return true;
}

xcb_get_property_cookie_t RequestWmState(XSession& session, xcb_window_t window)
{
    return xcb_get_property(session.connection, 0, window, session.WM_STATE, session.WM_STATE, 0, 2);
}

// The listed clients whose class matches. A window that has gone gives no reply
// and is passed over.
bool MatchListedClients(XSession& session, const std::vector<xcb_window_t>& managedStack,
                        const char* className, std::vector<Candidate>& candidates)
{
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(managedStack.size());
    for (xcb_window_t window : managedStack)
        cookies.push_back(xcb_icccm_get_wm_class(session.connection, window));
    if (!AwaitReplies(session))
        return false;
    for (size_t i = 0; i < managedStack.size(); ++i) {
        xcb_get_property_reply_t* wmClass =
            xcb_get_property_reply(session.connection, cookies[i], nullptr);
        // Any client can put the root in the list, and give it a class.
        if (wmClass != nullptr && managedStack[i] != session.root && ClassMatches(wmClass, className))
            candidates.push_back({managedStack[i], static_cast<int>(i)});
        std::free(wmClass);
    }
    return true;
}

// Examines one level of the tree. At the root, every window with a class is a
// client or an unmanaged window; deeper, only the window with WM_STATE is a
// client, and finding it marks its frame. The rest are frames to look inside.
bool ExamineLevel(XSession& session, const std::vector<TreeNode>& nodes, bool fRootLevel,
                  const char* className, std::vector<Candidate>& candidates,
                  std::vector<TreeNode>& frames, std::vector<bool>& fClientFound)
{
    struct Cookies {
        xcb_get_property_cookie_t wmState;
        xcb_get_property_cookie_t wmClass;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(nodes.size());
    for (const TreeNode& node : nodes) {
        cookies.push_back({RequestWmState(session, node.window),
                           xcb_icccm_get_wm_class(session.connection, node.window)});
    }
    if (!AwaitReplies(session))
        return false;
    frames.clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
        xcb_get_property_reply_t* wmState =
            xcb_get_property_reply(session.connection, cookies[i].wmState, nullptr);
        xcb_get_property_reply_t* wmClass =
            xcb_get_property_reply(session.connection, cookies[i].wmClass, nullptr);
        if (wmState != nullptr && wmClass != nullptr) {
            std::uint32_t state = 0;
            const bool fClient = HasWmState(wmState, &state) || (fRootLevel && HasClass(wmClass));
            if (!fClient)
                frames.push_back(nodes[i]);
            else if (!fRootLevel)
                fClientFound[static_cast<size_t>(nodes[i].stackFromTop)] = true;
            if (fClient && ClassMatches(wmClass, className))
                candidates.push_back({nodes[i].window, nodes[i].stackFromTop});
        }
        std::free(wmState);
        std::free(wmClass);
    }
    return true;
}

// Without the manager's list, the clients are searched for inside the frames as ICCCM
// describes: breadth first, each frame only until its window with WM_STATE turns up.
bool SearchFrames(XSession& session, std::vector<TreeNode> frames, size_t frameCount,
                  const char* className, std::vector<Candidate>& candidates)
{
    std::vector<bool> fClientFound(frameCount, false);
    std::vector<TreeNode> level;
    std::vector<TreeNode> inner;
    for (int depth = 1; depth <= kMaxFrameDepth && !frames.empty(); ++depth) {
        if (!ReadChildren(session, frames, false, level) ||
            !ExamineLevel(session, level, false, className, candidates, inner, fClientFound))
            return false;
        frames.clear();
        for (const TreeNode& node : inner) {
            if (!fClientFound[static_cast<size_t>(node.stackFromTop)])
                frames.push_back(node);
        }
    }
    return true;
}

// Reads what decides whether each candidate is managed and can be shown, and the
// leader it names.
bool ReadDetails(XSession& session, std::vector<Candidate>& candidates)
{
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t wmState;
        xcb_get_property_cookie_t leader;
    };
    std::vector<Cookies> cookies;
    for (const Candidate& candidate : candidates) {
        cookies.push_back({xcb_get_window_attributes(session.connection, candidate.window),
                           RequestWmState(session, candidate.window),
                           xcb_get_property(session.connection, 0, candidate.window,
                                            session.WM_CLIENT_LEADER, XCB_ATOM_WINDOW, 0, 1)});
    }
    if (!AwaitReplies(session))
        return false;
    for (size_t i = 0; i < candidates.size(); ++i) {
        Candidate& candidate = candidates[i];
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(session.connection, cookies[i].attributes, nullptr);
        xcb_get_property_reply_t* wmState =
            xcb_get_property_reply(session.connection, cookies[i].wmState, nullptr);
        xcb_get_property_reply_t* leader =
            xcb_get_property_reply(session.connection, cookies[i].leader, nullptr);
        if (attributes != nullptr) {
            // Menus and tooltips are override-redirect; InputOnly windows cannot be seen.
            candidate.fShowable = attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                                  !attributes->override_redirect;
            candidate.fMapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        }
        std::uint32_t state = 0;
        candidate.fHasWmState = HasWmState(wmState, &state);
        candidate.fManaged = candidate.fHasWmState && state != XCB_ICCCM_WM_STATE_WITHDRAWN;
        if (leader != nullptr && leader->format == 32 && xcb_get_property_value_length(leader) >= 4)
            candidate.leader = *static_cast<const xcb_window_t*>(xcb_get_property_value(leader));
        std::free(attributes);
        std::free(wmState);
        std::free(leader);
    }
    return true;
}

// A toolkit's leader window carries the application's class but is never shown:
// it is unmapped and unmanaged, and the real frames name it as their leader.
// Only a window of the leader's own client counts: any other can name any window.
void DropLeaders(const XSession& session, std::vector<Candidate>& candidates)
{
    for (Candidate& candidate : candidates) {
        if (candidate.fMapped || candidate.fHasWmState)
            continue;
        for (const Candidate& other : candidates) {
            if (other.window != candidate.window && other.leader == candidate.window &&
                SameClient(session, other.window, candidate.window))
                candidate.fShowable = false;
        }
    }
}

// The window manager's own list of the windows it manages, topmost first; empty
// when it keeps none.
std::vector<xcb_window_t> ReadManagedStack(XSession& session, xcb_get_property_cookie_t stacking)
{
    std::vector<xcb_window_t> topFirst;
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_stacking_reply(&session.ewmh, stacking, &clients, nullptr))
        return topFirst;
    // The list runs bottom to top.
    if (clients.windows_len <= kMaxListedClients)
        topFirst.assign(clients.windows, clients.windows + clients.windows_len);
    std::reverse(topFirst.begin(), topFirst.end());
    xcb_ewmh_get_windows_reply_wipe(&clients);
    return topFirst;
}

void RankManaged(const std::vector<xcb_window_t>& managedStack, std::vector<Candidate>& candidates)
{
    for (Candidate& candidate : candidates) {
        const auto place = std::find(managedStack.begin(), managedStack.end(), candidate.window);
        if (candidate.fManaged && place != managedStack.end())
            candidate.managedRank = static_cast<int>(place - managedStack.begin());
    }
}

// Managed windows first, topmost first: as the window manager stacks them where
// it says, else as the server does. Then the unmanaged ones, topmost first.
bool ComesFirst(const Candidate& a, const Candidate& b)
{
    if (a.fManaged != b.fManaged)
        return a.fManaged;
    const bool fRankedA = a.managedRank >= 0;
    const bool fRankedB = b.managedRank >= 0;
    if (fRankedA != fRankedB)
        return fRankedA;
    if (fRankedA && a.managedRank != b.managedRank)
        return a.managedRank < b.managedRank;
    return a.stackFromTop < b.stackFromTop;
}

const Candidate* Best(const std::vector<Candidate>& candidates, bool fManagedOnly)
{
    const Candidate* best = nullptr;
    for (const Candidate& candidate : candidates) {
        if (!candidate.fShowable || (fManagedOnly && !candidate.fManaged))
            continue;
        if (best == nullptr || ComesFirst(candidate, *best))
            best = &candidate;
    }
    return best;
}

xcb_window_t WindowOf(const Candidate* candidate)
{
    return candidate != nullptr ? candidate->window : xcb_window_t{XCB_WINDOW_NONE};
}

// The best managed window of the manager's list, or 0.
xcb_window_t FindListedClient(XSession& session, const std::vector<xcb_window_t>& managedStack,
                              const char* className)
{
    std::vector<Candidate> candidates;
    if (!MatchListedClients(session, managedStack, className, candidates) ||
        !ReadDetails(session, candidates))
        return XCB_WINDOW_NONE;
    RankManaged(managedStack, candidates);
    return WindowOf(Best(candidates, true));
}

// The best window among the root's children and, without the manager's list, the
// clients inside its frames; or 0.
xcb_window_t FindInTree(XSession& session, const std::vector<TreeNode>& rootChildren,
                        const std::vector<xcb_window_t>& managedStack, const char* className)
{
    std::vector<Candidate> candidates;
    std::vector<TreeNode> frames;
    std::vector<bool> fUnused(rootChildren.size(), false);
    if (!ExamineLevel(session, rootChildren, true, className, candidates, frames, fUnused))
        return XCB_WINDOW_NONE;
    if (managedStack.empty() &&
        !SearchFrames(session, frames, rootChildren.size(), className, candidates))
        return XCB_WINDOW_NONE;
    if (!ReadDetails(session, candidates))
        return XCB_WINDOW_NONE;
    DropLeaders(session, candidates);
    RankManaged(managedStack, candidates);
    return WindowOf(Best(candidates, false));
}

} // namespace

HWND FindWindowA(const char* lpClassName, const char* /*lpWindowName*/)
{
    // Windows are found by class alone: the command never names a title.
    XSession* session = OpenXSession();
    if (session == nullptr)
        return 0;

    const xcb_get_property_cookie_t stacking =
        xcb_ewmh_get_client_list_stacking(&session->ewmh, session->screenNumber);
    std::vector<TreeNode> rootChildren;
    if (!ReadChildren(*session, {{session->root, 0}}, true, rootChildren))
        return 0;
    // The list's reply is in: it was asked for before that wait.
    const std::vector<xcb_window_t> managedStack = ReadManagedStack(*session, stacking);

    if (!managedStack.empty()) {
        const xcb_window_t listed = FindListedClient(*session, managedStack, lpClassName);
        if (listed != XCB_WINDOW_NONE)
            return listed;
    }
    return FindInTree(*session, rootChildren, managedStack, lpClassName);
}
