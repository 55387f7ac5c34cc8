// End-to-end tests of the wlroots foreign-toplevel path without sway's IPC,
// under headless phoc 0.24 (Phosh's compositor): the program against a native
// window of ours (app_id "Emacs") and against the real native Emacs (app_id
// "emacs"), with every state read back through the tests' own client of the
// protocol.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CompositorFixtures.h"
#include "NativeEmacs.h"
#include "RunExpectations.h"
#include "ShowTable.h"
#include "WaylandTestEnvironment.h"
#include "X11TestEnvironment.h"
#include "window_system.h"

namespace {

// How long phoc gets to make a change the case does not expect, where the
// expected end is the start.
constexpr milliseconds kSettle{250};
// How often a wait reads the compositor's windows again.
constexpr milliseconds kReadInterval{50};

// What phoc 0.24 shows where the table asks for a state it cannot give, measured.
struct PhocReading {
    const char* table;
    const char* phoc;
    const char* reason;
};
const PhocReading kPhocReadings[] = {
    {"M", "N", "phoc 0.24 has no minimise: it ignores set_minimized and the window stays shown"},
    {"MX", "X", "phoc 0.24 has no minimise: the window stays shown, maximised"},
    {"H", "N", "a hide outside sway is a minimise, which phoc 0.24 ignores: the window stays shown"},
    {"Hx", "X", "a hide outside sway is a minimise, which phoc 0.24 ignores: the window stays shown, maximised"},
};

const PhocReading* PhocReadingOf(const std::string& state)
{
    for (const PhocReading& reading : kPhocReadings) {
        if (state == reading.table)
            return &reading;
    }
    return nullptr;
}

std::string PhocReads(const std::string& state)
{
    const PhocReading* reading = PhocReadingOf(state);
    return reading != nullptr ? reading->phoc : state;
}

std::string PhocReason(const std::string& state)
{
    const PhocReading* reading = PhocReadingOf(state);
    return reading != nullptr ? std::string(": ") + reading->reason : "";
}

// The table's state name as the foreign-toplevel states tell it.
std::string StateName(const ListedWindow& window)
{
    const bool fMax = window.Has("maximized");
    if (window.Has("minimized"))
        return fMax ? "MX" : "M";
    return fMax ? "X" : "N";
}

// One reading of the compositor's list: the state of each app_id, and which is activated.
struct Reading {
    std::vector<ListedWindow> windows;
    std::string StateOf(const std::string& appId) const
    {
        for (const ListedWindow& window : windows) {
            if (window.appId == appId)
                return StateName(window);
        }
        return "absent";
    }
    std::string Active() const
    {
        for (const ListedWindow& window : windows) {
            if (window.Has("activated"))
                return window.appId;
        }
        return "none";
    }
};

// Reads until the window of the app_id is in `state` and `active` is the activated
// window, at most kStateLimit; gives the last reading. With `settle`, reads once
// more after that long, so that a change that comes late is seen too.
Reading WaitFor(const std::string& appId, const std::string& state, const std::string& active,
                milliseconds settle = milliseconds(0))
{
    Reading reading;
    WaitUntil(
        kStateLimit,
        [&] {
            reading.windows = ListWindows();
            return reading.StateOf(appId) == state && reading.Active() == active;
        },
        kReadInterval);
    if (settle.count() > 0) {
        std::this_thread::sleep_for(settle);
        reading.windows = ListWindows();
    }
    return reading;
}

bool Request(const std::string& appId, const char* request)
{
    return RunProgram(WAYLAND_WINDOW_LIST, {"wlr", appId, request}, nullptr, milliseconds(5000)).status == 0;
}

// A window on phoc: ours, which reports each configure, or the real native Emacs.
class PhocWindow {
public:
    // Our native window with the app_id.
    PhocWindow(const HeadlessCompositor& compositor, const std::string& appId)
        : ours_(std::make_unique<NativeClient>(compositor, appId, appId + "@vordelan-test")), appId_(appId)
    {
    }
    // The real native Emacs, app_id "emacs".
    explicit PhocWindow(const HeadlessCompositor& compositor)
        : emacs_(std::make_unique<NativeEmacs>(compositor.ClientEnvironment())), appId_("emacs")
    {
    }
    const std::string& appId() const { return appId_; }
    bool WaitListed()
    {
        if (ours_ != nullptr)
            return ours_->WaitListed();
        // A real Emacs takes a few seconds to load before its frame maps.
        return WaitUntil(
            3 * kStateLimit, [&] { return Reading{ListWindows()}.StateOf(appId_) != "absent"; }, kReadInterval);
    }
    // The configures since the last call (none for the real Emacs).
    std::vector<std::string> Configures()
    {
        return ours_ != nullptr ? ours_->Configures(milliseconds(0)) : std::vector<std::string>();
    }
    // Waits until our window's last configure says maximized exactly when the state
    // is X; the real Emacs is not asked.
    bool ConfiguredAs(const std::string& state)
    {
        const bool fMaximized = state == "X";
        if (ours_ == nullptr)
            return true;
        return (ours_->WaitForMaximized(fMaximized).find(" maximized") != std::string::npos) == fMaximized;
    }
    std::string lastConfigure() const { return ours_ != nullptr ? ours_->lastConfigure() : std::string(); }
    bool Alive() { return emacs_ != nullptr ? emacs_->Alive() : ours_->Alive(); }

private:
    std::unique_ptr<NativeClient> ours_;
    std::unique_ptr<NativeEmacs> emacs_;
    std::string appId_;
};

// Expects that the other window is still shown and not maximised, and that none of its
// configures since the last look said maximized.
void ExpectUnchanged(PhocWindow& other, const Reading& reading)
{
    EXPECT_EQ(reading.StateOf(other.appId()), "N") << "the other window changed";
    for (const std::string& configure : other.Configures())
        EXPECT_EQ(configure.find(" maximized"), std::string::npos) << "the other window changed: " << configure;
}

// One phoc for the whole suite.
using PhocWayland = OnCompositor<HeadlessCompositor::Kind::Phoc, Xwayland::Off>;

// Why the real native Emacs cannot run here, as a case that needs it says when it skips.
void SkipWithoutNativeEmacs()
{
    const std::string missing = NativeEmacs::Missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
}

// The cases with the real native Emacs, skipped (with the reason) where it is not unpacked.
class PhocNativeEmacs : public PhocWayland {
protected:
    void SetUp() override
    {
        PhocWayland::SetUp();
        if (!HasFatalFailure())
            SkipWithoutNativeEmacs();
    }
};

// The table's end for the start and word.
std::string TableEnd(const std::string& start, const std::string& word)
{
    for (const ShowTableCell& cell : ShowTableCells(SHOW_TABLE_PATH)) {
        if (cell.start == start && cell.word == word)
            return cell.end;
    }
    return "no such cell";
}

// A cell of the start x word table on the window, with another window active
// before the run. phoc shows only N and X: a start it cannot give is asked for all
// the same (the tests' own client sends the minimise), and the run starts from what
// phoc made of it. Every run that leaves the window shown activates it (the restore
// before the word does, even for shownoactivate and showna); one whose minimise or
// hide phoc ignores leaves the other window active.
void CheckShowCell(PhocWindow& window, PhocWindow& other, const ShowTableCell& cell)
{
    const std::string& appId = window.appId();
    const std::string start = PhocReads(cell.start);
    const std::string tableEnd = TableEnd(start, cell.word);
    const std::string end = PhocReads(tableEnd);
    const bool fEndsShown = PhocReadingOf(tableEnd) == nullptr;
    const std::string active = fEndsShown ? appId : "Other";
    SCOPED_TRACE("start " + cell.start + PhocReason(cell.start) + "; show '" + cell.word + "', table end " +
                 tableEnd + ", on phoc " + end + PhocReason(tableEnd) + "; active " + active);
    ASSERT_TRUE(Request(appId, start == "X" ? "maximize" : "unmaximize"));
    if (start != cell.start) {
        ASSERT_TRUE(Request(appId, "minimize"));
    }
    ASSERT_TRUE(Request("Other", "activate"));
    ASSERT_EQ(WaitFor(appId, start, "Other", start != cell.start ? kSettle : milliseconds(0)).StateOf(appId), start);
    window.Configures();
    other.Configures();

    ExpectRun(RunVordelan({"show", cell.word}, nullptr), 0, "");
    const Reading reading = WaitFor(appId, end, active, end == start && !fEndsShown ? kSettle : milliseconds(0));
    EXPECT_EQ(reading.StateOf(appId), end);
    EXPECT_EQ(reading.Active(), active);
    EXPECT_TRUE(window.ConfiguredAs(end)) << window.lastConfigure();
    ExpectUnchanged(other, reading);
    EXPECT_TRUE(window.Alive());
}

// One case for each cell of the table, on one window and one phoc for the whole
// table, with the window Made by `Window` (ours, or the real native Emacs).
template <typename Window>
class PhocShowTableOf : public PhocWayland, public testing::WithParamInterface<ShowTableCell> {
protected:
    static void TearDownTestSuite()
    {
        window_.reset();
        other_.reset();
        PhocWayland::TearDownTestSuite();
    }
    void SetUp() override
    {
        PhocWayland::SetUp();
        if (HasFatalFailure())
            return;
        Window::SkipWhereMissing();
        if (IsSkipped() || window_ != nullptr)
            return;
        window_ = Window::Make(*compositor_);
        other_ = std::make_unique<PhocWindow>(*compositor_, "Other");
        fListed_ = window_->WaitListed() && other_->WaitListed();
    }
    static inline std::unique_ptr<PhocWindow> window_;
    static inline std::unique_ptr<PhocWindow> other_;
    static inline bool fListed_ = false;
};

// Our native window with app_id "Emacs".
struct OurWindow {
    static void SkipWhereMissing() {}
    static std::unique_ptr<PhocWindow> Make(const HeadlessCompositor& compositor)
    {
        return std::make_unique<PhocWindow>(compositor, "Emacs");
    }
};

// The real native Emacs, app_id "emacs".
struct RealNativeEmacs {
    static void SkipWhereMissing() { SkipWithoutNativeEmacs(); }
    static std::unique_ptr<PhocWindow> Make(const HeadlessCompositor& compositor)
    {
        return std::make_unique<PhocWindow>(compositor);
    }
};

using PhocShowTableOnOurWindow = PhocShowTableOf<OurWindow>;
using PhocNativeEmacsShowTable = PhocShowTableOf<RealNativeEmacs>;

TEST_P(PhocShowTableOnOurWindow, EndsInTheTablesState)
{
    ASSERT_TRUE(fListed_) << "phoc never listed both windows";
    CheckShowCell(*window_, *other_, GetParam());
}

TEST_P(PhocNativeEmacsShowTable, EndsInTheTablesState)
{
    ASSERT_TRUE(fListed_) << "phoc never listed both windows";
    CheckShowCell(*window_, *other_, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cells, PhocShowTableOnOurWindow, testing::ValuesIn(ShowTableCells(SHOW_TABLE_PATH)),
                         CellTestName());
INSTANTIATE_TEST_SUITE_P(Cells, PhocNativeEmacsShowTable, testing::ValuesIn(ShowTableCells(SHOW_TABLE_PATH)),
                         CellTestName());

// The handle that /d prints names the same window in a later run, among two of the class.
TEST_F(PhocWayland, HandleRoundTrip)
{
    PhocWindow first(*compositor_, "Emacs");
    ASSERT_TRUE(first.WaitListed());
    const long long firstHandle = DebugHandle(nullptr);
    EXPECT_GE(firstHandle, kWaylandHandleBase);
    EXPECT_LT(firstHandle, kWaylandHandleEnd);

    // Named in any letter case, the class still matches; phoc activates a new
    // window, and the active window comes first.
    PhocWindow second(*compositor_, "EMACS");
    ASSERT_TRUE(second.WaitListed());
    ASSERT_EQ(WaitFor("EMACS", "N", "EMACS").Active(), "EMACS");
    const long long secondHandle = DebugHandle(nullptr);
    EXPECT_GE(secondHandle, kWaylandHandleBase);
    EXPECT_NE(secondHandle, firstHandle);
    ExpectRun(RunVordelan({"/d", Handle(firstHandle), "show", "x"}, nullptr), 0, DebugReport(firstHandle, "x"));

    first.Configures();
    second.Configures();
    ExpectRun(RunVordelan({Handle(firstHandle), "show", "max"}, nullptr), 0, "");
    const Reading reading = WaitFor("Emacs", "X", "Emacs");
    EXPECT_EQ(reading.StateOf("Emacs"), "X");
    EXPECT_EQ(reading.Active(), "Emacs");
    EXPECT_TRUE(first.ConfiguredAs("X")) << first.lastConfigure();
    ExpectUnchanged(second, reading);

    // Topmost first: the window just activated is the one found.
    EXPECT_EQ(DebugHandle(nullptr), firstHandle);
    // A handle in the native range that names no window: nothing happens, status 0.
    ExpectRun(RunVordelan({Handle(kWaylandHandleEnd - 1), "show", "restore"}, nullptr), 0, "");
    const Reading after = WaitFor("Emacs", "X", "Emacs", kSettle);
    EXPECT_EQ(after.StateOf("Emacs"), "X");
    EXPECT_EQ(after.Active(), "Emacs");
    ExpectUnchanged(second, after);
}

// Whether the compositor names its windows by identifiers of their own
// (ext_foreign_toplevel_list_v1), which phoc offers from 0.46 on.
bool OffersIdentifiers()
{
    return RunProgram(WAYLAND_WINDOW_LIST, {"offers", "ext_foreign_toplevel_list_v1"}, nullptr,
                      milliseconds(5000))
               .status == 0;
}

// The handle that the lookup gives once the window of the app_id is active.
long long HandleWhileActive(const std::string& appId)
{
    if (!Request(appId, "activate") || WaitFor(appId, "N", appId).Active() != appId)
        return -1;
    return DebugHandle(nullptr);
}

// A handle names its window in every run, while windows older and newer than it
// close and open: each window of the class, named by the handle the lookup gave
// before, is the one maximised.
TEST_F(PhocWayland, HandleOutlivesOtherWindows)
{
    if (!OffersIdentifiers())
        GTEST_SKIP() << "this phoc (0.24) offers no ext_foreign_toplevel_list_v1: a handle is its window's "
                        "place among the open windows, and names another window once an older one closes";
    auto oldest = std::make_unique<PhocWindow>(*compositor_, "Emacs");
    ASSERT_TRUE(oldest->WaitListed());
    PhocWindow middle(*compositor_, "EMACS");
    ASSERT_TRUE(middle.WaitListed());
    PhocWindow newest(*compositor_, "emacs");
    ASSERT_TRUE(newest.WaitListed());
    const long long middleHandle = HandleWhileActive("EMACS");
    const long long newestHandle = HandleWhileActive("emacs");
    ASSERT_GE(middleHandle, kWaylandHandleBase);
    ASSERT_GE(newestHandle, kWaylandHandleBase);
    ASSERT_NE(middleHandle, newestHandle);

    oldest.reset();
    ASSERT_TRUE(WaitUntil(kStateLimit, [] { return Reading{ListWindows()}.StateOf("Emacs") == "absent"; },
                          kReadInterval))
        << "phoc still lists the closed window";
    PhocWindow later(*compositor_, "eMACS");
    ASSERT_TRUE(later.WaitListed());
    const long long laterHandle = HandleWhileActive("eMACS");
    EXPECT_NE(laterHandle, middleHandle);
    EXPECT_NE(laterHandle, newestHandle);
    EXPECT_EQ(HandleWhileActive("EMACS"), middleHandle) << "the lookup gave the window another handle";
    EXPECT_EQ(HandleWhileActive("emacs"), newestHandle) << "the lookup gave the window another handle";

    struct Named {
        PhocWindow& window;
        long long handle;
    };
    const Named kNamed[] = {{middle, middleHandle}, {newest, newestHandle}, {later, laterHandle}};
    for (const Named& named : kNamed) {
        const std::string& appId = named.window.appId();
        SCOPED_TRACE("hwnd: of " + appId);
        const std::string elsewhere = appId == "eMACS" ? "EMACS" : "eMACS";
        ASSERT_TRUE(Request(elsewhere, "activate"));
        ASSERT_EQ(WaitFor(elsewhere, "N", elsewhere).Active(), elsewhere);
        for (const Named& other : kNamed)
            other.window.Configures();
        ExpectRun(RunVordelan({Handle(named.handle), "show", "max"}, nullptr), 0, "");
        const Reading reading = WaitFor(appId, "X", appId);
        EXPECT_EQ(reading.StateOf(appId), "X");
        EXPECT_EQ(reading.Active(), appId);
        EXPECT_TRUE(named.window.ConfiguredAs("X")) << named.window.lastConfigure();
        for (const Named& other : kNamed) {
            if (&other.window != &named.window)
                ExpectUnchanged(other.window, reading);
        }
        ASSERT_TRUE(Request(appId, "unmaximize"));
        ASSERT_EQ(WaitFor(appId, "N", appId).StateOf(appId), "N");
    }
}

// The real Emacs named by its handle while another window is active: which one is
// active afterwards. phoc shows only N and X starts here.
const ActivationCase kActivation[] = {
    {"N", "restore", 0, "N", "emacs", ""},
    {"X", "max", 0, "X", "emacs", ""},
    {"N", "showna", 0, "N", "emacs", "the restore before it activates"},
    {"X", "min", 0, "N", "Other", "phoc ignores the minimise; the unmaximise is done"},
    {"N", nullptr, SW_SHOWNA, "N", "Other", "alone: shown, not activated"},
    {"X", nullptr, SW_SHOWNOACTIVATE, "N", "Other", "alone: at its normal size, not activated"},
    {"N", nullptr, SW_SHOW, "N", "emacs", "alone: shown and activated"},
    {"X", nullptr, SW_SHOWMAXIMIZED, "X", "emacs", "alone"},
};

TEST_F(PhocNativeEmacs, ActivationFromAnotherWindow)
{
    PhocWindow emacs(*compositor_);
    PhocWindow other(*compositor_, "Other");
    ASSERT_TRUE(emacs.WaitListed());
    ASSERT_TRUE(other.WaitListed());
    ASSERT_TRUE(Request("emacs", "activate"));
    ASSERT_EQ(WaitFor("emacs", "N", "emacs").Active(), "emacs");
    const long long handle = DebugHandle(nullptr);
    ASSERT_GE(handle, kWaylandHandleBase);
    for (const ActivationCase& c : kActivation) {
        SCOPED_TRACE(Describe(c));
        ASSERT_TRUE(Request("emacs", std::string(c.start) == "X" ? "maximize" : "unmaximize"));
        ASSERT_TRUE(Request("Other", "activate"));
        ASSERT_EQ(WaitFor("emacs", c.start, "Other").StateOf("emacs"), c.start);
        other.Configures();
        ExpectRun(RunWordOrCall(c.word, c.nCmdShow, handle, nullptr), 0, "");
        const bool fStaysInactive = std::string(c.active) == "Other";
        const Reading reading = WaitFor("emacs", c.end, c.active, fStaysInactive ? kSettle : milliseconds(0));
        EXPECT_EQ(reading.StateOf("emacs"), c.end);
        EXPECT_EQ(reading.Active(), c.active);
        ExpectUnchanged(other, reading);
    }
    EXPECT_TRUE(emacs.Alive());
}

} // namespace
