#include "X11TestEnvironment.h"
#include "HeadlessCompositors.h"
#include "TestSupport.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// How each desktop is started. Every manager gets a home and a runtime folder of its
// own, so that no user's configuration plays a part, and a session bus.
struct XServer::Recipe {
    const char* name;
    bool (XServer::*start)(const Recipe& recipe);
    std::vector<std::string> command;
    std::vector<std::string> environment;
    const char* defaults = nullptr;   // wmaker's own defaults file, written into the manager's home
};

using Recipe = XServer::Recipe;

const std::vector<Recipe>& XServer::Recipes()
{
    static const std::vector<Recipe> recipes = {
        {"none", nullptr, {}, {}},
        {"openbox", &XServer::StartXWindowManager, {"openbox", "--sm-disable"}, {}},
        // Without a GPU the compositors of these managers fail or crawl.
        {"xfwm4", &XServer::StartXWindowManager, {"xfwm4", "--compositor=off"}, {}},
        {"fluxbox", &XServer::StartXWindowManager, {"fluxbox"}, {}},
        {"icewm", &XServer::StartXWindowManager, {"icewm"}, {}},
        {"metacity", &XServer::StartXWindowManager, {"metacity", "--no-composite"}, {}},
        {"marco", &XServer::StartXWindowManager, {"marco", "--no-composite"}, {}},
        {"mutter", &XServer::StartXWindowManager, {"mutter", "--x11", "--replace"}, {}},
        {"kwin_x11", &XServer::StartXWindowManager, {"kwin_x11", "--replace"}, {"QT_QPA_PLATFORM=xcb"}},
        {"jwm", &XServer::StartXWindowManager, {"jwm"}, {}},
        // "--for-real": no watchdog process. wmaker 0.95.9 was seen to crash as it starts
        // (a segfault, when our probe window went away), and its watchdog then shows a crash
        // dialog that keeps the server grabbed until someone clicks, hanging every client.
        // Without it a crash ends the manager, and it is started again. A plain background.
        {"wmaker", &XServer::StartXWindowManager, {"wmaker", "--no-dock", "--no-clip", "--for-real"}, {},
         "{\n  WorkspaceBack = (solid, black);\n}\n"},
        {"fvwm3", &XServer::StartXWindowManager, {"fvwm3"}, {}},
        // fvwm 2.7; "fvwm" itself may be fvwm3 through the alternatives.
        {"fvwm2", &XServer::StartXWindowManager, {"fvwm2"}, {}},
        {"mutter_wayland", &XServer::StartMutterWayland,
         {"mutter", "--wayland", "--headless", "--virtual-monitor", "1280x720"}, {}},
        {"kwin_wayland", &XServer::StartKwinWayland, {}, {}},
        {"sway", &XServer::StartSway, {}, {}},
    };
    return recipes;
}

std::string DesktopUnderTest()
{
    const char* name = std::getenv("VORDELAN_DESKTOP");
    return name != nullptr && *name != '\0' ? name : "openbox";
}

XServer::XServer(const std::string& desktop) : desktop_(desktop)
{
    ReapOrphans();
    const auto recipe = std::find_if(Recipes().begin(), Recipes().end(),
                                     [&](const Recipe& candidate) { return desktop == candidate.name; });
    if (recipe == Recipes().end()) {
        error_ = "no desktop is called " + desktop;
        return;
    }
    char dir[] = "/tmp/vordelan-x11.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        error_ = "mkdtemp failed";
        return;
    }
    tmpdir_ = dir;
    recipe_ = &*recipe;
    if (recipe->start == nullptr) {
        ok_ = StartXvfb();
        return;
    }
    const bool fStarted = (this->*recipe->start)(*recipe);
    ok_ = fStarted && WaitForManager();
    // A manager that crashed at its start (wmaker, see above) gets two more tries.
    const bool fRestartable = fStarted && recipe->start == &XServer::StartXWindowManager;
    for (int retry = 0; !ok_ && fRestartable && manager_.pid() <= 0 && retry < 2; ++retry) {
        std::fprintf(stderr, "%s: %s; starting it again\n", desktop.c_str(), error_.c_str());
        manager_ = ChildProcess(recipe->command, Environment(recipe->environment));
        ok_ = WaitForManager();
    }
    if (!ok_)
        error_ = desktop + ": " + error_;
}

XServer::~XServer()
{
    for (const std::string& entry : clientEnvironment_)
        unsetenv(entry.substr(0, entry.find('=')).c_str());
    // The manager first, so that it does not see its server or bus go away under it.
    compositor_.reset();
    manager_.Stop();
    bus_.Stop();
    server_.Stop();
    if (!heldLock_.empty())
        unlink(heldLock_.c_str());
    if (!tmpdir_.empty()) {
        const std::string command = "rm -rf '" + tmpdir_ + "'";
        (void)std::system(command.c_str());
    }
}

void XServer::SignalServer(int signal) const
{
    if (server_.pid() > 0)
        kill(server_.pid(), signal);
}

// An X server takes a display number only when the lock file names no live
// process; ours is live for as long as the case runs.
bool XServer::KillServerKeepingItsNumber()
{
    SignalServer(SIGKILL);
    if (!server_.WaitForExit(milliseconds(10000)))
        return false;
    heldLock_ = "/tmp/.X" + display_.substr(1) + "-lock";
    std::FILE* lock = std::fopen(heldLock_.c_str(), "w");
    if (lock == nullptr)
        return false;
    std::fprintf(lock, "%10d\n", static_cast<int>(getpid()));
    return std::fclose(lock) == 0;
}

std::string XServer::MakeFolder(const std::string& name, mode_t mode) const
{
    const std::string path = tmpdir_ + "/" + name;
    mkdir(path.c_str(), mode);
    chmod(path.c_str(), mode);
    return path;
}

std::vector<std::string> XServer::Environment(const std::vector<std::string>& extra) const
{
    // Only what the manager needs, so that nothing of the caller's session leaks in.
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + MakeFolder("home", 0700),
                                    "XDG_CONFIG_HOME=" + tmpdir_ + "/home/.config",
                                    "XDG_RUNTIME_DIR=" + MakeFolder("runtime", 0700)};
    if (!display_.empty())
        env.push_back("DISPLAY=" + display_);
    if (!busAddress_.empty())
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

bool XServer::StartXvfb()
{
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return false;
    }
    // Xvfb picks a free display number itself and writes it to descriptor 3.
    server_ = ChildProcess({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                           EnvironmentWith(nullptr, {}), Streams::Discarded, fds[1]);
    close(fds[1]);
    const std::string number = ReadLine(fds[0], milliseconds(10000));
    close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb did not start";
        return false;
    }
    display_ = ":" + number;
    return true;
}

bool XServer::StartSessionBus()
{
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return false;
    }
    bus_ = ChildProcess({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, Environment({}), Streams::Discarded, fds[1]);
    close(fds[1]);
    busAddress_ = ReadLine(fds[0], milliseconds(10000));
    close(fds[0]);
    if (busAddress_.empty()) {
        error_ = "the session bus did not start";
        return false;
    }
    clientEnvironment_.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    return true;
}

bool XServer::StartXWindowManager(const Recipe& recipe)
{
    if (!StartXvfb() || !StartSessionBus())
        return false;
    const std::vector<std::string> env = Environment(recipe.environment);
    if (recipe.defaults != nullptr) {
        MakeFolder("home/GNUstep", 0700);
        const std::string folder = MakeFolder("home/GNUstep/Defaults", 0700);
        if (!WriteFile(folder + "/WindowMaker", recipe.defaults, 0600)) {
            error_ = "cannot write the window manager's defaults";
            return false;
        }
    }
    manager_ = ChildProcess(recipe.command, env);
    return true;
}

// A compositor starts its Xwayland as a child; its command line names the display and
// the authority file, if any.
bool XServer::FindXwayland(pid_t compositor)
{
    const bool fFound = WaitUntil(kStartDeadline, [&] {
        if (!ProcessExists(compositor))
            return false;
        for (const pid_t pid : DescendantsOf(compositor)) {
            const std::vector<std::string> arguments = ArgumentsOf(pid);
            if (arguments.empty() || arguments[0].find("Xwayland") == std::string::npos)
                continue;
            for (size_t i = 1; i < arguments.size(); ++i) {
                if (arguments[i][0] == ':')
                    display_ = arguments[i];
                if (arguments[i] == "-auth" && i + 1 < arguments.size())
                    clientEnvironment_.push_back("XAUTHORITY=" + arguments[i + 1]);
            }
            return !display_.empty();
        }
        return false;
    });
    if (!fFound)
        error_ = ProcessExists(compositor) ? "no Xwayland appeared" : "the compositor ended";
    return fFound;
}

bool XServer::StartMutterWayland(const Recipe& recipe)
{
    if (!StartSessionBus())
        return false;
    manager_ = ChildProcess(recipe.command, Environment({}));
    return FindXwayland(manager_.pid());
}

bool XServer::StartKwinWayland(const Recipe&)
{
    return StartCompositor(HeadlessCompositor::Kind::KWin);
}

bool XServer::StartSway(const Recipe&)
{
    return StartCompositor(HeadlessCompositor::Kind::Sway);
}

// The compositor's own launcher; its X clients need its authority file and bus, if any.
bool XServer::StartCompositor(HeadlessCompositor::Kind kind)
{
    compositor_ = std::make_unique<HeadlessCompositor>(kind, Xwayland::On);
    if (!compositor_->ok()) {
        error_ = compositor_->error();
        return false;
    }
    display_ = compositor_->xDisplay();
    for (const std::string& entry : compositor_->XClientEnvironment()) {
        if (entry.rfind("DISPLAY=", 0) != 0)
            clientEnvironment_.push_back(entry);
    }
    return true;
}

void XServer::SignalWindowManager(int signal) const
{
    if (manager_.pid() > 0)
        kill(manager_.pid(), signal);
}

bool XServer::ManagerEnded()
{
    return compositor_ != nullptr ? !compositor_->Alive() : manager_.WaitForExit(milliseconds(0));
}

bool XServer::WaitForWindowManagerToEnd()
{
    if (!manager_.WaitForExit(kStartDeadline))
        return false;
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    const xcb_atom_t selection = InternAtom(c, "WM_S0");
    const bool fReleased = WaitUntil(kStartDeadline, [&] {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        const bool fNone = owner != nullptr && owner->owner == XCB_WINDOW_NONE;
        std::free(owner);
        return fNone;
    });
    xcb_disconnect(c);
    return fReleased;
}

bool XServer::ReplaceWindowManager()
{
    ChildProcess previous = std::move(manager_);
    std::vector<std::string> argv = recipe_->command;
    argv.emplace_back("--replace");
    manager_ = ChildProcess(argv, Environment(recipe_->environment));
    if (!previous.WaitForExit(milliseconds(5000))) {
        error_ = "the old window manager did not give way";
        return false;
    }
    return WaitForManager();
}

// The manager is ready once it owns the screen's selection or has set its EWMH check
// window, and has managed a probe window: map requests that arrive while it is still
// starting may be dropped.
bool XServer::WaitForManager()
{
    // The program under test and our own clients find the bus and the authority here.
    for (const std::string& entry : clientEnvironment_) {
        const size_t equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    xcb_connection_t* c = nullptr;
    const bool fConnected = WaitUntil(kStartDeadline, [&] {
        if (c != nullptr)
            xcb_disconnect(c);
        c = xcb_connect(display_.c_str(), nullptr);
        return xcb_connection_has_error(c) == 0;
    });
    if (!fConnected) {
        xcb_disconnect(c);
        error_ = "cannot connect to " + display_;
        return false;
    }
    const xcb_atom_t selection = InternAtom(c, "WM_S0");
    const xcb_atom_t check = InternAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const bool fRunning = WaitUntil(kStartDeadline, [&] {
        if (ManagerEnded())
            return true;
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        const bool fOwned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool fChecked = property != nullptr && xcb_get_property_value_length(property) == 4;
        std::free(property);
        // Some managers (fluxbox, wmaker) never take the selection.
        return fOwned || fChecked;
    });
    const xcb_atom_t wmState = InternAtom(c, "WM_STATE");
    // Two probes: the second one is managed only after the manager has handled the first
    // one's destruction, which is what wmaker crashed on.
    int managed = 0;
    const bool fManaging = fRunning && !ManagerEnded() && WaitUntil(kStartDeadline, [&] {
        if (ManagerEnded())
            return true;
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, probe);
        xcb_flush(c);
        const bool fManaged = WaitUntil(milliseconds(1000), [&] {
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                c, xcb_get_property(c, 0, probe, wmState, wmState, 0, 2), nullptr);
            const bool fHasState = property != nullptr && xcb_get_property_value_length(property) > 0;
            std::free(property);
            return fHasState;
        });
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        managed += fManaged ? 1 : 0;
        return managed == 2 || ManagerEnded();
    });
    const bool fEnded = ManagerEnded();
    xcb_disconnect(c);
    if (fEnded)
        error_ = "the window manager on " + display_ + " ended";
    else if (!fRunning)
        error_ = "no window manager took the screen of " + display_;
    else if (!fManaging)
        error_ = "the window manager on " + display_ + " did not manage a window";
    return fManaging && !fEnded;
}
