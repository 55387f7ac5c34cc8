// The reading of sway's get_tree reply: which containers there are, which lie
// in the scratchpad and which are Xwayland's, and nothing from a reply that is
// not JSON.

#include <gtest/gtest.h>

#include <string>

#include "SwayTree.h"

namespace {

// A layout as sway 1.7 writes it, cut down: the scratchpad workspace holds one
// window, the visible workspace a tiled one and a floating one of Xwayland.
const char kTree[] = R"({"id": 1, "type": "root", "name": "root", "nodes": [
  {"id": 2147483647, "type": "output", "name": "__i3", "nodes": [
    {"id": 2147483646, "type": "workspace", "name": "__i3_scratch", "nodes": [], "floating_nodes": [
      {"id": 7, "type": "floating_con", "name": "hidden \"one\"", "app_id": "Emacs", "shell": "xdg_shell",
       "nodes": [], "floating_nodes": []}]}]},
  {"id": 3, "type": "output", "name": "HEADLESS-1", "nodes": [
    {"id": 4, "type": "workspace", "name": "1", "nodes": [
      {"id": 5, "type": "con", "name": "tiled\u0041\n", "app_id": "Other", "shell": "xdg_shell", "focused": true,
       "rect": {"x": 0, "y": 0, "width": 1280, "height": 720}, "marks": [], "nodes": []}],
     "floating_nodes": [
      {"id": 6, "type": "floating_con", "name": "x", "app_id": null, "window": 4194304, "shell": "xwayland",
       "nodes": []},
      {"id": 8, "type": "floating_con", "name": "emacs", "app_id": "emacs", "shell": "xwayland", "nodes": []}]}]}]})";

TEST(SwayTree, ContainersWithTheirPlaceAndShell)
{
    const std::vector<SwayContainer> containers = SwayContainers(kTree);
    ASSERT_EQ(containers.size(), 3u);   // the X window without an app_id is no candidate
    EXPECT_EQ(containers[0].id, 7);
    EXPECT_EQ(containers[0].appId, "Emacs");
    EXPECT_EQ(containers[0].title, "hidden \"one\"");
    EXPECT_TRUE(containers[0].fInScratchpad);
    EXPECT_FALSE(containers[0].fXwayland);
    EXPECT_EQ(containers[1].id, 5);
    EXPECT_EQ(containers[1].title, "tiledA\n");
    EXPECT_FALSE(containers[1].fInScratchpad);
    EXPECT_EQ(containers[2].id, 8);
    EXPECT_TRUE(containers[2].fXwayland);
    EXPECT_FALSE(containers[2].fInScratchpad);
}

TEST(SwayTree, NothingFromWhatIsNotJson)
{
    const std::string tree = kTree;
    const char* const broken[] = {"", "{", "[1, 2", "{\"id\": 1,}", "{\"a\" 1}", "\"open", "{} trailing"};
    for (const char* text : broken)
        EXPECT_TRUE(SwayContainers(text).empty()) << text;
    for (std::size_t cut = 0; cut + 1 < tree.size(); cut += 97)
        EXPECT_TRUE(SwayContainers(tree.substr(0, cut)).empty()) << "cut at " << cut;
}

TEST(SwayTree, NestingTooDeepIsRefused)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "{\"nodes\": [";
    EXPECT_TRUE(SwayContainers(deep).empty());
    std::string fine = "{\"id\": 9, \"app_id\": \"Emacs\", \"name\": \"t\"}";
    for (int i = 0; i < 50; ++i)
        fine = "{\"nodes\": [" + fine + "]}";
    ASSERT_EQ(SwayContainers(fine).size(), 1u);
}

} // namespace
