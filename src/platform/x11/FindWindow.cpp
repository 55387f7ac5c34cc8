// FindWindowA over X11: the top-level window whose WM_CLASS class is the name.
//
// Top-level means what ICCCM calls a client's top-level window: a child of the
// root, or the window that carries WM_STATE inside a window manager's frame.
// Every level of the search is sent as one batch of requests and read back
// after a single wait, so the cost in round trips does not grow with the
// number of windows.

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

struct TreeNode {
    xcb_window_t window;
    int stackFromTop;   // where its ancestor among the root's children stands, 0 for the topmost
};

struct Candidate {
    xcb_window_t window;
    int stackFromTop;
    bool fHasWmState;
    bool fManaged;                 // WM_STATE says normal or iconic
    int managedRank = -1;          // place in _NET_CLIENT_LIST_STACKING from the top
    bool fShowable = false;
    bool fMapped = false;
    xcb_window_t leader = XCB_WINDOW_NONE;
};

// The children of each node, topmost first. Children of the root start a new
// stacking place each; deeper ones inherit their ancestor's.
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

bool ClassMatches(xcb_get_property_reply_t* reply, const char* className)
{
    xcb_icccm_get_wm_class_reply_t wmClass;
    if (reply->type == XCB_ATOM_NONE || !xcb_icccm_get_wm_class_from_reply(&wmClass, reply))
        return false;
    // The class text must end inside the property before it can be compared.
    const char* limit = static_cast<const char*>(xcb_get_property_value(reply)) +
                        xcb_get_property_value_length(reply);
    const char* end = wmClass.class_name;
    while (end < limit && *end != '\0')
        ++end;
    return end < limit && WordEquals(wmClass.class_name, className);
}

bool HasWmState(xcb_get_property_reply_t* reply, std::uint32_t* state)
{
    if (reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return false;
    *state = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    return true;
}

// Examines one level of the tree: its clients and, at the root, its unmanaged
// windows are matched against the class; the rest are frames to look inside.
bool ExamineLevel(XSession& session, const std::vector<TreeNode>& nodes, bool fRootLevel,
                  const char* className, std::vector<Candidate>& candidates,
                  std::vector<TreeNode>& frames)
{
    struct Cookies {
        xcb_get_property_cookie_t wmState;
        xcb_get_property_cookie_t wmClass;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(nodes.size());
    for (const TreeNode& node : nodes) {
        cookies.push_back({xcb_get_property(session.connection, 0, node.window, session.WM_STATE,
                                            session.WM_STATE, 0, 2),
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
        // A window that has gone between the requests gives no reply, and is passed over.
        if (wmState != nullptr && wmClass != nullptr) {
            std::uint32_t state = XCB_ICCCM_WM_STATE_WITHDRAWN;
            const bool fHasWmState = HasWmState(wmState, &state);
            if (fHasWmState || (fRootLevel && wmClass->type != XCB_ATOM_NONE)) {
                if (ClassMatches(wmClass, className)) {
                    candidates.push_back({nodes[i].window, nodes[i].stackFromTop, fHasWmState,
                                          fHasWmState && state != XCB_ICCCM_WM_STATE_WITHDRAWN});
                }
            } else {
                frames.push_back(nodes[i]);
            }
        }
        std::free(wmState);
        std::free(wmClass);
    }
    return true;
}

// Reads what decides whether each candidate can be shown, and the leader it names.
bool ReadAttributes(XSession& session, std::vector<Candidate>& candidates)
{
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_property_cookie_t> leaders;
    for (const Candidate& candidate : candidates) {
        attributes.push_back(xcb_get_window_attributes(session.connection, candidate.window));
        leaders.push_back(xcb_get_property(session.connection, 0, candidate.window,
                                           session.WM_CLIENT_LEADER, XCB_ATOM_WINDOW, 0, 1));
    }
    if (!AwaitReplies(session))
        return false;
    for (size_t i = 0; i < candidates.size(); ++i) {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(session.connection, attributes[i], nullptr);
        xcb_get_property_reply_t* leader =
            xcb_get_property_reply(session.connection, leaders[i], nullptr);
        if (reply != nullptr) {
            // Menus and tooltips are override-redirect; InputOnly windows cannot be seen.
            candidates[i].fShowable = reply->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                                      !reply->override_redirect;
            candidates[i].fMapped = reply->map_state != XCB_MAP_STATE_UNMAPPED;
        }
        if (leader != nullptr && leader->format == 32 && xcb_get_property_value_length(leader) >= 4)
            candidates[i].leader = *static_cast<const xcb_window_t*>(xcb_get_property_value(leader));
        std::free(reply);
        std::free(leader);
    }
    return true;
}

// A toolkit's leader window carries the application's class but is never shown:
// it is unmapped and unmanaged, and the real frames name it as their leader.
void DropLeaders(std::vector<Candidate>& candidates)
{
    for (Candidate& candidate : candidates) {
        if (candidate.fMapped || candidate.fHasWmState)
            continue;
        for (const Candidate& other : candidates) {
            if (other.window != candidate.window && other.leader == candidate.window)
                candidate.fShowable = false;
        }
    }
}

// Places the managed windows as the window manager stacks them. The reply is
// already in: it was asked for before the last wait.
void ReadManagedRanks(XSession& session, xcb_get_property_cookie_t stacking,
                      std::vector<Candidate>& candidates)
{
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_stacking_reply(&session.ewmh, stacking, &clients, nullptr))
        return;
    // The list runs bottom to top.
    for (std::uint32_t i = 0; i < clients.windows_len; ++i) {
        for (Candidate& candidate : candidates) {
            if (candidate.fManaged && clients.windows[i] == candidate.window)
                candidate.managedRank = static_cast<int>(clients.windows_len - 1 - i);
        }
    }
    xcb_ewmh_get_windows_reply_wipe(&clients);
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

} // namespace

HWND FindWindowA(const char* lpClassName, const char* /*lpWindowName*/)
{
    // Windows are found by class alone: the command never names a title.
    XSession* session = OpenXSession();
    if (session == nullptr)
        return 0;

    const xcb_get_property_cookie_t stacking =
        xcb_ewmh_get_client_list_stacking(&session->ewmh, session->screenNumber);
    std::vector<TreeNode> level;
    if (!ReadChildren(*session, {{session->root, 0}}, true, level))
        return 0;

    std::vector<Candidate> candidates;
    std::vector<TreeNode> frames;
    for (int depth = 0; !level.empty(); ++depth) {
        if (!ExamineLevel(*session, level, depth == 0, lpClassName, candidates, frames))
            return 0;
        if (depth == kMaxFrameDepth)
            break;
        if (!ReadChildren(*session, frames, false, level))
            return 0;
    }
    if (!ReadAttributes(*session, candidates))
        return 0;
    DropLeaders(candidates);
    ReadManagedRanks(*session, stacking, candidates);

    const Candidate* best = nullptr;
    for (const Candidate& candidate : candidates) {
        if (candidate.fShowable && (best == nullptr || ComesFirst(candidate, *best)))
            best = &candidate;
    }
    return best != nullptr ? best->window : 0;
}
