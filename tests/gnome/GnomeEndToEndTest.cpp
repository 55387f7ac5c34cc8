// End-to-end tests of the GNOME layer under a headless GNOME Shell (43 to 51):
// the extension active after the log-in, the show table on a native window of
// class Emacs, activation and a show without it, hide and back, handles, a busy
// desktop and windows of equal titles, the X11 fallback without the extension,
// a stopped Shell and hostile owners of the extension's bus name. Every state
// is read through the tests' own reader extension.

#include <signal.h>

#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GnomeShellSession.h"
#include "NativeEmacs.h"
#include "RunExpectations.h"
#include "ShowTable.h"
#include "StateDifferences.h"
#include "TestSupport.h"

namespace {

constexpr char kNative[] = "native-emacs";
constexpr char kOther[] = "other-window";
constexpr char kXEmacs[] = "x-emacs";
// The run's budget, and what starting a process may add to it on a loaded machine.
constexpr milliseconds kBudgetLimit = kRunBudget + milliseconds(800);

// A window's state as a taskbar shows it: minimised or not, maximised or not.
// The Shell has no hidden state, so H and Hx are minimised windows.
struct Seen {
    bool fMinimised;
    bool fMaximised;
};

bool SeenAs(const std::string& state, Seen* seen)
{
    struct Named {
        const char* name;
        Seen seen;
    };
    static const Named kStates[] = {{"N", {false, false}}, {"X", {false, true}}, {"M", {true, false}},
                                    {"MX", {true, true}},  {"H", {true, false}}, {"Hx", {true, true}}};
    for (const Named& named : kStates) {
        if (state == named.name) {
            *seen = named.seen;
            return true;
        }
    }
    return false;
}

std::string Describe(const ShellWindowState& window)
{
    return window.title + (window.fMinimised ? " minimised" : "") + (window.fMaximised ? " maximised" : "") +
           (window.fFocused ? " focused" : "");
}

void ExpectSeen(const ShellWindowState& window, const Seen& seen)
{
    EXPECT_NE(window.id, 0u) << "the window is gone";
    EXPECT_EQ(window.fMinimised, seen.fMinimised) << Describe(window);
    EXPECT_EQ(window.fMaximised, seen.fMaximised) << Describe(window);
}

// The same for a window the X11 layer changed: X requests take effect after the run.
void ExpectSeenSoon(const HeadlessGnomeShell& shell, const std::string& title, const Seen& seen)
{
    WaitUntil(kStateDeadline, [&] {
        const ShellWindowState window = shell.Window(title);
        return window.fMinimised == seen.fMinimised && window.fMaximised == seen.fMaximised;
    });
    ExpectSeen(shell.Window(title), seen);
}

RunResult RunOn(const HeadlessGnomeShell& shell, const std::vector<std::string>& arguments)
{
    return RunVordelan(arguments, shell.xDisplay().c_str());
}

// A suite's Shell (shared with the suites that want the same one), and the
// windows the suite needs.
struct SuiteSession {
    explicit SuiteSession(ProductExtension extension) : shell(SharedGnomeShell(extension)) {}
    // The Shell goes on: the next suite finds none of this one's windows.
    ~SuiteSession()
    {
        windows.clear();
        WaitUntil(kStateDeadline, [&] { return shell.Windows().empty(); });
    }
    const HeadlessGnomeShell& shell;
    std::vector<ChildProcess> windows;
};

// Brings the window of that title to a start state of the table, the way a
// user would, and the other window to the front; hidden through vordelan itself.
bool BringToStart(const HeadlessGnomeShell& shell, const std::string& title, const std::string& start)
{
    const bool fMaximised = start == "X" || start == "MX" || start == "Hx";
    if (!shell.Act(title, "unminimize") || !shell.Act(title, fMaximised ? "maximize" : "unmaximize"))
        return false;
    if ((start == "M" || start == "MX") && !shell.Act(title, "minimize"))
        return false;
    if (start == "H" || start == "Hx") {
        const RunResult hide = RunOn(shell, {Handle(HandleOfShellWindow(shell.Window(title))), "show", "hide"});
        if (hide.status != 0 || !hide.out.empty())
            return false;
    }
    // Activated until the Shell gives it the focus: the first cell comes right
    // after the windows appear, and an activation before the Shell shows a
    // window is lost.
    return shell.Act(kOther, "unmaximize") && shell.FocusOn(shell.Window(kOther).id);
}

} // namespace

// ---------------------------------------------------------------------------
// The table, on a native window, with another native window in front.

class NativeShowTable : public testing::TestWithParam<ShowTableCell> {
public:
    static void SetUpTestSuite()
    {
        session_ = std::make_unique<SuiteSession>(ProductExtension::Enabled);
        if (!session_->shell.ok())
            return;
        session_->windows.push_back(session_->shell.StartNativeWindow("Emacs", kNative));
        session_->windows.push_back(session_->shell.StartNativeWindow("Other", kOther));
    }
    static void TearDownTestSuite() { session_.reset(); }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(session_->shell.ok()) << session_->shell.error();
        ASSERT_NE(session_->windows[0].pid(), -1) << "the native Emacs window did not appear";
        ASSERT_NE(session_->windows[1].pid(), -1) << "the other window did not appear";
    }
    static std::unique_ptr<SuiteSession> session_;
};

std::unique_ptr<SuiteSession> NativeShowTable::session_;

// Runs the cell on the window of that title, with the other window in front,
// and checks where both end.
void CheckCell(const HeadlessGnomeShell& shell, const std::string& title, const ShowTableCell& cell)
{
    Seen start{}, end{};
    ASSERT_TRUE(SeenAs(cell.start, &start) && SeenAs(cell.end, &end)) << cell.start << " " << cell.end;
    ASSERT_TRUE(BringToStart(shell, title, cell.start));
    ExpectSeen(shell.Window(title), start);
    ASSERT_TRUE(shell.Window(kOther).fFocused);

    ExpectRun(RunOn(shell, {"show", cell.word}), 0, "");

    const ShellWindowState emacs = shell.Window(title);
    ExpectSeen(emacs, end);
    if (cell.fCommandActivates && !end.fMinimised) {
        EXPECT_TRUE(emacs.fFocused) << "not activated: " << Describe(emacs);
    }
    ExpectSeen(shell.Window(kOther), {false, false});
}

TEST_P(NativeShowTable, EndsInTheTablesState)
{
    CheckCell(session_->shell, kNative, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cells, NativeShowTable, testing::ValuesIn(ShowTableCells(SHOW_TABLE_PATH)), CellTestName());

// The same on the real native Emacs (pure GTK, started as "emacs", so its class
// is "emacs"), where the tests can have it.
class RealNativeEmacsShowTable : public testing::TestWithParam<ShowTableCell> {
public:
    static void SetUpTestSuite()
    {
        if (!NativeEmacs::Missing().empty())
            return;
        session_ = std::make_unique<SuiteSession>(ProductExtension::Enabled);
        if (!session_->shell.ok())
            return;
        emacs_ = std::make_unique<NativeEmacs>(session_->shell.NativeClientEnvironment());
        WaitUntil(kStartDeadline, [] {
            for (const ShellWindowState& window : session_->shell.Windows()) {
                if (window.fWayland && window.wmClass == "emacs")
                    title_ = window.title;
            }
            return !title_.empty();
        });
        // The Emacs is listed with its title before it takes the focus, as a new
        // window does: under load that came after the other window had taken the
        // focus, and took it from the first cell's start.
        WaitUntil(kStartDeadline, [] { return session_->shell.Window(title_).fFocused; });
        session_->windows.push_back(session_->shell.StartNativeWindow("Other", kOther));
    }
    static void TearDownTestSuite()
    {
        emacs_.reset();
        session_.reset();
    }

protected:
    void SetUp() override
    {
        const std::string missing = NativeEmacs::Missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(session_->shell.ok()) << session_->shell.error();
        ASSERT_FALSE(title_.empty()) << "the native Emacs did not appear";
        ASSERT_NE(session_->windows[0].pid(), -1) << "the other window did not appear";
    }
    static std::unique_ptr<SuiteSession> session_;
    static std::unique_ptr<NativeEmacs> emacs_;
    static std::string title_;
};

std::unique_ptr<SuiteSession> RealNativeEmacsShowTable::session_;
std::unique_ptr<NativeEmacs> RealNativeEmacsShowTable::emacs_;
std::string RealNativeEmacsShowTable::title_;

TEST_P(RealNativeEmacsShowTable, EndsInTheTablesState)
{
    CheckCell(session_->shell, title_, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cells, RealNativeEmacsShowTable, testing::ValuesIn(ShowTableCells(SHOW_TABLE_PATH)), CellTestName());

// ---------------------------------------------------------------------------
// The rest with the extension enabled: handles, hide and back, no Emacs, an X
// Emacs beside, the Shell stopped.

class GnomeShellEnabled : public testing::Test {
public:
    static void SetUpTestSuite() { session_ = std::make_unique<SuiteSession>(ProductExtension::Enabled); }
    static void TearDownTestSuite() { session_.reset(); }

protected:
    void SetUp() override { ASSERT_TRUE(session_->shell.ok()) << session_->shell.error(); }
    // A case's windows are gone before the next case looks up a class.
    void TearDown() override
    {
        EXPECT_TRUE(WaitUntil(kStateDeadline, [&] { return shell().Windows().empty(); }));
    }
    const HeadlessGnomeShell& shell() const { return session_->shell; }
    static std::unique_ptr<SuiteSession> session_;
};

std::unique_ptr<SuiteSession> GnomeShellEnabled::session_;

// The form of the extension this Shell loads, from the installed package where
// there is one: a Shell leaves a form it does not load "out of date", silently.
TEST_F(GnomeShellEnabled, ExtensionIsActiveAfterTheLogIn)
{
    const ExtensionInfo info = shell().ProductExtensionInfo();
    EXPECT_EQ(info.state, kExtensionActive) << "the Shell's state for " << info.path << ", error [" << info.error << "]";
    if (PackageExtensionInstalled()) {
        EXPECT_EQ(info.path, GNOME_INSTALLED_EXTENSION_DIR);
    }
    RecordProperty("extension", info.path);
}

TEST_F(GnomeShellEnabled, NoEmacsIsStatusTwo)
{
    ChildProcess other = shell().StartNativeWindow("Other", kOther);
    ASSERT_NE(other.pid(), -1);
    ExpectRun(RunOn(shell(), {"show", "max"}), 2, kNoWindow);
    ExpectSeen(shell().Window(kOther), {false, false});
}

TEST_F(GnomeShellEnabled, DebugHandleNamesTheWindowInALaterRun)
{
    ChildProcess native = shell().StartNativeWindow("Emacs", kNative);
    ChildProcess other = shell().StartNativeWindow("Other", kOther);
    ASSERT_NE(native.pid(), -1);
    ASSERT_NE(other.pid(), -1);
    const long long handle = HandleOfShellWindow(shell().Window(kNative));
    ExpectRun(RunOn(shell(), {"/d", "show", "max"}), 0, DebugReport(handle, "max"));
    ExpectSeen(shell().Window(kNative), {false, false});

    // Found by the handle alone, also with the class's own lookup pointing elsewhere.
    ExpectRun(RunOn(shell(), {Handle(HandleOfShellWindow(shell().Window(kOther))), "show", "max"}), 0, "");
    ExpectSeen(shell().Window(kOther), {false, true});
    ExpectSeen(shell().Window(kNative), {false, false});
    ExpectRun(RunOn(shell(), {Handle(handle), "show", "min"}), 0, "");
    ExpectSeen(shell().Window(kNative), {true, false});

    // A handle that names no window: nothing happens, status 0.
    long long unused = 0x2fffffff;
    for (const ShellWindowState& window : shell().Windows()) {
        if (HandleOfShellWindow(window) == unused)
            --unused;
    }
    ExpectRun(RunOn(shell(), {Handle(unused), "show", "restore"}), 0, "");
    ExpectSeen(shell().Window(kNative), {true, false});
    ExpectSeen(shell().Window(kOther), {false, true});
}

TEST_F(GnomeShellEnabled, HiddenComesBackThroughTheUserOrTheCommand)
{
    ChildProcess native = shell().StartNativeWindow("Emacs", kNative);
    ChildProcess other = shell().StartNativeWindow("Other", kOther);
    ASSERT_NE(native.pid(), -1);
    ASSERT_NE(other.pid(), -1);
    // The user hides the Emacs they type in. Which window the Shell focuses as
    // they map is not ours to know; and the Shell moves the focus from a window
    // it hides when it hides it, after the call that minimised it has returned.
    ASSERT_TRUE(shell().FocusOn(shell().Window(kNative).id));
    ExpectRun(RunOn(shell(), {"show", "hide"}), 0, "");
    ExpectSeen(shell().Window(kNative), {true, false});
    EXPECT_TRUE(WaitUntil(kStateDeadline, [&] { return !shell().Window(kNative).fFocused; }))
        << Describe(shell().Window(kNative));

    // The user's own unminimise brings a hidden window back; hidden again,
    // restore brings it back and activates it.
    ASSERT_TRUE(shell().Act(kNative, "unminimize"));
    ExpectSeen(shell().Window(kNative), {false, false});
    ASSERT_TRUE(shell().Act(kOther, "activate"));
    ExpectRun(RunOn(shell(), {"show", "hide"}), 0, "");
    ExpectRun(RunOn(shell(), {"show", "restore"}), 0, "");
    const ShellWindowState back = shell().Window(kNative);
    ExpectSeen(back, {false, false});
    EXPECT_TRUE(back.fFocused) << Describe(back);
}

// A show without activation (SW_SHOWNA or SW_SHOWNOACTIVATE on their own, as
// the layer sends them after a restore that left nothing to do) leaves the
// focus where it was: the Shell allows it. The command line's restore before
// every word but restore activates, so "show showna" itself ends focused.
TEST_F(GnomeShellEnabled, ShowWithoutActivationLeavesTheFocus)
{
    ChildProcess native = shell().StartNativeWindow("Emacs", kNative);
    ChildProcess other = shell().StartNativeWindow("Other", kOther);
    ASSERT_NE(native.pid(), -1);
    ASSERT_NE(other.pid(), -1);
    const std::string handle = std::to_string(HandleOfShellWindow(shell().Window(kNative)));
    for (const char* start : {"M", "N", "X", "H"}) {
        SCOPED_TRACE(std::string("from ") + start);
        ASSERT_TRUE(BringToStart(shell(), kNative, start));
        const bool fMaximised = std::string(start) == "X";
        const RunResult show = RunProgram("gdbus", {"call", "--session", "--dest", "org.example.Vordelan",
                                                    "--object-path", "/org/example/Vordelan", "--method",
                                                    "org.example.Vordelan.Windows1.ShowWindow", handle, "1",
                                                    fMaximised ? "true" : "false", "false"},
                                          nullptr, milliseconds(5000));
        ASSERT_EQ(show.status, 0) << show.err;
        ExpectSeen(shell().Window(kNative), {false, fMaximised});
        EXPECT_FALSE(shell().Window(kNative).fFocused) << Describe(shell().Window(kNative));
        EXPECT_TRUE(shell().Window(kOther).fFocused) << Describe(shell().Window(kOther));
    }
}

TEST_F(GnomeShellEnabled, LookupPrefersAWindowThatIsNotHidden)
{
    ChildProcess first = shell().StartNativeWindow("Emacs", "emacs-first");
    ChildProcess second = shell().StartNativeWindow("emacs", "emacs-second");
    ASSERT_NE(first.pid(), -1);
    ASSERT_NE(second.pid(), -1);
    // Focused, and so on top of the first.
    shell().FocusOn(shell().Window("emacs-second").id);
    ASSERT_TRUE(shell().Window("emacs-second").fFocused) << Describe(shell().Window("emacs-second"));
    // The topmost goes first: the second, then hidden; the lookup then takes the first.
    ExpectRun(RunOn(shell(), {"show", "hide"}), 0, "");
    ExpectSeen(shell().Window("emacs-second"), {true, false});
    ExpectSeen(shell().Window("emacs-first"), {false, false});
    ExpectRun(RunOn(shell(), {"show", "max"}), 0, "");
    ExpectSeen(shell().Window("emacs-first"), {false, true});
    ExpectSeen(shell().Window("emacs-second"), {true, false});
}

// The extension knows native windows only: an X Emacs on the Xwayland is the
// X11 layer's, after the native one.
TEST_F(GnomeShellEnabled, XEmacsGoesThroughTheX11LayerAfterTheNativeOne)
{
    ChildProcess emacs = shell().StartXEmacs(kXEmacs);
    ASSERT_NE(emacs.pid(), -1) << "no X Emacs on the Shell's Xwayland";
    const ShellWindowState x = shell().Window(kXEmacs);
    ASSERT_FALSE(x.fWayland);
    ASSERT_NE(x.xid, 0u);
    const long long handle = x.xid;
    ExpectRun(RunOn(shell(), {"/d", "show", "x"}), 0, DebugReport(handle, "x"));
    ExpectRun(RunOn(shell(), {"show", "max"}), 0, "");
    ExpectSeenSoon(shell(), kXEmacs, {false, true});

    ChildProcess native = shell().StartNativeWindow("Emacs", kNative);
    ASSERT_NE(native.pid(), -1);
    ExpectRun(RunOn(shell(), {"show", "min"}), 0, "");
    ExpectSeen(shell().Window(kNative), {true, false});
    ExpectSeen(shell().Window(kXEmacs), {false, true});
    ExpectRun(RunOn(shell(), {Handle(handle), "show", "restore"}), 0, "");
    ExpectSeenSoon(shell(), kXEmacs, {false, false});
    ExpectSeen(shell().Window(kNative), {true, false});
}

// ---------------------------------------------------------------------------
// A busy desktop: many native windows more, the native Emacs, a native window
// of another class with the same title, and an X Emacs; and two windows of
// equal titles on their own. Each run must leave every window but the one it
// names as it was.

namespace {

constexpr std::size_t kGnomeFillers = 300;
constexpr char kSharedTitle[] = "emacs@vordelan-test";

// A window's state as a taskbar shows it, "absent" when it is gone.
std::string StateOf(const ShellWindowState& window)
{
    if (window.id == 0)
        return "absent";
    std::string state = window.fMinimised ? "minimised" : "normal";
    state += window.fMaximised ? " maximised" : "";
    return state + (window.fFocused ? " focused" : "");
}

// Every window's class and state by its id, as "Class: state".
using ShellDesktop = std::map<std::uint64_t, std::string>;

ShellDesktop ReadShellDesktop(const HeadlessGnomeShell& shell)
{
    ShellDesktop desktop;
    for (const ShellWindowState& window : shell.Windows())
        desktop[window.id] = window.wmClass + ": " + StateOf(window);
    return desktop;
}

// The desktop with the window's state changed, its class kept.
void ExpectState(ShellDesktop& desktop, std::uint64_t id, const std::string& state)
{
    std::string& entry = desktop[id];
    entry = entry.substr(0, entry.find(": ") + 2) + state;
}

// Waits until the desktop reads as expected; gives what differs at the end.
std::vector<std::string> WaitForShellDesktop(const HeadlessGnomeShell& shell, const ShellDesktop& expected)
{
    std::vector<std::string> differences;
    WaitUntil(kStateDeadline, [&] {
        differences = StateDifferences(ReadShellDesktop(shell), expected);
        return differences.empty();
    });
    return differences;
}

// The one native window of the class; id 0 when there is not exactly one.
ShellWindowState OneNativeWindowOfClass(const HeadlessGnomeShell& shell, const std::string& wmClass)
{
    ShellWindowState found;
    std::size_t count = 0;
    for (const ShellWindowState& window : shell.Windows()) {
        if (window.fWayland && window.wmClass == wmClass) {
            found = window;
            ++count;
        }
    }
    return count == 1 ? found : ShellWindowState{};
}

// Waits until the Shell answers the reader at once, three times in a row: for
// seconds after hundreds of windows have opened it answers late, and a run
// would spend its whole budget on the lookup.
bool WaitForShellToSettle(const HeadlessGnomeShell& shell)
{
    int inARow = 0;
    return WaitUntil(milliseconds(30000), [&] {
        const auto start = Clock::now();
        shell.Windows();
        inARow = Clock::now() - start < milliseconds(100) ? inARow + 1 : 0;
        return inARow == 3;
    });
}

// Brings the windows back to normal, as a user would, and the focus to the
// last; a success once the Shell says so, else every window as it was then.
testing::AssertionResult NormalWithFocusOn(const HeadlessGnomeShell& shell, const std::vector<std::uint64_t>& ids)
{
    for (const std::uint64_t id : ids) {
        if (!shell.ActOn(id, "unminimize") || !shell.ActOn(id, "unmaximize"))
            return testing::AssertionFailure() << "the reader did not act on " << id;
    }
    const bool fReached = !ids.empty() && shell.FocusOn(ids.back()) && WaitUntil(kStateDeadline, [&] {
        for (const std::uint64_t id : ids) {
            const std::string state = StateOf(shell.WindowById(id));
            if (state != (id == ids.back() ? "normal focused" : "normal"))
                return false;
        }
        return true;
    });
    if (!fReached)
        return testing::AssertionFailure() << testing::PrintToString(ReadShellDesktop(shell));
    return testing::AssertionSuccess();
}

// Which window a run names: none (the lookup), or one by its handle.
enum class Named { Lookup, NativeEmacs, Other, XEmacs };

// One run, from the native Emacs, the other window and the X Emacs all
// normal and the other window focused; every other window stays as it was.
struct ShellRun {
    Named named;
    const char* word;
    const char* emacs;
    const char* other;
    const char* xEmacs;
    const char* note;
};

// The roles' windows, by id.
struct ShellRoles {
    std::uint64_t emacs = 0;
    std::uint64_t other = 0;
    std::uint64_t xEmacs = 0;
    std::uint32_t xid = 0;
};

long long HandleOfId(std::uint64_t id)
{
    ShellWindowState window;
    window.id = id;
    return HandleOfShellWindow(window);
}

std::vector<std::string> ArgumentsOf(const ShellRun& run, const ShellRoles& roles)
{
    std::vector<std::string> arguments = {"show", run.word};
    const struct {
        Named named;
        long long handle;
    } kHandles[] = {
        {Named::NativeEmacs, HandleOfId(roles.emacs)},
        {Named::Other, HandleOfId(roles.other)},
        {Named::XEmacs, static_cast<long long>(roles.xid)},
    };
    for (const auto& entry : kHandles) {
        if (entry.named == run.named)
            arguments.insert(arguments.begin(), Handle(entry.handle));
    }
    return arguments;
}

std::string Described(const std::vector<std::string>& arguments)
{
    std::string described = "vordelan";
    for (const std::string& argument : arguments)
        described += " " + argument;
    return described;
}

// Runs each from its start and checks every window afterwards.
void CheckShellRuns(const HeadlessGnomeShell& shell, const ShellRoles& roles, const std::vector<ShellRun>& runs)
{
    for (const ShellRun& run : runs) {
        const std::vector<std::string> arguments = ArgumentsOf(run, roles);
        SCOPED_TRACE(Described(arguments) + ": " + run.note);
        std::vector<std::uint64_t> starting = {roles.emacs};
        if (roles.xEmacs != 0)
            starting.push_back(roles.xEmacs);
        starting.push_back(roles.other);
        ASSERT_TRUE(NormalWithFocusOn(shell, starting));
        ShellDesktop expected = ReadShellDesktop(shell);
        ExpectState(expected, roles.emacs, run.emacs);
        ExpectState(expected, roles.other, run.other);
        if (roles.xEmacs != 0)
            ExpectState(expected, roles.xEmacs, run.xEmacs);

        ExpectRunWithin(RunOn(shell, arguments), 0, "", kBudgetLimit);
        EXPECT_EQ(WaitForShellDesktop(shell, expected), std::vector<std::string>{});
    }
}

} // namespace

const ShellRun kBusyShellRuns[] = {
    {Named::Lookup, "max", "normal maximised focused", "normal", "normal", "the native Emacs, activated"},
    {Named::Lookup, "min", "minimised", "normal focused", "normal", "the native Emacs"},
    {Named::Lookup, "hide", "minimised", "normal focused", "normal", "the native Emacs, hidden as minimised"},
    {Named::Lookup, "restore", "normal focused", "normal", "normal", "activated"},
    {Named::NativeEmacs, "min", "minimised", "normal focused", "normal", "by its handle"},
    {Named::NativeEmacs, "max", "normal maximised focused", "normal", "normal", "by its handle"},
    {Named::Other, "max", "normal", "normal maximised focused", "normal", "the other window by its handle"},
    {Named::XEmacs, "max", "normal", "normal", "normal maximised focused", "the X Emacs by its handle"},
    {Named::XEmacs, "min", "normal", "normal focused", "minimised", "the X Emacs by its handle"},
};

TEST_F(GnomeShellEnabled, BusyDesktop)
{
    ChildProcess fillers({FILLER_WAYLAND_WINDOWS, std::to_string(kGnomeFillers), "Filler"},
                         shell().NativeClientEnvironment(), Streams::Piped);
    ASSERT_TRUE(WaitUntil(milliseconds(60000), [&] {
        const std::vector<std::string> lines = fillers.ReadLines(milliseconds(100));
        return !lines.empty() && lines.back() == "ready";
    })) << "the filler windows were not drawn";
    ASSERT_TRUE(WaitUntil(milliseconds(30000), [&] { return shell().Windows().size() == kGnomeFillers; }))
        << shell().Windows().size() << " windows";
    auto emacs = std::make_unique<ChildProcess>(shell().StartNativeWindow("Emacs", kSharedTitle));
    ASSERT_NE(emacs->pid(), -1);
    ChildProcess other({EMACS_WAYLAND_WINDOW, "Other", kSharedTitle}, shell().NativeClientEnvironment());
    ChildProcess xEmacs = shell().StartXEmacs(kXEmacs);
    ASSERT_NE(xEmacs.pid(), -1) << "no X Emacs on the Shell's Xwayland";
    ShellRoles roles;
    ASSERT_TRUE(WaitUntil(kStartDeadline, [&] {
        roles.emacs = OneNativeWindowOfClass(shell(), "Emacs").id;
        roles.other = OneNativeWindowOfClass(shell(), "Other").id;
        return roles.emacs != 0 && roles.other != 0;
    })) << "the native Emacs or the other window did not appear";
    const ShellWindowState x = shell().Window(kXEmacs);
    ASSERT_FALSE(x.fWayland);
    ASSERT_NE(x.xid, 0u);
    roles.xEmacs = x.id;
    roles.xid = x.xid;
    ASSERT_EQ(shell().Windows().size(), kGnomeFillers + 3);
    ASSERT_TRUE(WaitForShellToSettle(shell())) << "the Shell still answers late";

    // The lookup, the runs, and no other window changed.
    ExpectRunWithin(RunOn(shell(), {"/d", "show", "x"}), 0,
                    DebugReport(HandleOfId(roles.emacs), "x"), kBudgetLimit);
    CheckShellRuns(shell(), roles, std::vector<ShellRun>(std::begin(kBusyShellRuns), std::end(kBusyShellRuns)));

    // No native Emacs left: the lookup goes on to the X Emacs.
    emacs.reset();
    ASSERT_TRUE(WaitUntil(kStateDeadline, [&] { return shell().WindowById(roles.emacs).id == 0; }));
    ExpectRunWithin(RunOn(shell(), {"/d", "show", "x"}), 0, DebugReport(roles.xid, "x"), kBudgetLimit);
    const struct {
        const char* word;
        const char* xEmacs;
        const char* other;
    } kFallbacks[] = {{"max", "normal maximised focused", "normal"}, {"min", "minimised", "normal focused"}};
    for (const auto& fallback : kFallbacks) {
        SCOPED_TRACE(std::string("no native Emacs, show ") + fallback.word);
        ASSERT_TRUE(NormalWithFocusOn(shell(), {roles.xEmacs, roles.other}));
        ShellDesktop expected = ReadShellDesktop(shell());
        ExpectState(expected, roles.xEmacs, fallback.xEmacs);
        ExpectState(expected, roles.other, fallback.other);
        ExpectRunWithin(RunOn(shell(), {"show", fallback.word}), 0, "", kBudgetLimit);
        EXPECT_EQ(WaitForShellDesktop(shell(), expected), std::vector<std::string>{});
    }
}

// Two native windows of one title, only one of class Emacs: the lookup takes
// that one whichever is on top, and a handle the other.
TEST_F(GnomeShellEnabled, EqualTitlesOnlyTheClassCounts)
{
    // A new window is listed before the Shell shows it, and takes the focus
    // once shown: under load the other window took it after the first start
    // below had focused the Emacs. So the other starts once the Emacs has the
    // focus, and the runs' starts are set once the other has it.
    ChildProcess emacs = shell().StartNativeWindow("Emacs", kSharedTitle);
    ASSERT_NE(emacs.pid(), -1);
    WaitUntil(kStartDeadline, [&] { return shell().Window(kSharedTitle).fFocused; });
    ChildProcess other({EMACS_WAYLAND_WINDOW, "Other", kSharedTitle}, shell().NativeClientEnvironment());
    ShellRoles roles;
    ASSERT_TRUE(WaitUntil(kStartDeadline, [&] {
        roles.emacs = OneNativeWindowOfClass(shell(), "Emacs").id;
        roles.other = OneNativeWindowOfClass(shell(), "Other").id;
        return roles.emacs != 0 && roles.other != 0;
    })) << "the native Emacs or the other window did not appear";
    WaitUntil(kStartDeadline, [&] { return shell().WindowById(roles.other).fFocused; });
    const long long handle = HandleOfId(roles.emacs);

    // The Emacs window on top, then the other one.
    for (const std::vector<std::uint64_t>& order : {std::vector<std::uint64_t>{roles.other, roles.emacs},
                                                    std::vector<std::uint64_t>{roles.emacs, roles.other}}) {
        SCOPED_TRACE(order.back() == roles.emacs ? "the Emacs window on top" : "the other window on top");
        ASSERT_TRUE(NormalWithFocusOn(shell(), order));
        ExpectRunWithin(RunOn(shell(), {"/d", "show", "x"}), 0, DebugReport(handle, "x"), kBudgetLimit);
    }
    const ShellRun kRuns[] = {
        {Named::Lookup, "max", "normal maximised focused", "normal", "", "the window of class Emacs"},
        {Named::Lookup, "min", "minimised", "normal focused", "", "the window of class Emacs"},
        {Named::Other, "min", "normal focused", "minimised", "", "the other window by its handle; the Shell focuses the next"},
    };
    CheckShellRuns(shell(), roles, std::vector<ShellRun>(std::begin(kRuns), std::end(kRuns)));
}

// After the runs above (and the show tables, on the same Shell): nothing in the
// Shell's log from the extension, neither an error nor gjs's warning of a call
// that does not fit the running mutter.
TEST_F(GnomeShellEnabled, ExtensionLeavesNothingInTheShellsLog)
{
    std::vector<std::string> lines;
    std::stringstream log(shell().Log());
    for (std::string line; std::getline(log, line);) {
        if (line.find("windowControl.js") != std::string::npos ||
            line.find(GNOME_PRODUCT_EXTENSION_UUID) != std::string::npos)
            lines.push_back(line);
    }
    EXPECT_EQ(lines, std::vector<std::string>{});
}

// Last: the Shell stopped, then continued.
TEST_F(GnomeShellEnabled, StoppedShellEndsTheRunWithinItsBudget)
{
    ChildProcess native = shell().StartNativeWindow("Emacs", kNative);
    ASSERT_NE(native.pid(), -1);
    ASSERT_TRUE(shell().Act(kNative, "unmaximize"));
    shell().SignalShell(SIGSTOP);
    const RunResult run = RunOn(shell(), {"show", "max"});
    shell().SignalShell(SIGCONT);
    ExpectRunWithin(run, 2, kNoWindow, kBudgetLimit);
    ExpectSeen(shell().Window(kNative), {false, false});
}

// ---------------------------------------------------------------------------
// Without the extension, or with it disabled: as before, an X Emacs through
// Xwayland, and the native window out of reach.

class GnomeShellWithoutExtension : public testing::TestWithParam<ProductExtension> {};

TEST_P(GnomeShellWithoutExtension, FallsBackToTheXEmacs)
{
    if (GetParam() == ProductExtension::Absent && PackageExtensionInstalled())
        GTEST_SKIP() << "vordelan's package is installed: its extension cannot be absent";
    const HeadlessGnomeShell shell(GetParam());
    ASSERT_TRUE(shell.ok()) << shell.error();
    ChildProcess native = shell.StartNativeWindow("Emacs", kNative);
    ChildProcess emacs = shell.StartXEmacs(kXEmacs);
    ASSERT_NE(native.pid(), -1);
    ASSERT_NE(emacs.pid(), -1);
    const ShellWindowState x = shell.Window(kXEmacs);
    ASSERT_NE(x.xid, 0u);
    ExpectRun(RunOn(shell, {"/d", "show", "x"}), 0, DebugReport(x.xid, "x"));
    ExpectRun(RunOn(shell, {"show", "max"}), 0, "");
    ExpectSeenSoon(shell, kXEmacs, {false, true});
    ExpectSeen(shell.Window(kNative), {false, false});
}

INSTANTIATE_TEST_SUITE_P(Extension, GnomeShellWithoutExtension,
                         testing::Values(ProductExtension::Absent, ProductExtension::Disabled),
                         [](const testing::TestParamInfo<ProductExtension>& param) {
                             return param.param == ProductExtension::Absent ? std::string("Absent")
                                                                           : std::string("Disabled");
                         });

// ---------------------------------------------------------------------------
// Another program owns the extension's name and misbehaves.

struct HostileCase {
    const char* mode;
    int status;                 // of "show max"
    bool fXEmacsMaximised;      // the fallback reached the X Emacs
};

class HostileBusOwner : public testing::TestWithParam<HostileCase> {
public:
    static void SetUpTestSuite()
    {
        session_ = std::make_unique<SuiteSession>(ProductExtension::Disabled);
        if (session_->shell.ok())
            session_->windows.push_back(session_->shell.StartXEmacs(kXEmacs));
    }
    static void TearDownTestSuite() { session_.reset(); }

protected:
    static std::unique_ptr<SuiteSession> session_;
};

std::unique_ptr<SuiteSession> HostileBusOwner::session_;

TEST_P(HostileBusOwner, RunStaysWithinItsBudgetAndSilent)
{
    const HostileCase& hostile = GetParam();
    const HeadlessGnomeShell& shell = session_->shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    ASSERT_NE(session_->windows[0].pid(), -1);
    ASSERT_TRUE(shell.Act(kXEmacs, "unmaximize"));
    ExpectSeenSoon(shell, kXEmacs, {false, false});
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    ChildProcess owner = ChildProcess::Adopt(Spawn({HOSTILE_BUS_OWNER, hostile.mode}, EnvironmentWith(nullptr, {}),
                                                   out[1], -1, -1));
    close(out[1]);
    const std::string ready = ReadLine(out[0], milliseconds(5000));
    close(out[0]);
    ASSERT_EQ(ready, "ready");

    ExpectRunWithin(RunOn(shell, {"show", "max"}), hostile.status, hostile.status == 0 ? "" : kNoWindow, kBudgetLimit);
    ExpectSeenSoon(shell, kXEmacs, {false, hostile.fXEmacsMaximised});
}

INSTANTIATE_TEST_SUITE_P(Owners, HostileBusOwner,
                         testing::Values(HostileCase{"silent", 2, false}, HostileCase{"wrong-signature", 0, true},
                                         HostileCase{"huge", 0, true}),
                         [](const testing::TestParamInfo<HostileCase>& param) {
                             std::string name = param.param.mode;
                             for (char& c : name)
                                 c = c == '-' ? '_' : c;
                             return name;
                         });
