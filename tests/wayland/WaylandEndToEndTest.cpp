// End-to-end tests of the native Wayland layer: the program against a native
// window of ours (app_id "Emacs") under headless KWin and sway, with the end
// state read back through the compositor's protocol by a client of the tests'
// own, and through the window's own configure events.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CompositorFixtures.h"
#include "FakePeer.h"
#include "NativeEmacs.h"
#include "ShowTable.h"
#include "WaylandTestEnvironment.h"
#include "RunExpectations.h"
#include "X11TestEnvironment.h"
#include "window_system.h"

namespace {

// How long a native window gets to report its configures.
constexpr milliseconds kConfigureWait{100};
// How often a wait reads the compositor's windows again.
constexpr milliseconds kReadInterval{50};

// The plasma state bits the tests set and read.
enum : unsigned {
    kActive = 1u << 0,
    kMinimized = 1u << 1,
    kMaximized = 1u << 2,
    kSkipTaskbar = 1u << 12,
    kSkipSwitcher = 1u << 18,
    kStartFlags = kMinimized | kMaximized | kSkipTaskbar | kSkipSwitcher,
};

// The X display the session's runs are given, as a desktop session gives a key
// binding's command both WAYLAND_DISPLAY and DISPLAY: KWin's Xwayland while a
// KWin test runs, none otherwise.
const char* g_sessionDisplay = nullptr;

RunResult RunInSession(const std::vector<std::string>& arguments)
{
    return RunVordelan(arguments, g_sessionDisplay);
}

// The table's state names, as the plasma bits tell them.
std::string PlasmaStateName(const ListedWindow& window)
{
    const bool fMax = window.Has("maximized");
    if (window.Has("minimized") && window.Has("skiptaskbar") && window.Has("skipswitcher"))
        return fMax ? "Hx" : "H";
    if (window.Has("minimized"))
        return fMax ? "MX" : "M";
    return fMax ? "X" : "N";
}

// KWin 5.27 takes the minimise of a hide but ignores its skip-taskbar and
// skip-switcher bits (set_state with them changes nothing, measured), so a
// hidden window reads as minimised there.
std::string KWinReads(const std::string& state)
{
    if (state == "H")
        return "M";
    if (state == "Hx")
        return "MX";
    return state;
}

unsigned PlasmaBitsOf(const std::string& state)
{
    if (state == "X")
        return kMaximized;
    if (state == "M")
        return kMinimized;
    if (state == "MX")
        return kMinimized | kMaximized;
    if (state == "H")
        return kMinimized | kSkipTaskbar | kSkipSwitcher;
    return 0;
}

// Waits until the listed window of the app_id is in `state` (a table name);
// gives the last state read.
std::string WaitForPlasmaState(const std::string& appId, const std::string& state)
{
    std::string last = "absent";
    WaitUntil(
        kStateLimit,
        [&] {
            const std::vector<ListedWindow> windows = ListWindows();
            if (const ListedWindow* window = FindListed(windows, appId))
                last = PlasmaStateName(*window);
            return last == state;
        },
        kReadInterval);
    return last;
}

// The app_id of the window the compositor reports active ("activated" on
// wlroots), or "none".
std::string WaitForActive(const std::string& expected)
{
    std::string last = "none";
    WaitUntil(
        kStateLimit,
        [&] {
            last = "none";
            for (const ListedWindow& window : ListWindows()) {
                if (window.Has("active") || window.Has("activated"))
                    last = window.appId;
            }
            return last == expected;
        },
        kReadInterval);
    return last;
}

// A native Emacs window and another window, as the activation and show-word cases
// start: both listed, and the Emacs window's handle known.
struct EmacsAndOther {
    explicit EmacsAndOther(const HeadlessCompositor& compositor)
        : emacs(compositor, "Emacs", "emacs@vordelan-test"), other(compositor, "Other", "other")
    {
    }
    bool Listed()
    {
        if (!emacs.WaitListed() || !other.WaitListed())
            return false;
        handle = DebugHandle(g_sessionDisplay);
        return handle >= kWaylandHandleBase;
    }

    NativeClient emacs;
    NativeClient other;
    long long handle = -1;
};

// ---------------------------------------------------------------------------
// KWin

// KWin must outlive every run and the window changes after it: by the end of a
// test its windows have been changed by the runs and the tests' own client, and
// closed. The tests' client connects once more first, so that KWin has handled
// the closed windows' clients before it is looked at (KWin 6 was seen to crash
// there after a client of plasma version 11 had listed the windows).
void ExpectKWinRunning(HeadlessCompositor& compositor)
{
    ListWindows();
    EXPECT_TRUE(compositor.Alive()) << "KWin ended after the runs and the window changes that followed them";
}

// Every run of a KWin test has WAYLAND_DISPLAY and DISPLAY (KWin's Xwayland) set.
class KWinWayland : public OnCompositor<HeadlessCompositor::Kind::KWin, Xwayland::On> {
protected:
    void SetUp() override
    {
        OnCompositor::SetUp();
        g_sessionDisplay = compositor_->xDisplay().c_str();
        SetListerXDisplay(compositor_->xDisplay());
    }
    void TearDown() override
    {
        g_sessionDisplay = nullptr;
        SetListerXDisplay("");
        if (compositor_->ok())
            ExpectKWinRunning(*compositor_);
    }
};

// Sets the start state through the plasma bits and waits until it shows.
void SetStart(NativeClient& emacs, const std::string& start)
{
    ASSERT_TRUE(SetPlasmaState("Emacs", kStartFlags, PlasmaBitsOf(start)));
    ASSERT_EQ(WaitForPlasmaState("Emacs", KWinReads(start)), KWinReads(start));
    emacs.Configures(kConfigureWait);
}

bool IsHidden(const std::string& state)
{
    return state == "H" || state == "Hx";
}

// KWin (5.27, 6.3 and 6.7) ignores the skip-taskbar and skip-switcher bits of a
// native window (measured: set_state with them leaves both unset), so a hidden window reads
// exactly as a minimised one: a case that starts or ends hidden cannot tell a
// hide from a minimise. Such cases run, are checked as far as KWin shows them,
// and are reported as not checked; the hide's own request is checked against the
// fake compositor (WaylandFault.MisbehavingCompositor).
constexpr char kHiddenNotChecked[] =
    " start or end hidden, which KWin shows as minimised (it ignores the skip-taskbar and "
    "skip-switcher bits): hidden against minimised not checked here";

// Sets the start, runs the word, and reads the end back through the plasma
// protocol and, for a shown window, through the window's own last configure.
void CheckShowCell(NativeClient& emacs, const ShowTableCell& cell)
{
    SCOPED_TRACE("start " + cell.start + ", show '" + cell.word + "', wanted " + cell.end);
    ASSERT_NO_FATAL_FAILURE(SetStart(emacs, cell.start));
    ExpectRun(RunInSession({"show", cell.word}), 0, "");
    const std::string wanted = KWinReads(cell.end);
    EXPECT_EQ(WaitForPlasmaState("Emacs", wanted), wanted);
    if (wanted == "N" || wanted == "X") {
        const std::string configure = emacs.WaitForMaximized(wanted == "X");
        EXPECT_EQ(configure.find(" maximized") != std::string::npos, wanted == "X") << configure;
    }
}

bool TouchesHidden(const ShowTableCell& cell)
{
    return IsHidden(cell.start) || IsHidden(cell.end);
}

// One case for each cell of the start x word table, all on one window of ours.
class KWinShowTable : public KWinWayland, public testing::WithParamInterface<ShowTableCell> {
protected:
    static void TearDownTestSuite()
    {
        emacs_.reset();
        if (compositor_->ok())
            ExpectKWinRunning(*compositor_);
        KWinWayland::TearDownTestSuite();
    }
    void SetUp() override
    {
        KWinWayland::SetUp();
        if (HasFatalFailure() || emacs_ != nullptr)
            return;
        emacs_ = std::make_unique<NativeClient>(*compositor_, "Emacs", "emacs@vordelan-test");
        ASSERT_TRUE(emacs_->WaitListed());
    }
    static inline std::unique_ptr<NativeClient> emacs_;
};

// A cell that starts or ends hidden is checked as KWin shows it, then reported as
// not checked for what sets it apart.
TEST_P(KWinShowTable, EndsInTheTablesState)
{
    const ShowTableCell& cell = GetParam();
    ASSERT_NO_FATAL_FAILURE(CheckShowCell(*emacs_, cell));
    EXPECT_TRUE(emacs_->Alive());
    if (TouchesHidden(cell))
        GTEST_SKIP() << "cells that" << kHiddenNotChecked;
}

INSTANTIATE_TEST_SUITE_P(Cells, KWinShowTable, testing::ValuesIn(ShowTableCells(SHOW_TABLE_PATH)), CellTestName());

const ActivationCase kKWinActivation[] = {
    {"N", "max", 0, "X", "Emacs", ""},
    {"N", "restore", 0, "N", "Emacs", ""},
    {"N", "normal", 0, "N", "Emacs", ""},
    {"M", "showdefault", 0, "N", "Emacs", ""},
    {"N", "showna", 0, "N", "Emacs", "the restore before it activates"},
    {"H", "shownoactivate", 0, "N", "Emacs", "the restore before it activates"},
    {"N", "min", 0, "M", "Other", ""},
    {"X", "hide", 0, "H", "Other", ""},
    {"N", nullptr, SW_SHOWNA, "N", "Other", "alone: shown, not activated"},
    {"X", nullptr, SW_SHOWNOACTIVATE, "N", "Other", "alone: at its normal size, not activated"},
    {"M", nullptr, SW_SHOWNA, "M", "Other", "alone: an iconic window stays iconic"},
    {"N", nullptr, SW_SHOW, "N", "Emacs", "alone: shown and activated"},
    {"M", nullptr, SW_RESTORE, "N", "Emacs", "alone"},
    {"X", nullptr, SW_MINIMIZE, "MX", "Other", "alone: minimised, restores to maximised"},
    {"H", nullptr, SW_SHOWNOACTIVATE, "N", "Other", "alone: shown again, not activated"},
};

void CheckActivationCase(EmacsAndOther& pair, const ActivationCase& c)
{
    SCOPED_TRACE(Describe(c));
    ASSERT_NO_FATAL_FAILURE(SetStart(pair.emacs, c.start));
    ASSERT_TRUE(SetPlasmaState("Other", kActive, kActive));
    ASSERT_EQ(WaitForActive("Other"), "Other");
    ExpectRun(RunWordOrCall(c.word, c.nCmdShow, pair.handle, g_sessionDisplay), 0, "");
    EXPECT_EQ(WaitForPlasmaState("Emacs", KWinReads(c.end)), KWinReads(c.end));
    EXPECT_EQ(WaitForActive(c.active), c.active);
}

bool ActivationTouchesHidden(const ActivationCase& c)
{
    return IsHidden(c.start) || IsHidden(c.end);
}

bool ActivationLeavesHiddenAlone(const ActivationCase& c)
{
    return !ActivationTouchesHidden(c);
}

// The cases of the table that `fTaken` takes, on one pair of windows; how many.
std::size_t CheckActivationCases(EmacsAndOther& pair, bool (*fTaken)(const ActivationCase&))
{
    std::size_t count = 0;
    for (const ActivationCase& c : kKWinActivation) {
        if (!fTaken(c))
            continue;
        CheckActivationCase(pair, c);
        if (testing::Test::HasFatalFailure())
            break;
        ++count;
    }
    return count;
}

TEST_F(KWinWayland, Activation)
{
    EmacsAndOther pair(*compositor_);
    ASSERT_TRUE(pair.Listed());
    ASSERT_NO_FATAL_FAILURE(CheckActivationCases(pair, ActivationLeavesHiddenAlone));
}

TEST_F(KWinWayland, ActivationHiddenCases)
{
    EmacsAndOther pair(*compositor_);
    ASSERT_TRUE(pair.Listed());
    const std::size_t count = CheckActivationCases(pair, ActivationTouchesHidden);
    ASSERT_FALSE(HasFatalFailure());
    GTEST_SKIP() << count << " cases" << kHiddenNotChecked;
}

// The handle that /d prints names the same window in a later run, among two of the class.
TEST_F(KWinWayland, HandleRoundTrip)
{
    NativeClient first(*compositor_, "Emacs", "first");
    ASSERT_TRUE(first.WaitListed());
    ASSERT_NO_FATAL_FAILURE(SetStart(first, "N"));
    const long long firstHandle = DebugHandle(g_sessionDisplay);
    EXPECT_GE(firstHandle, kWaylandHandleBase);
    EXPECT_LT(firstHandle, kWaylandHandleEnd);

    // Named in any letter case, the class still matches; the active window comes first.
    NativeClient second(*compositor_, "EMACS", "second");
    ASSERT_TRUE(second.WaitListed());
    ASSERT_EQ(WaitForActive("EMACS"), "EMACS");
    const long long secondHandle = DebugHandle(g_sessionDisplay);
    EXPECT_GE(secondHandle, kWaylandHandleBase);
    EXPECT_NE(secondHandle, firstHandle);
    ExpectRun(RunInSession({"/d", Handle(firstHandle), "show", "x"}), 0,
              DebugReport(firstHandle, "x"));

    first.Configures(kConfigureWait);
    second.Configures(kConfigureWait);
    ExpectRun(RunInSession({Handle(firstHandle), "show", "max"}), 0, "");
    EXPECT_NE(first.WaitForMaximized(true).find(" maximized"), std::string::npos);
    EXPECT_EQ(WaitForPlasmaState("Emacs", "X"), "X");
    EXPECT_EQ(WaitForPlasmaState("EMACS", "N"), "N");
    for (const std::string& configure : second.Configures(kConfigureWait))
        EXPECT_EQ(configure.find(" maximized"), std::string::npos) << "the other window changed: " << configure;

    // Topmost first: the window just activated is the one found.
    EXPECT_EQ(DebugHandle(g_sessionDisplay), firstHandle);
    // A handle in the native range that names no window: nothing happens, status 0.
    ExpectRun(RunInSession({Handle(kWaylandHandleEnd - 1), "show", "min"}), 0, "");
    EXPECT_EQ(WaitForPlasmaState("Emacs", "X"), "X");
}

// With no native window of the class, the lookup goes on to Xwayland, unchanged.
TEST_F(KWinWayland, FallsBackToXwayland)
{
    NativeClient other(*compositor_, "Other", "other");
    ASSERT_TRUE(other.WaitListed());
    TestClient x11(compositor_->xDisplay());
    ASSERT_TRUE(x11.ok());
    const xcb_window_t frame = x11.CreateFrame("Emacs");
    ASSERT_TRUE(x11.WaitForMapped(frame, true));
    EXPECT_EQ(x11.WaitForState(frame, WinState::N), WinState::N);

    const RunResult run = RunInSession({"/d", "show", "max"});
    ExpectRun(run, 0, DebugReport(frame, "max"));
    EXPECT_LT(static_cast<long long>(frame), kWaylandHandleBase);
    ExpectRun(RunInSession({"show", "max"}), 0, "");
    EXPECT_EQ(x11.WaitForState(frame, WinState::X), WinState::X);
    ExpectRun(RunInSession({"show", "min"}), 0, "");
    EXPECT_EQ(x11.WaitForState(frame, WinState::M), WinState::M);

    // A native window of the class comes first.
    NativeClient emacs(*compositor_, "Emacs", "native");
    ASSERT_TRUE(emacs.WaitListed());
    const long long native = DebugHandle(g_sessionDisplay);
    EXPECT_GE(native, kWaylandHandleBase);
    x11.Destroy(frame);
}

// KWin offers its window management only to the program a desktop file names:
// a copy of the program elsewhere finds no native window, the one the
// project's desktop file names does.
TEST_F(KWinWayland, OnlyTheProgramTheDesktopFileNames)
{
    NativeClient emacs(*compositor_, "Emacs", "emacs@vordelan-test");
    ASSERT_TRUE(emacs.WaitListed());
    const std::string copy = compositor_->tmpdir() + "/unnamed-vordelan";
    std::filesystem::copy_file(VORDELAN_PROGRAM, copy);
    ExpectRun(RunProgram(copy, {"/d", "show", "x"}, g_sessionDisplay, milliseconds(10000)), 2, kNoWindow);
    EXPECT_GE(DebugHandle(g_sessionDisplay), kWaylandHandleBase);
}

TEST_F(KWinWayland, NoWindowOfTheClass)
{
    NativeClient other(*compositor_, "Other", "other");
    ASSERT_TRUE(other.WaitListed());
    // With WAYLAND_DISPLAY alone, and with DISPLAY too, as a desktop session runs it.
    ExpectRun(RunVordelan({"show", "max"}, nullptr), 2, kNoWindow);
    ExpectRun(RunInSession({"show", "max"}), 2, kNoWindow);
}

// An inherited WAYLAND_SOCKET is never taken: neither a text that names no
// descriptor nor a connection to another compositor (the fake one, which also
// lists a window "Emacs" and reports every request it gets) keeps the run from
// the native window that WAYLAND_DISPLAY's compositor lists.
struct InheritedSocketCase {
    const char* kind;   // "text": WAYLAND_SOCKET is the value; "connect": the descriptor of a connection to it
    const char* note;
};
const InheritedSocketCase kInheritedSockets[] = {
    {"text", "WAYLAND_SOCKET=abc"},
    {"connect", "WAYLAND_SOCKET names a connection to another compositor"},
};

// Runs the program with WAYLAND_SOCKET set as the case says, through a wrapper
// that makes the connection and leaves its descriptor open across exec.
RunResult RunWithInheritedSocket(const InheritedSocketCase& c, const std::string& value,
                                 const std::vector<std::string>& arguments)
{
    const char* const script =
        "import os, socket, sys\n"
        "kind, value = sys.argv[1], sys.argv[2]\n"
        "if kind == 'connect':\n"
        "    s = socket.socket(socket.AF_UNIX)\n"
        "    s.connect(value)\n"
        "    fd = s.detach()\n"
        "    os.set_inheritable(fd, True)\n"
        "    value = str(fd)\n"
        "os.environ['WAYLAND_SOCKET'] = value\n"
        "os.execv(sys.argv[3], sys.argv[3:])\n";
    std::vector<std::string> wrapped = {"-c", script, c.kind, value, VORDELAN_PROGRAM};
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    return RunProgram("python3", wrapped, g_sessionDisplay, milliseconds(10000));
}

TEST_F(KWinWayland, InheritedWaylandSocketIgnored)
{
    NativeClient emacs(*compositor_, "Emacs", "emacs@vordelan-test");
    ASSERT_TRUE(emacs.WaitListed());
    FakePeer other("plain");
    ASSERT_TRUE(other.ready());
    for (const InheritedSocketCase& c : kInheritedSockets) {
        SCOPED_TRACE(c.note);
        ASSERT_NO_FATAL_FAILURE(SetStart(emacs, "N"));
        const std::string value = std::string(c.kind) == "text" ? "abc" : other.socket();
        ExpectRun(RunWithInheritedSocket(c, value, {"show", "max"}), 0, "");
        EXPECT_EQ(WaitForPlasmaState("Emacs", "X"), "X");
        EXPECT_EQ(other.Requests(), std::vector<std::string>{}) << "the other compositor got the requests";
    }
}

// The X window's state as a pager reads it, and the native windows' through the
// tests' own client: what the busy desktop test checks after every run.
struct DesktopState {
    std::string emacs = "absent";   // the native Emacs window
    std::string other = "absent";   // the window whose title is the same
    std::size_t fillers = 0;
    std::size_t fillersChanged = 0;
    WinState xEmacs = WinState::Other;
};

DesktopState ReadDesktop(TestClient& x11, xcb_window_t frame)
{
    DesktopState state;
    for (const ListedWindow& window : ListWindows()) {
        if (window.appId == "Filler") {
            ++state.fillers;
            state.fillersChanged += window.Has("minimized") || window.Has("maximized") ? 1u : 0u;
        } else if (window.appId == "Emacs" && state.emacs == "absent") {
            state.emacs = PlasmaStateName(window);
        } else if (window.appId == "Other") {
            state.other = PlasmaStateName(window);
        }
    }
    state.xEmacs = x11.StateOf(frame);
    return state;
}

// Waits until the native Emacs reads `emacs` and the X Emacs `xEmacs`; gives the desktop as last read.
DesktopState WaitForDesktop(TestClient& x11, xcb_window_t frame, const std::string& emacs, WinState xEmacs)
{
    DesktopState state;
    WaitUntil(
        kStateLimit,
        [&] {
            state = ReadDesktop(x11, frame);
            return state.emacs == emacs && state.xEmacs == xEmacs;
        },
        kReadInterval);
    return state;
}

constexpr std::size_t kFillers = 300;

void ExpectDesktop(const DesktopState& state, const std::string& emacs, WinState xEmacs)
{
    EXPECT_EQ(state.emacs, emacs) << "the native Emacs window";
    EXPECT_EQ(state.xEmacs, xEmacs) << "the Xwayland Emacs, as its X properties tell";
    EXPECT_EQ(state.other, "N") << "the window with the same title changed";
    EXPECT_EQ(state.fillers, kFillers);
    EXPECT_EQ(state.fillersChanged, 0u) << "filler windows changed";
}

// A real Emacs (GTK, on KWin's Xwayland) with no init file, started and stopped by pid.
struct XwaylandEmacs {
    explicit XwaylandEmacs(const HeadlessCompositor& compositor)
    {
        const std::string home = compositor.tmpdir() + "/emacs-home";
        mkdir(home.c_str(), 0700);
        process = ChildProcess({"emacs", "-Q"},
                              {"PATH=/usr/bin:/bin", "HOME=" + home, "DISPLAY=" + compositor.xDisplay(),
                               // No accessibility bus, no dconf: neither runs here.
                               "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"},
                              Streams::Discarded);
    }
    ChildProcess process;
};

// A desktop as a key binding's command meets it: WAYLAND_DISPLAY and DISPLAY
// set, a real Emacs on Xwayland beside the native Emacs window, another window
// with the same title, and 300 more windows. The native window is the one
// found and acted on, and no other window changes; the X Emacs is reached by
// its handle, and found once no native Emacs is left.
TEST_F(KWinWayland, BusyDesktop)
{
    ChildProcess fillers({FILLER_WAYLAND_WINDOWS, std::to_string(kFillers), "Filler"}, compositor_->ClientEnvironment(),
                        Streams::Piped);
    ASSERT_TRUE(WaitUntil(milliseconds(60000), [&] {
        const std::vector<std::string> lines = fillers.ReadLines(milliseconds(100));
        return !lines.empty() && lines.back() == "ready";
    })) << "the filler windows were not drawn";
    auto emacs = std::make_unique<NativeClient>(*compositor_, "Emacs", "emacs@vordelan-test");
    ASSERT_TRUE(emacs->WaitListed());
    NativeClient other(*compositor_, "Other", "emacs@vordelan-test");
    ASSERT_TRUE(other.WaitListed());
    XwaylandEmacs xEmacs(*compositor_);
    TestClient x11(compositor_->xDisplay());
    ASSERT_TRUE(x11.ok());
    xcb_window_t frame = XCB_WINDOW_NONE;
    ASSERT_TRUE(WaitUntil(milliseconds(30000), [&] {
        frame = x11.FrameOfProcess(xEmacs.process.pid());
        return frame != XCB_WINDOW_NONE && x11.StateOf(frame) == WinState::N;
    })) << "Emacs did not show on Xwayland";
    ExpectDesktop(WaitForDesktop(x11, frame, "N", WinState::N), "N", WinState::N);

    const long long handle = DebugHandle(g_sessionDisplay);
    EXPECT_GE(handle, kWaylandHandleBase);
    EXPECT_LT(handle, kWaylandHandleEnd);

    // The lookup, and the native window's handle.
    const struct {
        std::vector<std::string> arguments;
        const char* emacs;
        WinState xEmacs;
    } kRuns[] = {
        {{"show", "max"}, "X", WinState::N},
        {{"show", "min"}, "M", WinState::N},
        {{"show", "restore"}, "N", WinState::N},
        {{Handle(handle), "show", "min"}, "M", WinState::N},
        {{Handle(handle), "show", "restore"}, "N", WinState::N},
        {{Handle(frame), "show", "max"}, "N", WinState::X},
        {{Handle(frame), "show", "restore"}, "N", WinState::N},
    };
    for (const auto& run : kRuns) {
        std::string described;
        for (const std::string& argument : run.arguments)
            described += " " + argument;
        SCOPED_TRACE("vordelan" + described);
        ExpectRun(RunInSession(run.arguments), 0, "");
        ExpectDesktop(WaitForDesktop(x11, frame, run.emacs, run.xEmacs), run.emacs, run.xEmacs);
    }

    // No native Emacs left: the lookup goes on to the Emacs on Xwayland.
    emacs.reset();
    EXPECT_EQ(DebugHandle(g_sessionDisplay), static_cast<long long>(frame));
    ExpectRun(RunInSession({"show", "min"}), 0, "");
    ExpectDesktop(WaitForDesktop(x11, frame, "absent", WinState::M), "absent", WinState::M);
    ExpectRun(RunInSession({"show", "restore"}), 0, "");
    ExpectDesktop(WaitForDesktop(x11, frame, "absent", WinState::N), "absent", WinState::N);
}

// The real native Emacs (pgtk, app_id "emacs") beside a real Emacs on KWin's
// Xwayland and another window, as a user meets them; skipped, with the reason,
// where the native Emacs is not unpacked.
class KWinWithNativeEmacs : public KWinWayland {
protected:
    void SetUp() override
    {
        KWinWayland::SetUp();
        const std::string missing = NativeEmacs::Missing();
        if (!HasFatalFailure() && !missing.empty())
            GTEST_SKIP() << missing;
    }
};

// KWin changes a window's maximised state only once the client has taken the
// new size, and a GTK frame that the same run minimises may never take it
// (KWin 6 suspends a minimised window): measured with the real Emacs, a
// maximised one minimised or hidden by a run stays maximised under its minimise
// in every such cell on KWin 6.3, in some on KWin 5.27, and comes back
// maximised. The run does not unmaximise first, which would show the window at
// its normal size in between.
bool MayStayMaximised(const ShowTableCell& cell)
{
    const bool fStartsMaximised = cell.start == "X" || cell.start == "MX";
    return fStartsMaximised && (cell.end == "M" || cell.end == "H");
}

// The lookup finds the native Emacs, never the X one; every cell of the table
// ends as KWin shows it (hidden as minimised: see kHiddenNotChecked); its handle
// names it in later runs; the X Emacs is reached by its own handle through the
// X11 layer, and by the lookup once no native Emacs is left. No other window
// changes on the way.
TEST_F(KWinWithNativeEmacs, BesideAnXEmacs)
{
    auto emacs = std::make_unique<NativeEmacs>(compositor_->ClientEnvironment());
    NativeClient other(*compositor_, "Other", "other");
    XwaylandEmacs xEmacs(*compositor_);
    TestClient x11(compositor_->xDisplay());
    ASSERT_TRUE(x11.ok());
    ASSERT_TRUE(other.WaitListed());
    // A real Emacs takes a few seconds to load before its frame maps.
    ASSERT_EQ(WaitForPlasmaState("emacs", "N"), "N") << "the native Emacs was not listed";
    xcb_window_t frame = XCB_WINDOW_NONE;
    ASSERT_TRUE(WaitUntil(milliseconds(30000), [&] {
        frame = x11.FrameOfProcess(xEmacs.process.pid());
        return frame != XCB_WINDOW_NONE && x11.StateOf(frame) == WinState::N;
    })) << "Emacs did not show on Xwayland";

    const long long handle = DebugHandle(g_sessionDisplay);
    ASSERT_GE(handle, kWaylandHandleBase) << "the lookup did not find the native Emacs";
    ASSERT_LT(handle, kWaylandHandleEnd);

    std::vector<ShowTableCell> cells;
    std::string error;
    ASSERT_TRUE(ReadShowTable(SHOW_TABLE_PATH, cells, error)) << error;
    std::size_t stayedMaximised = 0;
    for (const ShowTableCell& cell : cells) {
        SCOPED_TRACE("start " + cell.start + ", show '" + cell.word + "', wanted " + cell.end);
        // Shown, and maximised or not, first: a minimised GTK frame takes no change
        // of its maximised state.
        const bool fMaximised = (PlasmaBitsOf(cell.start) & kMaximized) != 0;
        ASSERT_TRUE(SetPlasmaState("emacs", kStartFlags, fMaximised ? unsigned{kMaximized} : 0u));
        ASSERT_EQ(WaitForPlasmaState("emacs", fMaximised ? "X" : "N"), fMaximised ? "X" : "N");
        const std::string start = KWinReads(cell.start);
        ASSERT_TRUE(SetPlasmaState("emacs", kStartFlags, PlasmaBitsOf(cell.start)));
        ASSERT_EQ(WaitForPlasmaState("emacs", start), start);
        ExpectRun(RunInSession({"show", cell.word}), 0, "");
        const std::string end = KWinReads(cell.end);
        const std::string last = WaitForPlasmaState("emacs", end);
        if (last != end && MayStayMaximised(cell) && last == end + "X")
            ++stayedMaximised;
        else
            EXPECT_EQ(last, end);
        EXPECT_EQ(x11.StateOf(frame), WinState::N) << "the X Emacs changed";
        EXPECT_EQ(WaitForPlasmaState("Other", "N"), "N") << "the other window changed";
    }
    std::printf("[ NOTE     ] %zu of the cells that minimise or hide a maximised native Emacs left it "
                "minimised and maximised\n",
                stayedMaximised);

    ASSERT_TRUE(SetPlasmaState("emacs", kStartFlags, 0));
    ASSERT_EQ(WaitForPlasmaState("emacs", "N"), "N");
    // Neither Emacs has the focus, and both show the same title and state: the
    // lookup still finds the native one (on KWin 6.7, which marks no X window,
    // the X one is told by its pid).
    ASSERT_TRUE(SetPlasmaState("Other", kActive, kActive));
    ASSERT_EQ(WaitForActive("Other"), "Other");
    EXPECT_EQ(DebugHandle(g_sessionDisplay), handle) << "the lookup took the X Emacs for the native one";
    ExpectRun(RunInSession({"show", "max"}), 0, "");
    EXPECT_EQ(WaitForPlasmaState("emacs", "X"), "X");
    EXPECT_EQ(x11.StateOf(frame), WinState::N) << "the X Emacs changed";
    ASSERT_TRUE(SetPlasmaState("emacs", kStartFlags, 0));
    ASSERT_EQ(WaitForPlasmaState("emacs", "N"), "N");
    ExpectRun(RunInSession({"/d", Handle(handle), "show", "x"}), 0, DebugReport(handle, "x"));
    const struct {
        const char* word;
        const char* emacs;
    } kByHandle[] = {{"max", "X"}, {"restore", "N"}, {"min", "M"}, {"restore", "N"}};
    for (const auto& run : kByHandle) {
        SCOPED_TRACE(std::string("the native Emacs by its handle, show ") + run.word);
        ExpectRun(RunInSession({Handle(handle), "show", run.word}), 0, "");
        EXPECT_EQ(WaitForPlasmaState("emacs", run.emacs), run.emacs);
        EXPECT_EQ(x11.StateOf(frame), WinState::N) << "the X Emacs changed";
    }
    const struct {
        const char* word;
        WinState xEmacs;
    } kXByHandle[] = {{"max", WinState::X}, {"min", WinState::M}, {"restore", WinState::N}};
    for (const auto& run : kXByHandle) {
        SCOPED_TRACE(std::string("the X Emacs by its handle, show ") + run.word);
        ExpectRun(RunInSession({Handle(frame), "show", run.word}), 0, "");
        EXPECT_EQ(x11.WaitForState(frame, run.xEmacs), run.xEmacs);
        EXPECT_EQ(WaitForPlasmaState("emacs", "N"), "N") << "the native Emacs changed";
    }

    // No native Emacs left: the lookup goes on to the Emacs on Xwayland.
    emacs.reset();
    ASSERT_EQ(WaitForPlasmaState("emacs", "absent"), "absent");
    EXPECT_EQ(DebugHandle(g_sessionDisplay), static_cast<long long>(frame));
    ExpectRun(RunInSession({"show", "max"}), 0, "");
    EXPECT_EQ(x11.WaitForState(frame, WinState::X), WinState::X);
    EXPECT_EQ(WaitForPlasmaState("Other", "N"), "N") << "the other window changed";
}

// ---------------------------------------------------------------------------
// sway

// Where sway has the window: "scratchpad", "tiled" or "floating", and whether
// it has the focus, as its own IPC tells the tests.
struct SwayPlace {
    std::string where = "absent";
    bool fFocused = false;
};

SwayPlace SwayPlaceOf(const std::string& appId)
{
    const char* const script =
        "import json, sys\n"
        "def walk(node, scratch):\n"
        "    scratch = scratch or (node.get('type') == 'workspace' and node.get('name') == '__i3_scratch')\n"
        "    if node.get('app_id') == sys.argv[1]:\n"
        "        where = 'scratchpad' if scratch else ('floating' if node.get('type') == 'floating_con' else 'tiled')\n"
        "        print(where, 'focused' if node.get('focused') else 'unfocused')\n"
        "    for child in node.get('nodes', []) + node.get('floating_nodes', []):\n"
        "        walk(child, scratch)\n"
        "walk(json.load(sys.stdin), False)\n";
    const RunResult run = RunProgram("sh", {"-c", "swaymsg -t get_tree | python3 -c \"$0\" \"$1\"", script, appId},
                                     nullptr, milliseconds(5000));
    SwayPlace place;
    const std::size_t space = run.out.find(' ');
    if (run.status != 0 || space == std::string::npos)
        return place;
    place.where = run.out.substr(0, space);
    place.fFocused = run.out.compare(space + 1, 7, "focused") == 0;
    return place;
}

bool SwayCommand(const std::string& command)
{
    return RunProgram("swaymsg", {command}, nullptr, milliseconds(5000)).status == 0;
}

SwayPlace WaitForSwayPlace(const std::string& appId, const std::string& where, bool fFocused)
{
    SwayPlace place;
    WaitUntil(
        kStateLimit,
        [&] {
            place = SwayPlaceOf(appId);
            return place.where == where && place.fFocused == fFocused;
        },
        kReadInterval);
    return place;
}

class SwayWayland : public OnCompositor<HeadlessCompositor::Kind::Sway, Xwayland::Off> {};

// What each show word does on sway. sway 1.7 acts on a foreign activation but
// ignores the maximise and minimise requests; hiding moves the window to the
// scratchpad, and an activation brings it back, floating, with the focus.
struct SwayCase {
    const char* start;   // "shown" or "hidden"
    const char* word;    // for a run of the command
    int nCmdShow;        // for one call alone, when word is null
    const char* where;
    bool fEmacsFocused;
    const char* note;
};
const SwayCase kSwayCases[] = {
    {"shown", "hide", 0, "scratchpad", false, "hidden: moved to the scratchpad"},
    {"hidden", "restore", 0, "floating", true, "back from the scratchpad, as sway brings it, with the focus"},
    {"hidden", "normal", 0, "floating", true, "back from the scratchpad"},
    {"hidden", "max", 0, "floating", true, "back from the scratchpad; sway ignores the maximise request"},
    {"hidden", "showna", 0, "floating", true, "sway cannot bring a window back without focusing it"},
    {"hidden", "min", 0, "floating", true, "sway ignores the minimise request, so the window comes back shown"},
    {"shown", "max", 0, "tiled", true, "activated; sway ignores the maximise request"},
    {"shown", "min", 0, "tiled", false, "sway ignores the minimise request: nothing changes"},
    {"shown", "showminnoactive", 0, "tiled", false, "sway ignores the minimise request: nothing changes"},
    {"shown", "shownoactivate", 0, "tiled", true, "the restore before it activates"},
    {"shown", "showna", 0, "tiled", true, "the restore before it activates"},
    {"shown", "restore", 0, "tiled", true, "activated"},
    {"hidden", "hide", 0, "scratchpad", false, "stays in the scratchpad"},
    {"hidden", nullptr, SW_SHOWNA, "floating", true,
     "alone: sway cannot bring a window back without focusing it"},
    {"shown", nullptr, SW_SHOWNOACTIVATE, "tiled", false, "alone: not activated"},
    {"shown", nullptr, SW_SHOW, "tiled", true, "alone: activated"},
};

TEST_F(SwayWayland, ShowWords)
{
    EmacsAndOther pair(*compositor_);
    ASSERT_TRUE(pair.Listed());
    NativeClient& emacs = pair.emacs;
    const long long handle = pair.handle;
    for (const SwayCase& c : kSwayCases) {
        SCOPED_TRACE(std::string(c.start) + ", " + DescribeWordOrCall(c.word, c.nCmdShow) + ": " + c.note);
        // The start: tiled, or in the scratchpad; and another window has the focus.
        const bool fHidden = std::string(c.start) == "hidden";
        const std::string startWhere = fHidden ? "scratchpad" : "tiled";
        const std::string where = SwayPlaceOf("Emacs").where;
        std::vector<std::string> setup;
        if (fHidden && where != "scratchpad")
            setup.push_back("move scratchpad");
        if (!fHidden && where == "scratchpad")
            setup.push_back("scratchpad show");
        if (!fHidden && where != "tiled")
            setup.push_back("floating disable");
        for (const std::string& command : setup)
            ASSERT_TRUE(SwayCommand("[app_id=\"^Emacs$\"] " + command)) << command;
        ASSERT_TRUE(SwayCommand("[app_id=\"^Other$\"] focus"));
        ASSERT_EQ(WaitForSwayPlace("Emacs", startWhere, false).where, startWhere);

        ExpectRun(RunWordOrCall(c.word, c.nCmdShow, handle, g_sessionDisplay), 0, "");
        const SwayPlace place = WaitForSwayPlace("Emacs", c.where, c.fEmacsFocused);
        EXPECT_EQ(place.where, c.where);
        EXPECT_EQ(place.fFocused, c.fEmacsFocused);
        // Nothing breaks: sway keeps the window in its list, never maximised or minimised.
        const std::vector<ListedWindow> windows = ListWindows();
        const ListedWindow* listed = FindListed(windows, "Emacs");
        ASSERT_NE(listed, nullptr);
        EXPECT_FALSE(listed->Has("maximized"));
        EXPECT_FALSE(listed->Has("minimized"));
        EXPECT_EQ(listed->Has("activated"), c.fEmacsFocused);
    }
    EXPECT_TRUE(emacs.Alive());
}

// The handle names the window by its place among sway's windows, counted from
// the oldest, so a window opened later does not change it.
TEST_F(SwayWayland, HandleRoundTrip)
{
    NativeClient emacs(*compositor_, "Emacs", "emacs@vordelan-test");
    ASSERT_TRUE(emacs.WaitListed());
    const long long handle = DebugHandle(g_sessionDisplay);
    EXPECT_GE(handle, kWaylandHandleBase);
    EXPECT_LT(handle, kWaylandHandleEnd);
    NativeClient later(*compositor_, "Other", "other");
    ASSERT_TRUE(later.WaitListed());
    ASSERT_TRUE(SwayCommand("[app_id=\"^Other$\"] focus"));
    ExpectRun(RunVordelan({Handle(handle), "show", "hide"}, nullptr), 0, "");
    EXPECT_EQ(WaitForSwayPlace("Emacs", "scratchpad", false).where, "scratchpad");
    EXPECT_EQ(SwayPlaceOf("Other").where, "tiled");
    ExpectRun(RunVordelan({Handle(handle), "show", "restore"}, nullptr), 0, "");
    EXPECT_EQ(WaitForSwayPlace("Emacs", "floating", true).where, "floating");
}

// ---------------------------------------------------------------------------
// A compositor that stops, or goes, in the middle of a run: the right status
// within the run's two seconds, and nothing on standard error.

TEST(WaylandFault, CompositorStoppedOrGone)
{
    HeadlessCompositor sway(HeadlessCompositor::Kind::Sway, Xwayland::Off);
    ASSERT_TRUE(sway.ok()) << sway.error();
    sway.ExportEnvironment();
    unsetenv("DISPLAY");
    NativeClient emacs(sway, "Emacs", "emacs@vordelan-test");
    ASSERT_TRUE(emacs.WaitListed());
    const long long handle = DebugHandle(g_sessionDisplay);
    ASSERT_GE(handle, kWaylandHandleBase);

    sway.SignalCompositor(SIGSTOP);
    const RunResult lookup = RunVordelan({"show", "max"}, nullptr);
    const RunResult named = RunVordelan({Handle(handle), "show", "max"}, nullptr);
    sway.SignalCompositor(SIGCONT);
    {
        SCOPED_TRACE("stopped compositor, lookup");
        ExpectRun(lookup, 2, kNoWindow);
        EXPECT_GE(lookup.elapsed.count(), 1500) << "gave up before the budget was spent";
        EXPECT_LT(lookup.elapsed.count(), 3000);
    }
    {
        SCOPED_TRACE("stopped compositor, named handle");
        ExpectRun(named, 0, "");
        EXPECT_LT(named.elapsed.count(), 3000);
    }

    // Stopped, then killed while the run waits for it.
    sway.SignalCompositor(SIGSTOP);
    auto gone = std::async(std::launch::async, [] { return RunVordelan({"show", "max"}, nullptr); });
    std::this_thread::sleep_for(milliseconds(500));
    sway.SignalCompositor(SIGKILL);
    const RunResult run = gone.get();
    SCOPED_TRACE("compositor killed in the middle of the run");
    ExpectRun(run, 2, kNoWindow);
    EXPECT_LT(run.elapsed.count(), 1500) << "a closed connection must end the wait at once";
    sway.StopAll();
    // No compositor at all: the socket is gone.
    ExpectRun(RunVordelan({"show", "max"}, nullptr), 2, kNoWindow);
}

} // namespace
