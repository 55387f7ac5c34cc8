#pragma once

// How the tests start headless Wayland compositors, both under the X11 desktop
// matrix (for their Xwayland) and for the native Wayland suites: the parts of
// each command line and setting that every such start shares.

#include <sys/types.h>

#include <string>
#include <vector>

// The socket that KWin is told to make in its runtime folder.
inline constexpr char kKwinSocket[] = "wayland-vordelan";

// sway and phoc refuse to run as root: they run as this uid, which needs no passwd entry.
inline constexpr uid_t kCompositorUid = 1500;

// A copy of kwin_wayland in the folder: the installed binary carries a file
// capability that a sandbox may refuse to honour, and a copy has none. Gives the
// copy's path, or nothing with the reason in *error.
std::string CopyOfKwin(const std::string& folder, std::string* error);
// KWin's arguments: a virtual 1280x1024 output, with Xwayland, on kKwinSocket.
std::vector<std::string> KwinArguments();
// The command line that runs argv as kCompositorUid.
std::vector<std::string> AsCompositorUser(const std::vector<std::string>& argv);
// The environment with what a wlroots compositor needs to run headless: no GPU
// (pixman), no input devices.
std::vector<std::string> WithHeadlessWlroots(std::vector<std::string> env);
// sway's configuration: one 1280x720 output, activation requests that focus
// (they only mark a window urgent unless told otherwise), and Xwayland as
// `xwayland` says ("force" or "disable").
std::string SwayConfig(const std::string& xwayland);
