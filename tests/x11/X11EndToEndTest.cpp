// End-to-end tests of build/host/vordelan on a private display under one desktop
// (openbox unless VORDELAN_DESKTOP names another), against windows of class
// "Emacs" that the tests own and against a real GNU Emacs. Each case checks the
// exit status, the exact output, an empty standard error and the window's real
// state afterwards. Every test's name ends in the desktop it ran on.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb_icccm.h>

#include "OneDesktopPerSuite.h"
#include "RoundTripCounter.h"
#include "ShowTable.h"
#include "RunExpectations.h"
#include "TestSupport.h"
#include "X11TestEnvironment.h"
#include "window_system.h"

namespace {

// Tests whose parameter is the desktop they run on, so that their names say it.
class OnDesktop : public X11, public testing::WithParamInterface<std::string> {};

std::string DesktopTestName(const testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

// ---------------------------------------------------------------------------
// The start state x show word table, shared with the Windows tests.

struct TableCell {
    WinState start;
    std::string word;
    WinState end;
    bool fCommandActivates;
};

void PrintTo(const TableCell& cell, std::ostream* os)
{
    *os << StateName(cell.start) << " '" << cell.word << "' -> " << StateName(cell.end);
}

std::string CellTestName(const testing::TestParamInfo<TableCell>& info)
{
    return std::string(StateName(info.param.start)) + "_" + TestNameOfWord(info.param.word) + "_" +
           StateName(info.param.end) + "_" + DesktopUnderTest();
}

std::vector<TableCell> LoadShowTable()
{
    std::vector<TableCell> cells;
    for (const ShowTableCell& row : ShowTableCells(SHOW_TABLE_PATH)) {
        TableCell cell{WinState::Other, row.word, WinState::Other, row.fCommandActivates};
        if (!StateFromName(row.start, &cell.start) || !StateFromName(row.end, &cell.end))
            throw std::runtime_error("unknown state in " + row.start + " -> " + row.end);
        cells.push_back(cell);
    }
    return cells;
}

// Desktops that run every cell; the others run one cell of each start state and of
// each word class, chosen where a manager is most likely to go its own way.
const char* const kFullTableDesktops[] = {"openbox", "mutter", "kwin_x11", "xfwm4"};

struct ReducedCell {
    WinState start;
    const char* word;
};

const ReducedCell kReducedCells[] = {
    {WinState::X, "hide"},         {WinState::M, "max"},           {WinState::X, "min"},
    {WinState::H, "showminimized"}, {WinState::N, "showminnoactive"}, {WinState::MX, "restore"},
    {WinState::M, "restore"},      {WinState::M, "normal"},        {WinState::X, "showdefault"},
    {WinState::H, "shownoactivate"}, {WinState::MX, "showna"},      {WinState::H, "showna"},
};

bool InReducedSet(const TableCell& cell)
{
    return std::any_of(std::begin(kReducedCells), std::end(kReducedCells), [&](const ReducedCell& reduced) {
        return reduced.start == cell.start && cell.word == reduced.word;
    });
}

std::vector<TableCell> CellsForTheDesktop()
{
    const std::vector<TableCell> all = LoadShowTable();
    const std::string desktop = DesktopUnderTest();
    if (std::any_of(std::begin(kFullTableDesktops), std::end(kFullTableDesktops),
                    [&](const char* full) { return desktop == full; }))
        return all;
    std::vector<TableCell> reduced;
    std::copy_if(all.begin(), all.end(), std::back_inserter(reduced), InReducedSet);
    return reduced;
}

// ---------------------------------------------------------------------------
// What a desktop does instead, where it cannot give a row of the table: measured,
// and checked as what it is, so that a change either way shows. Each use says so.

// The column of the show table that a word falls in, as the program reads words.
std::string ColumnOf(const std::string& word)
{
    std::string lower;
    for (const char c : word)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (const char* column :
         {"hide", "showminimized", "showminnoactive", "restore", "showdefault", "shownoactivate", "showna"}) {
        if (lower == column)
            return column;
    }
    if (lower.compare(0, 3, "max") == 0 || lower == "showmaximized")
        return "max";
    if (lower.compare(0, 3, "min") == 0)
        return "min";
    return "other";
}

// Not a word: the window minimised by someone else, as a task bar does it.
const char kFromOutside[] = "minimised from outside";

const char kSwayNoIconic[] = "sway has no minimised state: it ignores WM_CHANGE_STATE and leaves the window shown";
const char kSwayTilesAtMap[] =
    "sway tiles the window it maps and marks a tiled window maximised, after the request for its normal size";
const char kFvwm2NoMaximised[] =
    "fvwm 2.7 never writes the maximised pair into _NET_WM_STATE, so the program cannot tell that the window "
    "is maximised and asks for no normal size";

struct Refusal {
    const char* desktop;
    WinState start;
    std::vector<std::string> columns;
    WinState instead;
    const char* reason;
};

const std::vector<std::string> kMinimising = {"min", "showminimized", "showminnoactive"};
const std::vector<std::string> kRestoring = {"restore", "other", "showdefault", "shownoactivate", "showna"};

const char kFvwmIconicMapUnmarked[] =
    "fvwm maps a hidden window that asks to start iconic iconic but without _NET_WM_STATE_HIDDEN (it replaces the "
    "_NET_WM_STATE the client wrote, and ignores WM_CHANGE_STATE and _NET_WM_STATE requests for a window it has "
    "iconic), so a pager shows it as not minimised";

const Refusal kRefusals[] = {
    {"sway", WinState::N, kMinimising, WinState::N, kSwayNoIconic},
    {"sway", WinState::X, kMinimising, WinState::N, kSwayNoIconic},
    {"sway", WinState::X, {kFromOutside}, WinState::X, kSwayNoIconic},
    {"sway", WinState::H, kMinimising, WinState::X, kSwayTilesAtMap},
    {"sway", WinState::H, kRestoring, WinState::X, kSwayTilesAtMap},
    {"fvwm2", WinState::X, kMinimising, WinState::MX, kFvwm2NoMaximised},
    {"fvwm2", WinState::X, kRestoring, WinState::X, kFvwm2NoMaximised},
    {"fvwm2", WinState::MX, {"other", "showdefault", "shownoactivate"}, WinState::X, kFvwm2NoMaximised},
    {"fvwm3", WinState::H, kMinimising, WinState::Other, kFvwmIconicMapUnmarked},
    {"fvwm2", WinState::H, kMinimising, WinState::Other, kFvwmIconicMapUnmarked},
};

// Start states that a desktop has no way to reach, and the one its row starts from instead.
struct UnreachableStart {
    const char* desktop;
    WinState start;
    WinState instead;
    const char* reason;
};

const UnreachableStart kUnreachableStarts[] = {
    {"sway", WinState::M, WinState::N, kSwayNoIconic},
    {"sway", WinState::MX, WinState::X, kSwayNoIconic},
};

// The table's end state for a start and a column; kFromOutside minimises.
WinState TableEnd(WinState start, const std::string& column)
{
    if (column == kFromOutside)
        return start == WinState::N ? WinState::M : start == WinState::X ? WinState::MX : start;
    static const std::vector<TableCell> cells = LoadShowTable();
    for (const TableCell& cell : cells) {
        if (cell.start == start && ColumnOf(cell.word) == column)
            return cell.end;
    }
    throw std::runtime_error("no cell for " + std::string(StateName(start)) + " " + column);
}

// Where the window ends on this desktop after the word (or kFromOutside), from the start.
WinState EndOnDesktop(WinState start, const std::string& word)
{
    const std::string column = word == kFromOutside ? word : ColumnOf(word);
    const WinState end = TableEnd(start, column);
    const std::string desktop = DesktopUnderTest();
    for (const Refusal& refusal : kRefusals) {
        if (desktop != refusal.desktop || start != refusal.start ||
            std::find(refusal.columns.begin(), refusal.columns.end(), column) == refusal.columns.end())
            continue;
        std::cout << "[ REFUSED  ] " << desktop << ": " << StateName(start) << " '" << word << "' ends "
                  << StateName(refusal.instead) << ", not " << StateName(end) << ": " << refusal.reason
                  << "; checked that it ends so" << std::endl;
        return refusal.instead;
    }
    return end;
}

// The start state to bring the window to on this desktop, for the one the case asks for.
WinState StartOnDesktop(WinState start)
{
    const std::string desktop = DesktopUnderTest();
    for (const UnreachableStart& unreachable : kUnreachableStarts) {
        if (desktop != unreachable.desktop || start != unreachable.start)
            continue;
        std::cout << "[ NO START ] " << desktop << ": start state " << StateName(start)
                  << " cannot be reached, so its end state was NOT checked; the case starts from "
                  << StateName(unreachable.instead) << " instead: " << unreachable.reason << std::endl;
        return unreachable.instead;
    }
    return start;
}

class ShowTable : public X11, public testing::WithParamInterface<TableCell> {};

TEST_P(ShowTable, EndsInTheTablesState)
{
    const TableCell& cell = GetParam();
    const WinState start = StartOnDesktop(cell.start);
    const WinState end = EndOnDesktop(start, cell.word);
    const xcb_window_t frame = CreateEmacs();
    const bool fChecksActivation = (end == WinState::N || end == WinState::X) && cell.fCommandActivates;
    xcb_window_t other = XCB_WINDOW_NONE;
    if (fChecksActivation) {
        other = Keep(client_->CreateFrame("XTerm"));
        // Shown as the desktop shows a new window: sway tiles it, and marks it maximised.
        const WinState otherShown = client_->WaitForStateIn(other, {WinState::N, WinState::X});
        ASSERT_TRUE(otherShown == WinState::N || otherShown == WinState::X) << StateName(otherShown);
    }
    const WinState reached = RunUntilManaged(frame, start, {end}, [&] {
        // Another window has the focus, so that activating this one shows.
        if (fChecksActivation) {
            EXPECT_TRUE(client_->Activate(other));
        }
        ExpectRun(Run({"show", cell.word}), 0, "");
    });

    EXPECT_EQ(reached, end);
    if (fChecksActivation) {
        EXPECT_EQ(client_->ActiveWindow(), frame) << "the window was not activated";
    }
    if (end != WinState::H) {
        EXPECT_TRUE(client_->InClientList(frame)) << "the window is not managed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, ShowTable, testing::ValuesIn(CellsForTheDesktop()), CellTestName);

// ---------------------------------------------------------------------------
// A run sends only what changes something, with nothing in between: what
// reaches the window from other clients while it starts where the word leaves
// it, or nearly so.

struct QuietRun {
    WinState start;
    const char* word;
    std::vector<std::string> requests;   // all that reaches the window, in order
};

void PrintTo(const QuietRun& run, std::ostream* os)
{
    *os << StateName(run.start) << " '" << run.word << "'";
}

const std::vector<std::string> kOnlyActivation = {"ClientMessage _NET_ACTIVE_WINDOW"};

const QuietRun kQuietRuns[] = {
    {WinState::X, "max", kOnlyActivation},
    {WinState::X, "showmaximized", kOnlyActivation},
    {WinState::N, "restore", kOnlyActivation},
    {WinState::N, "normal", kOnlyActivation},
    {WinState::N, "shownoactivate", kOnlyActivation},   // the restore before it activates
    {WinState::M, "min", {}},
    {WinState::M, "showminimized", {}},
    {WinState::MX, "showminnoactive", {}},
    {WinState::H, "hide", {}},
};

class QuietRuns : public X11, public testing::WithParamInterface<QuietRun> {};

TEST_P(QuietRuns, SendNothingThatChangesNothing)
{
    const QuietRun& c = GetParam();
    const xcb_window_t frame = CreateEmacs();
    ASSERT_TRUE(client_->SetState(frame, c.start)) << "could not set the start state";
    EventWatcher watcher(server_->display());
    ASSERT_TRUE(watcher.ok());
    watcher.Watch(frame, kChangesOfTheWindow);
    watcher.TakeEvents();

    ExpectRun(Run({"show", c.word}), 0, "");

    EXPECT_EQ(RequestsTo(watcher, frame).texts, c.requests);
    EXPECT_EQ(client_->WaitForState(frame, c.start), c.start);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuietRuns, testing::ValuesIn(kQuietRuns));

TEST_F(X11, ActivationCarriesTheServersTime)
{
    // A timestamp of 0 makes some managers (mutter) complain or weigh the request less.
    const xcb_window_t frame = CreateEmacs();
    EventWatcher watcher(server_->display());
    ASSERT_TRUE(watcher.ok());
    watcher.Watch(frame, kChangesOfTheWindow);
    watcher.TakeEvents();
    ExpectRun(Run({"show", "restore"}), 0, "");
    const RequestsToWindow requests = RequestsTo(watcher, frame);
    EXPECT_EQ(requests.texts, kOnlyActivation);
    EXPECT_NE(requests.activationTime, 0u);
}

TEST_F(X11, HidingShowsNothingInBetween)
{
    // An iconic window is withdrawn as it is, never mapped first; a maximised one is
    // told it is no longer maximised in the same batch as its withdrawal.
    for (const WinState start : {WinState::M, WinState::MX, WinState::X}) {
        SCOPED_TRACE(StateName(start));
        const xcb_window_t frame = CreateEmacs();
        ASSERT_TRUE(client_->SetState(frame, start)) << "could not set the start state";
        EventWatcher watcher(server_->display());
        ASSERT_TRUE(watcher.ok());
        watcher.Watch(frame, kChangesOfTheWindow);
        watcher.TakeEvents();

        ExpectRun(Run({"show", "hide"}), 0, "");

        const std::vector<std::string> recorded = RequestsTo(watcher, frame).texts;
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "MapNotify"), 0) << testing::PrintToString(recorded);
        EXPECT_NE(std::count(recorded.begin(), recorded.end(), "UnmapNotify"), 0) << testing::PrintToString(recorded);
        EXPECT_EQ(client_->WaitForState(frame, WinState::H), WinState::H);
    }
}

// ---------------------------------------------------------------------------
// The lookup

TEST_P(OnDesktop, LookupPassesOverLeadersTooltipsAndOtherClasses)
{
    Keep(client_->CreateFrame("XTerm"));
    const xcb_window_t frame = CreateEmacs();
    Keep(client_->CreateFrame("Emacsen"));
    const xcb_window_t other = Keep(client_->CreateFrame("XTerm"));
    // Shown at any size: sway tiles a new window and marks it maximised.
    ASSERT_NE(client_->WaitForStateIn(other, {WinState::N, WinState::X}), WinState::Other);
    EXPECT_EQ(LookedUp(), frame);
}

TEST_P(OnDesktop, LookupSurvivesMalformedClasses)
{
    // Empty, without any terminator, with the class cut short, with the class missing, with a
    // class that only begins with Emacs and has no terminator, and with the class's end
    // beyond the 8 KiB that a lookup reads.
    const std::string malformed[] = {std::string(), "Emacs", std::string("emacs\0Emacs", 11),
                                     std::string("Emacs\0", 6), std::string(4000, 'E'),
                                     std::string("emacs\0EmacsX", 12),
                                     std::string(8185, 'i') + std::string("\0EmacsXYZ\0", 11)};
    for (const std::string& bytes : malformed) {
        const xcb_window_t window = Keep(client_->CreateFrame("XTerm"));
        client_->SetRawClass(window, bytes);
    }
    for (const std::string& bytes : malformed) {
        const xcb_window_t unmanaged = Keep(client_->CreateLeader("XTerm", false));
        client_->SetRawClass(unmanaged, bytes);
    }
    ExpectRun(Run({"show", "max"}), 2, kNoWindow);
    const xcb_window_t frame = CreateEmacs();
    EXPECT_EQ(LookedUp(), frame);
}

TEST_P(OnDesktop, LookupStillFindsAHiddenFrame)
{
    // A leader that could be shown, unlike GTK's: only the frame naming it tells them apart.
    const xcb_window_t leader = Keep(client_->CreateLeader("Emacs", false));
    const xcb_window_t frame = Keep(client_->CreateFrame("Emacs", leader));
    Keep(client_->CreateOverrideRedirect("Emacs"));
    // Shown at any size: sway tiles a new window and marks it maximised.
    const WinState shown = client_->WaitForStateIn(frame, {WinState::N, WinState::X});
    ASSERT_TRUE(shown == WinState::N || shown == WinState::X) << StateName(shown);

    ExpectRun(Run({"show", "hide"}), 0, "");
    ASSERT_EQ(client_->WaitForState(frame, WinState::H), WinState::H);
    EXPECT_FALSE(client_->InClientList(frame) && client_->IsMapped(frame));

    ExpectRun(Run({"/d", "show", "max"}), 0, DebugReport(frame, "max"));
    EXPECT_EQ(client_->WaitForState(frame, WinState::H), WinState::H) << "the report touched the window";

    const WinState reached =
        RunUntilManaged(frame, WinState::H, {WinState::X}, [&] { ExpectRun(Run({"show", "max"}), 0, ""); });
    EXPECT_EQ(reached, WinState::X);
}

// Desktops whose _NET_CLIENT_LIST_STACKING does not give the stacking order, which
// the lookup trusts: there it follows the list as it stands.
struct StackingListQuirk {
    const char* desktop;
    const char* reason;
};

const StackingListQuirk kStackingListQuirks[] = {
    {"fluxbox", "fluxbox keeps _NET_CLIENT_LIST_STACKING in the order the windows were mapped, however they are "
                "stacked"},
    {"jwm", "jwm writes _NET_CLIENT_LIST_STACKING top first, where EWMH has it bottom first, so the lookup takes "
            "the lowest frame"},
};

// Of two windows, the one that the stacking list puts higher.
xcb_window_t HigherInList(const std::vector<xcb_window_t>& bottomFirst, xcb_window_t a, xcb_window_t b)
{
    for (auto window = bottomFirst.rbegin(); window != bottomFirst.rend(); ++window) {
        if (*window == a || *window == b)
            return *window;
    }
    return XCB_WINDOW_NONE;
}

TEST_P(OnDesktop, LookupPrefersManagedThenTopmost)
{
    const xcb_window_t first = CreateEmacs();
    const xcb_window_t second = CreateEmacs();
    const auto quirk = std::find_if(std::begin(kStackingListQuirks), std::end(kStackingListQuirks),
                                    [&](const StackingListQuirk& q) { return GetParam() == q.desktop; });
    const bool fListFollows = quirk == std::end(kStackingListQuirks);
    // Raised as a user or the client itself would: activation raises under most
    // managers; icewm raises only on the client's own request.
    for (const xcb_window_t raised : {second, first}) {
        const xcb_window_t other = raised == first ? second : first;
        ASSERT_TRUE(client_->Activate(raised));
        client_->RequestRaise(raised);
        WaitUntil(std::chrono::seconds(fListFollows ? 5 : 1),
                  [&] { return HigherInList(client_->StackingList(), raised, other) == raised; });
        if (fListFollows) {
            EXPECT_EQ(HigherInList(client_->StackingList(), raised, other), raised)
                << "the stacking list does not have the raised window on top";
        } else {
            std::cout << "[ NOT CHECKED ] " << GetParam() << ": that the raised window is on top of the stacking "
                      << "list: " << quirk->reason << "; checked only that the lookup follows the list" << std::endl;
        }
        EXPECT_EQ(LookedUp(), HigherInList(client_->StackingList(), first, second));
    }

    // Hidden, the first is no longer managed, so the managed one comes before it.
    ASSERT_TRUE(client_->SetState(first, WinState::H));
    EXPECT_EQ(LookedUp(), second);
    // An iconic window is still managed.
    ASSERT_TRUE(client_->SetState(second, StartOnDesktop(WinState::M)));
    EXPECT_EQ(LookedUp(), second);
}

TEST_F(X11, LookupFindsAWindowBelowTheTopOfALongList)
{
    // The client list is read from the top in chunks of 16, 64 and 128: the window
    // lies below the first two, among windows of other classes.
    const xcb_window_t frame = CreateEmacs();
    xcb_window_t last = XCB_WINDOW_NONE;
    for (int i = 0; i < 100; ++i)
        last = Keep(client_->CreateFrame("XTerm"));
    ASSERT_EQ(client_->WaitForState(last, WinState::N), WinState::N);
    EXPECT_EQ(LookedUp(), frame);
    ExpectRun(Run({"show", "min"}), 0, "");
    EXPECT_EQ(client_->WaitForState(frame, WinState::M), WinState::M);
}

// ---------------------------------------------------------------------------
// Round trips: the window found on top of the manager's list is read in the
// lookup's own batch; any other is read in a round trip of its own, as before.

// What lies where in the stacking list, the Emacs window among it.
enum class Stack {
    EmacsOnTop,            // above a window of another class
    EmacsAboveEmacs,       // above another Emacs window, which must stay as it is
    OtherClassOnTop,       // below a window of another class: the topmost listed is not the one found
};

struct RoundTripCase {
    const char* name;
    Stack stack;
    WinState start;
    std::vector<std::string> arguments;
    WinState end;
    int roundTrips;   // after the connection's setup
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

const RoundTripCase kRoundTripCases[] = {
    {"MaxOnTop", Stack::EmacsOnTop, WinState::X, {"show", "max"}, WinState::X, 4},
    {"MaxAboveEmacs", Stack::EmacsAboveEmacs, WinState::X, {"show", "max"}, WinState::X, 4},
    {"MaxBelow", Stack::OtherClassOnTop, WinState::X, {"show", "max"}, WinState::X, 5},
    {"RestoreOnTop", Stack::EmacsOnTop, WinState::X, {"show", "restore"}, WinState::N, 4},
    {"RestoreBelow", Stack::OtherClassOnTop, WinState::X, {"show", "restore"}, WinState::N, 5},
    {"MinOnTop", Stack::EmacsOnTop, WinState::N, {"show", "min"}, WinState::M, 4},
    {"MinBelow", Stack::OtherClassOnTop, WinState::N, {"show", "min"}, WinState::M, 5},
    // The lookup alone: the atoms, the list and its top; nothing sent, nothing awaited.
    {"ReportOnTop", Stack::EmacsOnTop, WinState::X, {"/d", "show", "max"}, WinState::X, 3},
};

class RoundTrips : public X11, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrips, OfAFoundWindow)
{
    const RoundTripCase& c = GetParam();
    const bool fOtherOnTop = c.stack == Stack::OtherClassOnTop;
    const char* otherClass = c.stack == Stack::EmacsAboveEmacs ? "Emacs" : "XTerm";
    const xcb_window_t lower = fOtherOnTop ? CreateEmacs() : Keep(client_->CreateFrame(otherClass));
    const xcb_window_t upper = fOtherOnTop ? Keep(client_->CreateFrame(otherClass)) : CreateEmacs();
    const xcb_window_t frame = fOtherOnTop ? lower : upper;
    const xcb_window_t other = fOtherOnTop ? upper : lower;
    ASSERT_EQ(client_->WaitForState(other, WinState::N), WinState::N);
    ASSERT_TRUE(client_->SetState(frame, c.start)) << "could not set the start state";
    ASSERT_TRUE(client_->Activate(upper));
    ASSERT_TRUE(WaitUntil(kStateDeadline, [&] {
        const std::vector<xcb_window_t> stack = client_->StackingList();
        return !stack.empty() && stack.back() == upper;
    })) << "the upper window is not on top of the stacking list";
    // Minimised from the start, the Emacs window is not what the activation raised.
    ASSERT_EQ(client_->WaitForState(frame, c.start), c.start);

    RoundTripCounter counter(server_->display());
    ASSERT_TRUE(counter.ok()) << "no port for the proxy";
    const RunResult run = RunVordelan(c.arguments, counter.display().c_str());
    const bool fReport = c.arguments[0] == "/d";
    ExpectRun(run, 0, fReport ? DebugReport(frame, "max") : "");
    EXPECT_EQ(counter.SendsAfterSetup(kStateDeadline), c.roundTrips);

    EXPECT_EQ(client_->WaitForState(frame, c.end), c.end);
    EXPECT_EQ(client_->WaitForState(other, WinState::N), WinState::N) << "the other window changed";
    if (c.end == WinState::N || c.end == WinState::X) {
        EXPECT_EQ(client_->ActiveWindow(), fReport ? upper : frame);
    }
}

std::string RoundTripCaseName(const testing::TestParamInfo<RoundTripCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Stacks, RoundTrips, testing::ValuesIn(kRoundTripCases), RoundTripCaseName);

// A hidden window shown maximised: where mutter's frames client has run (mutter 48
// and 51, which make the atom _MUTTER_NEEDS_FRAME), the run waits until the manager
// has mapped the window and asks for the maximise once more, since mutter 48 drops
// the request before that; under any other manager it waits for nothing. Each case
// has a server of its own, as an atom lasts as long as its server.
enum class FramesClient { NeverRan, MadeItsAtom };

struct HiddenToMaximisedCase {
    const char* name;
    FramesClient framesClient;
    int roundTrips;   // after the connection's setup
};

const HiddenToMaximisedCase kHiddenToMaximisedCases[] = {
    // The lookup of a withdrawn window beside the list, and the requests: as many as
    // before the wait came in.
    {"NoFramesClient", FramesClient::NeverRan, 8},
    // Then the maximise asked again once openbox has mapped the window.
    {"MutterFramesLater", FramesClient::MadeItsAtom, 9},
};

class HiddenToMaximised : public testing::TestWithParam<HiddenToMaximisedCase> {};

TEST_P(HiddenToMaximised, WaitsForTheMapOnlyWhereMutterFramesLater)
{
    const HiddenToMaximisedCase& c = GetParam();
    XServer server("openbox");
    ASSERT_TRUE(server.ok()) << server.error();
    TestClient client(server.display());
    ASSERT_TRUE(client.ok());
    const xcb_window_t frame = client.CreateFrame("Emacs", client.CreateLeader("Emacs"));
    ASSERT_EQ(client.WaitForState(frame, WinState::N), WinState::N);
    ASSERT_TRUE(client.SetState(frame, WinState::H)) << "could not hide the window";
    if (c.framesClient == FramesClient::MadeItsAtom) {
        ASSERT_NE(InternAtom(client.connection(), "_MUTTER_NEEDS_FRAME"), XCB_ATOM_NONE);
    }

    RoundTripCounter counter(server.display());
    ASSERT_TRUE(counter.ok()) << "no port for the proxy";
    ExpectRun(RunVordelan({"show", "max"}, counter.display().c_str()), 0, "");
    EXPECT_EQ(counter.SendsAfterSetup(kStateDeadline), c.roundTrips);
    EXPECT_EQ(client.WaitForState(frame, WinState::X), WinState::X);
}

std::string HiddenToMaximisedCaseName(const testing::TestParamInfo<HiddenToMaximisedCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HiddenToMaximised, testing::ValuesIn(kHiddenToMaximisedCases),
                         HiddenToMaximisedCaseName);

// A hide under a manager that marks the window withdrawn before it takes it out of
// its frame, as mutter does: where mutter's frames client has run, the run waits
// until the window is back on the root, since a lookup in between finds it
// nowhere; under any other manager it ends once WM_STATE says withdrawn. The
// test is that manager: it frames the window, and withdraws it when it is unmapped.
struct HideUnderFramesCase {
    const char* name;
    FramesClient framesClient;
    bool fWaitsForTheRoot;
    int roundTrips;   // after the connection's setup
};

const HideUnderFramesCase kHideUnderFramesCases[] = {
    // The atoms, the list and the root's children, the top of the list with the
    // window's state, the requests with WM_STATE, and WM_STATE once it changed.
    {"NoFramesClient", FramesClient::NeverRan, false, 5},
    // Then the parent, while the window is in its frame and once it is back on the root.
    {"MutterFramesLater", FramesClient::MadeItsAtom, true, 7},
};

class HideUnderMutterFrames : public testing::TestWithParam<HideUnderFramesCase> {};

TEST_P(HideUnderMutterFrames, EndsOnceTheWindowIsWhereALookupFindsIt)
{
    const HideUnderFramesCase& c = GetParam();
    XServer server("none");
    ASSERT_TRUE(server.ok()) << server.error();
    TestClient manager(server.display());
    TestClient clients(server.display());
    ASSERT_TRUE(manager.ok() && clients.ok());
    const xcb_window_t emacs = clients.CreateFrame("Emacs");
    ASSERT_TRUE(clients.WaitForMapped(emacs, true));
    manager.FrameWindow(emacs);
    manager.TakeManagerSelection();
    manager.SetStackingList({emacs});
    if (c.framesClient == FramesClient::MadeItsAtom) {
        ASSERT_NE(InternAtom(manager.connection(), "_MUTTER_NEEDS_FRAME"), XCB_ATOM_NONE);
    }

    RoundTripCounter counter(server.display());
    ASSERT_TRUE(counter.ok()) << "no port for the proxy";
    std::future<RunResult> hide =
        std::async(std::launch::async, [&] { return RunVordelan({"show", "hide"}, counter.display().c_str()); });
    ASSERT_TRUE(clients.WaitForMapped(emacs, false)) << "the run did not unmap the window";
    const xcb_atom_t wmState = InternAtom(manager.connection(), "WM_STATE");
    const std::uint32_t withdrawn[] = {XCB_ICCCM_WM_STATE_WITHDRAWN, XCB_WINDOW_NONE};
    xcb_change_property(manager.connection(), XCB_PROP_MODE_REPLACE, emacs, wmState, wmState, 32, 2, withdrawn);
    xcb_flush(manager.connection());
    const bool fEndedInTheFrame = hide.wait_for(milliseconds(300)) == std::future_status::ready;
    EXPECT_EQ(fEndedInTheFrame, !c.fWaitsForTheRoot);
    xcb_reparent_window(manager.connection(), emacs, manager.root(), 0, 0);
    xcb_flush(manager.connection());
    ExpectRun(hide.get(), 0, "");
    EXPECT_EQ(counter.SendsAfterSetup(kStateDeadline), c.roundTrips);

    EXPECT_EQ(clients.StateOf(emacs), WinState::H);
    ExpectRun(RunVordelan({"/d", "show", "x"}, server.display().c_str()), 0, DebugReport(emacs, "x"));
}

std::string HideUnderFramesCaseName(const testing::TestParamInfo<HideUnderFramesCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HideUnderMutterFrames, testing::ValuesIn(kHideUnderFramesCases),
                         HideUnderFramesCaseName);

TEST_P(OnDesktop, LookupComparesTheClassWithoutCase)
{
    const xcb_window_t frame = CreateEmacs("EMACS");
    EXPECT_EQ(LookedUp(), frame);
    ExpectRun(Run({"show", "min"}), 0, "");
    const WinState minimised = EndOnDesktop(WinState::N, "min");
    EXPECT_EQ(client_->WaitForState(frame, minimised), minimised);
}

TEST_P(OnDesktop, NoWindowOfTheClass)
{
    Keep(client_->CreateFrame("Emacsen"));
    Keep(client_->CreateLeader("Emacs"));
    Keep(client_->CreateOverrideRedirect("Emacs"));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"show", "max"}, {"/d", "show", "max"}, {"wm_close", "0", "0"}})
        ExpectRun(Run(arguments), 2, kNoWindow);
}

// ---------------------------------------------------------------------------
// Named handles

TEST_P(OnDesktop, NamedHandleActsOnThatWindowAlone)
{
    const xcb_window_t first = CreateEmacs();
    const xcb_window_t second = CreateEmacs();

    // What matters here is which window changes. sway ignores a minimise, yet with two
    // windows tiled side by side it was seen to report the first one iconic: there,
    // only "not the other window" is checked of it.
    const bool fMinimiseDefined = DesktopUnderTest() != "sway";
    const WinState minimised = EndOnDesktop(WinState::N, "min");
    ExpectRun(Run({Handle(first), "show", "min"}), 0, "");
    if (fMinimiseDefined)
        EXPECT_EQ(client_->WaitForState(first, minimised), minimised);
    else
        std::cout << "[ NOT CHECKED ] sway: the end state of the minimised window\n";
    EXPECT_EQ(client_->WaitForState(second, WinState::N), WinState::N);

    ExpectRun(Run({"show", "max", Handle(second)}), 0, "");
    EXPECT_EQ(client_->WaitForState(second, WinState::X), WinState::X);
    if (fMinimiseDefined)
        EXPECT_EQ(client_->WaitForState(first, minimised), minimised);
    else
        EXPECT_NE(client_->WaitForState(first, WinState::X), WinState::X) << "the maximise reached the other window";

    ExpectRun(Run({"/d", Handle(first), "wm_foo", "1", "2"}), 0, DebugReport(first, "1", "2"));
    ExpectRun(Run({Handle(second), "wm_close", "0", "0"}), 0, "");
    EXPECT_EQ(client_->WaitForState(second, WinState::X), WinState::X);
}

// The events that name the window as their subject, sent by some client rather than the server.
std::vector<WatchedEvent> SentAbout(const std::vector<WatchedEvent>& events, xcb_window_t window)
{
    std::vector<WatchedEvent> about;
    for (const WatchedEvent& event : events) {
        if (event.fSynthetic && event.window == window)
            about.push_back(event);
    }
    return about;
}

TEST_P(OnDesktop, NamedHandleThatIsNoWindowOrTheRoot)
{
    const xcb_window_t frame = CreateEmacs();
    EventWatcher watcher(server_->display());
    ASSERT_TRUE(watcher.ok());
    // The properties a show request writes; on the root only we would write them.
    const xcb_atom_t written[] = {watcher.Atom("_NET_WM_STATE"), watcher.Atom("_NET_WM_USER_TIME"),
                                  XCB_ATOM_WM_HINTS};
    const xcb_window_t handles[] = {0x1FFFFF, 0x7FFFFFF0, client_->root()};
    for (const xcb_window_t handle : handles) {
        for (const char* word : {"max", "hide", "min", "shownoactivate"})
            ExpectRun(Run({Handle(handle), "show", word}), 0, "");
    }
    EXPECT_EQ(client_->WaitForState(frame, WinState::N), WinState::N);
    EXPECT_TRUE(client_->IsMapped(client_->root()));

    // An X server ignores an unmap of the root, so what matters is that nothing was asked:
    // no message to the window manager about these windows, no property written on the root.
    const std::vector<WatchedEvent> events = watcher.TakeEvents();
    for (const xcb_window_t handle : handles)
        EXPECT_EQ(SentAbout(events, handle).size(), 0u) << "requests sent about window " << handle;
    for (const WatchedEvent& event : events) {
        if (event.type == XCB_PROPERTY_NOTIFY && event.window == client_->root()) {
            for (const xcb_atom_t atom : written)
                EXPECT_NE(event.atom, atom) << "a show request's property was written on the root";
        }
    }

    // The watcher does hear a show request's messages: one for the frame itself.
    ExpectRun(Run({Handle(frame), "show", "min"}), 0, "");
    bool fHeard = false;
    for (const WatchedEvent& event : SentAbout(watcher.TakeEvents(), frame))
        fHeard = fHeard || (event.type == XCB_CLIENT_MESSAGE && event.atom == watcher.Atom("WM_CHANGE_STATE"));
    EXPECT_TRUE(fHeard) << "the watcher missed the request to iconify the frame";
}

// ---------------------------------------------------------------------------
// A real Emacs frame: GTK answers _NET_WM_STATE and WM_CHANGE_STATE itself, and its
// frame comes with a leader and a tooltip window of the same class.

// Each step's end state is the table's, from where the step before left the frame:
// N max X, min M, restore N, Maximize X, minimised from outside MX, restore X, normal N,
// MINNOACTIVE M, Restore N, hide H, max X, hide H, showna N, hide H, showminimized M, foo N.
const char* const kEmacsSteps[] = {
    "max",  "min", "restore", "Maximize", kFromOutside, "restore", "normal",        "MINNOACTIVE",
    "Restore", "hide", "max", "hide",     "showna",     "hide",    "showminimized", "foo",
};

TEST_P(OnDesktop, RealEmacsFrameFollowsEachRun)
{
    // A window of another class beside it, as on any desktop.
    Keep(client_->CreateFrame("XTerm"));
    const Emacs emacs(*server_);
    const xcb_window_t frame = emacs.frame();
    ASSERT_NE(frame, XCB_WINDOW_NONE) << "no Emacs frame was managed on " << GetParam();
    ASSERT_EQ(LookedUp(), frame);
    // Shown as the desktop shows a new window: sway tiles it, and marks it maximised.
    WinState state = client_->WaitForStateIn(frame, {WinState::N, WinState::X});
    for (const char* word : kEmacsSteps) {
        const bool fFromOutside = word == std::string(kFromOutside);
        SCOPED_TRACE(fFromOutside ? word : std::string("show ") + word);
        const auto run = [&] {
            if (fFromOutside)
                client_->RequestIconic(frame);
            else
                ExpectRun(Run({"show", word}), 0, "");
        };
        const WinState end = EndOnDesktop(state, word);
        // A hidden frame is mapped again by the run.
        if (state == WinState::H) {
            EXPECT_EQ(RunUntilManaged(frame, WinState::H, {end}, run), end);
        } else {
            run();
            EXPECT_EQ(client_->WaitForState(frame, end), end);
        }
        // A window that fvwm leaves iconic but unmarked is one the command reads as minimised.
        state = end == WinState::Other ? WinState::M : end;
    }
}

// ---------------------------------------------------------------------------
// Runs that follow each other at once, as in a script: the second may come before the
// window manager has finished with the first.

// From N, each pair ends where the table takes it: N, X, M, N, M and H.
struct BackToBack {
    const char* first;
    const char* second;
};

const BackToBack kBackToBack[] = {
    {"hide", "showna"}, {"hide", "max"}, {"hide", "min"}, {"min", "restore"}, {"max", "min"}, {"max", "hide"},
};

// Pairs whose second run may read the window before the desktop has acted on the
// first: the command sees only what the manager has done so far.
struct RacingPair {
    const char* desktop;
    const char* first;
    const char* second;
    WinState orElse;   // the end when the second run came too early
    const char* reason;
};

const RacingPair kRacingPairs[] = {
    {"fluxbox", "max", "min", WinState::MX,
     "fluxbox may not yet have maximised the window when the next run reads it, and maximises it "
     "after it is iconified"},
    {"jwm", "max", "min", WinState::MX,
     "jwm may not yet have maximised the window when the next run reads it, and maximises it after it is "
     "iconified"},
    {"jwm", "min", "restore", WinState::M,
     "jwm may not yet have iconified the window when the next run reads it, so the restore asks for "
     "nothing, and jwm iconifies it afterwards"},
    {"mutter_wayland", "max", "min", WinState::MX,
     "mutter may not yet have maximised the window when the next run reads it (mutter 51 under load: 4 runs "
     "in 120, each read 2 to 3.4 ms after the first run's), and maximises it after it is iconified"},
    {"sway", "max", "min", WinState::X,
     "sway may not yet have marked the window maximised when the next run reads it, so nothing asks it "
     "back to its normal size, and sway ignores the minimise"},
};

const RacingPair* RaceOf(const BackToBack& pair)
{
    for (const RacingPair& race : kRacingPairs) {
        if (DesktopUnderTest() == race.desktop && std::string(pair.first) == race.first &&
            std::string(pair.second) == race.second)
            return &race;
    }
    return nullptr;
}

TEST_P(OnDesktop, RunsRightAfterEachOther)
{
    const xcb_window_t frame = CreateEmacs();
    for (const BackToBack& pair : kBackToBack) {
        SCOPED_TRACE(std::string(pair.first) + " then " + pair.second);
        const WinState end = EndOnDesktop(EndOnDesktop(WinState::N, pair.first), pair.second);
        const RacingPair* race = RaceOf(pair);
        const std::vector<WinState> ends = race == nullptr ? std::vector<WinState>{end}
                                                           : std::vector<WinState>{end, race->orElse};
        const WinState reached = RunUntilManaged(frame, WinState::N, ends, [&] {
            ExpectRun(Run({"show", pair.first}), 0, "");
            ExpectRun(Run({"show", pair.second}), 0, "");
        });
        if (race == nullptr) {
            EXPECT_EQ(reached, end);
            continue;
        }
        std::cout << "[ RACE     ] " << race->desktop << ": " << pair.first << " then " << pair.second << " ended "
                  << StateName(reached) << "; " << StateName(race->orElse) << " is accepted too: " << race->reason
                  << std::endl;
        EXPECT_TRUE(reached == end || reached == race->orElse) << StateName(reached);
    }
}

// Show-no-activate from minimised, which the command line never sends alone (it
// restores first, which activates), through the one-call helper: the window comes
// back at its normal size, and no activation is asked for. Where a desktop brings
// a minimised window back only when it is activated, that is measured and checked.
const char kKeepsHiddenAfterMap[] =
    "it clears _NET_WM_STATE_HIDDEN only for a window that comes back through _NET_ACTIVE_WINDOW: one that a map "
    "brings back is normal and mapped, and a pager still shows it minimised; no request measured clears it without "
    "activating the window (WM_CHANGE_STATE NormalState, _NET_WM_STATE removing HIDDEN, removing a state the "
    "window does not have)";
const char kIconicStaysMapped[] =
    "it keeps a minimised window mapped, so that a map asks nothing, and brings it back only when it is activated; "
    "no request measured does it without activating the window (WM_CHANGE_STATE NormalState, _NET_WM_STATE "
    "removing HIDDEN)";

struct NoActivationLimit {
    const char* desktop;
    WinState start;
    WinState end;   // as the test client reads it
    const char* reason;
};

// jwm clears the mark from a window that loses its maximised state as it comes back.
const NoActivationLimit kNoActivationLimits[] = {
    {"fvwm3", WinState::M, WinState::Other, kKeepsHiddenAfterMap},
    {"fvwm3", WinState::MX, WinState::Other, kKeepsHiddenAfterMap},
    {"fvwm2", WinState::M, WinState::Other, kKeepsHiddenAfterMap},
    {"fvwm2", WinState::MX, WinState::Other, kKeepsHiddenAfterMap},
    {"jwm", WinState::M, WinState::Other, kKeepsHiddenAfterMap},
    {"mutter", WinState::M, WinState::M, kIconicStaysMapped},
    {"mutter", WinState::MX, WinState::M, kIconicStaysMapped},
    {"mutter_wayland", WinState::M, WinState::M, kIconicStaysMapped},
    {"mutter_wayland", WinState::MX, WinState::M, kIconicStaysMapped},
};

// Where show-no-activate takes a window from the start on this desktop.
WinState EndWithoutActivation(WinState start)
{
    const std::string desktop = DesktopUnderTest();
    for (const NoActivationLimit& limit : kNoActivationLimits) {
        if (desktop != limit.desktop || start != limit.start)
            continue;
        std::cout << "[ REFUSED  ] " << desktop << ": " << StateName(start) << " show-no-activate ends "
                  << StateName(limit.end) << ", not N: " << limit.reason << "; checked that it ends so"
                  << std::endl;
        return limit.end;
    }
    return WinState::N;
}

TEST_P(OnDesktop, ShowNoActivateBringsAMinimisedWindowBack)
{
    for (const WinState wanted : {WinState::M, WinState::MX}) {
        const WinState start = StartOnDesktop(wanted);
        SCOPED_TRACE(StateName(start));
        const WinState end = EndWithoutActivation(start);
        const xcb_window_t frame = CreateEmacs();
        ASSERT_TRUE(client_->SetState(frame, start)) << "could not set the start state";
        EventWatcher watcher(server_->display());
        ASSERT_TRUE(watcher.ok());
        watcher.Watch(frame, kChangesOfTheWindow);
        watcher.TakeEvents();

        const RunResult run = RunProgram(SHOW_WINDOW_CALL, {std::to_string(frame), std::to_string(SW_SHOWNOACTIVATE)},
                                         server_->display().c_str(), std::chrono::milliseconds(5000));
        ExpectRun(run, 0, "");

        const std::vector<std::string> requests = RequestsTo(watcher, frame).texts;
        EXPECT_EQ(std::count(requests.begin(), requests.end(), "ClientMessage _NET_ACTIVE_WINDOW"), 0)
            << testing::PrintToString(requests);
        EXPECT_EQ(client_->WaitForState(frame, end), end);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, OnDesktop, testing::Values(DesktopUnderTest()), DesktopTestName);

// ---------------------------------------------------------------------------
// No display, no window manager

TEST(X11WithoutDisplay, LookupReportsNoWindow)
{
    for (const char* display : {static_cast<const char*>(nullptr), "", ":4242", "garbage"}) {
        SCOPED_TRACE(display != nullptr ? display : "(unset)");
        ExpectRun(RunVordelan({"show", "max"}, display), 2, kNoWindow);
        ExpectRun(RunVordelan({"hwnd:1234", "show", "max"}, display), 0, "");
    }
}

TEST(X11WithoutWindowManager, NothingBreaksAndMapsActDirectly)
{
    XServer server("none");
    ASSERT_TRUE(server.ok()) << server.error();
    TestClient client(server.display());
    ASSERT_TRUE(client.ok());
    const xcb_window_t leader = client.CreateLeader("Emacs");
    const xcb_window_t frame = client.CreateFrame("Emacs", leader);
    const auto run = [&](const std::vector<std::string>& arguments, int status, const std::string& out) {
        ExpectRun(RunVordelan(arguments, server.display().c_str()), status, out);
    };

    run({"/d", "show", "max"}, 0, DebugReport(frame, "max"));
    run({"show", "max"}, 0, "");
    run({"show", "min"}, 0, "");
    run({"show", "hide"}, 0, "");
    EXPECT_TRUE(client.WaitForMapped(frame, false));
    run({"show", "restore"}, 0, "");
    EXPECT_TRUE(client.WaitForMapped(frame, true));
}

TEST(X11WithoutWindowManager, LookupSearchesFramesForTheClient)
{
    // A manager without EWMH keeps no client list: the client is found inside its frame.
    XServer server("none");
    ASSERT_TRUE(server.ok()) << server.error();
    TestClient client(server.display());
    ASSERT_TRUE(client.ok());
    client.CreateFramedClient("XTerm");
    const xcb_window_t framed = client.CreateFramedClient("Emacs");
    client.CreateFramedClient("Emacsen");
    const xcb_window_t unmanaged = client.CreateFrame("Emacs");

    const RunResult run = RunVordelan({"/d", "show", "x"}, server.display().c_str());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, DebugReport(framed, "x")) << "the managed client comes before the unmanaged "
                                                 << unmanaged;
    EXPECT_EQ(run.err, "");
}

TEST(X11WithoutWindowManager, LookupFindsAClientTheManagerHasNotListedYet)
{
    // A manager may write WM_STATE on a window it takes on before it adds it to its list,
    // and a script may ask for the window in that moment: the list names only the others,
    // more of them than the lookup searches, and the new one is on top.
    XServer server("none");
    ASSERT_TRUE(server.ok()) << server.error();
    TestClient client(server.display());
    ASSERT_TRUE(client.ok());
    std::vector<xcb_window_t> listed;
    for (int i = 0; i < 24; ++i)
        listed.push_back(client.CreateFramedClient(i % 2 == 0 ? "XTerm" : "Emacsen"));
    const xcb_window_t framed = client.CreateFramedClient("Emacs");
    client.SetStackingList(listed);

    const RunResult run = RunVordelan({"/d", "show", "x"}, server.display().c_str());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, DebugReport(framed, "x"));
    EXPECT_EQ(run.err, "");
}

// A window manager of our own: one client owns WM_S0 and frames another client's
// windows, as a manager does, and lists the ones it chooses; the lookup knows its
// frames for the manager's, asks them nothing, and searches the newest of them
// beside the rest of the list. What lies beside 40 listed windows of other classes:
enum class BesideTheList {
    Nothing,                 // no window of the class
    UnlistedInANewFrame,     // managed (WM_STATE) in the newest frame, not listed yet
    WithdrawnAtTheRoot,      // unmapped at the root, as a hidden window is
};

struct BesideTheListCase {
    const char* name;
    BesideTheList emacs;
    int roundTrips;   // after the connection's setup
};

const BesideTheListCase kBesideTheListCases[] = {
    // The atoms; the list and the root's children; the top of the list; the rest of
    // it, the root's children and the newest frames' insides together.
    {"Nothing", BesideTheList::Nothing, 4},
    // Then the one window inside a frame that is not listed: its class and WM_STATE,
    // then the rest of what a candidate needs.
    {"UnlistedInANewFrame", BesideTheList::UnlistedInANewFrame, 6},
    // Then everything of the one match at the root.
    {"WithdrawnAtTheRoot", BesideTheList::WithdrawnAtTheRoot, 5},
};

class X11ManagerOfOurOwn : public testing::TestWithParam<BesideTheListCase> {};

TEST_P(X11ManagerOfOurOwn, LookupFindsWhatLiesBesideTheList)
{
    const BesideTheListCase& c = GetParam();
    XServer server("none");
    ASSERT_TRUE(server.ok()) << server.error();
    TestClient manager(server.display());
    TestClient clients(server.display());
    ASSERT_TRUE(manager.ok() && clients.ok());
    // Each window is there (mapped at the root) before the manager takes it.
    const auto createMapped = [&](const char* className) {
        const xcb_window_t window = clients.CreateFrame(className);
        EXPECT_TRUE(clients.WaitForMapped(window, true));
        return window;
    };
    std::vector<xcb_window_t> listed;
    for (int i = 0; i < 40; ++i) {
        listed.push_back(createMapped(i % 2 == 0 ? "XTerm" : "Emacsen"));
        manager.FrameWindow(listed.back());
    }
    xcb_window_t emacs = XCB_WINDOW_NONE;
    if (c.emacs != BesideTheList::Nothing)
        emacs = createMapped("Emacs");
    if (c.emacs == BesideTheList::UnlistedInANewFrame)
        manager.FrameWindow(emacs);
    if (c.emacs == BesideTheList::WithdrawnAtTheRoot) {
        xcb_unmap_window(clients.connection(), emacs);
        ASSERT_TRUE(clients.WaitForMapped(emacs, false));
    }
    manager.TakeManagerSelection();
    manager.SetStackingList(listed);

    RoundTripCounter counter(server.display());
    ASSERT_TRUE(counter.ok()) << "no port for the proxy";
    const RunResult run = RunVordelan({"/d", "show", "x"}, counter.display().c_str());
    if (emacs == XCB_WINDOW_NONE)
        ExpectRun(run, 2, kNoWindow);
    else
        ExpectRun(run, 0, DebugReport(emacs, "x"));
    EXPECT_EQ(counter.SendsAfterSetup(kStateDeadline), c.roundTrips);
}

std::string BesideTheListCaseName(const testing::TestParamInfo<BesideTheListCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, X11ManagerOfOurOwn, testing::ValuesIn(kBesideTheListCases), BesideTheListCaseName);

// Which window a client that is no window manager names when it takes WM_S0.
enum class BogusOwner {
    TopListedFrame,      // the frame of the topmost listed client
    UnlistedClient,      // the Emacs client in a frame, not listed yet
    WithdrawnAtRoot,     // a withdrawn Emacs window of another client, at the root
};

class X11BogusManagerSelection : public testing::TestWithParam<BogusOwner> {};

TEST_P(X11BogusManagerSelection, LookupStillFindsTheClient)
{
    // Any client may own WM_S0 and name any window as the owner: the lookup must not
    // take the named window's client for the manager and pass over its windows.
    XServer server("none");
    ASSERT_TRUE(server.ok()) << server.error();
    TestClient client(server.display());
    TestClient other(server.display());
    TestClient hostile(server.display());
    ASSERT_TRUE(client.ok() && other.ok() && hostile.ok());
    std::vector<xcb_window_t> listed;
    for (int i = 0; i < 24; ++i)
        listed.push_back(client.CreateFramedClient(i % 2 == 0 ? "XTerm" : "Emacsen"));
    const bool fWithdrawn = GetParam() == BogusOwner::WithdrawnAtRoot;
    const xcb_window_t emacs = fWithdrawn ? other.CreateFrame("Emacs") : client.CreateFramedClient("Emacs");
    if (fWithdrawn) {
        xcb_unmap_window(other.connection(), emacs);
        ASSERT_TRUE(other.WaitForMapped(emacs, false));
    }
    client.SetStackingList(listed);
    xcb_connection_t* c = hostile.connection();
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, listed.back()), nullptr);
    ASSERT_NE(tree, nullptr);
    const xcb_window_t owner = GetParam() == BogusOwner::TopListedFrame ? tree->parent : emacs;
    std::free(tree);
    const char name[] = "WM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* taken =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    ASSERT_NE(taken, nullptr);
    const xcb_window_t ownerSeen = taken->owner;
    std::free(taken);
    ASSERT_EQ(ownerSeen, owner);

    const RunResult run = RunVordelan({"/d", "show", "x"}, server.display().c_str());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, DebugReport(emacs, "x"));
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Owners, X11BogusManagerSelection,
                         testing::Values(BogusOwner::TopListedFrame, BogusOwner::UnlistedClient,
                                         BogusOwner::WithdrawnAtRoot));

} // namespace
