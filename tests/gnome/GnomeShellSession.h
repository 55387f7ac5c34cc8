#pragma once

// A headless GNOME Shell (43 to 51) that the tests start and stop themselves,
// by pid: a private HOME and XDG folders, a session bus of its own and a fake
// system bus, the tests' own reader extension, and vordelan's extension
// enabled, installed but disabled, or absent. Each extension is the form this
// Shell loads; vordelan's is the installed package's where the package is
// installed, else the build's. Windows on it are read through the reader,
// never through the code under test.

#include <cstdint>
#include <string>
#include <vector>

#include "X11TestEnvironment.h"

enum class ProductExtension { Enabled, Disabled, Absent };

// A normal window as the Shell holds it.
struct ShellWindowState {
    std::uint64_t id = 0;
    std::string wmClass;
    std::string title;
    bool fMinimised = false;
    bool fMaximised = false;
    bool fFocused = false;
    bool fWayland = false;
    std::uint32_t xid = 0;   // an X window's id on the Xwayland
};

// What the Shell says of an extension: its state (1 active, 3 error, 4 out of
// date; -1 when the Shell does not answer), the folder it loaded it from, and
// its error.
constexpr int kExtensionActive = 1;
struct ExtensionInfo {
    int state = -1;
    std::string path;
    std::string error;
};

// vordelan's package is installed: its extension is in the system's folder,
// and the Shell takes it from there.
bool PackageExtensionInstalled();

class HeadlessGnomeShell {
public:
    explicit HeadlessGnomeShell(ProductExtension extension);
    ~HeadlessGnomeShell();
    HeadlessGnomeShell(const HeadlessGnomeShell&) = delete;
    HeadlessGnomeShell& operator=(const HeadlessGnomeShell&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // The shell's Xwayland display, for RunVordelan and X clients.
    const std::string& xDisplay() const { return xDisplay_; }

    // What the Shell says of vordelan's extension.
    ExtensionInfo ProductExtensionInfo() const;

    // Every normal window, bottom of the stack first; empty when the reader does not answer.
    std::vector<ShellWindowState> Windows() const;
    // The window of that title; id 0 when there is none.
    ShellWindowState Window(const std::string& title) const;
    // The window of that id; id 0 when it is gone.
    ShellWindowState WindowById(std::uint64_t id) const;
    // Does to the window of that title what a user would: activate, minimize,
    // unminimize, maximize or unmaximize.
    bool Act(const std::string& title, const std::string& action) const;
    // The same for the window of that id, where titles are equal.
    bool ActOn(std::uint64_t id, const std::string& action) const;
    // Activates the window of that id until the Shell gives it the focus: an
    // activation sent before the Shell has shown a window is lost.
    bool FocusOn(std::uint64_t id) const;

    // What a native client of this Shell is run with.
    std::vector<std::string> NativeClientEnvironment() const;
    // Waits until the Shell lists a window of that title.
    bool WaitForWindow(const std::string& title) const;
    // A native window of our own (xdg-shell, this app_id and title), once the Shell lists it.
    ChildProcess StartNativeWindow(const std::string& appId, const std::string& title) const;
    // A real GNU Emacs on the Xwayland, titled so, once the Shell lists it.
    ChildProcess StartXEmacs(const std::string& title) const;

    void SignalShell(int signal) const;
    // What the Shell has written to its standard output and error so far.
    std::string Log() const;
    // Puts the Shell's variables into this process's environment (its folders,
    // its session bus, its Wayland display and X authority), for the programs the
    // tests run; a Shell does so when it starts.
    void ExportEnvironment() const;

private:
    bool Prepare(ProductExtension extension);
    bool StartBuses();
    bool StartShell();
    ChildProcess StartLogged(const std::vector<std::string>& argv, const std::string& log) const;
    std::vector<std::string> Environment(const std::vector<std::string>& extra) const;

    std::string tmpdir_;
    std::string runtimeDir_;
    std::string sessionBus_;
    std::string systemBus_;
    std::string xDisplay_;
    std::string xAuthority_;
    std::string enabled_;   // org.gnome.shell enabled-extensions
    std::string error_;
    ChildProcess systemBusDaemon_;
    ChildProcess sessionBusDaemon_;
    ChildProcess shell_;
    bool ok_ = false;
};

// The Shell with the extension so, shared by every suite that asks for it
// (each closes its windows when it ends): started for the first, stopped by pid
// once every test has run.
const HeadlessGnomeShell& SharedGnomeShell(ProductExtension extension);

// The handle vordelan gives the Shell's window: 0x20000000 plus the id's low 28 bits.
long long HandleOfShellWindow(const ShellWindowState& window);
