/*
 * Checks the show words at two levels over one table: the command a word maps to, and the sequence
 * of calls that ApplyShowWord makes from it for a given window.
 */
#include <vector>

#include <gtest/gtest.h>

#include "RecordingWindowSystem.h"
#include "ShowWordTable.h"

namespace {

struct ShowWordCase {
    const char* word;
    int command;
};

// The near misses mark where whole words and beginnings differ. "maxi" still maximises but "ma"
// does not, and "MINNOACTIVE" counts as "min" because it begins so. "restored" and
// "shownoactivated" are not their shorter neighbours and fall to SW_SHOWNORMAL, as the empty word
// does.
const ShowWordCase kShowWordCases[] = {
    {"hide", SW_HIDE},
    {"HIDE", SW_HIDE},
    {"hidden", SW_SHOWNORMAL},
    {"max", SW_SHOWMAXIMIZED},
    {"MAX", SW_SHOWMAXIMIZED},
    {"Maximize", SW_SHOWMAXIMIZED},
    {"maxi", SW_SHOWMAXIMIZED},
    {"ma", SW_SHOWNORMAL},
    {"min", SW_MINIMIZE},
    {"minimize", SW_MINIMIZE},
    {"MINNOACTIVE", SW_MINIMIZE},
    {"showmin", SW_SHOWNORMAL},
    {"restore", SW_RESTORE},
    {"Restore", SW_RESTORE},
    {"RESTORE", SW_RESTORE},
    {"restored", SW_SHOWNORMAL},
    {"showdefault", SW_SHOWDEFAULT},
    {"showmaximized", SW_SHOWMAXIMIZED},
    {"showminimized", SW_SHOWMINIMIZED},
    {"showminnoactive", SW_SHOWMINNOACTIVE},
    {"SHOWNA", SW_SHOWNA},
    {"ShowNA", SW_SHOWNA},
    {"shownoactivate", SW_SHOWNOACTIVATE},
    {"shownoactivated", SW_SHOWNORMAL},
    {"normal", SW_SHOWNORMAL},
    {"foo", SW_SHOWNORMAL},
    {"show", SW_SHOWNORMAL},
    {"", SW_SHOWNORMAL},
};

void PrintTo(const ShowWordCase& c, std::ostream* os)
{
    *os << '\'' << c.word << '\'';
}

class ShowWord : public testing::TestWithParam<ShowWordCase> {};

TEST_P(ShowWord, NamesItsShowCommand)
{
    EXPECT_EQ(ShowCommandForWord(GetParam().word), GetParam().command);
}

TEST_P(ShowWord, RestoresFirstUnlessTheWordIsRestore)
{
    const ShowWordCase& c = GetParam();
    const HWND hWnd = HandleFromNumber(0x1234);
    RecordingWindowSystem& recording = ResetRecording();

    ApplyShowWord(hWnd, c.word);

    // "max" expects SW_RESTORE and then SW_SHOWMAXIMIZED; "restore" expects one call, not the same
    // one twice.
    const std::vector<ShowCall> expected =
        c.command == SW_RESTORE ? std::vector<ShowCall>{{hWnd, SW_RESTORE}}
                                : std::vector<ShowCall>{{hWnd, SW_RESTORE}, {hWnd, c.command}};
    EXPECT_EQ(recording.showCalls, expected);
    // The handle is passed in, so applying a word must not look for a window.
    EXPECT_TRUE(recording.findCalls.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ShowWord, testing::ValuesIn(kShowWordCases));

} // namespace
