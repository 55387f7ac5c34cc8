// The program as a key binding of a sway session runs it: WAYLAND_DISPLAY,
// SWAYSOCK and DISPLAY all set, a real Emacs (Debian's emacs-gtk, an X client)
// on sway's Xwayland beside native windows of ours, windows of equal app_id
// and title, and a SWAYSOCK that names another sway. Each case reads back the
// end state as a pager would: the X window's WM_STATE, map state and
// _NET_WM_STATE, and sway's own layout tree for the native windows.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunExpectations.h"
#include "WaylandTestEnvironment.h"
#include "X11TestEnvironment.h"

namespace {

using std::chrono::milliseconds;

// The budget, and what starting the process may add to it on a loaded machine.
constexpr milliseconds kBudgetLimit = kRunBudget + milliseconds(500);

// One of sway's windows as its layout tree tells the tests.
struct SwayView {
    long long conId = 0;
    int pid = 0;
    std::string where;   // "scratchpad", "tiled" or "floating"
    bool fFocused = false;
    std::string shell;
    std::string name;    // app_id, or an X window's class
};

// sway's windows, through swaymsg on the SWAYSOCK given, in the tree's order.
std::vector<SwayView> SwayViews(const std::string& swaySocket)
{
    const char* const script =
        "import json, sys\n"
        "def walk(node, scratch):\n"
        "    scratch = scratch or (node.get('type') == 'workspace' and node.get('name') == '__i3_scratch')\n"
        "    if node.get('type') in ('con', 'floating_con') and 'shell' in node:\n"
        "        where = 'scratchpad' if scratch else ('floating' if node['type'] == 'floating_con' else 'tiled')\n"
        "        name = node.get('app_id') or (node.get('window_properties') or {}).get('class') or '-'\n"
        "        print(node['id'], node.get('pid', 0), where, int(bool(node.get('focused'))), node['shell'], name)\n"
        "    for child in node.get('nodes', []) + node.get('floating_nodes', []):\n"
        "        walk(child, scratch)\n"
        "walk(json.load(sys.stdin), False)\n";
    const RunResult run = RunProgram(
        "sh", {"-c", "SWAYSOCK=\"$1\" swaymsg -t get_tree | python3 -c \"$0\"", script, swaySocket}, nullptr,
        milliseconds(5000));
    std::vector<SwayView> views;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        SwayView view;
        int focused = 0;
        words >> view.conId >> view.pid >> view.where >> focused >> view.shell >> view.name;
        view.fFocused = focused != 0;
        views.push_back(view);
    }
    return views;
}

const SwayView* ViewOf(const std::vector<SwayView>& views, int pid)
{
    for (const SwayView& view : views) {
        if (view.pid == pid)
            return &view;
    }
    return nullptr;
}

bool SwayCommand(const std::string& swaySocket, const std::string& command)
{
    return RunProgram("sh", {"-c", "SWAYSOCK=\"$1\" swaymsg \"$0\"", command, swaySocket}, nullptr,
                      milliseconds(5000))
               .status == 0;
}

// Where the window of the process is, once it is there (or the time is up).
std::string WaitForPlace(const std::string& swaySocket, int pid, const std::string& where)
{
    std::string last = "absent";
    WaitUntil(kStateLimit, [&] {
        const std::vector<SwayView> views = SwayViews(swaySocket);
        const SwayView* view = ViewOf(views, pid);
        last = view != nullptr ? view->where : "absent";
        return last == where;
    });
    return last;
}

// The value of NAME=value in an environment list.
std::string ValueIn(const std::vector<std::string>& env, const std::string& name)
{
    for (const std::string& entry : env) {
        if (entry.compare(0, name.size() + 1, name + "=") == 0)
            return entry.substr(name.size() + 1);
    }
    return {};
}

std::string EntryOf(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0 && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            name.find(".lock") == std::string::npos)
            return entry.path().string();
    }
    return {};
}

// A native window of ours on the compositor whose client environment is given.
ChildProcess NativeWindow(const std::vector<std::string>& env, const std::string& appId, const std::string& title)
{
    return ChildProcess({EMACS_WAYLAND_WINDOW, appId, title}, env, Streams::Discarded);
}

// sway with its Xwayland, as the X11 suites start it, and the variables a key
// binding of its session has: WAYLAND_DISPLAY, SWAYSOCK and DISPLAY.
class SwaySession : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<XServer>("sway");
        if (!server_->ok())
            return;
        const std::string runtime = server_->folder() + "/runtime";
        WaitUntil(milliseconds(10000), [&] {
            waylandDisplay_ = EntryOf(runtime, "wayland-", "");
            swaySocket_ = EntryOf(runtime, "sway-ipc.", ".sock");
            return !waylandDisplay_.empty() && !swaySocket_.empty();
        });
        clientEnvironment_ = {"PATH=/usr/bin:/bin", "HOME=" + server_->folder() + "/home",
                              "XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=" + waylandDisplay_};
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(server_->ok()) << server_->error();
        ASSERT_FALSE(waylandDisplay_.empty()) << "sway made no Wayland socket";
        ASSERT_FALSE(swaySocket_.empty()) << "sway made no IPC socket";
        setenv("XDG_RUNTIME_DIR", ValueIn(clientEnvironment_, "XDG_RUNTIME_DIR").c_str(), 1);
        setenv("WAYLAND_DISPLAY", waylandDisplay_.c_str(), 1);
        setenv("SWAYSOCK", swaySocket_.c_str(), 1);
    }
    RunResult Run(const std::vector<std::string>& arguments)
    {
        return RunVordelan(arguments, server_->display().c_str());
    }
    // Waits until sway lays out the window of the process; false if it never does.
    static bool WaitShown(const ChildProcess& process)
    {
        return WaitForPlace(swaySocket_, process.pid(), "tiled") == "tiled";
    }

    static std::unique_ptr<XServer> server_;
    static std::string waylandDisplay_;
    static std::string swaySocket_;
    static std::vector<std::string> clientEnvironment_;
};

std::unique_ptr<XServer> SwaySession::server_;
std::string SwaySession::waylandDisplay_;
std::string SwaySession::swaySocket_;
std::vector<std::string> SwaySession::clientEnvironment_;

// Emacs on Xwayland is an X window: the toplevel list gives it its class as
// app_id, sway's tree a null app_id and the class as a window property. It is
// left to the X11 layer, which hides it for real; the native window beside it
// stays as it was.
TEST_F(SwaySession, XwaylandEmacsIsTheXWindow)
{
    ChildProcess other = NativeWindow(clientEnvironment_, "Other", "other");
    ASSERT_TRUE(WaitShown(other));
    Emacs emacs(*server_);
    ASSERT_NE(emacs.frame(), XCB_WINDOW_NONE) << "Emacs showed no frame";
    TestClient pager(server_->display());
    ASSERT_TRUE(pager.ok());
    const long long frame = emacs.frame();

    ExpectRunWithin(Run({"/d", "show", "hide"}), 0, DebugReport(frame, "hide"), kBudgetLimit);
    ExpectRunWithin(Run({"show", "hide"}), 0, "", kBudgetLimit);
    EXPECT_EQ(pager.WaitForState(emacs.frame(), WinState::H), WinState::H);
    EXPECT_FALSE(pager.IsMapped(emacs.frame()));
    ExpectRunWithin(Run({"show", "restore"}), 0, "", kBudgetLimit);
    // sway tiles it again, and marks a tiled window maximised.
    const WinState back = pager.WaitForStateIn(emacs.frame(), {WinState::N, WinState::X});
    EXPECT_TRUE(back == WinState::N || back == WinState::X) << StateName(back);

    const std::vector<SwayView> views = SwayViews(swaySocket_);
    const SwayView* native = ViewOf(views, other.pid());
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->where, "tiled") << "the native window must not change";
}

// A native Emacs beside the X one: the native window comes first, and the
// Wayland layer moves it to the scratchpad; the X window stays shown.
TEST_F(SwaySession, NativeEmacsBesideXwaylandEmacs)
{
    Emacs emacs(*server_);
    ASSERT_NE(emacs.frame(), XCB_WINDOW_NONE) << "Emacs showed no frame";
    ChildProcess native = NativeWindow(clientEnvironment_, "Emacs", "emacs@vordelan-test");
    ASSERT_TRUE(WaitShown(native));
    TestClient pager(server_->display());
    ASSERT_TRUE(pager.ok());
    const WinState before = pager.StateOf(emacs.frame());

    ExpectRunWithin(Run({"show", "hide"}), 0, "", kBudgetLimit);
    EXPECT_EQ(WaitForPlace(swaySocket_, native.pid(), "scratchpad"), "scratchpad");
    EXPECT_EQ(pager.StateOf(emacs.frame()), before) << "the X window must not change";
    ExpectRunWithin(Run({"show", "restore"}), 0, "", kBudgetLimit);
    EXPECT_EQ(WaitForPlace(swaySocket_, native.pid(), "floating"), "floating");
}

// wlroots announces the newest toplevel first, and sway's container ids grow
// as it creates them, also with windows closed and opened in between: the
// pairing of equal windows stands on both.
TEST_F(SwaySession, NewestAnnouncedFirstAndIdsGrow)
{
    std::vector<ChildProcess> windows;
    windows.push_back(NativeWindow(clientEnvironment_, "First", "t"));
    ASSERT_TRUE(WaitShown(windows.back()));
    windows.push_back(NativeWindow(clientEnvironment_, "Second", "t"));
    ASSERT_TRUE(WaitShown(windows.back()));
    windows.front().Stop();
    windows.push_back(NativeWindow(clientEnvironment_, "Third", "t"));
    ASSERT_TRUE(WaitShown(windows.back()));
    windows.push_back(NativeWindow(clientEnvironment_, "Fourth", "t"));
    ASSERT_TRUE(WaitShown(windows.back()));

    std::vector<std::string> announced;
    for (const ListedWindow& window : ListWindows())
        announced.push_back(window.appId);
    EXPECT_EQ(announced, (std::vector<std::string>{"Fourth", "Third", "Second"}));
    const std::vector<SwayView> views = SwayViews(swaySocket_);
    long long previous = 0;
    for (std::size_t i = 1; i < windows.size(); ++i) {
        const SwayView* view = ViewOf(views, windows[i].pid());
        ASSERT_NE(view, nullptr) << i;
        EXPECT_GT(view->conId, previous) << view->name;
        previous = view->conId;
    }
}

// Windows of equal app_id and title: each run hides the window that has the
// focus, and no other, whichever it is, also after one of them has closed and
// another opened.
TEST_F(SwaySession, EqualWindowsEachHideThemselves)
{
    std::vector<ChildProcess> windows;
    for (int i = 0; i < 3; ++i) {
        windows.push_back(NativeWindow(clientEnvironment_, "Emacs", "emacs@equal"));
        ASSERT_TRUE(WaitShown(windows.back()));
    }
    windows.front().Stop();
    windows.erase(windows.begin());
    windows.push_back(NativeWindow(clientEnvironment_, "Emacs", "emacs@equal"));
    ASSERT_TRUE(WaitShown(windows.back()));

    for (const ChildProcess& target : windows) {
        SCOPED_TRACE("the window of pid " + std::to_string(target.pid()));
        // All tiled, the target focused.
        const std::vector<SwayView> start = SwayViews(swaySocket_);
        for (const ChildProcess& window : windows) {
            const std::string pid = "[pid=" + std::to_string(window.pid()) + "] ";
            const SwayView* view = ViewOf(start, window.pid());
            ASSERT_NE(view, nullptr);
            if (view->where == "scratchpad") {
                ASSERT_TRUE(SwayCommand(swaySocket_, pid + "scratchpad show"));
            }
            ASSERT_TRUE(SwayCommand(swaySocket_, pid + "floating disable"));
            ASSERT_EQ(WaitForPlace(swaySocket_, window.pid(), "tiled"), "tiled");
        }
        ASSERT_TRUE(SwayCommand(swaySocket_, "[pid=" + std::to_string(target.pid()) + "] focus"));

        ExpectRunWithin(Run({"show", "hide"}), 0, "", kBudgetLimit);
        EXPECT_EQ(WaitForPlace(swaySocket_, target.pid(), "scratchpad"), "scratchpad");
        const std::vector<SwayView> views = SwayViews(swaySocket_);
        for (const ChildProcess& window : windows) {
            const SwayView* view = ViewOf(views, window.pid());
            ASSERT_NE(view, nullptr);
            if (window.pid() != target.pid()) {
                EXPECT_EQ(view->where, "tiled") << "pid " << window.pid() << " must stay";
            }
        }
    }
}

// WAYLAND_DISPLAY names one sway, SWAYSOCK another (a nested or stale
// session): the other sway's windows are not this one's and stay as they are.
TEST(SwayOtherSession, SwaysockOfAnotherSwayIsIgnored)
{
    HeadlessCompositor listed(HeadlessCompositor::Kind::Sway);
    ASSERT_TRUE(listed.ok()) << listed.error();
    HeadlessCompositor other(HeadlessCompositor::Kind::Sway);
    ASSERT_TRUE(other.ok()) << other.error();
    const std::string listedSocket = ValueIn(listed.ClientEnvironment(), "SWAYSOCK");
    const std::string otherSocket = ValueIn(other.ClientEnvironment(), "SWAYSOCK");
    ChildProcess mine = NativeWindow(listed.ClientEnvironment(), "Emacs", "emacs@vordelan-test");
    ChildProcess theirs = NativeWindow(other.ClientEnvironment(), "Emacs", "emacs@vordelan-test");
    ASSERT_EQ(WaitForPlace(listedSocket, mine.pid(), "tiled"), "tiled");
    ASSERT_EQ(WaitForPlace(otherSocket, theirs.pid(), "tiled"), "tiled");

    listed.ExportEnvironment();
    setenv("SWAYSOCK", otherSocket.c_str(), 1);
    unsetenv("DISPLAY");
    // sway ignores the minimise that stands in for the scratchpad: nothing changes.
    ExpectRunWithin(RunVordelan({"show", "hide"}, nullptr), 0, "", kBudgetLimit);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(WaitForPlace(otherSocket, theirs.pid(), "tiled"), "tiled") << "the other sway's window changed";
    EXPECT_EQ(WaitForPlace(listedSocket, mine.pid(), "tiled"), "tiled");

    // With its own SWAYSOCK the same run hides it.
    setenv("SWAYSOCK", listedSocket.c_str(), 1);
    ExpectRunWithin(RunVordelan({"show", "hide"}, nullptr), 0, "", kBudgetLimit);
    EXPECT_EQ(WaitForPlace(listedSocket, mine.pid(), "scratchpad"), "scratchpad");
    EXPECT_EQ(WaitForPlace(otherSocket, theirs.pid(), "tiled"), "tiled");
}

} // namespace
