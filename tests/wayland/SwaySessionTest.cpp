// The program as a key binding of a sway session runs it: WAYLAND_DISPLAY,
// SWAYSOCK and DISPLAY all set, a real Emacs (Debian's emacs-gtk, an X client)
// on sway's Xwayland beside native windows of ours, windows of equal app_id
// and title, a busy desktop of 300 windows more, and a SWAYSOCK that names
// another sway. Each case reads back the
// end state as a pager would: the X window's WM_STATE, map state and
// _NET_WM_STATE, and sway's own layout tree for the native windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunExpectations.h"
#include "StateDifferences.h"
#include "SwayCommand.h"
#include "TestProcesses.h"
#include "TestSupport.h"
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
    std::string workspace;   // "__i3_scratch" for the scratchpad
    std::string name;        // app_id, or an X window's class
};

// sway's windows, through swaymsg on the SWAYSOCK given, in the tree's order.
std::vector<SwayView> SwayViews(const std::string& swaySocket)
{
    const char* const script =
        "import json, sys\n"
        "def walk(node, workspace):\n"
        "    if node.get('type') == 'workspace':\n"
        "        workspace = node.get('name')\n"
        "    if node.get('type') in ('con', 'floating_con') and 'shell' in node:\n"
        "        scratch = workspace == '__i3_scratch'\n"
        "        where = 'scratchpad' if scratch else ('floating' if node['type'] == 'floating_con' else 'tiled')\n"
        "        name = node.get('app_id') or (node.get('window_properties') or {}).get('class') or '-'\n"
        "        print(node['id'], node.get('pid', 0), where, int(bool(node.get('focused'))), node['shell'],\n"
        "              workspace or '-', name)\n"
        "    for child in node.get('nodes', []) + node.get('floating_nodes', []):\n"
        "        walk(child, workspace)\n"
        "walk(json.load(sys.stdin), None)\n";
    const RunResult run = RunProgram(
        "sh", {"-c", "SWAYSOCK=\"$1\" swaymsg -t get_tree | python3 -c \"$0\"", script, swaySocket}, nullptr,
        milliseconds(5000));
    std::vector<SwayView> views;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        SwayView view;
        int focused = 0;
        words >> view.conId >> view.pid >> view.where >> focused >> view.shell >> view.workspace >> view.name;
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
        waylandDisplay_ = server_->compositor()->waylandDisplay();
        swaySocket_ = server_->compositor()->swaySocket();
        clientEnvironment_ = server_->compositor()->ClientEnvironment();
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(server_->ok()) << server_->error();
        setenv("XDG_RUNTIME_DIR", EnvironmentValue(clientEnvironment_, "XDG_RUNTIME_DIR").c_str(), 1);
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

// The toplevel list announces the windows by age, the newest first (wlroots
// 0.16, 0.18) or the oldest first (0.20), and sway's container ids grow as it
// creates them, also with windows closed and opened in between: the pairing of
// equal windows stands on both.
TEST_F(SwaySession, AnnouncedByAgeAndIdsGrow)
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
    const std::vector<std::string> oldestFirst = {"Second", "Third", "Fourth"};
    const std::vector<std::string> newestFirst(oldestFirst.rbegin(), oldestFirst.rend());
    EXPECT_TRUE(announced == oldestFirst || announced == newestFirst) << ::testing::PrintToString(announced);
    std::printf("announced %s first\n", announced == oldestFirst ? "oldest" : "newest");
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

// ---------------------------------------------------------------------------
// A busy desktop: 300 native windows more, tiled on two workspaces (one holds
// them all, each 4 px wide, but a desktop has several), the native Emacs, a
// window of another app_id with the same title, and the real Emacs on
// Xwayland, these three on the workspace that has the focus.

constexpr std::size_t kFillersPerWorkspace = 150;
const char* const kFillerWorkspaces[] = {"2", "1"};
constexpr std::size_t kFillers = kFillersPerWorkspace * std::size(kFillerWorkspaces);

// A window's place as sway's tree tells it: "tiled@1", "floating@1",
// "scratchpad" or "absent", and " focused" after it when it has the focus.
std::string PlaceOf(const SwayView& view)
{
    const std::string where = view.where == "scratchpad" ? view.where : view.where + "@" + view.workspace;
    return where + (view.fFocused ? " focused" : "");
}

// Each filler's container id and place, oldest first.
using FillerPlaces = std::map<long long, std::string>;

// The busy desktop as the tests read it: sway's tree for every window, the
// pager's reading of the X Emacs, and the tests' lister of the foreign toplevels.
struct BusyDesktop {
    std::string emacs = "absent";
    std::string other = "absent";
    std::string xEmacs = "absent";
    FillerPlaces fillers;
    WinState xState = WinState::Other;
    std::size_t listedFillers = 0;
    std::size_t listedFillersChanged = 0;   // activated, maximised or minimised
    std::vector<std::string> listedActivated;   // app_ids
    std::size_t listedMaximisedOrMinimised = 0;
};

// The processes whose windows the busy desktop has.
struct BusyPids {
    std::vector<int> fillers;
    int emacs = 0;
    int other = 0;
};

BusyDesktop ReadBusyDesktop(const std::string& swaySocket, const BusyPids& pids, TestClient& pager,
                            xcb_window_t frame)
{
    BusyDesktop desktop;
    for (const SwayView& view : SwayViews(swaySocket)) {
        if (std::find(pids.fillers.begin(), pids.fillers.end(), view.pid) != pids.fillers.end())
            desktop.fillers[view.conId] = PlaceOf(view);
        else if (view.pid == pids.emacs)
            desktop.emacs = PlaceOf(view);
        else if (view.pid == pids.other)
            desktop.other = PlaceOf(view);
        else if (view.shell == "xwayland" && view.name == "Emacs")
            desktop.xEmacs = PlaceOf(view);
    }
    desktop.xState = pager.StateOf(frame);
    for (const ListedWindow& window : ListWindows()) {
        const bool fActivated = window.Has("activated");
        const bool fMaxOrMin = window.Has("maximized") || window.Has("minimized");
        if (window.appId == "Filler") {
            ++desktop.listedFillers;
            desktop.listedFillersChanged += fActivated || fMaxOrMin ? 1u : 0u;
        }
        if (fActivated)
            desktop.listedActivated.push_back(window.appId);
        desktop.listedMaximisedOrMinimised += fMaxOrMin ? 1u : 0u;
    }
    return desktop;
}

// What one run must leave: the places of the three windows, the X Emacs as
// the pager reads it, and the app_id the lister gives the focused window.
struct BusyExpected {
    std::string emacs;
    std::string other;
    std::string xEmacs;
    WinState xState;
    std::string activated;
};

bool Matches(const BusyDesktop& desktop, const BusyExpected& expected)
{
    return desktop.emacs == expected.emacs && desktop.other == expected.other && desktop.xEmacs == expected.xEmacs &&
           desktop.xState == expected.xState &&
           desktop.listedActivated == std::vector<std::string>{expected.activated};
}

void ExpectBusyDesktop(const BusyDesktop& desktop, const BusyExpected& expected,
                       const FillerPlaces& fillers)
{
    EXPECT_EQ(desktop.emacs, expected.emacs) << "the native Emacs, in sway's tree";
    EXPECT_EQ(desktop.other, expected.other) << "the window with the same title, in sway's tree";
    EXPECT_EQ(desktop.xEmacs, expected.xEmacs) << "the Xwayland Emacs, in sway's tree";
    EXPECT_EQ(desktop.xState, expected.xState) << "the Xwayland Emacs, as its X properties tell";
    EXPECT_EQ(desktop.listedActivated, std::vector<std::string>{expected.activated}) << "activated, as listed";
    EXPECT_EQ(desktop.listedMaximisedOrMinimised, 0u) << "sway maximises and minimises nothing";
    EXPECT_EQ(StateDifferences(desktop.fillers, fillers), std::vector<std::string>{})
        << "filler windows moved, or have the focus";
    EXPECT_EQ(desktop.listedFillers, kFillers);
    EXPECT_EQ(desktop.listedFillersChanged, 0u) << "filler windows changed, as listed";
}

// Focuses the window of the process until sway's tree has said so three
// reads in a row: an Emacs that has just started takes the focus back once.
bool FocusSettled(const std::string& swaySocket, int pid)
{
    const std::string command = "[pid=" + std::to_string(pid) + "] focus";
    int inARow = 0;
    return WaitUntil(kStateLimit, [&] {
        const std::vector<SwayView> views = SwayViews(swaySocket);
        const SwayView* view = ViewOf(views, pid);
        if (view != nullptr && view->fFocused)
            return ++inARow == 3;
        inARow = 0;
        SwayCommand(swaySocket, command);
        return false;
    });
}

// sway 1.10 and 1.12 lose, now and then, an X window that is mapped again while
// they are busy (doc/desktops.md): the first buffer of Xwayland's new surface
// reaches sway before its window manager has paired that surface with the
// window, sway never maps it, and Xwayland, waiting for a frame that sway never
// sends, sends no other. Emacs's own make-frame-visible meets it too. The X
// server then shows the window mapped and normal, sway's tree has no window
// for it, for good, and the focus stays where it was.
BusyExpected LostBySway(const BusyExpected& expected)
{
    BusyExpected lost = expected;
    lost.other = "tiled@1 focused";
    lost.xEmacs = "absent";
    lost.xState = WinState::N;
    lost.activated = "Other";
    return lost;
}

// Shows the X Emacs again as Emacs itself does, withdrawn and mapped, until
// sway lays it out: sway may lose it again.
bool ShowAgainInSway(TestClient& pager, xcb_window_t frame, const std::function<BusyDesktop()>& read)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        pager.SetState(frame, WinState::X);
        if (WaitUntil(kStateLimit, [&] { return read().xEmacs != "absent"; }))
            return true;
    }
    return false;
}

// Which window a run names: none (the lookup), the native Emacs or the X Emacs by handle.
enum class Named { Lookup, NativeEmacs, XEmacs };

// One run on the busy desktop, from a start of the native Emacs, with the
// other window focused before it.
struct BusyRun {
    const char* start;   // the native Emacs: "tiled" or "scratchpad"
    Named named;
    const char* word;
    const char* emacs;     // where the native Emacs ends
    const char* focused;   // "emacs", "other" or "x-emacs"
    bool fXHidden;         // the X Emacs afterwards
    const char* note;
};
const BusyRun kBusyRuns[] = {
    {"tiled", Named::Lookup, "hide", "scratchpad", "other", false, "the native Emacs to the scratchpad"},
    {"scratchpad", Named::Lookup, "restore", "floating", "emacs", false, "back, floating, with the focus"},
    {"tiled", Named::Lookup, "max", "tiled", "emacs", false, "activated; sway ignores the maximise request"},
    {"tiled", Named::Lookup, "min", "tiled", "other", false, "sway ignores the minimise request"},
    {"tiled", Named::NativeEmacs, "hide", "scratchpad", "other", false, "by its handle"},
    {"scratchpad", Named::NativeEmacs, "restore", "floating", "emacs", false, "by its handle, back"},
    {"tiled", Named::XEmacs, "hide", "tiled", "other", true, "the X Emacs withdrawn by the X11 layer"},
    {"tiled", Named::XEmacs, "restore", "tiled", "x-emacs", false, "the X Emacs back, activated"},
};

TEST_F(SwaySession, BusyDesktop)
{
    // The fillers, each workspace's from a process of its own while that workspace has the focus.
    std::vector<ChildProcess> fillerProcesses;
    BusyPids pids;
    for (const char* workspace : kFillerWorkspaces) {
        ASSERT_TRUE(SwayCommand(swaySocket_, std::string("workspace ") + workspace));
        fillerProcesses.emplace_back(
            std::vector<std::string>{FILLER_WAYLAND_WINDOWS, std::to_string(kFillersPerWorkspace), "Filler"},
            clientEnvironment_, Streams::Piped);
        ChildProcess& fillers = fillerProcesses.back();
        pids.fillers.push_back(fillers.pid());
        ASSERT_TRUE(WaitUntil(milliseconds(30000), [&] {
            const std::vector<std::string> lines = fillers.ReadLines(milliseconds(100));
            return !lines.empty() && lines.back() == "ready";
        })) << "the filler windows were not drawn";
    }
    ChildProcess emacs = NativeWindow(clientEnvironment_, "Emacs", "emacs@vordelan-test");
    ASSERT_TRUE(WaitShown(emacs));
    ChildProcess other = NativeWindow(clientEnvironment_, "Other", "emacs@vordelan-test");
    ASSERT_TRUE(WaitShown(other));
    pids.emacs = emacs.pid();
    pids.other = other.pid();
    Emacs xEmacs(*server_);
    ASSERT_NE(xEmacs.frame(), XCB_WINDOW_NONE) << "Emacs showed no frame";
    const xcb_window_t frame = xEmacs.frame();
    TestClient pager(server_->display());
    ASSERT_TRUE(pager.ok());

    const auto read = [&] { return ReadBusyDesktop(swaySocket_, pids, pager, frame); };
    // sway may lose Emacs's first map as it loses a later one (LostBySway).
    if (!WaitUntil(kStateLimit, [&] { return read().xEmacs != "absent"; }) && pager.IsMapped(frame)) {
        std::printf("sway lost the X Emacs as it started\n");
        ASSERT_TRUE(ShowAgainInSway(pager, frame, read)) << "sway never laid the X Emacs out";
    }
    ASSERT_TRUE(FocusSettled(swaySocket_, other.pid()));
    const std::string otherFocus = "[pid=" + std::to_string(other.pid()) + "] focus";
    // sway tiles the X Emacs, and marks a tiled window maximised: it comes back so.
    const WinState xShown = WinState::X;
    BusyDesktop start;
    ASSERT_TRUE(WaitUntil(kStateLimit, [&] {
        start = read();
        return start.fillers.size() == kFillers && start.other == "tiled@1 focused" && start.xState == xShown;
    })) << start.fillers.size() << " fillers; the other window " << start.other << "; the X Emacs "
        << start.xEmacs << ", " << StateName(start.xState);
    // Every filler tiled on the workspace it was opened on, none focused: how each
    // must stay. sway numbers its containers as it makes them.
    FillerPlaces fillers;
    std::size_t opened = 0;
    for (const auto& [id, place] : start.fillers)
        fillers[id] = std::string("tiled@") + kFillerWorkspaces[opened++ / kFillersPerWorkspace];
    ASSERT_EQ(start.fillers, fillers) << "the fillers are not tiled where they were opened";
    ASSERT_EQ(start.xEmacs, "tiled@1");

    // Waits for what the run must leave, and checks it. Where the run mapped the
    // X Emacs again and sway lost it, checks what sway left, hides the X Emacs
    // and runs the same restore again, kMapAttempts runs at most; where
    // sway lost every one, shows the X Emacs again for the runs that follow.
    int lostBySway = 0;
    const auto expectAfterRun = [&](const BusyExpected& expected, bool fMapsXAgain,
                                    const std::vector<std::string>& arguments) {
        const BusyExpected lost = LostBySway(expected);
        BusyDesktop after;
        const auto lostAgain = [&] {
            WaitUntil(kStateLimit, [&] {
                after = read();
                return Matches(after, expected);
            });
            return fMapsXAgain && !Matches(after, expected) && Matches(after, lost) && pager.IsMapped(frame);
        };
        for (int restore = 1; lostAgain(); ++restore) {
            std::printf("sway lost the X Emacs mapped again (run %d): not laid out, the focus left where it was\n",
                        restore);
            ExpectBusyDesktop(after, lost, fillers);
            if (restore == kMapAttempts) {
                ++lostBySway;
                ASSERT_TRUE(ShowAgainInSway(pager, frame, read)) << "sway never laid the X Emacs out again";
                return;
            }
            ExpectRunWithin(Run({Handle(frame), "show", "hide"}), 0, "", kBudgetLimit);
            ASSERT_EQ(pager.WaitForState(frame, WinState::H), WinState::H);
            ExpectRunWithin(Run(arguments), 0, "", kBudgetLimit);
        }
        ExpectBusyDesktop(after, expected, fillers);
    };

    // The lookup: the native Emacs, the only native window of the class (a
    // handle in the native range; its number is sway's to give).
    const long long handle = DebugHandle(server_->display().c_str());
    ASSERT_GE(handle, kWaylandHandleBase);
    ASSERT_LT(handle, kWaylandHandleEnd);
    ExpectRunWithin(Run({"/d", "show", "x"}), 0, DebugReport(handle, "x"), kBudgetLimit);

    const std::string emacsCon = "[pid=" + std::to_string(emacs.pid()) + "] ";
    for (const BusyRun& run : kBusyRuns) {
        SCOPED_TRACE(std::string(run.start) + ", show " + run.word + ": " + run.note);
        // The start, with the other window focused.
        const bool fHidden = std::string(run.start) == "scratchpad";
        BusyDesktop now = ReadBusyDesktop(swaySocket_, pids, pager, frame);
        const bool fInScratchpad = now.emacs.rfind("scratchpad", 0) == 0;
        std::vector<std::string> setup;
        if (fHidden && !fInScratchpad)
            setup.push_back(emacsCon + "move scratchpad");
        if (!fHidden && fInScratchpad)
            setup.push_back(emacsCon + "scratchpad show");
        if (!fHidden)
            setup.push_back(emacsCon + "floating disable");
        setup.push_back(otherFocus);
        for (const std::string& command : setup)
            ASSERT_TRUE(SwayCommand(swaySocket_, command)) << command;
        const std::string startPlace = fHidden ? "scratchpad" : "tiled@1";
        ASSERT_TRUE(WaitUntil(kStateLimit, [&] {
            now = ReadBusyDesktop(swaySocket_, pids, pager, frame);
            return now.emacs == startPlace && now.other == "tiled@1 focused";
        })) << now.emacs << ", " << now.other;

        std::vector<std::string> arguments = {"show", run.word};
        if (run.named != Named::Lookup)
            arguments.insert(arguments.begin(), Handle(run.named == Named::NativeEmacs ? handle : frame));
        ExpectRunWithin(Run(arguments), 0, "", kBudgetLimit);

        const std::string focused = run.focused;
        const auto focus = [&](const char* role) { return focused == role ? " focused" : ""; };
        const std::string emacsWhere = std::string(run.emacs) == "scratchpad" ? run.emacs : run.emacs + std::string("@1");
        const BusyExpected expected = {emacsWhere + focus("emacs"), std::string("tiled@1") + focus("other"),
                                       run.fXHidden ? "absent" : std::string("tiled@1") + focus("x-emacs"),
                                       run.fXHidden ? WinState::H : xShown, focused == "other" ? "Other" : "Emacs"};
        expectAfterRun(expected, now.xEmacs == "absent" && !run.fXHidden, arguments);
        ASSERT_FALSE(HasFatalFailure());
    }

    // No native Emacs left: the lookup goes on to the Emacs on Xwayland.
    emacs.Stop();
    ASSERT_EQ(WaitForPlace(swaySocket_, pids.emacs, "absent"), "absent");
    ExpectRunWithin(Run({"/d", "show", "x"}), 0, DebugReport(frame, "x"), kBudgetLimit);
    const struct {
        const char* word;
        bool fXHidden;
    } kFallbacks[] = {{"hide", true}, {"restore", false}};
    for (const auto& fallback : kFallbacks) {
        SCOPED_TRACE(std::string("no native Emacs, show ") + fallback.word);
        ASSERT_TRUE(FocusSettled(swaySocket_, other.pid()));
        const std::vector<std::string> arguments = {"show", fallback.word};
        ExpectRunWithin(Run(arguments), 0, "", kBudgetLimit);
        const BusyExpected expected = {"absent", fallback.fXHidden ? "tiled@1 focused" : "tiled@1",
                                       fallback.fXHidden ? "absent" : "tiled@1 focused",
                                       fallback.fXHidden ? WinState::H : xShown,
                                       fallback.fXHidden ? "Other" : "Emacs"};
        expectAfterRun(expected, !fallback.fXHidden, arguments);
        ASSERT_FALSE(HasFatalFailure());
    }
    if (lostBySway > 0 && !HasFailure())
        GTEST_SKIP() << "sway lost the X Emacs in every one of " << kMapAttempts << " restores, "
                     << lostBySway << " times: where it lays it out and the focus after those runs not checked";
}

// WAYLAND_DISPLAY names one sway, SWAYSOCK another (a nested or stale
// session): the other sway's windows are not this one's and stay as they are.
TEST(SwayOtherSession, SwaysockOfAnotherSwayIsIgnored)
{
    HeadlessCompositor listed(HeadlessCompositor::Kind::Sway, Xwayland::Off);
    ASSERT_TRUE(listed.ok()) << listed.error();
    HeadlessCompositor other(HeadlessCompositor::Kind::Sway, Xwayland::Off);
    ASSERT_TRUE(other.ok()) << other.error();
    const std::string listedSocket = EnvironmentValue(listed.ClientEnvironment(), "SWAYSOCK");
    const std::string otherSocket = EnvironmentValue(other.ClientEnvironment(), "SWAYSOCK");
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
