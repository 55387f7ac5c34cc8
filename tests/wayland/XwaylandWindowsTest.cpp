// Which of a compositor's listed windows are taken for X windows, from the X11
// layer's listing of the class's X windows: by the pid where both tell one
// (KWin), else by what the window shows (labwc; an X client that tells no pid,
// or one no listed window carries).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XwaylandWindows.h"

namespace {

// A listed window: its app_id, title, whether it is active, and the pid the compositor gave (0: none).
NativeWindow Listed(const char* appId, const char* title, bool fActive, std::uint32_t pid)
{
    NativeWindow window;
    window.appId = appId;
    window.title = title;
    window.fActive = fActive;
    window.pid = pid;
    return window;
}

// An X window of class Emacs, with its _NET_WM_PID (0: none).
ListedXWindow XEmacs(const char* title, bool fActive, std::uint32_t pid)
{
    ListedXWindow window;
    window.instance = "emacs";
    window.className = "Emacs";
    window.title = title;
    window.fActive = fActive;
    window.pid = pid;
    return window;
}

struct PairingCase {
    const char* name;
    std::vector<NativeWindow> windows;
    std::vector<ListedXWindow> xWindows;
    std::vector<bool> marked;   // for each listed window, whether it is taken for an X window
};

void PrintTo(const PairingCase& c, std::ostream* os)
{
    *os << c.name;
}

const PairingCase kPairingCases[] = {
    {"no pids: the window that shows what the X window shows",
     {Listed("emacs", "native", false, 0), Listed("emacs", "scratch", false, 0)},
     {XEmacs("scratch", false, 100)},
     {false, true}},
    {"no pids: a native window that shows the same cannot be told, and is marked too",
     {Listed("emacs", "scratch", false, 0), Listed("emacs", "scratch", false, 0)},
     {XEmacs("scratch", false, 100)},
     {true, true}},
    {"no pids: the focus tells them",
     {Listed("emacs", "scratch", true, 0), Listed("emacs", "scratch", false, 0)},
     {XEmacs("scratch", false, 100)},
     {false, true}},
    {"no pids: the class as the app_id, as labwc 0.20 gives it",
     {Listed("Emacs", "scratch", false, 0)},
     {XEmacs("scratch", false, 100)},
     {true}},
    {"pids: a native window that shows the same is told by its pid",
     {Listed("emacs", "scratch", false, 10), Listed("emacs", "scratch", false, 20)},
     {XEmacs("scratch", false, 20)},
     {false, true}},
    {"pids: the X window's title changed since the compositor listed it",
     {Listed("emacs", "native", false, 10), Listed("emacs", "old title", false, 20)},
     {XEmacs("new title", false, 20)},
     {false, true}},
    {"pids: every window of the X window's process, whatever it shows",
     {Listed("emacs", "frame one", false, 20), Listed("emacs", "native", false, 10),
      Listed("emacsclient", "frame two", true, 20)},
     {XEmacs("frame one", false, 20)},
     {true, false, true}},
    {"an X window without _NET_WM_PID: what it shows",
     {Listed("emacs", "native", false, 10), Listed("emacs", "scratch", false, 30)},
     {XEmacs("scratch", false, 0)},
     {false, true}},
    {"a _NET_WM_PID that no listed window carries (another pid namespace): what it shows",
     {Listed("emacs", "scratch", false, 10), Listed("emacs", "scratch", true, 30)},
     {XEmacs("scratch", true, 4242)},
     {false, true}},
    {"no X window: nothing marked",
     {Listed("emacs", "scratch", false, 10)},
     {},
     {false}},
};

class XwaylandPairing : public testing::TestWithParam<PairingCase> {};

TEST_P(XwaylandPairing, MarksTheXWindows)
{
    const PairingCase& c = GetParam();
    std::vector<NativeWindow> windows = c.windows;
    MarkXwaylandWindows(windows, c.xWindows);
    ASSERT_EQ(windows.size(), c.marked.size());
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(windows[i].fXwayland, c.marked[i]) << "listed window " << i << " (" << windows[i].title << ")";
}

INSTANTIATE_TEST_SUITE_P(Cases, XwaylandPairing, testing::ValuesIn(kPairingCases));

// A window the compositor marked already (KWin's shadeable bit) stays marked.
TEST(XwaylandPairingMarks, AreNeverTakenBack)
{
    std::vector<NativeWindow> windows = {Listed("emacs", "scratch", false, 10)};
    windows[0].fXwayland = true;
    MarkXwaylandWindows(windows, {XEmacs("other", false, 20)});
    EXPECT_TRUE(windows[0].fXwayland);
}

} // namespace
