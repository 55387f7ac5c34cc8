/*
 * Checks the word comparison in its whole-word and beginning forms, each called directly and
 * through MatchesWord, so the two routes cannot drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include "WordMatch.h"

namespace {

struct WordCase {
    const char* text;
    const char* word;
    bool fEquals;
    bool fStartsWith;
};

// Letter case is ignored in both forms. A text shorter than the word fails both, as "hwnd" does
// against "hwnd:", and every text begins with the empty word, though only the empty text equals
// it.
const WordCase kWordCases[] = {
    {"show", "show", true, true},
    {"SHOW", "show", true, true},
    {"sHoW", "show", true, true},
    {"shows", "show", false, true},
    {"sho", "show", false, false},
    {"", "show", false, false},
    {"", "", true, true},
    {"anything", "", false, true},
    {"HWND:12", "hwnd:", false, true},
    {"hwnd", "hwnd:", false, false},
    {"/D", "/d", true, true},
    // Only A to Z fold: '@' and '`' sit beside the capitals and the small letters.
    {"@", "`", false, false},
    {"[", "{", false, false},
    // Bytes above ASCII are compared as they are, whatever the locale.
    {"\xC9t\xC9", "\xE9t\xE9", false, false},
    {"\xC9", "\xC9", true, true},
};

void PrintTo(const WordCase& c, std::ostream* os)
{
    *os << '\'' << c.text << "' ~ '" << c.word << '\'';
}

class WordMatch : public testing::TestWithParam<WordCase> {};

// Each row makes four checks, two for each form.
TEST_P(WordMatch, FoldsOnlyCapitalLetters)
{
    const WordCase& c = GetParam();
    EXPECT_EQ(WordEquals(c.text, c.word), c.fEquals);
    EXPECT_EQ(WordStartsWith(c.text, c.word), c.fStartsWith);
    EXPECT_EQ(MatchesWord(WordTest::WholeWord, c.text, c.word), c.fEquals);
    EXPECT_EQ(MatchesWord(WordTest::BeginsWith, c.text, c.word), c.fStartsWith);
}

INSTANTIATE_TEST_SUITE_P(Cases, WordMatch, testing::ValuesIn(kWordCases));

} // namespace
