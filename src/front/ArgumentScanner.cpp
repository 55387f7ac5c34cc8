#include "ArgumentScanner.h"

#include <cstdint>
#include <cstring>

#include "WordMatch.h"

namespace {

// The arguments as a bounded sequence, so that looking ahead never reads past its end.
struct ArgumentCursor {
    int argc;
    char** argv;
    int index;

    const char* At(int offset) const
    {
        return index + offset < argc ? argv[index + offset] : nullptr;
    }
};

// Each rule's action gets the argument's text after the word the rule matched.
void SetDebug(RunRequest& request, const ArgumentCursor&, const char*)
{
    request.fDebug = true;
}

void SetHandle(RunRequest& request, const ArgumentCursor&, const char* number)
{
    request.hWndEmacs = HandleFromNumber(ParseHandleNumber(number));
}

void SetShowCommand(RunRequest& request, const ArgumentCursor& cursor, const char*)
{
    request.CMDstr = cursor.At(0);
    request.WPARAMstr = cursor.At(1);
}

void SetMessageCommand(RunRequest& request, const ArgumentCursor& cursor, const char*)
{
    request.CMDstr = cursor.At(0);
    request.WPARAMstr = cursor.At(1);
    request.LPARAMstr = cursor.At(2);
}

struct ArgumentRule {
    WordTest test;
    const char* word;
    void (*apply)(RunRequest&, const ArgumentCursor&, const char* afterWord);
};

// Tried from the top; the first rule that matches takes the argument.
const ArgumentRule kArgumentRules[] = {
    {WordTest::WholeWord, "/d", SetDebug},
    {WordTest::BeginsWith, "hwnd:", SetHandle},
    {WordTest::WholeWord, "show", SetShowCommand},
    {WordTest::BeginsWith, "wm_", SetMessageCommand},
};

bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

RunRequest ScanArguments(int argc, char** argv)
{
    RunRequest request;
    // Values taken by a command word are not skipped: each is examined in its own turn.
    for (ArgumentCursor cursor{argc, argv, 1}; cursor.index < argc; ++cursor.index) {
        for (const ArgumentRule& rule : kArgumentRules) {
            if (MatchesWord(rule.test, cursor.At(0), rule.word)) {
                rule.apply(request, cursor, cursor.At(0) + std::strlen(rule.word));
                break;
            }
        }
    }
    return request;
}

std::int32_t ParseHandleNumber(const char* text)
{
    while (IsBlank(*text))
        ++text;
    const bool fNegative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    // Unsigned arithmetic wraps around in 32 bits, as the handle's width demands.
    std::uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + static_cast<std::uint32_t>(*text - '0');
    if (fNegative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}
