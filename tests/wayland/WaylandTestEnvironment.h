#pragma once

// What the Wayland suites do on the headless compositors that tests/common
// starts (KWin, sway and phoc): a native window of our own on them, and the
// tests' own reading of the compositor's windows.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "HeadlessCompositors.h"
#include "TestProcesses.h"
#include "WaylandHandle.h"

// How long a compositor gets to show a change.
inline constexpr milliseconds kStateLimit{4000};
// Just past the last handle that names a native window.
inline constexpr long long kWaylandHandleEnd = static_cast<long long>(kWaylandHandleBase) + kWaylandNumberMask + 1;

// One of the compositor's windows, as the tests' own client of the protocol reads it.
struct ListedWindow {
    std::string appId;
    std::vector<std::string> states;   // the protocol's own names: "maximized", "minimized", ...
    bool Has(const char* state) const;
};

// Waits until the tests' lister reads the exported compositor's windows (KWin
// offers its window management only to a program whose desktop file it knows).
bool WaitForWindowList();
// The compositor's windows (the exported environment's), or nothing when it cannot be read.
std::vector<ListedWindow> ListWindows();
// The native window of the app_id among them, or null: KWin 6 lists an X Emacs
// as "emacs", the native one's app_id, and the lister marks X windows "xwayland".
const ListedWindow* FindListed(const std::vector<ListedWindow>& windows, const std::string& appId);
// Under KWin, the lister tells X windows also by their pids against the
// _NET_WM_PID of this X display's windows (KWin 6.7 marks no X window
// shadeable); an empty display: by KWin's marks alone.
void SetListerXDisplay(const std::string& xDisplay);
// Sets plasma state bits on every native window of the app_id (KWin only).
bool SetPlasmaState(const std::string& appId, unsigned flags, unsigned state);

// A native window of ours, and the configures it reports.
class NativeClient {
public:
    NativeClient(const HeadlessCompositor& compositor, const std::string& appId, const std::string& title);
    const std::string& appId() const { return appId_; }
    // Waits until the compositor lists it and it has had a configure.
    bool WaitListed();
    // Waits until a configure says (or does not say) maximized; gives its last configure.
    std::string WaitForMaximized(bool fMaximized);
    // Every configure since the last call, after waiting at most `wait` for more.
    std::vector<std::string> Configures(milliseconds wait);
    const std::string& lastConfigure() const { return last_; }
    bool Alive() { return process_.Alive(); }

private:
    void Drain(milliseconds wait);
    ChildProcess process_;
    std::string appId_;
    std::string last_;
    std::vector<std::string> seen_;
};
