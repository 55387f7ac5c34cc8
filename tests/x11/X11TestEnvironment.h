#pragma once

// What the X11 end-to-end tests stand on: a private X server under a named
// desktop (an X window manager on Xvfb, or a Wayland compositor's Xwayland); a
// client of our own that owns windows of class "Emacs"; a real GNU Emacs; and a
// reader of a window's real state.

#include <sys/types.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "HeadlessCompositors.h"
#include "ProgramRun.h"
#include "TestProcesses.h"

// Window states as the tests name them: N normal, X maximised, M minimised,
// MX minimised and restores to maximised, H hidden (withdrawn), "?" anything else.
enum class WinState { N, X, M, MX, H, Other };
const char* StateName(WinState state);
bool StateFromName(const std::string& name, WinState* state);   // Hx reads as H
inline void PrintTo(WinState state, std::ostream* os) { *os << StateName(state); }

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name);

// The desktop that the environment variable VORDELAN_DESKTOP names, openbox without it.
std::string DesktopUnderTest();

// A private X server on a free display number under the named desktop, ready once
// its manager manages windows. Every process it started (server, session bus,
// manager or compositor, and theirs) is stopped by pid when it is destroyed.
class XServer {
public:
    explicit XServer(const std::string& desktop = "openbox");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return ok_; }
    const std::string& desktop() const { return desktop_; }
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }
    // A folder of its own that lives as long as the server.
    const std::string& folder() const { return tmpdir_; }
    // What a client of this display needs in its environment besides DISPLAY: the
    // session bus, and the authority file of an Xwayland that asks for one.
    const std::vector<std::string>& clientEnvironment() const { return clientEnvironment_; }
    // The Wayland compositor whose Xwayland this is (kwin_wayland, sway), or null.
    const HeadlessCompositor* compositor() const { return compositor_.get(); }
    // Sends a signal to the X server itself (to stop, continue or kill it).
    void SignalServer(int signal) const;
    // Kills the X server and keeps its display number taken while this object lives:
    // a server that another test starts meanwhile would take the free number, and a
    // run meant to meet no server would meet that one.
    bool KillServerKeepingItsNumber();
    // Sends a signal to the window manager (to stop, continue or kill it).
    void SignalWindowManager(int signal) const;
    // Waits until the window manager has ended and the server has let its selection go.
    bool WaitForWindowManagerToEnd();
    // Starts the same window manager again with --replace, and waits until the old one
    // has ended and the new one manages windows.
    bool ReplaceWindowManager();

    struct Recipe;

private:
    static const std::vector<Recipe>& Recipes();

    bool StartXvfb();
    bool StartSessionBus();
    bool StartXWindowManager(const Recipe& recipe);
    bool StartMutterWayland(const Recipe& recipe);
    bool StartKwinWayland(const Recipe& recipe);
    bool StartSway(const Recipe& recipe);
    bool StartCompositor(HeadlessCompositor::Kind kind);
    bool FindXwayland(pid_t compositor);
    bool WaitForManager();
    bool ManagerEnded();
    std::vector<std::string> Environment(const std::vector<std::string>& extra) const;
    std::string MakeFolder(const std::string& name, mode_t mode) const;

    std::string desktop_;
    const Recipe* recipe_ = nullptr;
    std::string tmpdir_;
    std::string display_;
    std::string heldLock_;   // the display's lock file, written by us once the server is gone
    std::string error_;
    std::string busAddress_;
    std::vector<std::string> clientEnvironment_;
    ChildProcess server_;
    ChildProcess bus_;
    ChildProcess manager_;
    std::unique_ptr<HeadlessCompositor> compositor_;
    bool ok_ = false;
};

// A real GNU Emacs (GTK) on the display, with a home of its own and no init file.
class Emacs {
public:
    explicit Emacs(const XServer& server);
    // On another server's display (a compositor's Xwayland), with a home in the folder
    // and the environment's variables too.
    Emacs(const std::string& display, const std::string& folder, const std::vector<std::string>& environment);
    pid_t pid() const { return emacs_.pid(); }
    bool Alive() { return emacs_.Alive(); }
    // Its frame once the window manager manages it, XCB_WINDOW_NONE if it never did.
    xcb_window_t frame() const { return frame_; }

private:
    ChildProcess emacs_;
    xcb_window_t frame_ = XCB_WINDOW_NONE;
};

// Where a window manager says that a window is maximised: in _NET_WM_STATE, as EWMH
// asks, or only in its size (fvwm 2.7 never writes the maximised pair), where a
// maximised window's frame covers the work area.
enum class MaximisedShown { InNetWmState, BySize };
MaximisedShown MaximisedShownOn(const std::string& desktop);

// Whether the window manager takes on every window that is mapped. sway 1.10 and
// 1.12 now and then leave one shown by the X server (mapped, WM_STATE Normal) but
// never manage it: not in _NET_CLIENT_LIST, never tiled or focused, until it is
// withdrawn and mapped again (doc/desktops.md).
enum class MapsTaken { Always, NotAlways };
MapsTaken MapsTakenOn(const std::string& desktop);

// An X client that owns test windows, as an application would.
class TestClient {
public:
    explicit TestClient(const std::string& display, MaximisedShown maximisedShown = MaximisedShown::InNetWmState,
                        MapsTaken mapsTaken = MapsTaken::Always);
    ~TestClient();
    bool ok() const { return connection_ != nullptr; }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }

    // A GTK-style leader: InputOnly, never mapped, its own WM_CLIENT_LEADER.
    xcb_window_t CreateLeader(const char* className, bool fInputOnly = true);
    // A real frame: InputOutput, WM_HINTS, WM_CLIENT_LEADER naming the leader; mapped.
    xcb_window_t CreateFrame(const char* className, xcb_window_t leader = XCB_WINDOW_NONE);
    // A client inside a frame of our own, as a window manager without EWMH would keep it:
    // the frame has decoration windows and no WM_CLASS, the client has WM_STATE normal.
    xcb_window_t CreateFramedClient(const char* className);
    // Takes a window, ours or another client's, into such a frame of our own, as a
    // window manager does; the frame.
    xcb_window_t FrameWindow(xcb_window_t client);
    // Owns WM_S0 through a window of our own, as the screen's window manager does.
    void TakeManagerSelection();
    // An override-redirect window, like a menu or a tooltip; mapped.
    xcb_window_t CreateOverrideRedirect(const char* className);
    // Unmapped windows without properties, children of the root, in one batch.
    std::vector<xcb_window_t> CreateBareWindows(size_t count);
    // Writes the root's _NET_CLIENT_LIST_STACKING (bottom first), as a window manager does.
    void SetStackingList(const std::vector<xcb_window_t>& bottomFirst);
    // Replaces the window's WM_CLASS with these bytes, as a careless client might write it.
    void SetRawClass(xcb_window_t window, const std::string& bytes);
    void Destroy(xcb_window_t window);

    // The window's state, read from the server and the window manager's properties
    // as a pager reads them: _NET_WM_STATE_HIDDEN too.
    WinState StateOf(xcb_window_t window);
    xcb_window_t ActiveWindow();
    bool InClientList(xcb_window_t window);
    // The manager's _NET_CLIENT_LIST_STACKING, as it stands (bottom first, by EWMH).
    std::vector<xcb_window_t> StackingList();
    bool IsMapped(xcb_window_t window);
    bool WaitForMapped(xcb_window_t window, bool fMapped);
    // Shown by the server (mapped, WM_STATE Normal) yet not among the manager's clients.
    bool IsShownUnmanaged(xcb_window_t window);

    // Brings the window to the state the way a client does it itself, and waits for it.
    bool SetState(xcb_window_t window, WinState state);
    // Asks the window manager, as a pager would, to maximise the window (X) or to
    // give it its normal size (N), and waits for it.
    bool AskToResize(xcb_window_t window, WinState state);
    // The managed windows that say they are maximised.
    std::vector<xcb_window_t> MaximisedClients();
    // Asks the window manager to activate and raise the window, and waits for it.
    bool Activate(xcb_window_t window);
    // Asks, as a client may for its own window, to be put on top of its siblings
    // (ConfigureWindow stack-mode Above).
    void RequestRaise(xcb_window_t window);
    // Asks the window manager to iconify the window, as a task bar or a user would.
    void RequestIconic(xcb_window_t window);
    // The window whose _NET_WM_PID is pid and that carries WM_HINTS, as a toolkit's
    // frame does; XCB_WINDOW_NONE while there is none.
    xcb_window_t FrameOfProcess(pid_t pid);

    // Polls until the window reports the state and keeps it for a while; gives the last one.
    WinState WaitForState(xcb_window_t window, WinState expected);
    // The same for any one of the states.
    WinState WaitForStateIn(xcb_window_t window, const std::vector<WinState>& expected);

private:
    xcb_window_t CreateWindow(const char* className, uint16_t windowClass, bool fOverrideRedirect);
    void SetClass(xcb_window_t window, const char* className);
    void SetNormalHints(xcb_window_t window);
    bool Withdraw(xcb_window_t window);
    bool ParentIsRoot(xcb_window_t window);
    int MaximisedCount(xcb_window_t window, const xcb_ewmh_get_atoms_reply_t& netState);
    bool FrameCoversWorkArea(xcb_window_t window);
    // Whether the manager lists _NET_WM_STATE_HIDDEN in _NET_SUPPORTED.
    bool ManagerMarksHidden();
    bool IsShownNormally(xcb_window_t window);
    // Maps the window; where the manager may leave a mapped window unmanaged, waits
    // until it is managed and maps it again while it is not.
    void MapManaged(xcb_window_t window);
    xcb_timestamp_t ServerTime();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_ewmh_connection_t ewmh_ = {};
    xcb_atom_t wmState_ = XCB_ATOM_NONE;
    xcb_atom_t wmClientLeader_ = XCB_ATOM_NONE;
    int created_ = 0;
    xcb_window_t clock_ = XCB_WINDOW_NONE;   // a window of our own whose property changes tell the time
    MaximisedShown maximisedShown_ = MaximisedShown::InNetWmState;
    MapsTaken mapsTaken_ = MapsTaken::Always;
};

// What reached a watcher: every event sent to the window manager through the root
// (client messages, synthetic UnmapNotify), the maps, unmaps and size changes of the
// root's children, every change of a root property; and what it watches on other windows.
struct WatchedEvent {
    uint8_t type;            // XCB_CLIENT_MESSAGE, XCB_UNMAP_NOTIFY, XCB_PROPERTY_NOTIFY, ...
    bool fSynthetic;         // sent with SendEvent rather than made by the server
    xcb_window_t window;     // the window the event is about
    xcb_atom_t atom;         // a message's type, or the property that changed
    uint32_t messageTime;    // a message's second value: the timestamp of _NET_ACTIVE_WINDOW
};

// A connection of its own that listens on the root as a window manager's peer would.
class EventWatcher {
public:
    explicit EventWatcher(const std::string& display);
    ~EventWatcher();
    bool ok() const { return connection_ != nullptr; }
    xcb_atom_t Atom(const char* name);
    std::string AtomName(xcb_atom_t atom);
    // Also listens on this window for the events of the mask.
    void Watch(xcb_window_t window, uint32_t eventMask);
    // Everything that came since the last call; a round trip first makes sure that
    // what the server has done by now is in.
    std::vector<WatchedEvent> TakeEvents();

private:
    xcb_connection_t* connection_ = nullptr;
};

// What a window watched for its own changes hears from other clients.
inline constexpr uint32_t kChangesOfTheWindow = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

// What reached the window from other clients since the last TakeEvents, after a
// quiet time: client messages about it sent to the root (as every request to the
// window manager is), its maps and unmaps, its size changes, and the properties that
// only a client writes, one text each ("ClientMessage _NET_ACTIVE_WINDOW",
// "MapNotify", "UnmapNotify", "ConfigureNotify", "PropertyNotify WM_HINTS").
struct RequestsToWindow {
    std::vector<std::string> texts;
    uint32_t activationTime = 0;   // of the last _NET_ACTIVE_WINDOW request
};
RequestsToWindow RequestsTo(EventWatcher& watcher, xcb_window_t window);
