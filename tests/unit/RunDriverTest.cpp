/*
 * Runs RunCommandLine inside the test process and compares what can be seen of each run: its
 * status, the exact text it writes, its window lookups, its show commands and its out-of-time
 * reports. Each row of the case table is one argument list, with or without an Emacs window to
 * find. The single parameterised test first sets the lookup's answer through ResetRecording, then
 * runs the command into a temporary file and checks the recording afterwards.
 */
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArgumentVector.h"
#include "RecordingWindowSystem.h"
#include "RunDriver.h"

namespace {

constexpr std::int32_t kEmacs = 500;   // what the lookup finds, when it finds anything

const char kUsage[] = "VORDELAN: not enough args specified ([hwnd:n] show {arg})\n";
const char kNoWindow[] = "VORDELAN: can't find emacs window\n";

struct DriverCase {
    std::vector<std::string> arguments;
    // Rows that name a usable handle set this to false, so a status of 0 there shows that the
    // handle alone was enough.
    bool fEmacsRunning;
    int status;
    std::string output;
    // Decides two expectations: whether exactly one lookup was recorded, and which out-of-time
    // report the run must have made.
    bool fLookedUp;
    // Handles are kept as plain numbers and turned into HWND only for the comparison. The order
    // counts.
    std::vector<std::pair<std::int32_t, int>> showCalls;
};

// Usage errors (status 1) come before any lookup, even when a handle is named. "hwnd:abc" is no
// number, so that run falls back to the lookup, while "hwnd:4294967295" is 2^32 - 1 and reads as
// -1 in 32 bits. With "/d" and a window the run prints its values and sends no show command. The
// "%s%n%d" row holds the output to printing arguments as text, not as a format. In the row with
// both "wm_a 1 2" and "show min", the later word replaces the first value, and 2 stays as the
// second.
const DriverCase kDriverCases[] = {
    {{}, true, 1, kUsage, false, {}},
    {{"/d"}, true, 1, kUsage, false, {}},
    {{"show"}, true, 1, kUsage, false, {}},
    {{"max", "show"}, true, 1, kUsage, false, {}},
    {{"hwnd:7", "show"}, true, 1, kUsage, false, {}},
    {{"show", "max"}, false, 2, kNoWindow, true, {}},
    {{"/d", "show", "max"}, false, 2, kNoWindow, true, {}},
    {{"wm_close", "0", "0"}, false, 2, kNoWindow, true, {}},
    {{"show", "max"}, true, 0, "", true, {{kEmacs, SW_RESTORE}, {kEmacs, SW_SHOWMAXIMIZED}}},
    {{"SHOW", "max"}, true, 0, "", true, {{kEmacs, SW_RESTORE}, {kEmacs, SW_SHOWMAXIMIZED}}},
    {{"Show", "max"}, true, 0, "", true, {{kEmacs, SW_RESTORE}, {kEmacs, SW_SHOWMAXIMIZED}}},
    {{"show", "restore"}, true, 0, "", true, {{kEmacs, SW_RESTORE}}},
    {{"show", ""}, true, 0, "", true, {{kEmacs, SW_RESTORE}, {kEmacs, SW_SHOWNORMAL}}},
    {{"hwnd:abc", "show", "max"}, false, 2, kNoWindow, true, {}},
    {{"hwnd:77", "show", "min"}, false, 0, "", false, {{77, SW_RESTORE}, {77, SW_MINIMIZE}}},
    {{"show", "hide", "hwnd:-5"}, false, 0, "", false, {{-5, SW_RESTORE}, {-5, SW_HIDE}}},
    {{"wm_close", "0", "0"}, true, 0, "", true, {}},
    {{"/d", "hwnd:77", "show", "x"},
     false, 0, "VORDELAN: debug info\nhWndEmacs = 77\nWPARAMstr = x\nLPARAMstr = (null)\n",
     false, {}},
    {{"/d", "hwnd:-1", "wm_foo", "1", "2"},
     false, 0, "VORDELAN: debug info\nhWndEmacs = -1\nWPARAMstr = 1\nLPARAMstr = 2\n", false, {}},
    {{"/d", "show", "max"},
     true, 0, "VORDELAN: debug info\nhWndEmacs = 500\nWPARAMstr = max\nLPARAMstr = (null)\n",
     true, {}},
    {{"/D", "hwnd:4294967295", "show", "%s%n%d"},
     false, 0, "VORDELAN: debug info\nhWndEmacs = -1\nWPARAMstr = %s%n%d\nLPARAMstr = (null)\n",
     false, {}},
    {{"/d", "wm_a", "1", "2", "show", "min"},
     true, 0, "VORDELAN: debug info\nhWndEmacs = 500\nWPARAMstr = min\nLPARAMstr = 2\n",
     true, {}},
};

std::string ReadAll(std::FILE* file)
{
    std::string text;
    // The run leaves the stream at its end, and C requires a repositioning call between writing
    // and reading the same stream.
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        text.push_back(static_cast<char>(c));
    return text;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DriverCase.
void PrintTo(const DriverCase& c, std::ostream* os)
{
    PrintArguments(c.arguments, os);
    *os << (c.fEmacsRunning ? " with Emacs" : " without Emacs");
}

class Driver : public testing::TestWithParam<DriverCase> {};

TEST_P(Driver, PrintsExactlyAndEndsWithItsStatus)
{
    const DriverCase& c = GetParam();
    // A handle of 0 makes the lookup find nothing.
    RecordingWindowSystem& recording = ResetRecording(c.fEmacsRunning ? HandleFromNumber(kEmacs) : 0);
    ArgumentVector args(c.arguments);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);

    const int status = RunCommandLine(args.argc(), args.argv(), out);
    // Read before the close, because closing a tmpfile deletes it.
    const std::string output = ReadAll(out);
    std::fclose(out);

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(output, c.output);
    const std::vector<FindCall> expectedFinds =
        c.fLookedUp ? std::vector<FindCall>{{"Emacs", true}} : std::vector<FindCall>{};
    EXPECT_EQ(recording.findCalls, expectedFinds);
    std::vector<ShowCall> expectedShows;
    for (const auto& [handle, command] : c.showCalls)
        expectedShows.push_back({HandleFromNumber(handle), command});
    EXPECT_EQ(recording.showCalls, expectedShows);
    // Before the window system is first asked: a lookup's run that never gets an
    // answer ends as one that found nothing; a named handle's, as one that did nothing.
    std::vector<OutOfTimeReport> expectedReports;
    // Usage errors end without a report. Every other row expects exactly one, whatever its own
    // status: "show max" with Emacs running ends with 0, yet its report is the no-window text with
    // 2.
    if (c.status != 1)
        expectedReports.push_back(c.fLookedUp ? OutOfTimeReport{kNoWindow, 2} : OutOfTimeReport{"", 0});
    EXPECT_EQ(recording.outOfTimeReports, expectedReports);
}

INSTANTIATE_TEST_SUITE_P(Cases, Driver, testing::ValuesIn(kDriverCases));

} // namespace
