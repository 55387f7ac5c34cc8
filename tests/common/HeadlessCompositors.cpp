#include "HeadlessCompositors.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

constexpr milliseconds kStartLimit{30000};

// The socket that KWin is told to make in its runtime folder.
constexpr char kKwinSocket[] = "wayland-vordelan";

// An applications menu that takes in every desktop file of the applications folders.
constexpr char kApplicationsMenu[] =
    "<Menu><Name>Applications</Name><DefaultAppDirs/><Include><All/></Include></Menu>\n";

// The first entry of the folder whose name starts with `prefix` and ends with `suffix`.
std::string FindEntry(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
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
    return socket.size() > 5 && socket.compare(socket.size() - 5, 5, ".lock") == 0 ? socket.substr(0, socket.size() - 5)
                                                                                    : socket;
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

// The command line that runs argv as kCompositorUid.
std::vector<std::string> AsCompositorUser(const std::vector<std::string>& argv)
{
    const std::string uid = std::to_string(kCompositorUid);
    // setpriv executes what follows its options, so argv goes last, in its own order.
    // --clear-groups is needed because changing the uid and gid leaves the supplementary groups in
    // place.
    std::vector<std::string> command = {"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

// What a wlroots compositor needs to run headless: no GPU (pixman), no input devices.
std::vector<std::string> WithHeadlessWlroots(std::vector<std::string> env)
{
    env.insert(env.end(), {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
    return env;
}

// The lines of a file, without their ends.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

} // namespace

HeadlessCompositor::HeadlessCompositor(Kind kind, Xwayland xwayland, const std::vector<std::string>& windowManagers)
{
    ReapOrphans();
    char dir[] = "/tmp/vordelan-wayland.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        error_ = "mkdtemp failed";
        return;
    }
    tmpdir_ = dir;
    chmod(dir, 0755);
    runtimeDir_ = tmpdir_ + "/run";
    home_ = tmpdir_ + "/home";
    mkdir(runtimeDir_.c_str(), 0700);
    mkdir(home_.c_str(), 0700);
    if (kind == Kind::KWin)
        ok_ = StartKWin(xwayland, windowManagers);
    else if (kind == Kind::Sway)
        ok_ = StartSway(xwayland);
    else if (kind == Kind::Phoc)
        ok_ = StartPhoc(xwayland);
    else
        ok_ = StartLabwc(xwayland);
    if (!ok_)
        StopAll();
}

HeadlessCompositor::~HeadlessCompositor()
{
    StopAll();
    std::error_code ignored;
    std::filesystem::remove_all(tmpdir_, ignored);
}

std::vector<std::string> HeadlessCompositor::CompositorEnvironment(const std::vector<std::string>& extra) const
{
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home_, "XDG_RUNTIME_DIR=" + runtimeDir_};
    if (!busAddress_.empty())
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::vector<std::string> HeadlessCompositor::ClientEnvironment() const
{
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home_, "XDG_RUNTIME_DIR=" + runtimeDir_,
                                    "WAYLAND_DISPLAY=" + waylandDisplay_};
    if (!swaySocket_.empty())
        env.push_back("SWAYSOCK=" + swaySocket_);
    return env;
}

std::vector<std::string> HeadlessCompositor::XClientEnvironment() const
{
    std::vector<std::string> env = {"DISPLAY=" + xDisplay_};
    if (!xAuthority_.empty())
        env.push_back("XAUTHORITY=" + xAuthority_);
    if (!busAddress_.empty())
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    return env;
}

void HeadlessCompositor::ExportEnvironment() const
{
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", waylandDisplay_.c_str(), 1);
    if (swaySocket_.empty())
        unsetenv("SWAYSOCK");
    else
        setenv("SWAYSOCK", swaySocket_.c_str(), 1);
}

bool HeadlessCompositor::StartSessionBus()
{
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return false;
    }
    bus_ = ChildProcess({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, CompositorEnvironment({}),
                        Streams::Discarded, fds[1]);
    close(fds[1]);
    busAddress_ = ReadLine(fds[0], milliseconds(10000));
    close(fds[0]);
    if (busAddress_.empty())
        error_ = "the session bus did not start";
    return !busAddress_.empty();
}

// KWin runs a copy of its binary (the installed one carries a file capability
// that a sandbox may refuse to honour, and a copy has none), under a session bus
// of its own, with desktop files that let the program, the one-call helper and
// the tests' lister manage windows. KWin gives the display of its Xwayland to
// the programs its session starts, whether it starts Xwayland at once (5.27) or
// only for a first X client (6): one of them writes it down.
bool HeadlessCompositor::StartKWin(Xwayland xwayland, const std::vector<std::string>& windowManagers)
{
    const std::string kwin = tmpdir_ + "/kwin_wayland";
    std::error_code failure;
    std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin, failure);
    if (failure) {
        error_ = "cannot copy /usr/bin/kwin_wayland: " + failure.message();
        return false;
    }
    const std::string applications = home_ + "/.local/share/applications";
    std::filesystem::create_directories(applications, failure);
    std::vector<std::string> managers = {VORDELAN_PROGRAM, SHOW_WINDOW_CALL, WAYLAND_WINDOW_LIST};
    managers.insert(managers.end(), windowManagers.begin(), windowManagers.end());
    for (std::size_t i = 0; i < managers.size(); ++i) {
        const std::string file = applications + "/vordelan-manager-" + std::to_string(i) + ".desktop";
        if (!WriteFile(file, DesktopFileFor(managers[i]), 0644)) {
            error_ = "cannot write " + file;
            return false;
        }
    }
    const std::string reporter = tmpdir_ + "/report-display";
    const std::string report = tmpdir_ + "/display";
    if (!WriteFile(reporter,
                   "#!/bin/sh\nprintf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" >'" + report + ".part'\nmv '" + report +
                       ".part' '" + report + "'\n",
                   0755)) {
        error_ = "cannot write KWin's files";
        return false;
    }
    // KWin 6 asks KService for the desktop file, and KService indexes only the
    // files an XDG applications menu reaches: a Plasma session ships one
    // (plasma-applications.menu, with XDG_MENU_PREFIX=plasma-), a bare system
    // none, and then no client is offered window management at all.
    const std::string menus = tmpdir_ + "/xdg/menus";
    std::filesystem::create_directories(menus, failure);
    if (!WriteFile(menus + "/plasma-applications.menu", kApplicationsMenu, 0644)) {
        error_ = "cannot write the applications menu";
        return false;
    }
    if (!StartSessionBus())
        return false;
    std::vector<std::string> argv = {kwin, "--virtual", "--width", "1280", "--height", "1024", "--socket", kKwinSocket};
    if (xwayland == Xwayland::On)
        argv.insert(argv.end(), {"--xwayland", reporter});
    compositor_ = ChildProcess(
        argv, CompositorEnvironment({"XDG_CONFIG_DIRS=" + tmpdir_ + "/xdg:/etc/xdg", "XDG_MENU_PREFIX=plasma-"}));
    waylandDisplay_ = runtimeDir_ + "/" + kKwinSocket;
    const bool fStarted = WaitUntil(kStartLimit, [&] {
        return !compositor_.WaitForExit(milliseconds(0)) && access(waylandDisplay_.c_str(), F_OK) == 0 &&
               (xwayland == Xwayland::Off || access(report.c_str(), F_OK) == 0);
    });
    if (!fStarted) {
        error_ = compositor_.pid() > 0 ? "KWin did not start" : "KWin ended as it started";
        return false;
    }
    const std::vector<std::string> lines = LinesOf(ReadFile(report));
    xDisplay_ = lines.empty() ? "" : lines[0];
    xAuthority_ = lines.size() < 2 ? "" : lines[1];
    if (xwayland == Xwayland::On && xDisplay_.empty()) {
        error_ = "KWin gave its session no DISPLAY";
        return false;
    }
    return true;
}

// wlroots starts Xwayland through WLR_XWAYLAND: a wrapper that says who it is
// (Xwayland ends up an orphan, ours to stop) and lets in the clients of other
// users (sway runs as kCompositorUid, the tests as themselves); its arguments name
// the display once the exec is done.
bool HeadlessCompositor::StartSway(Xwayland xwayland)
{
    const std::string config = tmpdir_ + "/sway.conf";
    const std::string wrapper = tmpdir_ + "/xwayland";
    const std::string pidFile = runtimeDir_ + "/xwayland.pid";
    // Activation requests focus (they only mark a window urgent unless told otherwise).
    const std::string settings = std::string("output HEADLESS-1 resolution 1280x720\nxwayland ") +
                                 (xwayland == Xwayland::On ? "force" : "disable") +
                                 "\nfocus_on_window_activation focus\n";
    if (!WriteFile(config, settings, 0644) ||
        !WriteFile(wrapper, "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec /usr/bin/Xwayland \"$@\" -ac\n", 0755) ||
        chown(runtimeDir_.c_str(), kCompositorUid, kCompositorUid) != 0 ||
        chown(home_.c_str(), kCompositorUid, kCompositorUid) != 0) {
        error_ = "cannot prepare sway's folders";
        return false;
    }
    compositor_ = ChildProcess(AsCompositorUser({"sway", "-c", config}),
                               WithHeadlessWlroots(CompositorEnvironment({"WLR_XWAYLAND=" + wrapper})));
    const bool fStarted = WaitUntil(kStartLimit, [&] {
        swaySocket_ = FindEntry(runtimeDir_, "sway-ipc.", ".sock");
        waylandDisplay_ = WaylandSocketIn(runtimeDir_);
        return !swaySocket_.empty() && !waylandDisplay_.empty() && access(waylandDisplay_.c_str(), F_OK) == 0;
    });
    if (!fStarted) {
        error_ = "sway did not start";
        return false;
    }
    return xwayland == Xwayland::Off || WaitForSwayXwayland(pidFile);
}

bool HeadlessCompositor::WaitForSwayXwayland(const std::string& pidFile)
{
    pid_t pid = 0;
    const bool fStarted = WaitUntil(kStartLimit, [&] {
        pid = static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str()));
        if (pid <= 0)
            return !compositor_.Alive();
        for (const std::string& argument : ArgumentsOf(pid)) {
            if (!argument.empty() && argument[0] == ':')
                xDisplay_ = argument;
        }
        return !xDisplay_.empty() || !ProcessExists(pid);
    });
    if (!fStarted || pid <= 0) {
        error_ = "sway started no Xwayland";
        return false;
    }
    xwayland_ = ChildProcess::Adopt(pid);
    if (xDisplay_.empty())
        error_ = "sway's Xwayland names no display";
    return !xDisplay_.empty();
}

bool HeadlessCompositor::StartPhoc(Xwayland xwayland)
{
    if (xwayland == Xwayland::On) {
        error_ = "the tests run phoc without Xwayland";
        return false;
    }
    const std::string config = tmpdir_ + "/phoc.ini";
    // With auto-maximize on (phoc's default), every window stays maximised; the
    // keyfile backend reads it from the private home.
    const std::string settings = home_ + "/.config/glib-2.0/settings";
    std::error_code error;
    std::filesystem::create_directories(settings, error);
    if (error || !WriteFile(config, "[core]\nxwayland=false\n\n[output:HEADLESS-1]\nmode=1280x720\n", 0644) ||
        !WriteFile(settings + "/keyfile", "[sm/puri/phoc]\nauto-maximize=false\n", 0644) ||
        chown(runtimeDir_.c_str(), kCompositorUid, kCompositorUid) != 0 ||
        chown(home_.c_str(), kCompositorUid, kCompositorUid) != 0) {
        error_ = "cannot prepare phoc's folders";
        return false;
    }
    compositor_ = ChildProcess(AsCompositorUser({"phoc", "-C", config}),
                               WithHeadlessWlroots(CompositorEnvironment({"GSETTINGS_BACKEND=keyfile"})));
    const bool fStarted = WaitUntil(kStartLimit, [&] {
        waylandDisplay_ = WaylandSocketIn(runtimeDir_);
        return !waylandDisplay_.empty() && access(waylandDisplay_.c_str(), F_OK) == 0;
    });
    if (!fStarted) {
        error_ = "phoc did not start";
        return false;
    }
    // phoc makes its seat, which activation needs, only for a first input device.
    inputDevice_ = ChildProcess({WAYLAND_VIRTUAL_POINTER}, ClientEnvironment(), Streams::Piped);
    const std::vector<std::string> lines = inputDevice_.ReadLines(kStartLimit);
    if (lines.empty() || lines.front() != "ready") {
        error_ = "phoc took no virtual pointer";
        return false;
    }
    return true;
}

// labwc 0.8 and 0.20 run with their defaults (an empty rc.xml is a parse error;
// none at all is fine). Their Xwayland starts at the first X client, through the
// same wrapper as sway's, and ends when the last one has gone for a while; each
// start overwrites the pid file. A start-up program writes down the DISPLAY that
// labwc gives its clients.
bool HeadlessCompositor::StartLabwc(Xwayland xwayland)
{
    if (xwayland == Xwayland::Off) {
        error_ = "the tests run labwc with its Xwayland";
        return false;
    }
    const std::string config = tmpdir_ + "/labwc";
    const std::string wrapper = tmpdir_ + "/xwayland";
    const std::string startup = tmpdir_ + "/report-display";
    const std::string report = tmpdir_ + "/display";
    xwaylandPidFile_ = runtimeDir_ + "/xwayland.pid";
    std::error_code error;
    std::filesystem::create_directories(config, error);
    if (error ||
        !WriteFile(wrapper, "#!/bin/sh\necho $$ > '" + xwaylandPidFile_ + "'\nexec /usr/bin/Xwayland \"$@\" -ac\n",
                   0755) ||
        !WriteFile(startup, "#!/bin/sh\necho \"$DISPLAY\" > '" + report + ".part'\nmv '" + report + ".part' '" +
                                report + "'\n",
                   0755) ||
        std::system(("chown -R " + std::to_string(kCompositorUid) + ":" + std::to_string(kCompositorUid) + " '" +
                     tmpdir_ + "'")
                        .c_str()) != 0) {
        error_ = "cannot prepare labwc's folders";
        return false;
    }
    compositor_ = ChildProcess(AsCompositorUser({"labwc", "-C", config, "-s", startup}),
                               WithHeadlessWlroots(CompositorEnvironment({"WLR_XWAYLAND=" + wrapper})));
    const bool fStarted = WaitUntil(kStartLimit, [&] {
        waylandDisplay_ = WaylandSocketIn(runtimeDir_);
        return !waylandDisplay_.empty() && access(waylandDisplay_.c_str(), F_OK) == 0 && access(report.c_str(), F_OK) == 0;
    });
    if (!fStarted) {
        error_ = compositor_.Alive() ? "labwc ran no start-up program" : "labwc did not start";
        return false;
    }
    const std::vector<std::string> lines = LinesOf(ReadFile(report));
    xDisplay_ = lines.empty() ? "" : lines[0];
    if (xDisplay_.empty()) {
        error_ = "labwc gave its clients no DISPLAY";
        return false;
    }
    return true;
}

// The Xwayland that labwc runs now, if any: the pid file may name one that has ended.
pid_t HeadlessCompositor::LabwcXwayland() const
{
    if (xwaylandPidFile_.empty())
        return -1;
    const pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(xwaylandPidFile_).c_str()));
    const std::vector<std::string> arguments = pid > 0 ? ArgumentsOf(pid) : std::vector<std::string>();
    return !arguments.empty() && arguments[0].find("Xwayland") != std::string::npos ? pid : -1;
}

bool HeadlessCompositor::Alive()
{
    return compositor_.Alive();
}

void HeadlessCompositor::SignalCompositor(int signal)
{
    if (compositor_.pid() > 0)
        kill(compositor_.pid(), signal);
}

void HeadlessCompositor::StopAll()
{
    // The compositor first (and with it what it started), so that it does not
    // start another Xwayland; then sway's orphaned Xwayland, and the bus.
    const pid_t labwcXwayland = LabwcXwayland();
    inputDevice_.Stop();
    compositor_.Stop();
    xwayland_.Stop();
    if (labwcXwayland > 0)
        EndProcess(labwcXwayland);
    bus_.Stop();
}
