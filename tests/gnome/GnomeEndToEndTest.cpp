// End-to-end tests of the GNOME layer under a headless GNOME Shell 43: the show
// table on a native window of class Emacs, activation, hide and back, handles,
// the X11 fallback without the extension, a stopped Shell and hostile owners
// of the extension's bus name. Every state is read through the tests' own
// reader extension.

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GnomeShellSession.h"
#include "NativeEmacs.h"
#include "RunExpectations.h"
#include "ShowTable.h"
#include "TestSupport.h"

namespace {

constexpr char kNative[] = "native-emacs";
constexpr char kOther[] = "other-window";
constexpr char kXEmacs[] = "x-emacs";
// The run's budget, and what starting a process may add to it on a loaded machine.
constexpr milliseconds kBudgetLimit{2800};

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

// One shell for a suite, with the windows the suite needs.
struct SuiteSession {
    explicit SuiteSession(ProductExtension extension) : shell(extension) {}
    HeadlessGnomeShell shell;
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
    return shell.Act(kOther, "activate") && shell.Act(kOther, "unmaximize");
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

std::vector<ShowTableCell> TableCells()
{
    std::vector<ShowTableCell> cells;
    std::string error;
    ReadShowTable(SHOW_TABLE_PATH, cells, error);
    return cells;
}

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

std::string CellName(const testing::TestParamInfo<ShowTableCell>& info)
{
    std::string name = info.param.start + "_" + (info.param.word.empty() ? "empty" : info.param.word);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cells, NativeShowTable, testing::ValuesIn(TableCells()), CellName);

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

INSTANTIATE_TEST_SUITE_P(Cells, RealNativeEmacsShowTable, testing::ValuesIn(TableCells()), CellName);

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
    ExpectRun(RunOn(shell(), {"show", "hide"}), 0, "");
    ExpectSeen(shell().Window(kNative), {true, false});
    EXPECT_FALSE(shell().Window(kNative).fFocused);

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

TEST_F(GnomeShellEnabled, LookupPrefersAWindowThatIsNotHidden)
{
    ChildProcess first = shell().StartNativeWindow("Emacs", "emacs-first");
    ChildProcess second = shell().StartNativeWindow("emacs", "emacs-second");
    ASSERT_NE(first.pid(), -1);
    ASSERT_NE(second.pid(), -1);
    ASSERT_TRUE(shell().Act("emacs-second", "activate"));
    // A window activated before the Shell has shown it stays below the first: wait
    // until it has the focus, and so is on top.
    WaitUntil(kStateDeadline, [&] { return shell().Window("emacs-second").fFocused; });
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
