// The reading of sway's get_tree reply: which containers there are, which lie
// in the scratchpad and which are Xwayland's, nothing from a reply that is not
// JSON, and which container each window of the toplevel list is.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "SwayTree.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<SwayContainer> Read(const std::string& json)
{
    return SwayContainers(json, Clock::now() + std::chrono::hours(1));
}

// A layout as sway 1.7 writes it, cut down: the scratchpad workspace holds one
// window, the visible workspace a tiled one and two floating ones of Xwayland,
// whose app_id is null and whose class is a window property.
const char kTree[] = R"({"id": 1, "type": "root", "name": "root", "nodes": [
  {"id": 2147483647, "type": "output", "name": "__i3", "nodes": [
    {"id": 2147483646, "type": "workspace", "name": "__i3_scratch", "nodes": [], "floating_nodes": [
      {"id": 7, "type": "floating_con", "name": "hidden \"one\"", "app_id": "Emacs", "shell": "xdg_shell",
       "nodes": [], "floating_nodes": []}]}]},
  {"id": 3, "type": "output", "name": "HEADLESS-1", "nodes": [
    {"id": 4, "type": "workspace", "name": "1", "nodes": [
      {"id": 5, "type": "con", "name": "tiled\u0041\n\u00e9\ud83d\ude00", "app_id": "Other", "shell": "xdg_shell",
       "focused": true, "rect": {"x": 0, "y": 0, "width": 1280, "height": 720}, "marks": [], "nodes": []}],
     "floating_nodes": [
      {"id": 6, "type": "floating_con", "name": "emacs@host", "app_id": null, "window": 4194304,
       "shell": "xwayland", "window_properties": {"class": "Emacs", "instance": "emacs", "title": "emacs@host"},
       "nodes": []},
      {"id": 8, "type": "floating_con", "name": "no class", "app_id": null, "shell": "xwayland",
       "window_properties": {"instance": "x"}, "nodes": []}]}]}]})";

TEST(SwayTree, ContainersWithTheirPlaceAndShell)
{
    const std::vector<SwayContainer> containers = Read(kTree);
    ASSERT_EQ(containers.size(), 3u);   // the X window without a class is no candidate
    EXPECT_EQ(containers[0].id, 7);
    EXPECT_EQ(containers[0].appId, "Emacs");
    EXPECT_EQ(containers[0].title, "hidden \"one\"");
    EXPECT_TRUE(containers[0].fInScratchpad);
    EXPECT_FALSE(containers[0].fXwayland);
    EXPECT_EQ(containers[1].id, 5);
    EXPECT_EQ(containers[1].title, "tiledA\n\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_FALSE(containers[1].fInScratchpad);
    EXPECT_EQ(containers[2].id, 6);
    EXPECT_EQ(containers[2].appId, "Emacs");
    EXPECT_EQ(containers[2].title, "emacs@host");
    EXPECT_TRUE(containers[2].fXwayland);
    EXPECT_FALSE(containers[2].fInScratchpad);
}

// The scratchpad's name and type may follow its children.
TEST(SwayTree, ScratchpadNamedAfterItsChildren)
{
    const std::vector<SwayContainer> containers = Read(
        R"({"nodes": [{"floating_nodes": [{"id": 3, "app_id": "a", "name": "t"}], "name": "__i3_scratch",)"
        R"( "type": "workspace"}, {"type": "workspace", "name": "1", "nodes": [{"id": 4, "app_id": "a"}]}]})");
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_TRUE(containers[0].fInScratchpad);
    EXPECT_FALSE(containers[1].fInScratchpad);
}

// A document with one window whose id is spelt `id`.
std::string WithId(const std::string& id)
{
    return R"({"nodes": [{"id": )" + id + R"(, "app_id": "Emacs", "name": "t"}]})";
}

// Only an integer from 1 to INT64_MAX names a container; a well-formed
// document with another id still gives the others.
struct IdCase {
    const char* spelling;
    long long id;   // 0: no container
};
const IdCase kIdCases[] = {
    {"5", 5},
    {"2147483647", 2147483647},
    {"9223372036854775807", 9223372036854775807LL},
    {"9223372036854775808", 0},
    {"18446744073709551616", 0},
    {"5.9", 0},
    {"5.0", 0},
    {"1e400", 0},
    {"5e0", 0},
    {"-5", 0},
    {"0", 0},
    {"-0", 0},
    {"\"5\"", 0},
    {"null", 0},
    {"[5]", 0},
};

TEST(SwayTree, IdsThatAreNotIntegersInRangeNameNoContainer)
{
    for (const IdCase& c : kIdCases) {
        SCOPED_TRACE(c.spelling);
        const std::vector<SwayContainer> containers = Read(WithId(c.spelling));
        if (c.id == 0) {
            EXPECT_TRUE(containers.empty());
            continue;
        }
        ASSERT_EQ(containers.size(), 1u);
        EXPECT_EQ(containers[0].id, c.id);
    }
}

// Texts that break RFC 8259 somewhere, each in a place the reader keeps
// (a title) or passes over (another member).
const char* const kBroken[] = {
    "",
    "{",
    "[1, 2",
    "{\"id\": 1,}",
    "[1,]",
    "{\"a\" 1}",
    "\"open",
    "{} trailing",
    "{}{}",
    "{'a': 1}",
    "{\"a\": bare}",
    "{\"a\": True}",
    "{\"a\": nul}",
    "{\"a\": truex}",
    "{\"a\": 01}",
    "{\"a\": 1.}",
    "{\"a\": .5}",
    "{\"a\": +1}",
    "{\"a\": 1e}",
    "{\"a\": -}",
    "{\"a\": 0x10}",
    "{\"a\": NaN}",
    "{\"a\": Infinity}",
    "{\"name\": \"\\q\"}",
    "{\"name\": \"\\u00zz\"}",
    "{\"name\": \"\\u00\"}",
    "{\"name\": \"\\u+041\"}",
    "{\"name\": \"\\ud800\"}",
    "{\"name\": \"\\udc00\"}",
    "{\"name\": \"\\ud800\\u0041\"}",
    "{\"name\": \"tab\there\"}",
    "{\"name\": \"nl\nhere\"}",
    "{\"name\": \"\xC0\xAF\"}",
    "{\"name\": \"\xED\xA0\x80\"}",
    "{\"name\": \"\xF4\x90\x80\x80\"}",
    "{\"name\": \"\xE2\x82\"}",
    "{\"name\": \"\xFF\"}",
    "{\"other\": \"\\x41\"}",
    "{\"other\": [\"\x80\"]}",
    "\xEF\xBB\xBF{}",
    "{\"id\": 1, \"id\": 2, \"app_id\": \"a\"}",
    "{\"app_id\": \"a\", \"app_id\": \"b\", \"id\": 1}",
    "{\"window_properties\": {\"class\": \"a\", \"class\": \"b\"}}",
};

TEST(SwayTree, NothingFromWhatIsNotJson)
{
    for (const char* text : kBroken) {
        SCOPED_TRACE(text);
        // Beside a window that would otherwise be read, so that only the breach empties the list.
        const std::string document = R"({"nodes": [{"id": 9, "app_id": "Emacs", "name": "t"}, )" + std::string(text) + "]}";
        EXPECT_TRUE(Read(document).empty());
    }
    const std::string tree = kTree;
    for (std::size_t cut = 0; cut + 1 < tree.size(); cut += 7)
        EXPECT_TRUE(Read(tree.substr(0, cut)).empty()) << "cut at " << cut;
}

// What RFC 8259 allows reads as it says, in the places the reader keeps.
struct TextCase {
    const char* json;   // the title's spelling
    std::string_view title;
};
const TextCase kTextCases[] = {
    {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
    {R"(\u0041\u00E9\u20AC)", "A\xC3\xA9\xE2\x82\xAC"},
    {R"(\uD834\uDD1E)", "\xF0\x9D\x84\x9E"},
    {"\xF0\x9D\x84\x9E plain", "\xF0\x9D\x84\x9E plain"},
    {R"(\u0000)", std::string_view("\0", 1)},
};

TEST(SwayTree, EscapesAndCharacters)
{
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.json);
        const std::vector<SwayContainer> containers =
            Read(std::string(R"( {"id": 2, "app_id": "a", "name": ")") + c.json + "\"} \r\n\t");
        ASSERT_EQ(containers.size(), 1u);
        EXPECT_EQ(containers[0].title, std::string(c.title));
    }
}

TEST(SwayTree, NestingTooDeepIsRefused)
{
    // Closed and well-formed, a little deeper than the reader's limit of 200
    // (each level is an object and an array): refused, where a reader without
    // the limit would read it and still not run out of stack.
    const int levels = 120;
    std::string deep;
    for (int i = 0; i < levels; ++i)
        deep += "{\"nodes\": [";
    deep += "{\"id\": 9, \"app_id\": \"Emacs\", \"name\": \"t\"}";
    for (int i = 0; i < levels; ++i)
        deep += "]}";
    EXPECT_TRUE(Read(deep).empty());
    const std::string values = std::string(2 * levels, '[') + "1" + std::string(2 * levels, ']');
    EXPECT_TRUE(Read("{\"nodes\": [{\"id\": 9, \"app_id\": \"Emacs\"}], \"rect\": " + values + "}").empty());
    std::string fine = "{\"id\": 9, \"app_id\": \"Emacs\", \"name\": \"t\"}";
    for (int i = 0; i < 50; ++i)
        fine = "{\"nodes\": [" + fine + "]}";
    ASSERT_EQ(Read(fine).size(), 1u);
}

TEST(SwayTree, NothingOnceTheDeadlineIsPast)
{
    EXPECT_TRUE(SwayContainers(kTree, Clock::now() - std::chrono::seconds(1)).empty());
}

// Two windows of equal app_id and title: the toplevel list names the newest
// first, and sway's ids grow as it creates containers, so the newest window
// is the container of the highest id, whatever order the tree lists them in.
TEST(SwayTree, EqualWindowsPairNewestWithHighestId)
{
    const std::vector<SwayContainer> containers = Read(R"({"nodes": [
        {"id": 12, "app_id": "Emacs", "name": "emacs"},
        {"id": 30, "app_id": "Other", "name": "emacs"},
        {"id": 20, "app_id": "Emacs", "name": "emacs"},
        {"id": 15, "app_id": "Emacs", "name": "emacs"}]})");
    ASSERT_EQ(containers.size(), 4u);
    const std::vector<SwayWindowKey> windows = {
        {"Emacs", "emacs"}, {"Other", "emacs"}, {"Emacs", "emacs"}, {"Emacs", "emacs"}, {"Emacs", "emacs"},
        {"Emacs", "other title"}};
    const std::vector<std::size_t> containerOf = PairWithSwayContainers(windows, containers).containerOf;
    ASSERT_EQ(containerOf.size(), windows.size());
    const std::int64_t expected[] = {20, 30, 15, 12, 0, 0};
    for (std::size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(containerOf[i] == kNoContainer ? 0 : containers[containerOf[i]].id, expected[i]);
    }
}

// Many equal windows against as many containers: each pairs with its own, and
// each looks at one candidate only, so that the work grows with the count, not
// its square.
TEST(SwayTree, ManyEqualWindowsPairOnce)
{
    const std::size_t count = 100000;
    std::vector<SwayContainer> containers(count);
    for (std::size_t i = 0; i < count; ++i) {
        containers[i].id = static_cast<std::int64_t>(i + 1);
        containers[i].appId = "Emacs";
        containers[i].title = "emacs";
    }
    const std::vector<SwayWindowKey> windows(count, SwayWindowKey{"Emacs", "emacs"});
    const SwayPairing pairing = PairWithSwayContainers(windows, containers);
    ASSERT_EQ(pairing.containerOf.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(containers[pairing.containerOf[i]].id, static_cast<std::int64_t>(count - i)) << i;
    EXPECT_EQ(pairing.candidatesSeen, count);
}

} // namespace
