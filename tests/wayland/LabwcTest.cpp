// End-to-end tests under headless labwc (Debian 13's 0.8, unstable's 0.20; Debian
// 12 has none, and there the suite says so and skips): the real native Emacs
// (emacs-pgtk, app_id "emacs") beside a real X Emacs (emacs-gtk on labwc's
// Xwayland) of the same title, which labwc lists as it lists a native window
// (app_id "emacs", its WM_CLASS instance, on 0.8; "Emacs", its class, on 0.20),
// and a native window of another class. The native Emacs's state is read
// through the tests' own client of the foreign-toplevel protocol, the X Emacs's
// as a pager reads it; labwc must still run after every run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NativeEmacs.h"
#include "RunExpectations.h"
#include "ShowTable.h"
#include "TestSupport.h"
#include "WaylandTestEnvironment.h"
#include "X11TestEnvironment.h"

namespace {

// How long labwc gets to make a change the case does not expect.
constexpr milliseconds kSettle{250};
constexpr milliseconds kReadInterval{50};
constexpr char kLabwc[] = "/usr/bin/labwc";
constexpr char kNoLabwc[] = "no labwc here (Debian 12 has none; the Debian 13 and unstable roots run this suite)";

// What labwc shows where the table asks for a state it cannot give, measured on 0.8.3 and 0.20.2.
struct LabwcReading {
    const char* table;
    const char* labwc;
    const char* reason;
};
const LabwcReading kLabwcReadings[] = {
    {"H", "M", "labwc has no hidden state: a hide outside sway is a minimise"},
    {"Hx", "MX", "labwc has no hidden state: a hide outside sway is a minimise, and the window keeps its maximised size"},
};

const LabwcReading* LabwcReadingOf(const std::string& state)
{
    for (const LabwcReading& reading : kLabwcReadings) {
        if (state == reading.table)
            return &reading;
    }
    return nullptr;
}

std::string LabwcReads(const std::string& state)
{
    const LabwcReading* reading = LabwcReadingOf(state);
    return reading != nullptr ? reading->labwc : state;
}

std::string LabwcReason(const std::string& state)
{
    const LabwcReading* reading = LabwcReadingOf(state);
    return reading != nullptr ? std::string(" (") + reading->reason + ")" : "";
}

bool IsShown(const std::string& state)
{
    return state == "N" || state == "X";
}

// The native Emacs's entry: the oldest of app_id "emacs", since it starts before
// the X Emacs, which labwc 0.8 lists as "emacs" too, and wlroots lists the newest first.
const ListedWindow* NativeEntry(const std::vector<ListedWindow>& windows)
{
    const ListedWindow* oldest = nullptr;
    for (const ListedWindow& window : windows) {
        if (window.appId == "emacs")
            oldest = &window;
    }
    return oldest;
}

std::string StateName(const ListedWindow* window)
{
    if (window == nullptr)
        return "absent";
    const bool fMax = window->Has("maximized");
    if (window->Has("minimized"))
        return fMax ? "MX" : "M";
    return fMax ? "X" : "N";
}

bool Request(const std::string& name, const char* request)
{
    return RunProgram(WAYLAND_WINDOW_LIST, {"wlr", name, request}, nullptr, milliseconds(5000)).status == 0;
}

// labwc 0.8.3 and 0.20.2 leave an X window that is mapped again unshown, 3 to 6
// times in 100, whoever maps it: a run of the command, or a bare MapWindow from a
// client of the tests, measured alike. X then says the window is mapped and
// normal, but labwc neither lists nor focuses it until it is withdrawn and mapped
// once more. Xwayland's new surface and its one buffer can reach wlroots before
// the X message that pairs that surface with the window; wlroots shows an
// Xwayland surface only at a commit after the pairing, and none comes, since
// Xwayland waits for a frame the unshown surface never gets. wlroots lists in
// _NET_CLIENT_LIST only the X windows it shows, which is how a pager tells.

// `show WORD` on the X Emacs: by its handle when one is given, else through the lookup.
void ShowXEmacs(const char* display, const std::vector<std::string>& target, const char* word)
{
    std::vector<std::string> arguments = target;
    arguments.insert(arguments.end(), {"show", word});
    ExpectRun(RunVordelan(arguments, display), 0, "");
}

// Restores the X Emacs through X11 until labwc shows it: where labwc left it
// unshown, it is hidden and restored again, saying so, at most kMapAttempts
// restores in all. False when it never came back normal, or labwc never showed it.
bool RestoreXEmacsThroughX11(TestClient& pager, xcb_window_t frame, const char* display,
                             const std::vector<std::string>& target)
{
    for (int attempt = 1; attempt <= kMapAttempts; ++attempt) {
        ShowXEmacs(display, target, "restore");
        if (pager.WaitForState(frame, WinState::N) != WinState::N)
            return false;
        if (WaitUntil(kStateLimit, [&] { return pager.InClientList(frame); }, kReadInterval))
            return true;
        std::cout << "[ UNSHOWN  ] labwc: the X Emacs is mapped and normal after restore " << attempt
                  << ", but labwc does not show it (wlroots paired its new surface after the surface's one buffer);"
                  << " hidden and restored again" << std::endl;
        ShowXEmacs(display, target, "hide");
        if (pager.WaitForState(frame, WinState::H) != WinState::H)
            return false;
    }
    return false;
}

// The X window's _NET_WM_NAME, the title wlroots lists it by.
std::string NetWmName(TestClient& pager, xcb_window_t window)
{
    xcb_connection_t* c = pager.connection();
    const xcb_atom_t name = InternAtom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = InternAtom(c, "UTF8_STRING");
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, utf8, 0, 1024), nullptr);
    const std::string title = reply != nullptr ? std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                                             static_cast<std::size_t>(xcb_get_property_value_length(reply)))
                                               : "";
    std::free(reply);
    return title;
}

// emacs -Q maps its frame as "GNU Emacs at HOST" and gives it its title of every
// day ("*scratch* - GNU Emacs at HOST") at its first redisplay, a moment later. A
// lookup in between may read the one title from X and the other from labwc, and
// then take the X Emacs for a native window (measured on labwc 0.20.2: 1 first
// lookup in 360, 8 desktops at once). So a case waits until the X Emacs has its
// title, and labwc a while more to read it, before its first run.
bool WaitForEmacsTitle(TestClient& pager, xcb_window_t frame)
{
    const bool fTitled = WaitUntil(
        kStateLimit, [&] { return NetWmName(pager, frame).find(" - GNU Emacs at ") != std::string::npos; },
        kReadInterval);
    std::this_thread::sleep_for(kSettle);
    return fTitled;
}

// Which window has the focus: "emacs" (the native one), "x-emacs", "other" or "none".
struct Desktop {
    std::string emacs = "absent";   // the native Emacs's state, as labwc lists it
    WinState xEmacs = WinState::Other;
    std::string focused = "none";
};

void PrintTo(const Desktop& desktop, std::ostream* os)
{
    *os << "native Emacs " << desktop.emacs << ", X Emacs " << StateName(desktop.xEmacs) << ", focus on "
        << desktop.focused;
}

// labwc's windows, the X Emacs's as a pager reads it.
class LabwcDesktop : public ::testing::Test {
protected:
    static void TearDownTestSuite()
    {
        other_.reset();
        xEmacs_.reset();
        emacs_.reset();
        pager_.reset();
        compositor_.reset();
    }
    void SetUp() override
    {
        if (access(kLabwc, X_OK) != 0)
            GTEST_SKIP() << kNoLabwc;
        const std::string missing = NativeEmacs::Missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        if (compositor_ == nullptr)
            StartDesktop();
        ASSERT_TRUE(compositor_->ok()) << compositor_->error();
        ASSERT_NE(xFrame_, XCB_WINDOW_NONE) << "the X Emacs showed no frame";
        ASSERT_TRUE(fXEmacsTitled_) << "the X Emacs never took its title: " << NetWmName(*pager_, xFrame_);
        ASSERT_TRUE(fNativeListed_) << "labwc never listed the native Emacs";
        ASSERT_TRUE(fOtherListed_) << "labwc never listed the other window";
        compositor_->ExportEnvironment();
    }
    void TearDown() override
    {
        if (compositor_ != nullptr && compositor_->ok()) {
            EXPECT_TRUE(compositor_->Alive()) << "labwc is gone";
        }
    }

    // As a key binding runs the program in a labwc session: both displays named.
    static const char* display() { return compositor_->xDisplay().c_str(); }
    static Desktop Read()
    {
        Desktop desktop;
        const std::vector<ListedWindow> windows = ListWindows();
        const ListedWindow* native = NativeEntry(windows);
        desktop.emacs = StateName(native);
        desktop.xEmacs = pager_->StateOf(xFrame_);
        const ListedWindow* other = FindListed(windows, "Other");
        if (pager_->ActiveWindow() == xFrame_)
            desktop.focused = "x-emacs";
        else if (native != nullptr && native->Has("activated"))
            desktop.focused = "emacs";
        else if (other != nullptr && other->Has("activated"))
            desktop.focused = "other";
        return desktop;
    }
    // Reads until `done` holds, at most kStateLimit; with `settle`, once more after that long.
    template <typename Done>
    static Desktop WaitFor(Done done, milliseconds settle = milliseconds(0))
    {
        Desktop desktop;
        WaitUntil(
            kStateLimit,
            [&] {
                desktop = Read();
                return done(desktop);
            },
            kReadInterval);
        if (settle.count() > 0) {
            std::this_thread::sleep_for(settle);
            desktop = Read();
        }
        return desktop;
    }
    // Gives the focus to "emacs", "x-emacs" or "other", and waits until labwc shows it.
    static bool Focus(const std::string& which)
    {
        if (which == "x-emacs")
            pager_->Activate(xFrame_);
        else if (!Request(which == "emacs" ? "oldest:emacs" : "Other", "activate"))
            return false;
        return WaitFor([&](const Desktop& d) { return d.focused == which; }).focused == which;
    }

    // Brings the X Emacs back to its normal size, shown, where a case before left it
    // otherwise (a run that took it for a native window minimised it through labwc).
    static bool RestoreXEmacs()
    {
        if (pager_->StateOf(xFrame_) == WinState::N)
            return true;
        for (const char* appId : {"emacs", "Emacs"}) {
            Request(appId, "unminimize");
            Request(appId, "unmaximize");
        }
        return pager_->WaitForState(xFrame_, WinState::N) == WinState::N;
    }

    static inline std::unique_ptr<HeadlessCompositor> compositor_;
    static inline std::unique_ptr<TestClient> pager_;
    static inline std::unique_ptr<NativeEmacs> emacs_;
    static inline std::unique_ptr<Emacs> xEmacs_;
    static inline std::unique_ptr<NativeClient> other_;
    static inline xcb_window_t xFrame_ = XCB_WINDOW_NONE;
    static inline bool fNativeListed_ = false;
    static inline bool fOtherListed_ = false;
    static inline bool fXEmacsTitled_ = false;

private:
    // The native Emacs first, so that it is the oldest "emacs" that labwc lists.
    static void StartDesktop()
    {
        compositor_ = std::make_unique<HeadlessCompositor>(HeadlessCompositor::Kind::Labwc, Xwayland::On);
        if (!compositor_->ok())
            return;
        compositor_->ExportEnvironment();
        emacs_ = std::make_unique<NativeEmacs>(compositor_->ClientEnvironment());
        // A real Emacs takes a few seconds to load before its frame maps.
        fNativeListed_ = WaitUntil(3 * kStateLimit, [] { return NativeEntry(ListWindows()) != nullptr; }, kReadInterval);
        xEmacs_ = std::make_unique<Emacs>(compositor_->xDisplay(), compositor_->tmpdir(),
                                          std::vector<std::string>{});
        xFrame_ = xEmacs_->frame();
        pager_ = std::make_unique<TestClient>(compositor_->xDisplay());
        other_ = std::make_unique<NativeClient>(*compositor_, "Other", "other@vordelan-test");
        fOtherListed_ = other_->WaitListed();
        fXEmacsTitled_ = WaitForEmacsTitle(*pager_, xFrame_);
    }
};

// A cell of the table, with the window that has the focus before the run: the X
// Emacs, or (where the cell starts shown) the native Emacs itself.
struct LabwcCell {
    ShowTableCell cell;
    std::string focused;
};

void PrintTo(const LabwcCell& c, std::ostream* os)
{
    PrintTo(c.cell, os);
    *os << ", focus on " << c.focused;
}

std::vector<LabwcCell> LabwcCells()
{
    std::vector<LabwcCell> cells;
    for (const ShowTableCell& cell : ShowTableCells(SHOW_TABLE_PATH)) {
        cells.push_back({cell, "x-emacs"});
        if (IsShown(cell.start))
            cells.push_back({cell, "emacs"});
    }
    return cells;
}

std::string LabwcCellName(const testing::TestParamInfo<LabwcCell>& info)
{
    return TestNameOfCell(info.param.cell) + (info.param.focused == "emacs" ? "_EmacsFocused" : "_XEmacsFocused");
}

std::string TableEnd(const std::string& start, const std::string& word)
{
    for (const ShowTableCell& cell : ShowTableCells(SHOW_TABLE_PATH)) {
        if (cell.start == start && cell.word == word)
            return cell.end;
    }
    return "no such cell";
}

class LabwcShowTable : public LabwcDesktop, public testing::WithParamInterface<LabwcCell> {};

// The start is set through the tests' own client (a hidden start as the minimise
// labwc makes of it), the focus given, and the run's end read back: the native
// Emacs in the table's end as labwc shows it, the focus on it when it ends
// shown, and the X Emacs unchanged.
TEST_P(LabwcShowTable, EndsInTheTablesState)
{
    const ShowTableCell& cell = GetParam().cell;
    const std::string& focused = GetParam().focused;
    const std::string start = LabwcReads(cell.start);
    const std::string end = LabwcReads(TableEnd(start, cell.word));
    const std::string focusAfter = IsShown(end) ? "emacs" : focused == "emacs" ? "not emacs" : focused;
    SCOPED_TRACE("start " + cell.start + LabwcReason(cell.start) + ", show '" + cell.word + "', on labwc " + end +
                 LabwcReason(TableEnd(start, cell.word)) + ", focus on " + focused + " before, " + focusAfter +
                 " after");

    ASSERT_TRUE(RestoreXEmacs());
    ASSERT_TRUE(Request("oldest:emacs", "unminimize"));
    ASSERT_TRUE(Request("oldest:emacs", start == "X" || start == "MX" ? "maximize" : "unmaximize"));
    ASSERT_TRUE(Focus(focused));
    if (!IsShown(start)) {
        ASSERT_TRUE(Request("oldest:emacs", "minimize"));
    }
    const Desktop before = WaitFor([&](const Desktop& d) { return d.emacs == start && d.focused == focused; });
    ASSERT_EQ(before.emacs, start) << testing::PrintToString(before);
    ASSERT_EQ(before.xEmacs, WinState::N) << testing::PrintToString(before);

    ExpectRun(RunVordelan({"show", cell.word}, display()), 0, "");
    const bool fFocusStays = focusAfter == focused;
    const Desktop after = WaitFor(
        [&](const Desktop& d) {
            return d.emacs == end && (focusAfter == "not emacs" ? d.focused != "emacs" : d.focused == focusAfter);
        },
        fFocusStays || end == start ? kSettle : milliseconds(0));
    EXPECT_EQ(after.emacs, end) << testing::PrintToString(after);
    if (focusAfter == "not emacs") {
        EXPECT_NE(after.focused, "emacs") << testing::PrintToString(after);
    } else {
        EXPECT_EQ(after.focused, focusAfter) << testing::PrintToString(after);
    }
    EXPECT_EQ(after.xEmacs, WinState::N) << "the X Emacs changed: " << testing::PrintToString(after);
}

INSTANTIATE_TEST_SUITE_P(Cells, LabwcShowTable, testing::ValuesIn(LabwcCells()), LabwcCellName);

// The lookup picks the native Emacs on every run, wherever the focus was moved
// before it, back and forth between the two Emacs. With the focus on a third
// window, nothing tells the two apart: the same title and state, and the native
// Emacs's app_id "emacs" is the X Emacs's WM_CLASS instance, which labwc 0.8 gives
// as the X Emacs's app_id (0.20 gives the class, "Emacs", but the list does not
// say which a compositor gives). The lookup then takes the X Emacs, through the
// X11 layer, rather than risk an X window taken for a native one.
TEST_F(LabwcDesktop, FindsTheNativeEmacsWhereverTheFocusIs)
{
    ASSERT_TRUE(RestoreXEmacs());
    ASSERT_TRUE(Request("oldest:emacs", "unminimize"));
    ASSERT_TRUE(Request("oldest:emacs", "unmaximize"));
    ASSERT_TRUE(Focus("emacs"));
    const long long native = DebugHandle(display());
    EXPECT_GE(native, kWaylandHandleBase);
    EXPECT_LT(native, kWaylandHandleEnd);
    for (const char* focused : {"x-emacs", "emacs", "x-emacs", "emacs", "x-emacs"}) {
        SCOPED_TRACE(std::string("focus on ") + focused);
        ASSERT_TRUE(Focus(focused));
        EXPECT_EQ(DebugHandle(display()), native);
    }
    ASSERT_TRUE(Focus("other"));
    const long long xEmacs = static_cast<long long>(xFrame_);
    EXPECT_EQ(DebugHandle(display()), xEmacs) << "focus on the other window";
    EXPECT_EQ(DebugHandle(display()), xEmacs) << "focus on the other window, again";
}

// The handle that /d prints names the same window in a later run: the native
// Emacs's minimises it alone, the X Emacs's reaches it through X11, where its
// hide is a real withdrawal.
TEST_F(LabwcDesktop, HandleRoundTrip)
{
    ASSERT_TRUE(RestoreXEmacs());
    ASSERT_TRUE(Request("oldest:emacs", "unminimize"));
    ASSERT_TRUE(Request("oldest:emacs", "unmaximize"));
    ASSERT_TRUE(Focus("x-emacs"));
    const long long native = DebugHandle(display());
    ASSERT_GE(native, kWaylandHandleBase);
    ExpectRun(RunVordelan({"/d", Handle(native), "show", "x"}, display()), 0, DebugReport(native, "x"));

    ExpectRun(RunVordelan({Handle(native), "show", "min"}, display()), 0, "");
    Desktop desktop = WaitFor([](const Desktop& d) { return d.emacs == "M"; }, kSettle);
    EXPECT_EQ(desktop.emacs, "M") << testing::PrintToString(desktop);
    EXPECT_EQ(desktop.xEmacs, WinState::N) << testing::PrintToString(desktop);
    ExpectRun(RunVordelan({Handle(native), "show", "restore"}, display()), 0, "");
    desktop = WaitFor([](const Desktop& d) { return d.emacs == "N" && d.focused == "emacs"; });
    EXPECT_EQ(desktop.emacs, "N") << testing::PrintToString(desktop);
    EXPECT_EQ(desktop.focused, "emacs") << testing::PrintToString(desktop);

    const long long x = static_cast<long long>(xFrame_);
    ExpectRun(RunVordelan({Handle(x), "show", "hide"}, display()), 0, "");
    EXPECT_EQ(pager_->WaitForState(xFrame_, WinState::H), WinState::H);
    EXPECT_FALSE(pager_->IsMapped(xFrame_));
    desktop = Read();
    EXPECT_EQ(desktop.emacs, "N") << "the native Emacs changed: " << testing::PrintToString(desktop);
    EXPECT_TRUE(RestoreXEmacsThroughX11(*pager_, xFrame_, display(), {Handle(x)}))
        << "the X Emacs did not come back shown: " << StateName(pager_->StateOf(xFrame_));
    desktop = WaitFor([](const Desktop& d) { return d.focused == "x-emacs"; });
    EXPECT_EQ(desktop.focused, "x-emacs") << testing::PrintToString(desktop);
    EXPECT_EQ(desktop.emacs, "N") << testing::PrintToString(desktop);
}

// A labwc of its own, where the X Emacs is the only Emacs: the lookup reaches it
// through the X11 layer, and its hide is a real withdrawal, not labwc's minimise.
class LabwcWithXEmacsAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(kLabwc, X_OK) != 0)
            GTEST_SKIP() << kNoLabwc;
        compositor_ = std::make_unique<HeadlessCompositor>(HeadlessCompositor::Kind::Labwc, Xwayland::On);
        ASSERT_TRUE(compositor_->ok()) << compositor_->error();
        compositor_->ExportEnvironment();
    }
    void TearDown() override
    {
        if (compositor_ != nullptr && compositor_->ok()) {
            EXPECT_TRUE(compositor_->Alive()) << "labwc is gone";
        }
    }
    const char* display() const { return compositor_->xDisplay().c_str(); }
    std::unique_ptr<HeadlessCompositor> compositor_;
};

TEST_F(LabwcWithXEmacsAlone, IsReachedThroughX11)
{
    Emacs emacs(compositor_->xDisplay(), compositor_->tmpdir(), {});
    ASSERT_NE(emacs.frame(), XCB_WINDOW_NONE) << "the X Emacs showed no frame";
    TestClient pager(compositor_->xDisplay());
    ASSERT_TRUE(WaitUntil(kStateLimit, [] { return !ListWindows().empty(); })) << "labwc lists no window";
    ASSERT_TRUE(WaitForEmacsTitle(pager, emacs.frame()))
        << "the X Emacs never took its title: " << NetWmName(pager, emacs.frame());
    const long long frame = static_cast<long long>(emacs.frame());
    EXPECT_EQ(DebugHandle(display()), frame);
    ExpectRun(RunVordelan({"show", "hide"}, display()), 0, "");
    EXPECT_EQ(pager.WaitForState(emacs.frame(), WinState::H), WinState::H);
    EXPECT_FALSE(pager.IsMapped(emacs.frame()));
    EXPECT_TRUE(WaitUntil(kStateLimit, [] { return ListWindows().empty(); })) << "labwc still lists the X Emacs";
    EXPECT_TRUE(RestoreXEmacsThroughX11(pager, emacs.frame(), display(), {}))
        << "the X Emacs did not come back shown: " << StateName(pager.StateOf(emacs.frame()));
    EXPECT_EQ(pager.ActiveWindow(), emacs.frame());
    EXPECT_TRUE(emacs.Alive());
}

} // namespace
