#include "ShowWordTable.h"

#include "WordMatch.h"
#include "window_system.h"

namespace {

struct ShowWordRow {
    WordTest test;
    const char* word;
    int command;
    bool fRestoreFirst;   // restore the window before applying the command
};

// Tried from the top; a word that matches no row shows the window normally.
const ShowWordRow kShowWords[] = {
    {WordTest::WholeWord, "hide", SW_HIDE, true},
    {WordTest::BeginsWith, "max", SW_SHOWMAXIMIZED, true},
    {WordTest::BeginsWith, "min", SW_MINIMIZE, true},
    {WordTest::WholeWord, "restore", SW_RESTORE, false},
    {WordTest::WholeWord, "showdefault", SW_SHOWDEFAULT, true},
    {WordTest::WholeWord, "showmaximized", SW_SHOWMAXIMIZED, true},
    {WordTest::WholeWord, "showminimized", SW_SHOWMINIMIZED, true},
    {WordTest::WholeWord, "showminnoactive", SW_SHOWMINNOACTIVE, true},
    {WordTest::WholeWord, "showna", SW_SHOWNA, true},
    {WordTest::WholeWord, "shownoactivate", SW_SHOWNOACTIVATE, true},
};

const ShowWordRow kOtherWord = {WordTest::WholeWord, "", SW_SHOWNORMAL, true};

const ShowWordRow& ShowWordRowFor(const char* word)
{
    for (const ShowWordRow& row : kShowWords) {
        if (MatchesWord(row.test, word, row.word))
            return row;
    }
    return kOtherWord;
}

} // namespace

int ShowCommandForWord(const char* word)
{
    return ShowWordRowFor(word).command;
}

void ApplyShowWord(HWND hWnd, const char* word)
{
    const ShowWordRow& row = ShowWordRowFor(word);
    // The results are not examined: a refused request changes nothing in the run.
    if (row.fRestoreFirst)
        ShowWindowAsync(hWnd, SW_RESTORE);
    ShowWindowAsync(hWnd, row.command);
}
