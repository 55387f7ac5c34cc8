/*
 * Starts a headless compositor in a fresh scratch folder, waits until clients can use it, and ends
 * its processes again. The constructor picks a start routine, which finds the socket paths and
 * exports them into this process's environment. ListWindows and SetPlasmaState depend on that
 * export, as they run a helper program and go by its exit status and output. NativeClient takes
 * its variables straight from the compositor object and gathers the lines its window program
 * prints. A compositor must therefore have started before windows are listed or a client is made.
 */
#include "WaylandTestEnvironment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "HeadlessCompositors.h"
#include "TestSupport.h"
#include "X11TestEnvironment.h"

namespace {

// Applies to each wait by itself: StartKWin can go through three in a row, so about 90 seconds may
// pass before it gives up.
constexpr milliseconds kStartLimit{30000};

// The process's command line, its arguments joined by spaces.
std::string CommandLineOf(pid_t pid)
{
    std::string text;
    for (const std::string& argument : ArgumentsOf(pid))
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

// The project's own desktop file, with Exec= naming `program`.
std::string DesktopFileFor(const std::string& program)
{
    std::string text = ReadFile(VORDELAN_DESKTOP_TEMPLATE);
    const std::string placeholder = "@VORDELAN_DESKTOP_EXEC@";
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), program);
    return text;
}

// The first entry of the folder whose name starts with `prefix` and ends with `suffix`.
std::string FindEntry(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    // With an error_code, a folder that cannot be opened gives an empty range instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The length test keeps prefix and suffix from sharing characters. sway-ipc.sock has 13,
        // but the prefix sway-ipc. and the suffix .sock need 14, so it is refused although it
        // would pass both compares.
        if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return entry.path().string();
    }
    return {};
}

// The compositor's Wayland socket in the runtime folder (it picks the name), or nothing.
std::string WaylandSocketIn(const std::string& runtimeDir)
{
    const std::string socket = FindEntry(runtimeDir, "wayland-", "");
    // A lock file lies beside the socket, and either may be found first. Cutting the five
    // characters of .lock turns wayland-1.lock into wayland-1. The socket itself may not exist
    // yet, so the callers check it with access.
    return socket.size() > 5 && socket.compare(socket.size() - 5, 5, ".lock") == 0 ? socket.substr(0, socket.size() - 5)
                                                                                    : socket;
}

} // namespace

// ---------------------------------------------------------------------------

HeadlessCompositor::HeadlessCompositor(Kind kind)
{
    char dir[] = "/tmp/vordelan-wayland.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        error_ = "mkdtemp failed";
        return;
    }
    tmpdir_ = dir;
    // mkdtemp gives mode 0700, but sway and phoc run as the compositor user, who must pass through
    // this folder to reach the files below.
    chmod(dir, 0755);
    runtimeDir_ = tmpdir_ + "/run";
    mkdir(runtimeDir_.c_str(), 0700);
    mkdir((tmpdir_ + "/home").c_str(), 0700);
    static const struct {
        Kind kind;
        bool (HeadlessCompositor::*start)();
    } kStarts[] = {{Kind::KWin, &HeadlessCompositor::StartKWin},
                   {Kind::Sway, &HeadlessCompositor::StartSway},
                   {Kind::Phoc, &HeadlessCompositor::StartPhoc}};
    for (const auto& start : kStarts) {
        if (start.kind == kind)
            ok_ = (this->*start.start)();
    }
    if (!ok_)
        StopAll();
}

HeadlessCompositor::~HeadlessCompositor()
{
    // The processes go first because they still use the folder.
    StopAll();
    std::error_code ignored;
    std::filesystem::remove_all(tmpdir_, ignored);
}

std::vector<std::string> HeadlessCompositor::ClientEnvironment() const
{
    // Nothing is taken from this process's environment. WAYLAND_DISPLAY is a full path, which
    // libwayland uses as it stands instead of joining it to XDG_RUNTIME_DIR.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + tmpdir_ + "/home",
                                    "XDG_RUNTIME_DIR=" + runtimeDir_, "WAYLAND_DISPLAY=" + waylandDisplay_};
    if (!swaySocket_.empty())
        env.push_back("SWAYSOCK=" + swaySocket_);
    return env;
}

void HeadlessCompositor::ExportEnvironment() const
{
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", waylandDisplay_.c_str(), 1);
    // A value left by an earlier sway in the same process would lead programs to the wrong
    // compositor.
    if (swaySocket_.empty())
        unsetenv("SWAYSOCK");
    else
        setenv("SWAYSOCK", swaySocket_.c_str(), 1);
}

bool HeadlessCompositor::StartKWin()
{
    const std::string kwin = CopyOfKwin(tmpdir_, &error_);
    if (kwin.empty())
        return false;
    std::error_code error;
    // KWin lets a client manage windows when a desktop file names its program.
    const std::string applications = tmpdir_ + "/home/.local/share/applications";
    std::filesystem::create_directories(applications, error);
    if (!WriteFile(applications + "/vordelan.desktop", DesktopFileFor(VORDELAN_PROGRAM), 0644) ||
        !WriteFile(applications + "/vordelan-show-window-call.desktop", DesktopFileFor(SHOW_WINDOW_CALL), 0644) ||
        !WriteFile(applications + "/vordelan-window-list.desktop", DesktopFileFor(WAYLAND_WINDOW_LIST), 0644)) {
        error_ = "cannot write the desktop files";
        return false;
    }
    std::vector<std::string> argv = {"dbus-run-session", "--", kwin};
    const std::vector<std::string> arguments = KwinArguments();
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    compositor_ =
        ChildProcess(argv, {"PATH=/usr/bin:/bin", "HOME=" + tmpdir_ + "/home", "XDG_RUNTIME_DIR=" + runtimeDir_});
    waylandDisplay_ = runtimeDir_ + "/" + kKwinSocket;
    // compositor_ is dbus-run-session, so the pids of KWin and the bus daemon are looked up among
    // its children. Both are noted for StopAll, but readiness asks just for KWin and its socket.
    const bool fStarted = WaitUntil(kStartLimit, [&] {
        for (const pid_t child : ChildrenOf(compositor_.pid())) {
            const std::string command = CommandLineOf(child);
            if (command.find("dbus-daemon") != std::string::npos)
                dbusDaemon_ = child;
            else if (command.find("kwin_wayland") != std::string::npos)
                kwin_ = child;
        }
        return kwin_ > 0 && access(waylandDisplay_.c_str(), F_OK) == 0;
    });
    if (!fStarted) {
        error_ = "KWin did not start";
        return false;
    }
    ExportEnvironment();
    // A socket does not yet mean that the window protocol is on offer, so the list program is run
    // again until it exits with 0. It finds KWin through the environment exported just before.
    if (!WaitUntil(kStartLimit, [&] { return RunProgram(WAYLAND_WINDOW_LIST, {}, nullptr, milliseconds(5000)).status == 0; })) {
        error_ = "KWin does not offer org_kde_plasma_window_management to the tests' client";
        return false;
    }
    return FindXwayland();
}

// Needs kwin_, because Xwayland is looked for among KWin's own children.
bool HeadlessCompositor::FindXwayland()
{
    const bool fFound = WaitUntil(kStartLimit, [&] {
        for (const pid_t child : ChildrenOf(kwin_)) {
            const std::string command = CommandLineOf(child);
            const std::size_t colon = command.find(" :");
            if (command.find("Xwayland") == std::string::npos || colon == std::string::npos)
                continue;
            xwayland_ = child;
            // In "Xwayland :1 -rootless" colon is 8, the index of the space, and the next space is
            // at 11, so 11 - 8 - 1 = 2 characters from index 9 give ":1". If nothing follows the
            // display, substr runs to the end.
            xDisplay_ = command.substr(colon + 1, command.find(' ', colon + 1) - colon - 1);
            // Display :1 has the socket /tmp/.X11-unix/X1; until that exists, the next poll reads
            // the child again.
            return access(("/tmp/.X11-unix/X" + xDisplay_.substr(1)).c_str(), F_OK) == 0;
        }
        return false;
    });
    if (!fFound)
        error_ = "KWin started no Xwayland";
    return fFound;
}

bool HeadlessCompositor::StartSway()
{
    const std::string home = tmpdir_ + "/home";
    const std::string config = tmpdir_ + "/sway.conf";
    // sway runs as kCompositorUid and has to own the folders it writes to, while its configuration
    // need only be readable.
    if (!WriteFile(config, SwayConfig("disable"), 0644) ||
        chown(runtimeDir_.c_str(), kCompositorUid, kCompositorUid) != 0 ||
        chown(home.c_str(), kCompositorUid, kCompositorUid) != 0) {
        error_ = "cannot prepare sway's folders";
        return false;
    }
    compositor_ =
        ChildProcess(AsCompositorUser({"sway", "-c", config}),
                     WithHeadlessWlroots({"PATH=/usr/bin:/bin", "HOME=" + home, "XDG_RUNTIME_DIR=" + runtimeDir_}));
    // sway picks both names, so they are looked up anew at each poll, and both sockets must be
    // there before the environment is exported.
    const bool fStarted = WaitUntil(kStartLimit, [&] {
        swaySocket_ = FindEntry(runtimeDir_, "sway-ipc.", ".sock");
        waylandDisplay_ = WaylandSocketIn(runtimeDir_);
        return !swaySocket_.empty() && !waylandDisplay_.empty() && access(waylandDisplay_.c_str(), F_OK) == 0;
    });
    if (!fStarted) {
        error_ = "sway did not start";
        return false;
    }
    ExportEnvironment();
    return true;
}

bool HeadlessCompositor::StartPhoc()
{
    const std::string home = tmpdir_ + "/home";
    const std::string config = tmpdir_ + "/phoc.ini";
    // With auto-maximize on (phoc's default), every window stays maximised; the
    // keyfile backend reads it from the private home.
    const std::string settings = home + "/.config/glib-2.0/settings";
    std::error_code error;
    std::filesystem::create_directories(settings, error);
    if (error || !WriteFile(config, "[core]\nxwayland=false\n\n[output:HEADLESS-1]\nmode=1280x720\n", 0644) ||
        !WriteFile(settings + "/keyfile", "[sm/puri/phoc]\nauto-maximize=false\n", 0644) ||
        chown(runtimeDir_.c_str(), kCompositorUid, kCompositorUid) != 0 ||
        chown(home.c_str(), kCompositorUid, kCompositorUid) != 0) {
        error_ = "cannot prepare phoc's folders";
        return false;
    }
    compositor_ = ChildProcess(AsCompositorUser({"phoc", "-C", config}),
                               WithHeadlessWlroots({"PATH=/usr/bin:/bin", "HOME=" + home,
                                                    "XDG_RUNTIME_DIR=" + runtimeDir_, "GSETTINGS_BACKEND=keyfile"}));
    const bool fStarted = WaitUntil(kStartLimit, [&] {
        waylandDisplay_ = WaylandSocketIn(runtimeDir_);
        return !waylandDisplay_.empty() && access(waylandDisplay_.c_str(), F_OK) == 0;
    });
    if (!fStarted) {
        error_ = "phoc did not start";
        return false;
    }
    ExportEnvironment();
    // phoc makes its seat, which activation needs, only for a first input device.
    inputDevice_ = ChildProcess({WAYLAND_VIRTUAL_POINTER}, ClientEnvironment(), Streams::Piped);
    // The helper prints "ready" after a roundtrip that follows its request, so phoc has handled
    // the request by then. The process stays in inputDevice_ and holds the pointer until StopAll.
    const std::vector<std::string> lines = inputDevice_.ReadLines(kStartLimit);
    if (lines.empty() || lines.front() != "ready") {
        error_ = "phoc took no virtual pointer";
        return false;
    }
    return true;
}

void HeadlessCompositor::SignalCompositor(int signal)
{
    // Under KWin compositor_ is just the dbus-run-session wrapper, so kwin_ is preferred. The
    // check for a positive pid matters because kill takes 0 and negative numbers as groups of
    // processes.
    const pid_t pid = kwin_ > 0 ? kwin_ : compositor_.pid();
    if (pid > 0)
        kill(pid, signal);
}

void HeadlessCompositor::StopAll()
{
    // KWin first, so that it does not restart the Xwayland that goes next; then
    // the session bus, which can outlive dbus-run-session.
    for (const pid_t pid : {kwin_, xwayland_, dbusDaemon_}) {
        if (pid > 0)
            EndProcess(pid);
    }
    inputDevice_.Stop();
    compositor_.Stop();
    // After a failed start the constructor and then the destructor call this. Clearing the pids
    // keeps the second call from ending an unrelated process that got the same number.
    kwin_ = xwayland_ = dbusDaemon_ = -1;
}

// ---------------------------------------------------------------------------

bool ListedWindow::Has(const char* state) const
{
    for (const std::string& s : states) {
        if (s == state)
            return true;
    }
    return false;
}

// The result points into the caller's vector and is valid while that vector lives unchanged.
// WaitListed can pass a temporary because it just compares the result with null.
const ListedWindow* FindListed(const std::vector<ListedWindow>& windows, const std::string& appId)
{
    for (const ListedWindow& window : windows) {
        if (window.appId == appId)
            return &window;
    }
    return nullptr;
}

std::vector<ListedWindow> ListWindows()
{
    std::vector<ListedWindow> windows;
    const RunResult run = RunProgram(WAYLAND_WINDOW_LIST, {}, nullptr, milliseconds(5000));
    if (run.status != 0)
        return windows;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // The line "foot active maximized" gives the appId foot and the states active and
        // maximized.
        std::istringstream words(line);
        ListedWindow window;
        words >> window.appId;
        for (std::string state; words >> state;)
            window.states.push_back(state);
        windows.push_back(window);
    }
    return windows;
}

// flags picks the bits to change and state gives their new values. The result is also true when no
// window has the app_id, as the helper then still exits with 0.
bool SetPlasmaState(const std::string& appId, unsigned flags, unsigned state)
{
    return RunProgram(WAYLAND_WINDOW_LIST, {"set", appId, std::to_string(flags), std::to_string(state)}, nullptr,
                      milliseconds(5000))
               .status == 0;
}

// ---------------------------------------------------------------------------

NativeClient::NativeClient(const HeadlessCompositor& compositor, const std::string& appId, const std::string& title)
    : process_({EMACS_WAYLAND_WINDOW, appId, title}, compositor.ClientEnvironment(), Streams::Piped), appId_(appId)
{
}

bool NativeClient::WaitListed()
{
    return WaitUntil(kStateLimit, [&] {
        Drain(milliseconds(20));
        return FindListed(ListWindows(), appId_) != nullptr && !last_.empty();
    });
}

// Returns last_ even when the wait runs out, so the caller must look at the text. Before the first
// configure last_ is empty and already counts as not maximized, so call WaitListed first.
std::string NativeClient::WaitForMaximized(bool fMaximized)
{
    WaitUntil(
        kStateLimit,
        [&] {
            Drain(milliseconds(0));
            return (last_.find(" maximized") != std::string::npos) == fMaximized;
        },
        milliseconds(50));
    return last_;
}

std::vector<std::string> NativeClient::Configures(milliseconds wait)
{
    Drain(wait);
    std::vector<std::string> configures;
    // The swap empties seen_, so each line is handed out once, while last_ keeps its value.
    configures.swap(seen_);
    return configures;
}

// The waits read through here too, so the lines they take in are still there for Configures.
void NativeClient::Drain(milliseconds wait)
{
    for (const std::string& line : process_.ReadLines(wait)) {
        last_ = line;
        seen_.push_back(line);
    }
}
