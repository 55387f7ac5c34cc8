// The program against a sway IPC server of the tests' own that stands in front
// of a real headless sway: silent, slow, huge, malformed and lying replies to
// get_tree. Each case checks the status, the exact output, an empty standard
// error, the time (within the run's budget), which commands reached sway, and
// where sway has the native Emacs window afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeSwayIpc.h"
#include "RunExpectations.h"
#include "SwayCommand.h"
#include "TestProcesses.h"
#include "WaylandTestEnvironment.h"
#include "X11TestEnvironment.h"

namespace {

using std::chrono::milliseconds;

// The budget, and what starting the process may add to it on a loaded machine.
constexpr milliseconds kBudgetLimit = kRunBudget + milliseconds(500);

// What a run may hold beyond the program's own size: the reply as it came and
// what is read from it, up to as much again (a tree of the 63 MiB reply took
// 2.9 GB), and a little for the libraries a run maps and the sanitizers' shadow
// of it. A header that claims more than a tree can be is refused unread.
constexpr long kRepliesHeld = 2;
constexpr long kMappedKiB = 4 * 1024;
constexpr std::uint32_t kLargestTree = 64u << 20;

long MostResidentKiB(long ownKiB, std::uint32_t treeLength)
{
    const long replyKiB = treeLength <= kLargestTree ? static_cast<long>(treeLength / 1024) : 0;
    return ownKiB + kMappedKiB + kRepliesHeld * replyKiB;
}

// The real sway's own answer, through swaymsg: where the window of the process is.
std::string PlaceOf(const std::string& swaySocket, int pid)
{
    const char* const script =
        "import json, sys\n"
        "def walk(node, scratch):\n"
        "    scratch = scratch or (node.get('type') == 'workspace' and node.get('name') == '__i3_scratch')\n"
        "    if node.get('pid') == int(sys.argv[1]) and 'shell' in node:\n"
        "        print(node['id'], 'scratchpad' if scratch else node['type'])\n"
        "    for child in node.get('nodes', []) + node.get('floating_nodes', []):\n"
        "        walk(child, scratch)\n"
        "walk(json.load(sys.stdin), False)\n";
    const RunResult run = RunProgram(
        "sh", {"-c", "SWAYSOCK=\"$1\" swaymsg -t get_tree | python3 -c \"$0\" \"$2\"", script, swaySocket,
               std::to_string(pid)},
        nullptr, milliseconds(5000));
    return run.out.empty() ? "absent" : run.out.substr(0, run.out.size() - 1);
}

// The tree with the container's id spelt otherwise.
std::string WithIdSpelt(const std::string& tree, long long id, const std::string& spelling)
{
    std::string changed = tree;
    const std::string from = "\"id\": " + std::to_string(id) + ",";
    const std::size_t at = changed.find(from);
    if (at != std::string::npos)
        changed.replace(at, from.size(), "\"id\": " + spelling + ",");
    return changed;
}

// The tree with `nodes` put first among the root's children.
std::string WithNodesFirst(const std::string& tree, const std::string& nodes)
{
    std::string changed = tree;
    const std::string from = "\"nodes\": [";
    const std::size_t at = changed.find(from);
    if (at != std::string::npos)
        changed.insert(at + from.size(), nodes);
    return changed;
}

// About 63 MiB of other windows' containers, each with the members sway 1.7
// writes for one, as a tree of some 70,000 windows would hold.
const std::string& Filler()
{
    static const std::string filler = [] {
        const std::string members =
            ", \"type\": \"con\", \"orientation\": \"none\", \"percent\": 0.5, \"urgent\": false, \"marks\": [], "
            "\"focused\": false, \"layout\": \"none\", \"border\": \"normal\", \"current_border_width\": 2, "
            "\"rect\": {\"x\": 0, \"y\": 0, \"width\": 640, \"height\": 720}, "
            "\"deco_rect\": {\"x\": 0, \"y\": 0, \"width\": 640, \"height\": 24}, "
            "\"window_rect\": {\"x\": 2, \"y\": 0, \"width\": 636, \"height\": 718}, "
            "\"geometry\": {\"x\": 0, \"y\": 0, \"width\": 640, \"height\": 480}, \"name\": \"filler\", "
            "\"window\": null, \"nodes\": [], \"floating_nodes\": [], \"focus\": [], \"fullscreen_mode\": 0, "
            "\"sticky\": false, \"pid\": 1234, \"app_id\": \"Filler\", \"visible\": true, \"max_render_time\": 0, "
            "\"shell\": \"xdg_shell\", \"inhibit_idle\": false, "
            "\"idle_inhibitors\": {\"user\": \"none\", \"application\": \"none\"}}, ";
        std::string text;
        const std::size_t limit = 63u << 20;
        for (long long i = 0; text.size() + members.size() + 32 < limit; ++i)
            text += "{\"id\": " + std::to_string(900000000 + i) + members;
        return text;
    }();
    return filler;
}

// About 63 MiB of the smallest values there are, in a list sway would never send.
const std::string& SmallValues()
{
    static const std::string values = [] {
        std::string text = "[0";
        while (text.size() + 8 < (63u << 20))
            text += ",0";
        return text + "], ";
    }();
    return values;
}

// Equal containers (the Emacs window's app_id and title) of higher ids, which name nothing.
std::string EqualPhantoms(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "{\"id\": " + std::to_string(800000000 + i) +
                ", \"type\": \"con\", \"name\": \"emacs@vordelan-test\", \"app_id\": \"Emacs\", \"nodes\": []}, ";
    return text;
}

// Where the Emacs window ends: in the scratchpad with the command sent, left
// as it was with nothing sent, or (for a reply so large that a slower build
// may spend the budget reading it) either, as long as the run keeps its budget.
enum class Outcome { Hidden, Untouched, HiddenOrUntouched };

using Rewrite = std::string (*)(const std::string& tree, long long emacsId);

struct FakeCase {
    const char* what;
    Rewrite rewrite;            // null: the tree as sway sent it
    int delayMs;
    bool fSilent;
    std::size_t trickle;
    std::uint32_t claimedLength;
    Outcome outcome;
    const char* command;        // what reaches sway's run_command, "" for nothing
};

// The command that moves the Emacs window; %ID% stands for its container.
constexpr char kMoveEmacs[] = "[con_id=%ID%] move scratchpad";

const FakeCase kFakeCases[] = {
    {"as sway sends it", nullptr, 0, false, 0, 0, Outcome::Hidden, kMoveEmacs},
    {"slow, within the budget", nullptr, 800, false, 0, 0, Outcome::Hidden, kMoveEmacs},
    {"silent", nullptr, 0, true, 0, 0, Outcome::Untouched, ""},
    {"trickling past the budget", nullptr, 300, false, 256, 0, Outcome::Untouched, ""},
    {"header claims more than it sends", nullptr, 0, false, 0, 32u << 20, Outcome::Untouched, ""},
    {"header claims more than a tree can be", nullptr, 0, false, 0, 0xFFFFFFFFu, Outcome::Untouched, ""},
    {"63 MiB of other windows", [](const std::string& tree, long long) { return WithNodesFirst(tree, Filler()); },
     0, false, 0, 0, Outcome::HiddenOrUntouched, kMoveEmacs},
    {"63 MiB of small values",
     [](const std::string& tree, long long) { return WithNodesFirst(tree, SmallValues()); }, 0, false, 0, 0,
     Outcome::HiddenOrUntouched, kMoveEmacs},
    {"a bad escape", [](const std::string& tree, long long) { return WithNodesFirst(tree, "\"\\q\", "); }, 0,
     false, 0, 0, Outcome::Untouched, ""},
    {"bad hex in an escape",
     [](const std::string& tree, long long) { return WithNodesFirst(tree, "\"\\u00zz\", "); }, 0, false, 0, 0,
     Outcome::Untouched, ""},
    {"a bare word", [](const std::string& tree, long long) { return WithNodesFirst(tree, "bare, "); }, 0, false, 0,
     0, Outcome::Untouched, ""},
    {"cut short", [](const std::string& tree, long long) { return tree.substr(0, tree.size() / 2); }, 0, false, 0,
     0, Outcome::Untouched, ""},
    {"id 5.9", [](const std::string& tree, long long id) { return WithIdSpelt(tree, id, "5.9"); }, 0, false, 0, 0,
     Outcome::Untouched, ""},
    {"id 1e400", [](const std::string& tree, long long id) { return WithIdSpelt(tree, id, "1e400"); }, 0, false, 0,
     0, Outcome::Untouched, ""},
    {"id 2^64",
     [](const std::string& tree, long long id) { return WithIdSpelt(tree, id, "18446744073709551616"); }, 0, false,
     0, 0, Outcome::Untouched, ""},
    {"id -1", [](const std::string& tree, long long id) { return WithIdSpelt(tree, id, "-1"); }, 0, false, 0, 0,
     Outcome::Untouched, ""},
    {"1000 equal containers that name nothing",
     [](const std::string& tree, long long) { return WithNodesFirst(tree, EqualPhantoms(1000)); }, 0, false, 0, 0,
     Outcome::Untouched, "[con_id=800000999] move scratchpad"},
};

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(FakeSway, RepliesNoSwaySends)
{
    HeadlessCompositor sway(HeadlessCompositor::Kind::Sway, Xwayland::Off);
    ASSERT_TRUE(sway.ok()) << sway.error();
    const std::vector<std::string> env = sway.ClientEnvironment();
    const std::string realSocket = EnvironmentValue(env, "SWAYSOCK");
    std::string realWayland = EnvironmentValue(env, "WAYLAND_DISPLAY");
    if (realWayland[0] != '/')
        realWayland = EnvironmentValue(env, "XDG_RUNTIME_DIR") + "/" + realWayland;
    FakeSwayIpc fake(realWayland, realSocket, sway.tmpdir());
    ASSERT_TRUE(fake.ok());
    ChildProcess emacs({EMACS_WAYLAND_WINDOW, "Emacs", "emacs@vordelan-test"}, env, Streams::Discarded);
    ChildProcess other({EMACS_WAYLAND_WINDOW, "Other", "other"}, env, Streams::Discarded);
    std::string emacsPlace;
    ASSERT_TRUE(WaitUntil(milliseconds(5000), [&] {
        emacsPlace = PlaceOf(realSocket, emacs.pid());
        return emacsPlace.find(" con") != std::string::npos && PlaceOf(realSocket, other.pid()) != "absent";
    })) << emacsPlace;
    const long long emacsId = std::atoll(emacsPlace.c_str());
    const std::string otherPlace = PlaceOf(realSocket, other.pid());

    // The program's own size: a run that finds no window system to ask.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SWAYSOCK");
    const RunResult alone = RunVordelan({"show", "hide"}, nullptr);
    ASSERT_EQ(alone.status, 2);
    std::printf("alone: %ld KiB\n", alone.peakRssKiB);
    // Built before the runs, so that building them spends no run's budget.
    Filler();
    SmallValues();

    sway.ExportEnvironment();
    setenv("WAYLAND_DISPLAY", fake.waylandSocket().c_str(), 1);
    setenv("SWAYSOCK", fake.swaySocket().c_str(), 1);
    unsetenv("DISPLAY");
    const std::string pid = "[pid=" + std::to_string(emacs.pid()) + "] ";
    for (const FakeCase& c : kFakeCases) {
        SCOPED_TRACE(c.what);
        // The start: tiled, and another window focused.
        if (PlaceOf(realSocket, emacs.pid()).find("scratchpad") != std::string::npos) {
            ASSERT_TRUE(SwayCommand(realSocket, pid + "scratchpad show"));
        }
        ASSERT_TRUE(SwayCommand(realSocket, pid + "floating disable"));
        ASSERT_TRUE(SwayCommand(realSocket, "[pid=" + std::to_string(other.pid()) + "] focus"));
        ASSERT_EQ(PlaceOf(realSocket, emacs.pid()), std::to_string(emacsId) + " con");
        FakeSwayIpc::Behaviour behaviour;
        if (c.rewrite != nullptr)
            behaviour.rewrite = [&c, emacsId](const std::string& tree) { return c.rewrite(tree, emacsId); };
        behaviour.delay = milliseconds(c.delayMs);
        behaviour.fSilent = c.fSilent;
        behaviour.trickle = c.trickle;
        behaviour.claimedLength = c.claimedLength;
        fake.SetBehaviour(behaviour);
        fake.TakeCommands();

        const RunResult run = RunVordelan({"show", "hide"}, nullptr);
        const std::uint32_t treeLength = fake.TreeLength();
        std::printf("%s: %lld ms, %ld KiB for a reply of %u bytes\n", c.what,
                    static_cast<long long>(run.elapsed.count()), run.peakRssKiB, treeLength);
        ExpectRunWithin(run, 0, "", kBudgetLimit);
        EXPECT_LT(run.peakRssKiB, MostResidentKiB(alone.peakRssKiB, treeLength))
            << "the run took more memory than its reply's size allows";
        const std::vector<std::string> commands = fake.TakeCommands();
        const std::string move = Replace(kMoveEmacs, "%ID%", std::to_string(emacsId));
        const bool fSent = commands == std::vector<std::string>{move};
        const bool fHidden = c.outcome == Outcome::Hidden || (c.outcome == Outcome::HiddenOrUntouched && fSent);
        const std::string untouched = c.outcome == Outcome::Untouched ? c.command : "";
        const std::string wanted = fHidden ? move : untouched;
        EXPECT_EQ(commands, wanted.empty() ? std::vector<std::string>{} : std::vector<std::string>{wanted});
        const std::string place = std::to_string(emacsId) + (fHidden ? " scratchpad" : " con");
        std::string last;
        WaitUntil(milliseconds(fHidden ? 3000 : 300), [&] {
            last = PlaceOf(realSocket, emacs.pid());
            return last == place;
        });
        EXPECT_EQ(last, place);
        EXPECT_EQ(PlaceOf(realSocket, other.pid()), otherPlace) << "the other window must not change";
    }
}

} // namespace
