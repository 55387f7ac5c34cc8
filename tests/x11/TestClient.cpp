/*
 * Puts X windows into chosen states and reads back how the window manager shows them, all over one
 * xcb connection per client object. Requests go out first, then the manager acts in its own time,
 * so nearly all results come from polling: WaitForStateIn calls StateOf until a state has settled.
 * StateOf merges the map state, WM_STATE and the EWMH properties into one WinState, and SetState
 * builds on it by withdrawing, mapping, maximising and iconifying in that order. The Emacs class
 * starts a real process and uses a short-lived client to find its frame. The window methods use
 * connection_ unchecked, so a client must have connected before they are called.
 */
#include "X11TestEnvironment.h"
#include "TestSupport.h"

#include <sys/stat.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

// Indexed by the numeric value of WinState, so the order here has to follow the order of its
// enumerators.
const char* const kStateNames[] = {"N", "X", "M", "MX", "H", "?"};

} // namespace

// Waits for the server's answer. The 0 passed for only_if_exists makes the server create an
// unknown atom, so XCB_ATOM_NONE comes back only when the request itself failed.
xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

const char* StateName(WinState state)
{
    return kStateNames[static_cast<int>(state)];
}

// Writes *state only when it returns true. "MX", for instance, matches index 3 and becomes the
// WinState of value 3. The loop ends before WinState::Other, which therefore cannot be asked for
// by name.
bool StateFromName(const std::string& name, WinState* state)
{
    // A hidden window keeps no maximised state under an X window manager.
    if (name == "Hx") {
        *state = WinState::H;
        return true;
    }
    for (int i = 0; i < static_cast<int>(WinState::Other); ++i) {
        if (name == kStateNames[i]) {
            *state = static_cast<WinState>(i);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------

Emacs::Emacs(const XServer& server) : Emacs(server.display(), server.folder(), server.clientEnvironment()) {}

// Starts Emacs without init files in a home folder of its own, then blocks until its frame is
// shown or kStartDeadline has passed. frame_ is set only when a shown frame was found. The client
// used for the search closes its connection when the constructor ends.
Emacs::Emacs(const std::string& display, const std::string& folder, const std::vector<std::string>& environment)
{
    const std::string home = folder + "/emacs";
    mkdir(home.c_str(), 0700);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home, "DISPLAY=" + display,
                                    // No accessibility bus, no dconf: neither runs here.
                                    "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"};
    env.insert(env.end(), environment.begin(), environment.end());
    emacs_ = ChildProcess({"emacs", "-Q"}, env);
    TestClient client(display);
    if (!client.ok())
        return;
    // The window's id is not known beforehand, so each poll walks the window tree again for one
    // that belongs to the process. A frame that exists but is not yet mapped gives a state other
    // than N and X, and the wait goes on.
    WaitUntil(kStartDeadline, [&] {
        const xcb_window_t frame = client.FrameOfProcess(emacs_.pid());
        // Shown; sway tiles it, and marks a tiled window maximised.
        const WinState state = frame != XCB_WINDOW_NONE ? client.StateOf(frame) : WinState::Other;
        if (state != WinState::N && state != WinState::X)
            return false;
        frame_ = frame;
        return true;
    });
}

// ---------------------------------------------------------------------------

MaximisedShown MaximisedShownOn(const std::string& desktop)
{
    // BySize makes StateOf compare the framed window with the work area, where the other value
    // makes it count the maximised atoms in _NET_WM_STATE.
    return desktop == "fvwm2" ? MaximisedShown::BySize : MaximisedShown::InNetWmState;
}

MapsTaken MapsTakenOn(const std::string& desktop)
{
    // NotAlways makes MapManaged check that a mapped window reached the client list, and map it
    // again if it did not.
    return desktop == "sway" ? MapsTaken::NotAlways : MapsTaken::Always;
}

// After a failed connect connection_ is left unset, which is what the destructor goes by.
TestClient::TestClient(const std::string& display, MaximisedShown maximisedShown, MapsTaken mapsTaken)
    : maximisedShown_(maximisedShown), mapsTaken_(mapsTaken)
{
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screen);
    // xcb_connect returns an object even when it fails, never null, and that object still has to
    // be released with xcb_disconnect.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    // The first screen's root, in line with the screen number 0 that the EWMH requests pass.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(c, &ewmh_), nullptr);
    wmState_ = InternAtom(c, "WM_STATE");
    wmClientLeader_ = InternAtom(c, "WM_CLIENT_LEADER");
}

TestClient::~TestClient()
{
    // The EWMH data is set up only after a successful connect, so without a connection there is
    // nothing to wipe either.
    if (connection_ == nullptr)
        return;
    xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(connection_);
}

// WM_CLASS holds two strings, instance and class, each ended by a zero byte. "Emacs" becomes
// "emacs", zero, "Emacs", zero: 12 bytes, with both zeros counted in the length.
void TestClient::SetClass(xcb_window_t window, const char* className)
{
    // The instance is the class in small letters, as toolkits name it.
    std::string value = className;
    // The cast to unsigned char matters for bytes above 127: tolower is undefined for negative
    // values other than EOF.
    for (char& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    value.push_back('\0');
    value += className;
    value.push_back('\0');
    xcb_icccm_set_wm_class(connection_, window, static_cast<uint32_t>(value.size()), value.data());
}

// Creates the window and names it, but neither maps nor flushes, so callers can add properties
// that a manager should find at the map.
xcb_window_t TestClient::CreateWindow(const char* className, uint16_t windowClass,
                                      bool fOverrideRedirect)
{
    const xcb_window_t window = xcb_generate_id(connection_);
    // Staggers the windows in steps of 30 pixels and starts over after ten. With created_ at 3 the
    // offset is 90, the window stands at 140,130 and, as the count has gone up by then, its title
    // ends in 4.
    const int offset = 30 * (created_++ % 10);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    // An InputOnly window must have depth 0 and no border, and may not have a background; the
    // server refuses it otherwise. Hence the two value lists below.
    const bool fInputOnly = windowClass == XCB_WINDOW_CLASS_INPUT_ONLY;
    // A window that paints nothing gives an Xwayland surface no content, and a Wayland
    // compositor (sway) never takes it as a window: these are filled in white.
    const uint32_t paintedValues[] = {screen->white_pixel, fOverrideRedirect ? 1u : 0u};
    const uint32_t inputOnlyValues[] = {fOverrideRedirect ? 1u : 0u};
    xcb_create_window(connection_, fInputOnly ? 0 : screen->root_depth, window, root_,
                      static_cast<int16_t>(50 + offset), static_cast<int16_t>(40 + offset),
                      fInputOnly ? 10 : 400, fInputOnly ? 10 : 300, 0, windowClass,
                      fInputOnly ? 0 : screen->root_visual,
                      fInputOnly ? XCB_CW_OVERRIDE_REDIRECT : XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      fInputOnly ? inputOnlyValues : paintedValues);
    SetClass(window, className);
    const std::string title = "emacs test " + std::to_string(created_);
    xcb_icccm_set_wm_name(connection_, window, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(title.size()), title.c_str());
    return window;
}

// Makes plain children of the root that are never mapped here and have no class or title. A count
// of 0 gives an empty list.
std::vector<xcb_window_t> TestClient::CreateBareWindows(size_t count)
{
    std::vector<xcb_window_t> windows;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    for (size_t i = 0; i < count; ++i) {
        windows.push_back(xcb_generate_id(connection_));
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, windows.back(), root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    }
    // The reply itself is of no interest. The server handles a connection's requests in order, so
    // once it arrives all windows exist, also for other connections that look for them.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return windows;
}

// Writes the root property that a window manager would keep, so a test can set an order of its
// own. An empty list leaves the property present with no items. The round trip at the end makes
// sure the server has it before the caller goes on.
void TestClient::SetStackingList(const std::vector<xcb_window_t>& bottomFirst)
{
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, ewmh_._NET_CLIENT_LIST_STACKING,
                        XCB_ATOM_WINDOW, 32, static_cast<uint32_t>(bottomFirst.size()), bottomFirst.data());
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// A leader names itself in WM_CLIENT_LEADER, and the frames of its group name it too. It is left
// unmapped.
xcb_window_t TestClient::CreateLeader(const char* className, bool fInputOnly)
{
    const xcb_window_t leader = CreateWindow(
        className, fInputOnly ? XCB_WINDOW_CLASS_INPUT_ONLY : XCB_WINDOW_CLASS_INPUT_OUTPUT, false);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, leader, wmClientLeader_, XCB_ATOM_WINDOW,
                        32, 1, &leader);
    xcb_flush(connection_);
    return leader;
}

// WM_HINTS as a frame that takes input and starts shown has them.
void TestClient::SetNormalHints(xcb_window_t window)
{
    xcb_icccm_wm_hints_t hints = {};
    xcb_icccm_wm_hints_set_input(&hints, 1);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(connection_, window, &hints);
}

// The properties go on before the map, because a manager reads them when it takes the window over.
// With XCB_WINDOW_NONE as leader the frame has no WM_CLIENT_LEADER at all. The frame may not be
// managed yet on return; wait for its state before relying on it.
xcb_window_t TestClient::CreateFrame(const char* className, xcb_window_t leader)
{
    const xcb_window_t frame = CreateWindow(className, XCB_WINDOW_CLASS_INPUT_OUTPUT, false);
    if (leader != XCB_WINDOW_NONE) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, frame, wmClientLeader_,
                            XCB_ATOM_WINDOW, 32, 1, &leader);
    }
    SetNormalHints(frame);
    MapManaged(frame);
    return frame;
}

// Maps the window, and where maps are not always taken, withdraws and maps it again up to
// kMapAttempts times. The caller is not told how it ended and has to check the state itself.
void TestClient::MapManaged(xcb_window_t window)
{
    for (int attempt = 1;; ++attempt) {
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        // The order of the tests saves time: where maps are always taken, and after the last
        // attempt, it returns without waiting. If kMapAttempts were 3, the first two maps would be
        // followed by a wait and the third would not. A window that is missing from the list but
        // not shown as normal either is not tried again.
        if (mapsTaken_ == MapsTaken::Always || attempt == kMapAttempts ||
            WaitUntil(kStateDeadline, [&] { return InClientList(window); }) || !IsShownUnmanaged(window))
            return;
        std::cout << "[ MAPPED AGAIN ] window " << window << " was mapped but never managed; withdrawn and "
                  << "mapped again (" << attempt << ")" << std::endl;
        Withdraw(window);
    }
}

// The client is mapped with its frame, inside FrameWindow, so it does not pass through MapManaged.
xcb_window_t TestClient::CreateFramedClient(const char* className)
{
    const xcb_window_t client = CreateWindow(className, XCB_WINDOW_CLASS_INPUT_OUTPUT, false);
    FrameWindow(client);
    return client;
}

// Builds by hand the tree that a reparenting manager makes: a frame on the root, holding a title
// bar with one button and the client below it. Returns the frame, while the client keeps its own
// id.
xcb_window_t TestClient::FrameWindow(xcb_window_t client)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const auto plainWindow = [&](xcb_window_t parent, int16_t y, uint16_t height) {
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, parent, 0, y, 400, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        return window;
    };
    // The frame is 330 high. The title takes rows 0 to 19, and a client of the usual 300 reaches
    // from 20 to 319, which leaves 10 rows at the bottom.
    const xcb_window_t frame = plainWindow(root_, 0, 330);
    const xcb_window_t title = plainWindow(frame, 0, 20);
    plainWindow(title, 0, 10);   // a button
    xcb_reparent_window(connection_, client, frame, 0, 20);
    // WM_STATE is two 32-bit values, the state and the icon window. The manager normally writes it
    // on a client it has taken; here it marks the client, and not the frame around it, as the
    // window in normal state.
    const uint32_t normal[] = {XCB_ICCCM_WM_STATE_NORMAL, XCB_WINDOW_NONE};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, client, wmState_, wmState_, 32, 2, normal);
    // Mapped from the inside out: the button, then the title and the client, then the frame.
    // Nothing becomes viewable before the frame is mapped, so it appears complete.
    xcb_map_subwindows(connection_, title);
    xcb_map_subwindows(connection_, frame);
    xcb_map_window(connection_, frame);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return frame;
}

// By ICCCM, the owner of the selection WM_S0 is the window manager of screen 0, so other clients
// see a manager as present. The server drops the ownership when the owner window or this
// connection goes.
void TestClient::TakeManagerSelection()
{
    const xcb_window_t owner = xcb_generate_id(connection_);
    xcb_create_window(connection_, 0, owner, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(connection_, owner, InternAtom(connection_, "WM_S0"), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// The server maps an override-redirect window without asking the manager, so there is nothing for
// MapManaged to wait for. The type is set first, so it is there when the window shows.
xcb_window_t TestClient::CreateOverrideRedirect(const char* className)
{
    const xcb_window_t window = CreateWindow(className, XCB_WINDOW_CLASS_INPUT_OUTPUT, true);
    xcb_ewmh_set_wm_window_type(&ewmh_, window, 1, &ewmh_._NET_WM_WINDOW_TYPE_TOOLTIP);
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    return window;
}

// Unlike SetClass, adds no zero bytes and does not split the text: the property holds exactly the
// given bytes, so malformed values can be tried too.
void TestClient::SetRawClass(xcb_window_t window, const std::string& bytes)
{
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                        8, static_cast<uint32_t>(bytes.size()), bytes.data());
    xcb_flush(connection_);
}

// Returns without waiting for the server. Later queries on this connection are still answered
// after the destruction, as requests are handled in order.
void TestClient::Destroy(xcb_window_t window)
{
    xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
}

// A reading of one moment, put together from several replies; while a manager is still working it
// can show a state in between, which is why the wait methods want a state to last. A window that
// no longer exists gives Other.
WinState TestClient::StateOf(xcb_window_t window)
{
    xcb_connection_t* c = connection_;
    // All three requests are sent before the first reply is read, so they cost one round trip and
    // not three.
    const auto attributesCookie = xcb_get_window_attributes(c, window);
    const auto wmStateCookie = xcb_get_property(c, 0, window, wmState_, wmState_, 0, 2);
    const auto netStateCookie = xcb_ewmh_get_wm_state(&ewmh_, window);

    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    xcb_get_property_reply_t* wmState = xcb_get_property_reply(c, wmStateCookie, nullptr);
    // Zeroed, so that the loops over its atoms do nothing when the property cannot be read.
    xcb_ewmh_get_atoms_reply_t netState = {};
    const bool fHasNetState = xcb_ewmh_get_wm_state_reply(&ewmh_, netStateCookie, &netState, nullptr) != 0;
    // Reads the atoms in netState, so it has to come before the wipe below.
    const int maximised = MaximisedCount(window, netState);
    bool fHidden = false;
    for (uint32_t i = 0; i < netState.atoms_len; ++i)
        fHidden = fHidden || netState.atoms[i] == ewmh_._NET_WM_STATE_HIDDEN;
    if (fHasNetState)
        xcb_ewmh_get_atoms_reply_wipe(&netState);
    // A window without a readable WM_STATE counts as withdrawn, as one that no manager has touched
    // yet.
    uint32_t icccmState = XCB_ICCCM_WM_STATE_WITHDRAWN;
    if (wmState != nullptr && wmState->format == 32 && xcb_get_property_value_length(wmState) >= 4)
        icccmState = *static_cast<uint32_t*>(xcb_get_property_value(wmState));
    // Viewable asks that the parents are mapped too. A client mapped inside an unmapped frame is
    // neither viewable nor unmapped, so both flags are false for it.
    const bool fViewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const bool fUnmapped = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_UNMAPPED;
    const bool fExists = attributes != nullptr;
    std::free(attributes);
    std::free(wmState);

    if (!fExists)
        return WinState::Other;
    // A count of 1, a window maximised in one direction only, is neither plain nor maximised: the
    // cases below turn it into Other, whether the window is normal or iconic.
    const bool fMaximised = maximised == 2;
    // A pager or a task bar shows a window with _NET_WM_STATE_HIDDEN as minimised,
    // whatever WM_STATE says.
    if (icccmState == XCB_ICCCM_WM_STATE_NORMAL && fViewable && !fHidden)
        return fMaximised ? WinState::X : maximised == 0 ? WinState::N : WinState::Other;
    // fluxbox leaves WM_STATE Iconic on an iconic window it withdraws: no longer its client.
    if (icccmState == XCB_ICCCM_WM_STATE_ICONIC && fUnmapped && !InClientList(window))
        return WinState::H;
    // mutter keeps an iconic window mapped, and says it is hidden. Where the
    // manager keeps _NET_WM_STATE_HIDDEN, a pager shows a window without it as
    // not minimised.
    if (icccmState == XCB_ICCCM_WM_STATE_ICONIC && (fUnmapped || fHidden) && (fHidden || !ManagerMarksHidden()))
        return fMaximised ? WinState::MX : maximised == 0 ? WinState::M : WinState::Other;
    // This also covers a window that was created and never mapped.
    if (icccmState == XCB_ICCCM_WM_STATE_WITHDRAWN && fUnmapped)
        return WinState::H;
    // What is left does not fit together or is still under way, such as a window that is mapped
    // while its WM_STATE is not written yet.
    return WinState::Other;
}

// How many of the maximised pair the window has, the way its manager shows them.
int TestClient::MaximisedCount(xcb_window_t window, const xcb_ewmh_get_atoms_reply_t& netState)
{
    // Size tells only all or nothing, so this way never gives the 1 that stands for a single
    // direction.
    if (maximisedShown_ == MaximisedShown::BySize)
        return FrameCoversWorkArea(window) ? 2 : 0;
    int maximised = 0;
    for (uint32_t i = 0; i < netState.atoms_len; ++i) {
        if (netState.atoms[i] == ewmh_._NET_WM_STATE_MAXIMIZED_VERT ||
            netState.atoms[i] == ewmh_._NET_WM_STATE_MAXIMIZED_HORZ)
            ++maximised;
    }
    return maximised;
}

// The window with its frame (_NET_FRAME_EXTENTS), where it stands on the root, is the
// first desktop's work area, short of less than one resize step (a terminal's or
// Emacs's character cell). A manager keeps that size while the window is iconic.
bool TestClient::FrameCoversWorkArea(xcb_window_t window)
{
    xcb_connection_t* c = connection_;
    xcb_size_hints_t hints = {};
    // Five requests are sent at once and their replies collected afterwards; xcb matches each
    // reply to its cookie, so the order of collecting is free.
    const auto hintsCookie = xcb_icccm_get_wm_normal_hints(c, window);
    const auto geometryCookie = xcb_get_geometry(c, window);
    // The position in the geometry reply is relative to the parent, which may be the manager's
    // frame, so the place on the root is asked for separately.
    const auto originCookie = xcb_translate_coordinates(c, window, root_, 0, 0);
    const auto extentsCookie = xcb_ewmh_get_frame_extents(&ewmh_, window);
    const auto workAreaCookie = xcb_ewmh_get_workarea(&ewmh_, 0);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(c, originCookie, nullptr);
    xcb_ewmh_get_extents_reply_t extents = {};
    const bool fHasExtents = xcb_ewmh_get_frame_extents_reply(&ewmh_, extentsCookie, &extents, nullptr) != 0;
    xcb_ewmh_get_workarea_reply_t workArea = {};
    const bool fHasWorkArea = xcb_ewmh_get_workarea_reply(&ewmh_, workAreaCookie, &workArea, nullptr) != 0;
    const bool fHasSteps = xcb_icccm_get_wm_normal_hints_reply(c, hintsCookie, &hints, nullptr) != 0 &&
                           (hints.flags & XCB_ICCCM_SIZE_HINT_P_RESIZE_INC) != 0;
    // A step below 1 would make the test in fills fail even for an exact fit, so it is raised to
    // 1, which then allows no gap at all.
    const int64_t widthStep = fHasSteps ? std::max(hints.width_inc, 1) : 1;
    const int64_t heightStep = fHasSteps ? std::max(hints.height_inc, 1) : 1;
    // With an area of 1000 and a step of 16, a size of 990 fills it, as 10 is less than 16; 980
    // leaves 20 and does not, and 1001 is too large.
    const auto fills = [](int64_t size, int64_t area, int64_t step) { return size <= area && area - size < step; };
    bool fCovers = false;
    if (geometry != nullptr && origin != nullptr && fHasExtents && fHasWorkArea && workArea.workarea_len > 0) {
        const xcb_ewmh_geometry_t& area = workArea.workarea[0];
        // Taking the left and top borders from the client's origin gives the outer corner of the
        // frame. A client at 5,24 with borders of 5 and 24 has its frame at 0,0; if it is 990 wide
        // with 5 on each side, the whole is 1000 wide.
        fCovers = origin->dst_x - static_cast<int>(extents.left) == static_cast<int>(area.x) &&
                  origin->dst_y - static_cast<int>(extents.top) == static_cast<int>(area.y) &&
                  fills(geometry->width + extents.left + extents.right, area.width, widthStep) &&
                  fills(geometry->height + extents.top + extents.bottom, area.height, heightStep);
    }
    if (fHasWorkArea)
        xcb_ewmh_get_workarea_reply_wipe(&workArea);
    std::free(geometry);
    std::free(origin);
    return fCovers;
}

// XCB_WINDOW_NONE stands both for no active window and for a property that could not be read.
xcb_window_t TestClient::ActiveWindow()
{
    xcb_window_t active = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, 0), &active, nullptr))
        return XCB_WINDOW_NONE;
    return active;
}

// Looks in the root's _NET_SUPPORTED for the hidden atom. StateOf needs this to tell whether its
// absence on an iconic window means anything; without a readable list it does not.
bool TestClient::ManagerMarksHidden()
{
    xcb_ewmh_get_atoms_reply_t supported;
    if (!xcb_ewmh_get_supported_reply(&ewmh_, xcb_ewmh_get_supported(&ewmh_, 0), &supported, nullptr))
        return false;
    bool fFound = false;
    for (uint32_t i = 0; i < supported.atoms_len; ++i)
        fFound = fFound || supported.atoms[i] == ewmh_._NET_WM_STATE_HIDDEN;
    xcb_ewmh_get_atoms_reply_wipe(&supported);
    return fFound;
}

// Also false when the root has no readable _NET_CLIENT_LIST, so a false answer alone does not
// prove that a manager turned the window down.
bool TestClient::InClientList(xcb_window_t window)
{
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, 0), &clients, nullptr))
        return false;
    bool fFound = false;
    for (uint32_t i = 0; i < clients.windows_len; ++i)
        fFound = fFound || clients.windows[i] == window;
    xcb_ewmh_get_windows_reply_wipe(&clients);
    return fFound;
}

// Bottom window first, the order EWMH sets for this property. Empty when it cannot be read.
std::vector<xcb_window_t> TestClient::StackingList()
{
    std::vector<xcb_window_t> stacking;
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_stacking_reply(&ewmh_, xcb_ewmh_get_client_list_stacking(&ewmh_, 0), &clients,
                                                 nullptr))
        return stacking;
    // Copied out before the wipe, since clients.windows points into memory that the reply owns.
    stacking.assign(clients.windows, clients.windows + clients.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&clients);
    return stacking;
}

// Looks at the window's own map state only: one inside an unmapped parent still counts as mapped.
// A window that is gone counts as not mapped.
bool TestClient::IsMapped(xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool fMapped = attributes != nullptr && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(attributes);
    return fMapped;
}

// True for a window with a normal WM_STATE that is mapped but missing from the client list, the
// mix that makes MapManaged try again.
bool TestClient::IsShownUnmanaged(xcb_window_t window)
{
    return IsShownNormally(window) && !InClientList(window);
}

// Waits for either direction, as fMapped says. Waiting for false also succeeds when the window is
// destroyed.
bool TestClient::WaitForMapped(xcb_window_t window, bool fMapped)
{
    return WaitUntil(kStateDeadline, [&] { return IsMapped(window) == fMapped; });
}

// False for a client that sits inside a manager's frame, and also when the window is gone.
bool TestClient::ParentIsRoot(xcb_window_t window)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    const bool fAtRoot = tree != nullptr && tree->parent == root_;
    std::free(tree);
    return fAtRoot;
}

WinState TestClient::WaitForState(xcb_window_t window, WinState expected)
{
    return WaitForStateIn(window, {expected});
}

// Returns the state last seen, not whether it was expected, so callers compare it themselves. An
// expected state must hold for kSettleTime first, which keeps a passing state during a map or
// resize from being taken as the result.
WinState TestClient::WaitForStateIn(xcb_window_t window, const std::vector<WinState>& expected)
{
    const auto isExpected = [&](WinState state) {
        return std::find(expected.begin(), expected.end(), state) != expected.end();
    };
    const auto deadline = Clock::now() + kStateDeadline;
    WinState state = StateOf(window);
    auto since = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        if (isExpected(state) && now - since >= kSettleTime)
            return state;
        // At the deadline the last state is returned as it stands, expected or not and settled or
        // not.
        if (now >= deadline)
            return state;
        std::this_thread::sleep_for(kPollInterval);
        const WinState next = StateOf(window);
        // Any change starts the settle time again, even from one expected state to another. If
        // that time were 100 ms and the state changed at 60 ms, the earliest return would be at
        // 160 ms.
        if (next != state) {
            state = next;
            since = Clock::now();
        }
    }
}

// Can be called on a window that is already withdrawn or was never mapped, as the wait only asks
// for the final state. False when the manager has not let go of it by kStateDeadline.
bool TestClient::Withdraw(xcb_window_t window)
{
    // As ICCCM asks of a client: unmap, and tell the manager with a synthetic UnmapNotify.
    xcb_unmap_window(connection_, window);
    // xcb_send_event reads 32 bytes whatever the event type, and the unmap struct is shorter, so
    // it is copied into a zeroed buffer of full size.
    char event[32] = {};
    xcb_unmap_notify_event_t unmap = {};
    unmap.response_type = XCB_UNMAP_NOTIFY;
    unmap.event = root_;
    unmap.window = window;
    std::memcpy(event, &unmap, sizeof unmap);
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, event);
    xcb_flush(connection_);
    // The manager is done once it has put the window back on the root.
    return WaitUntil(kStateDeadline, [&] { return StateOf(window) == WinState::H && ParentIsRoot(window); });
}

// True only when the window has settled in exactly the asked state. On false it stays wherever the
// failed step left it; the next call withdraws it again first.
bool TestClient::SetState(xcb_window_t window, WinState state)
{
    // Every start state is reached from withdrawn, so that no earlier case leaves anything
    // behind: mapped with the maximised state that a client may set before the map, then
    // asked for what the manager did not take from that, as a user would ask for it.
    if (!Withdraw(window))
        return false;
    if (state == WinState::H)
        return true;
    const bool fMaximised = state == WinState::X || state == WinState::MX;
    xcb_atom_t maximised[] = {ewmh_._NET_WM_STATE_MAXIMIZED_VERT, ewmh_._NET_WM_STATE_MAXIMIZED_HORZ};
    // With a count of 0 this writes an empty list, which clears maximised atoms left from an
    // earlier case.
    xcb_ewmh_set_wm_state(&ewmh_, window, fMaximised ? 2 : 0, maximised);
    SetNormalHints(window);
    // Back at the size it was made with: a manager (fvwm2) keeps the size a window
    // had when it was withdrawn, maximised or not.
    const uint32_t size[] = {400, 300};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    MapManaged(window);
    // Shown, at whatever size: wmaker maps a window that asks for both maximised
    // states maximised only vertically.
    if (!WaitUntil(kStateDeadline, [&] { return IsShownNormally(window); }))
        return false;
    // Other is among the accepted states so that a window maximised in one direction ends the wait
    // once it settles, without using up the whole deadline.
    const WinState shown = WaitForStateIn(window, {WinState::N, WinState::X, WinState::Other});
    // Some managers (mutter) bring a window back at the size it had when they last
    // managed it, whatever its property says.
    const WinState wanted = fMaximised ? WinState::X : WinState::N;
    // Asks the manager only when the shown size is on the wrong side. For MX with shown at Other,
    // true differs from false and both maximised atoms are added; for N with shown at X they are
    // removed. When the two agree, it only waits for the wanted state to hold.
    const bool fSized = fMaximised != (shown == WinState::X) ? AskToResize(window, wanted)
                                                              : WaitForState(window, wanted) == wanted;
    if (!fSized)
        return false;
    // Iconified last, once the size has settled, so that the iconic window carries the right
    // maximised state: M comes from N, and MX from X.
    if (state == WinState::M || state == WinState::MX)
        RequestIconic(window);
    return WaitForState(window, state) == state;
}

// Looser than StateOf, as it leaves the maximised and hidden atoms aside: a window maximised only
// vertically is Other there but true here.
bool TestClient::IsShownNormally(xcb_window_t window)
{
    xcb_get_property_reply_t* wmState = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, wmState_, wmState_, 0, 2), nullptr);
    const bool fNormal = wmState != nullptr && wmState->format == 32 && xcb_get_property_value_length(wmState) >= 4 &&
                         *static_cast<uint32_t*>(xcb_get_property_value(wmState)) == XCB_ICCCM_WM_STATE_NORMAL;
    std::free(wmState);
    return fNormal && IsMapped(window);
}

// Only sends the request to the manager, by way of the root; the caller has to wait for the state.
// The message struct has the full 32 bytes of an event, so it needs no padded buffer as in
// Withdraw.
void TestClient::RequestIconic(xcb_window_t window)
{
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = InternAtom(connection_, "WM_CHANGE_STATE");
    message.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

// Takes the first InputOutput window that has both the process id in _NET_WM_PID and WM_HINTS, or
// XCB_WINDOW_NONE when there is none. Windows may vanish during the walk: their requests fail and
// they are passed over.
xcb_window_t TestClient::FrameOfProcess(pid_t pid)
{
    // Depth first through the whole tree: a reparenting manager puts frames under its own.
    std::vector<xcb_window_t> pending = {root_};
    while (!pending.empty()) {
        const xcb_window_t window = pending.back();
        pending.pop_back();
        uint32_t windowPid = 0;
        xcb_icccm_wm_hints_t hints;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        // The leader is InputOnly; wmaker gives it WM_HINTS too.
        const bool fInputOutput = attributes != nullptr && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(attributes);
        // The tests run from left to right, so WM_HINTS is asked for only on windows of the right
        // process, which saves a round trip on the others.
        if (fInputOutput &&
            xcb_ewmh_get_wm_pid_reply(&ewmh_, xcb_ewmh_get_wm_pid(&ewmh_, window), &windowPid, nullptr) &&
            windowPid == static_cast<uint32_t>(pid) &&
            xcb_icccm_get_wm_hints_reply(connection_, xcb_icccm_get_wm_hints(connection_, window), &hints, nullptr))
            return window;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (tree == nullptr)
            continue;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        pending.insert(pending.end(), children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return XCB_WINDOW_NONE;
}

// The server's time now, as a property change on a window of our own tells it; 0 when
// the connection breaks first.
xcb_timestamp_t TestClient::ServerTime()
{
    // Made on the first call and kept for later ones. It is never mapped, and selects property
    // changes so that the server reports them to this connection.
    if (clock_ == XCB_WINDOW_NONE) {
        clock_ = xcb_generate_id(connection_);
        const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(connection_, 0, clock_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    }
    // Appending zero bytes leaves the property's content as it is, yet the server still sends a
    // PropertyNotify with its time. Each call causes one such event and reads up to it, so none is
    // left over for the next call.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, clock_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(connection_);
    // Other events that arrive before the awaited one are read and dropped here, so nothing else
    // on this connection can count on seeing them.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
        const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        // The mask takes off the top bit, which marks events sent by another client, and leaves
        // the plain event type.
        const bool fTick = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && notify->window == clock_;
        const xcb_timestamp_t time = notify->time;
        std::free(event);
        if (fTick)
            return time;
    }
    return XCB_CURRENT_TIME;
}

// Success is read from the root's _NET_ACTIVE_WINDOW, so a manager that refuses the request, or
// does not keep that property, gives false after kStateDeadline.
bool TestClient::Activate(xcb_window_t window)
{
    // With the time of now, as a pager takes it from the user's click: a request of time 0
    // is stamped by the manager when it gets to it, which may be after a later request
    // of ours and so turn that one away as older.
    xcb_ewmh_request_change_active_window(&ewmh_, 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          ServerTime(), XCB_WINDOW_NONE);
    xcb_flush(connection_);
    return WaitUntil(kStateDeadline, [&] { return ActiveWindow() == window; });
}

// With no sibling named, this asks for the top of the stack. For a window that a manager looks
// after, the server passes the request on to it, so the order may change later or not at all.
void TestClient::RequestRaise(xcb_window_t window)
{
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(connection_);
}

// Names both directions in one message, so that they change together. X adds them and any other
// state removes them, so the states that make sense here are X and N.
bool TestClient::AskToResize(xcb_window_t window, WinState state)
{
    const auto action = state == WinState::X ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE;
    xcb_ewmh_request_change_wm_state(&ewmh_, 0, window, action, ewmh_._NET_WM_STATE_MAXIMIZED_VERT,
                                     ewmh_._NET_WM_STATE_MAXIMIZED_HORZ, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    xcb_flush(connection_);
    return WaitForState(window, state) == state;
}

// Goes by _NET_WM_STATE alone, whatever maximisedShown_ says, and returns the windows in client
// list order. Empty when the list cannot be read.
std::vector<xcb_window_t> TestClient::MaximisedClients()
{
    std::vector<xcb_window_t> maximised;
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, 0), &clients, nullptr))
        return maximised;
    // Requests for all clients go out before any reply is read, so a long list costs about one
    // round trip. cookies[i] belongs to clients.windows[i].
    std::vector<xcb_get_property_cookie_t> cookies;
    for (uint32_t i = 0; i < clients.windows_len; ++i)
        cookies.push_back(xcb_ewmh_get_wm_state(&ewmh_, clients.windows[i]));
    for (uint32_t i = 0; i < clients.windows_len; ++i) {
        xcb_ewmh_get_atoms_reply_t states;
        if (!xcb_ewmh_get_wm_state_reply(&ewmh_, cookies[i], &states, nullptr))
            continue;
        for (uint32_t j = 0; j < states.atoms_len; ++j) {
            // The vertical atom alone is enough, so a window maximised only vertically is listed
            // here while StateOf calls it Other. The break keeps a window from being listed twice.
            if (states.atoms[j] == ewmh_._NET_WM_STATE_MAXIMIZED_VERT) {
                maximised.push_back(clients.windows[i]);
                break;
            }
        }
        xcb_ewmh_get_atoms_reply_wipe(&states);
    }
    xcb_ewmh_get_windows_reply_wipe(&clients);
    return maximised;
}
