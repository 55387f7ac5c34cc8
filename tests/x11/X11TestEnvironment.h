#pragma once

// What the X11 end-to-end tests stand on: a private X server (Xvfb), optionally
// with openbox managing it; a client of our own that owns windows of class
// "Emacs"; a reader of a window's real state; and a way to run vordelan.

#include <sys/types.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

// Window states as the tests name them: N normal, X maximised, M minimised,
// MX minimised and restores to maximised, H hidden (withdrawn), "?" anything else.
enum class WinState { N, X, M, MX, H, Other };
const char* StateName(WinState state);
bool StateFromName(const std::string& name, WinState* state);   // Hx reads as H
inline void PrintTo(WinState state, std::ostream* os) { *os << StateName(state); }

// A process we started; stopped (SIGTERM, then SIGKILL) when destroyed.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 int extraFd = -1);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();
    pid_t pid() const { return pid_; }
    // Waits for the process to end by itself; true once it has.
    bool WaitForExit(std::chrono::milliseconds limit);
    void Stop();

private:
    pid_t pid_ = -1;
};

// A private Xvfb on a free display number, with openbox if asked.
class XServer {
public:
    explicit XServer(bool fWithWindowManager);
    bool ok() const { return ok_; }
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }
    // Sends a signal to the X server itself (to stop, continue or kill it).
    void SignalServer(int signal) const;
    // Sends a signal to the window manager (to stop, continue or kill it).
    void SignalWindowManager(int signal) const;
    // Starts a new openbox with --replace, and waits until the old one has ended and the
    // new one manages windows.
    bool ReplaceWindowManager();

private:
    bool StartXvfb();
    void LaunchOpenbox(const std::vector<std::string>& options);
    bool AwaitWindowManager();

    std::string tmpdir_;
    std::string display_;
    std::string error_;
    ChildProcess xvfb_;
    ChildProcess openbox_;
    bool ok_ = false;
};

// What a run of vordelan gave.
struct RunResult {
    bool fExited = false;   // ended by itself within the time limit
    int status = -1;
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{0};
};

// Runs a program with the arguments, DISPLAY set as given (unset when display is
// null), and its standard output and error captured.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const char* display, std::chrono::milliseconds limit);

// The same for the program under test, build/host/vordelan or its sanitized build.
RunResult RunVordelan(const std::vector<std::string>& arguments, const char* display,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// An X client that owns test windows, as an application would.
class TestClient {
public:
    explicit TestClient(const std::string& display);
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
    // An override-redirect window, like a menu or a tooltip; mapped.
    xcb_window_t CreateOverrideRedirect(const char* className);
    // Replaces the window's WM_CLASS with these bytes, as a careless client might write it.
    void SetRawClass(xcb_window_t window, const std::string& bytes);
    void Destroy(xcb_window_t window);

    // The window's state, read from the server and the window manager's properties.
    WinState StateOf(xcb_window_t window);
    xcb_window_t ActiveWindow();
    bool InClientList(xcb_window_t window);
    bool IsMapped(xcb_window_t window);
    bool WaitForMapped(xcb_window_t window, bool fMapped);

    // Brings the window to the state the way a client does it itself, and waits for it.
    bool SetState(xcb_window_t window, WinState state);
    // Asks the window manager to activate and raise the window, and waits for it.
    bool Activate(xcb_window_t window);

    // Polls until the window reports the state and keeps it for a while; gives the last one.
    WinState WaitForState(xcb_window_t window, WinState expected);

private:
    xcb_window_t CreateWindow(const char* className, uint16_t windowClass, bool fOverrideRedirect);
    void SetClass(xcb_window_t window, const char* className);
    bool Withdraw(xcb_window_t window);
    bool ParentIsRoot(xcb_window_t window);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_ewmh_connection_t ewmh_ = {};
    xcb_atom_t wmState_ = XCB_ATOM_NONE;
    xcb_atom_t wmClientLeader_ = XCB_ATOM_NONE;
    int created_ = 0;
};

// What reached the root: every event sent to the window manager through the root
// (client messages, synthetic UnmapNotify) and every change of a root property; and
// the property changes of the windows watched.
struct RootEvent {
    uint8_t type;       // XCB_CLIENT_MESSAGE, XCB_UNMAP_NOTIFY, XCB_PROPERTY_NOTIFY, ...
    bool fSynthetic;    // sent with SendEvent rather than made by the server
    xcb_window_t window;   // the window the event is about
    xcb_atom_t atom;       // a message's type, or the property that changed
};

// A connection of its own that listens on the root as a window manager's peer would.
class RootWatcher {
public:
    explicit RootWatcher(const std::string& display);
    ~RootWatcher();
    bool ok() const { return connection_ != nullptr; }
    xcb_atom_t Atom(const char* name);
    // Also listens to the property changes of this window.
    void Watch(xcb_window_t window);
    // Everything that reached the root since the last call; a round trip first makes
    // sure that what the server has done by now is in.
    std::vector<RootEvent> TakeEvents();

private:
    xcb_connection_t* connection_ = nullptr;
};
