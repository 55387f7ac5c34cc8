// The program against a compositor that misbehaves as no real one does on
// purpose (tests/wayland/FakeCompositor.cpp): silent, slow, flooding,
// malformed, or lying about its windows; and wlroots' two window lists, in the
// same order or not. Whatever the peer does, the run ends
// within its budget with the right status and output, nothing on standard
// error, and only the requests meant for the right window.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FakePeer.h"
#include "RunExpectations.h"
#include "TestSupport.h"
#include "WaylandHandle.h"
#include "WaylandTestEnvironment.h"
#include "X11TestEnvironment.h"

namespace {

using std::chrono::milliseconds;

// The run's budget, and what starting the process may add to it on a loaded machine.
constexpr long long kBudgetMs = kRunBudget.count();
constexpr long long kStartSlackMs = 500;

// What the run may take, whatever the peer sends (a sanitized build's included).
constexpr long kMostResidentKb = 100 * 1024;

constexpr long long kHandleBase = 0x20000000;
constexpr long long kEmacs = 2;                  // the plain cases' Emacs window
constexpr long long kTwin = 7 + (1ll << 28);     // "Emacs" of the twins, whose number is also Other's
constexpr long long kCrowdedEmacs = 1100;

// The plasma state bits as the requests carry them.
const std::string kMax = "4 4";
const std::string kActivate = "1 1";
const std::string kUnminimise = "2 0";
const std::string kHide = std::to_string(2 | 1 << 12 | 1 << 18) + " " + std::to_string(2 | 1 << 12 | 1 << 18);

std::string SetState(long long id, const std::string& bits)
{
    return "set_state " + std::to_string(id) + " " + bits;
}

// The toplevels cases' Emacs, by the ext list's identifier, and by its place
// counted from the end of the list (where wlroots before 0.18 puts the oldest):
// announced last, 1.
const long long kIdentifiedEmacs = kHandleBase + WaylandNumberOf("window-2");
constexpr long long kLastAnnounced = kHandleBase + 1;

enum class Took { Briefly, WholeBudget };

struct FakeCase {
    const char* peer;   // the fake compositor's case
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::vector<std::string> requests;   // what the fake compositor got, in order
    Took took;
    const char* note;
};

const std::vector<FakeCase>& FakeCases()
{
    static const std::vector<FakeCase> cases = {
        {"plain", {"show", "max"}, 0, "", {SetState(kEmacs, kMax), SetState(kEmacs, kActivate)}, Took::Briefly,
         "an honest compositor: the Emacs window and no other"},
        {"plain", {"/d", "show", "x"}, 0, DebugReport(kHandleBase + kEmacs, "x"), {}, Took::Briefly, ""},
        {"plain", {"show", "hide"}, 0, "", {SetState(kEmacs, kHide)}, Took::Briefly,
         "hidden: minimised and kept out of the taskbar and the switcher, which KWin 5.27 ignores"},
        {"silent", {"show", "max"}, 2, kNoWindow, {}, Took::WholeBudget, "accepts, never answers"},
        {"silent", {Handle(kHandleBase + kEmacs), "show", "max"}, 0, "", {}, Took::WholeBudget,
         "a named handle that no compositor confirms: nothing happens"},
        {"slow", {"show", "max"}, 2, kNoWindow, {}, Took::WholeBudget,
         "700 ms for every answer: the listing does not fit in the budget"},
        {"flood", {"show", "max"}, 2, kNoWindow, {}, Took::WholeBudget,
         "windows announced without end: the run keeps a bounded number and stops at its budget"},
        {"malformed", {"show", "max"}, 2, kNoWindow, {}, Took::Briefly,
         "a message libwayland rejects: the connection is given up at once"},
        {"error", {"show", "max"}, 2, kNoWindow, {}, Took::Briefly,
         "a protocol error, whose text libwayland logs: the connection is given up at once"},
        {"twins", {"/d", "show", "x"}, 0, DebugReport(kHandleBase + 7, "x"), {}, Took::Briefly,
         "the handle of a number two windows share"},
        {"twins", {Handle(kHandleBase + 7), "show", "max"}, 0, "", {}, Took::Briefly,
         "a number two windows share names neither"},
        {"twins", {"show", "max"}, 0, "", {SetState(kTwin, kMax), SetState(kTwin, kActivate)}, Took::Briefly,
         "the lookup acts on the window it found, not on the other with its number"},
        {"gone", {"show", "max"}, 2, kNoWindow, {}, Took::Briefly, "announced, then unmapped when asked for"},
        {"contrary", {"show", "restore"}, 0, "", {SetState(kEmacs, kUnminimise), SetState(kEmacs, kActivate)},
         Took::Briefly, "maximised, then minimised and not: the last state stands"},
        {"crowded", {"show", "max"}, 0, "", {SetState(kCrowdedEmacs, kMax), SetState(kCrowdedEmacs, kActivate)},
         Took::Briefly, "1,100 windows: the stacking order passes the message limit, the run binds an older version"},
        {"kwin6", {"show", "max"}, 0, "",
         {SetState(kCrowdedEmacs, kMax), SetState(kCrowdedEmacs, kActivate), "kept 0"}, Took::Briefly,
         "KWin 6's version: windows by uuid, the stacking order one window a message, and no window object "
         "left behind"},
        {"kwin6", {"/d", "show", "x"}, 0, DebugReport(kHandleBase + kCrowdedEmacs, "x"), {"kept 0"}, Took::Briefly,
         "the topmost of 1,100 windows, from the stacking order's own object"},
        {"toplevels", {"/d", "show", "x"}, 0, DebugReport(kIdentifiedEmacs, "x"), {}, Took::Briefly,
         "the ext list's identifier, paired with foreign-toplevel's window at the same place"},
        {"toplevels", {Handle(kIdentifiedEmacs), "show", "max"}, 0, "", {"set_maximized 2"}, Took::Briefly,
         "named by its identifier; no seat, so no activation"},
        {"toplevels", {Handle(kLastAnnounced), "show", "max"}, 0, "", {}, Took::Briefly,
         "its place names no window where identifiers are given"},
        {"toplevels-apart", {"/d", "show", "x"}, 0, DebugReport(kLastAnnounced, "x"), {}, Took::Briefly,
         "the two lists disagree: no identifier is taken, the place in the list is"},
        {"toplevels-apart", {Handle(kIdentifiedEmacs), "show", "max"}, 0, "", {}, Took::Briefly,
         "the identifier names no window when the lists disagree"},
        {"toplevels-unlisted", {Handle(kLastAnnounced), "show", "max"}, 0, "", {"set_maximized 2"}, Took::Briefly,
         "without the ext list, the place in the list"},
    };
    return cases;
}

std::string Describe(const FakeCase& c)
{
    std::string text = std::string(c.peer) + ":";
    for (const std::string& argument : c.arguments)
        text += " " + argument;
    return text + (c.note[0] != '\0' ? std::string(" (") + c.note + ")" : "");
}

TEST(WaylandFault, MisbehavingCompositor)
{
    unsetenv("DISPLAY");
    unsetenv("SWAYSOCK");
    unsetenv("WAYLAND_SOCKET");
    // A sanitized build's allocator holds freed memory back (256 MB by default),
    // which would count as the run's own.
    const char* const asanOptions = getenv("ASAN_OPTIONS");
    const std::string savedAsanOptions = asanOptions != nullptr ? asanOptions : "";
    setenv("ASAN_OPTIONS", (savedAsanOptions + ":quarantine_size_mb=4").c_str(), 1);
    for (const FakeCase& c : FakeCases()) {
        SCOPED_TRACE(Describe(c));
        FakePeer peer(c.peer);
        ASSERT_TRUE(peer.ready()) << "the fake compositor did not start";
        setenv("WAYLAND_DISPLAY", peer.socket().c_str(), 1);
        const RunResult run = RunVordelan(c.arguments, nullptr);
        EXPECT_LT(run.peakRssKiB, kMostResidentKb) << "the run's memory grew with what the peer sent";
        ExpectRunWithin(run, c.status, c.out, milliseconds(kBudgetMs + kStartSlackMs));
        if (c.took == Took::WholeBudget) {
            EXPECT_GE(run.elapsed.count(), kBudgetMs - 100) << "gave up before the budget was spent";
        }
        EXPECT_EQ(peer.Requests(), c.requests);
    }
    setenv("ASAN_OPTIONS", savedAsanOptions.c_str(), 1);
}

// libwayland traces every message on standard error when WAYLAND_DEBUG asks for
// it, past any log handler.
TEST(WaylandFault, ProtocolTraceStaysOffStandardError)
{
    unsetenv("DISPLAY");
    FakePeer peer("plain");
    ASSERT_TRUE(peer.ready());
    setenv("WAYLAND_DISPLAY", peer.socket().c_str(), 1);
    setenv("WAYLAND_DEBUG", "1", 1);
    const RunResult run = RunVordelan({"show", "max"}, nullptr);
    unsetenv("WAYLAND_DEBUG");
    ExpectRun(run, 0, "");
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{SetState(kEmacs, kMax), SetState(kEmacs, kActivate)}));
}

} // namespace
