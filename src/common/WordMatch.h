#pragma once

// Word comparisons that fold only the letters A to Z, so that the result never
// depends on a locale or on bytes outside ASCII.

enum class WordTest { WholeWord, BeginsWith };

bool WordEquals(const char* text, const char* word);
bool WordStartsWith(const char* text, const char* word);
bool MatchesWord(WordTest test, const char* text, const char* word);
