#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArgumentScanner.h"
#include "ArgumentVector.h"

namespace {

constexpr int kAbsent = -1;

// The texts are given as positions in the argument vector, so that a case also
// shows that the request points at the vector's own strings.
struct ScanCase {
    std::vector<std::string> arguments;
    bool fDebug;
    std::int32_t handle;
    int command;
    int wparam;
    int lparam;
};

const ScanCase kScanCases[] = {
    {{}, false, 0, kAbsent, kAbsent, kAbsent},
    {{"show", "max"}, false, 0, 1, 2, kAbsent},
    {{"show"}, false, 0, 1, kAbsent, kAbsent},
    {{"show", "show"}, false, 0, 2, kAbsent, kAbsent},
    {{"show", "show", "max"}, false, 0, 2, 3, kAbsent},
    {{"show", "/d"}, true, 0, 1, 2, kAbsent},
    {{"show", "hwnd:42"}, false, 42, 1, 2, kAbsent},
    {{"wm_foo", "a", "b", "show", "hide"}, false, 0, 4, 5, 3},
    {{"wm_foo", "a"}, false, 0, 1, 2, kAbsent},
    {{"wm_foo"}, false, 0, 1, kAbsent, kAbsent},
    {{"wm_"}, false, 0, 1, kAbsent, kAbsent},
    {{"WM_CLOSE", "0", "0"}, false, 0, 1, 2, 3},
    {{"hwnd:5", "hwnd:0"}, false, 0, kAbsent, kAbsent, kAbsent},
    {{"HWND:12", "SHOW", "max", "/D"}, true, 12, 2, 3, kAbsent},
    {{"Show", "MAX"}, false, 0, 1, 2, kAbsent},
    {{"shows", "show:", "hwnd", "/debug", "x"}, false, 0, kAbsent, kAbsent, kAbsent},
    {{"/d", "hwnd:-1", "wm_foo", "1", "2"}, true, -1, 3, 4, 5},
    // A "wm_" word as a value is a command of its own, and so is "show" after it.
    {{"show", "wm_x", "1", "2"}, false, 0, 2, 3, 4},
    {{"wm_x", "1", "show"}, false, 0, 3, kAbsent, 3},
    {{"", "show", ""}, false, 0, 2, 3, kAbsent},
    // A later "wm_" command with one value leaves no second value behind from an earlier one.
    {{"wm_a", "1", "2", "wm_b", "3"}, false, 0, 4, 5, kAbsent},
};

void PrintTo(const ScanCase& c, std::ostream* os)
{
    PrintArguments(c.arguments, os);
}

class Scanner : public testing::TestWithParam<ScanCase> {};

const char* TextAt(char** argv, int position)
{
    return position == kAbsent ? nullptr : argv[position];
}

TEST_P(Scanner, FillsTheRequestFieldByField)
{
    const ScanCase& c = GetParam();
    ArgumentVector args(c.arguments);
    const RunRequest request = ScanArguments(args.argc(), args.argv());

    EXPECT_EQ(request.fDebug, c.fDebug);
    EXPECT_EQ(NumberFromHandle(request.hWndEmacs), c.handle);
    EXPECT_EQ(request.CMDstr, TextAt(args.argv(), c.command));
    EXPECT_EQ(request.WPARAMstr, TextAt(args.argv(), c.wparam));
    EXPECT_EQ(request.LPARAMstr, TextAt(args.argv(), c.lparam));
}

INSTANTIATE_TEST_SUITE_P(Cases, Scanner, testing::ValuesIn(kScanCases));

TEST(Scanner, NeverLooksPastTheCountEvenWithoutANullEntry)
{
    // The values a command takes are bounded by argc, not by a terminator.
    char name[] = "vordelan";
    char command[] = "wm_foo";
    char poison[] = "not an argument";
    char* argv[] = {name, command, poison, poison};
    const RunRequest request = ScanArguments(2, argv);
    EXPECT_EQ(request.CMDstr, command);
    EXPECT_EQ(request.WPARAMstr, nullptr);
    EXPECT_EQ(request.LPARAMstr, nullptr);
}

struct NumberCase {
    const char* text;
    std::int32_t value;
};

const NumberCase kNumberCases[] = {
    {"", 0},
    {"abc", 0},
    {"0x1F", 0},
    {"12abc", 12},
    {"-7", -7},
    {"+8", 8},
    {" 9", 9},
    {"\t\n\v\f\r 10", 10},
    // The bytes just outside the blanks end the number before it starts.
    {"\b" "5", 0},
    {"\x0E" "5", 0},
    {"--5", 0},
    {"+-5", 0},
    {"- 5", 0},
    {"2147483647", 2147483647},
    {"2147483648", INT32_MIN},
    {"-2147483648", INT32_MIN},
    {"4294967295", -1},
    {"4294967297", 1},
    {"99999999999999999999", 1661992959},   // 10^20 mod 2^32
    {"0012", 12},
    {"\xA0" "5", 0},
};

// Control bytes are written as hexadecimal, so that a failing case can be told from its neighbours.
void PrintTo(const NumberCase& c, std::ostream* os)
{
    static const char kHex[] = "0123456789ABCDEF";
    *os << '\'';
    for (const char* p = c.text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte >= 0x7F)
            *os << "\\x" << kHex[byte >> 4] << kHex[byte & 0xF];
        else
            *os << *p;
    }
    *os << '\'';
}

class HandleNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(HandleNumber, ReadsSignedDecimalWrappingIn32Bits)
{
    EXPECT_EQ(ParseHandleNumber(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandleNumber, testing::ValuesIn(kNumberCases));

} // namespace
