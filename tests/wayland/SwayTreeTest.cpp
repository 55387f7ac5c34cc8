// The reading of sway's get_tree reply: which containers there are, which lie
// in the scratchpad and which are Xwayland's, nothing from a reply that is not
// JSON, and which container each window of the toplevel list is.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
       "focused": false, "nodes": [], "floating_nodes": []}]}]},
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

std::vector<std::int64_t> FocusedIds(const std::vector<SwayContainer>& containers)
{
    std::vector<std::int64_t> ids;
    for (const SwayContainer& container : containers) {
        if (container.fFocused)
            ids.push_back(container.id);
    }
    return ids;
}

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
    EXPECT_EQ(FocusedIds(containers), (std::vector<std::int64_t>{5}));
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

// Which container each window is, for windows in the toplevel manager's order
// (newest first up to wlroots 0.18, oldest first from 0.20): sway's ids grow as
// it creates containers, whatever order the tree lists them in, so the order is
// read off the windows that only one container can be, or else off the focus.
struct PairingCase {
    const char* note;
    std::vector<SwayWindowKey> windows;   // as announced
    AnnouncementOrder presumed;
    AnnouncementOrder order;              // what the tree tells
    std::vector<std::int64_t> ids;        // each window's container, 0 for none
};

const SwayWindowKey kEmacs = {"Emacs", "emacs"};
const SwayWindowKey kActiveEmacs = {"Emacs", "emacs", true};
const SwayWindowKey kOther = {"Other", "emacs"};
const SwayWindowKey kTerm = {"Term", "x"};
const SwayWindowKey kNoneOfThem = {"Emacs", "other title"};

const PairingCase kPairingCases[] = {
    {"newest first, as the two certain windows tell",
     {kEmacs, kOther, kEmacs, kTerm, kEmacs, kNoneOfThem}, AnnouncementOrder::OldestFirst,
     AnnouncementOrder::NewestFirst, {20, 30, 15, 5, 12, 0}},
    {"oldest first, as the two certain windows tell",
     {kTerm, kEmacs, kEmacs, kOther, kEmacs, kNoneOfThem}, AnnouncementOrder::NewestFirst,
     AnnouncementOrder::OldestFirst, {5, 12, 15, 30, 20, 0}},
    {"one certain window tells nothing: presumed",
     {kEmacs, kTerm, kEmacs, kEmacs}, AnnouncementOrder::OldestFirst, AnnouncementOrder::OldestFirst,
     {12, 5, 15, 20}},
    {"nothing tells: presumed", {kEmacs, kEmacs, kEmacs}, AnnouncementOrder::NewestFirst,
     AnnouncementOrder::NewestFirst, {20, 15, 12}},
};

// The containers of the cases above: three equal windows (the one of id
// `focused` focused, 0 for none), one with the same title and another one.
std::vector<SwayContainer> PairingTree(int focused)
{
    const auto node = [&](int id, const char* appId, const char* title) {
        return "{\"id\": " + std::to_string(id) + ", \"app_id\": \"" + appId + "\", \"name\": \"" + title +
               "\", \"focused\": " + (id == focused ? "true" : "false") + "}";
    };
    return Read("{\"nodes\": [" + node(12, "Emacs", "emacs") + ", " + node(30, "Other", "emacs") + ", " +
                node(20, "Emacs", "emacs") + ", " + node(5, "Term", "x") + ", " + node(15, "Emacs", "emacs") + "]}");
}

void ExpectPairing(const PairingCase& c, const std::vector<SwayContainer>& containers)
{
    SCOPED_TRACE(c.note);
    const SwayPairing pairing = PairWithSwayContainers(c.windows, containers, c.presumed);
    EXPECT_EQ(pairing.order, c.order);
    std::vector<std::int64_t> ids;
    for (const std::size_t container : pairing.containerOf)
        ids.push_back(container == kNoContainer ? 0 : containers[container].id);
    EXPECT_EQ(ids, c.ids);
}

TEST(SwayTree, EqualWindowsPairInTheOrderTheTreeTells)
{
    const std::vector<SwayContainer> containers = PairingTree(0);
    ASSERT_EQ(containers.size(), 5u);
    for (const PairingCase& c : kPairingCases)
        ExpectPairing(c, containers);
}

// Equal windows alone: the active window is the focused container, and where
// it stands among its equals tells the order, unless it stands in the middle,
// where both orders pair it alike.
TEST(SwayTree, EqualWindowsAloneTakeTheOrderFromTheFocus)
{
    const struct {
        int focused;
        PairingCase c;
    } kCases[] = {
        {12, {"the oldest focused, announced first", {kActiveEmacs, kEmacs, kEmacs}, AnnouncementOrder::NewestFirst,
              AnnouncementOrder::OldestFirst, {12, 15, 20}}},
        {20, {"the newest focused, announced first", {kActiveEmacs, kEmacs, kEmacs}, AnnouncementOrder::OldestFirst,
              AnnouncementOrder::NewestFirst, {20, 15, 12}}},
        {12, {"the oldest focused, announced last", {kEmacs, kEmacs, kActiveEmacs}, AnnouncementOrder::OldestFirst,
              AnnouncementOrder::NewestFirst, {20, 15, 12}}},
        {15, {"the middle one focused: presumed", {kEmacs, kActiveEmacs, kEmacs}, AnnouncementOrder::OldestFirst,
              AnnouncementOrder::OldestFirst, {12, 15, 20}}},
        {15, {"the middle one focused: presumed, the other way", {kEmacs, kActiveEmacs, kEmacs},
              AnnouncementOrder::NewestFirst, AnnouncementOrder::NewestFirst, {20, 15, 12}}},
        {20, {"a fourth window is announced that the tree has not yet: presumed",
              {kActiveEmacs, kEmacs, kEmacs, kEmacs}, AnnouncementOrder::OldestFirst, AnnouncementOrder::OldestFirst,
              {12, 15, 20, 0}}},
    };
    for (const auto& [focused, c] : kCases) {
        std::vector<SwayContainer> containers = PairingTree(focused);
        // Without the two other windows, which would tell the order.
        containers.erase(std::remove_if(containers.begin(), containers.end(),
                                        [](const SwayContainer& container) { return container.appId != "Emacs"; }),
                         containers.end());
        ASSERT_EQ(containers.size(), 3u);
        ExpectPairing(c, containers);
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
    const SwayPairing pairing = PairWithSwayContainers(windows, containers, AnnouncementOrder::NewestFirst);
    ASSERT_EQ(pairing.containerOf.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(containers[pairing.containerOf[i]].id, static_cast<std::int64_t>(count - i)) << i;
    EXPECT_EQ(pairing.candidatesSeen, count);
}

} // namespace
