#include "WordMatch.h"

#include <cstring>

static char FoldCapital(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool WordStartsWith(const char* text, const char* word)
{
    for (; *word != '\0'; ++text, ++word) {
        // The text's terminator never equals a word character, so a short text fails here.
        if (FoldCapital(*text) != FoldCapital(*word))
            return false;
    }
    return true;
}

bool WordEquals(const char* text, const char* word)
{
    return WordStartsWith(text, word) && text[std::strlen(word)] == '\0';
}

bool MatchesWord(WordTest test, const char* text, const char* word)
{
    return test == WordTest::WholeWord ? WordEquals(text, word) : WordStartsWith(text, word);
}
