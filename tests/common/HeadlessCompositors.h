#pragma once

// The one way the tests start a headless Wayland compositor (KWin, sway, phoc, labwc),
// for the native Wayland suites, for the X11 desktop matrix (on the compositor's
// Xwayland) and for the benchmark (through the headless_compositor program):
// a folder of its own, a private runtime folder and home, and every process
// stopped by pid when it goes. What differs between releases of a compositor
// is found out from what it does, not from its version.

#include <sys/types.h>

#include <string>
#include <vector>

#include "TestProcesses.h"

// sway and phoc refuse to run as root: they run as this uid, which needs no passwd entry.
inline constexpr uid_t kCompositorUid = 1500;

// Whether the compositor runs an Xwayland for X clients.
enum class Xwayland { Off, On };

class HeadlessCompositor {
public:
    enum class Kind { KWin, Sway, Phoc, Labwc };
    // Under KWin, the program, the one-call helper and the tests' lister may
    // manage windows, and so may the programs named here.
    HeadlessCompositor(Kind kind, Xwayland xwayland, const std::vector<std::string>& windowManagers = {});
    ~HeadlessCompositor();
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // Its Xwayland's display (":N"), with Xwayland::On.
    const std::string& xDisplay() const { return xDisplay_; }
    // The socket's full path, and sway's IPC socket (sway only).
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    const std::string& swaySocket() const { return swaySocket_; }
    // A scratch folder of its own, removed with it.
    const std::string& tmpdir() const { return tmpdir_; }
    // What a client of this compositor is run with: PATH, HOME, XDG_RUNTIME_DIR,
    // WAYLAND_DISPLAY, and SWAYSOCK under sway.
    std::vector<std::string> ClientEnvironment() const;
    // What an X client of its Xwayland needs: DISPLAY, and XAUTHORITY and the
    // compositor's session bus where there are.
    std::vector<std::string> XClientEnvironment() const;
    // Puts the compositor's variables into this process's environment, for the
    // programs the tests run through RunVordelan.
    void ExportEnvironment() const;
    bool Alive();
    void SignalCompositor(int signal);
    void StopAll();

private:
    bool StartKWin(Xwayland xwayland, const std::vector<std::string>& windowManagers);
    bool StartSway(Xwayland xwayland);
    bool StartPhoc(Xwayland xwayland);
    bool StartLabwc(Xwayland xwayland);
    pid_t LabwcXwayland() const;
    bool StartSessionBus();
    bool WaitForSwayXwayland(const std::string& pidFile);
    std::vector<std::string> CompositorEnvironment(const std::vector<std::string>& extra) const;
    std::string tmpdir_;
    std::string runtimeDir_;
    std::string home_;
    std::string waylandDisplay_;
    std::string swaySocket_;
    std::string xDisplay_;
    std::string xAuthority_;
    std::string busAddress_;
    std::string error_;
    ChildProcess bus_;
    ChildProcess compositor_;
    ChildProcess xwayland_;     // sway's, which wlroots leaves to us
    std::string xwaylandPidFile_;   // labwc's Xwayland, started at the first X client, writes its pid here
    ChildProcess inputDevice_;  // phoc's virtual pointer, which makes its seat
    bool ok_ = false;
};
