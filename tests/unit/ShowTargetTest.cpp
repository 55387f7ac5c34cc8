// The show table (tests/show-table.tsv) against the Linux show rules alone: each
// cell's commands, as the command line sends them, folded through TargetAfter
// from the start state, with no window system.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingWindowSystem.h"
#include "ShowTable.h"
#include "ShowTarget.h"
#include "ShowWordTable.h"

namespace {

struct NamedState {
    const char* name;
    Shown shown;
    bool fMaximised;
};

// The table's state names, as the layers read a window: nothing asks for an activation yet.
const NamedState kStates[] = {
    {"N", Shown::Normal, false},   {"X", Shown::Normal, true},     {"M", Shown::Iconic, false},
    {"MX", Shown::Iconic, true},   {"H", Shown::Withdrawn, false}, {"Hx", Shown::Withdrawn, true},
};

bool TargetNamed(const std::string& name, ShowTarget* target)
{
    for (const NamedState& state : kStates) {
        if (name == state.name) {
            *target = {state.shown, state.fMaximised, Activation::Leave};
            return true;
        }
    }
    return false;
}

std::string NameOf(const ShowTarget& target)
{
    for (const NamedState& state : kStates) {
        if (target.shown == state.shown && target.fMaximised == state.fMaximised)
            return state.name;
    }
    return "?";
}

struct TableRead {
    std::vector<ShowTableCell> cells;
    std::string error;
};

const TableRead& ShowTableRead()
{
    static const TableRead read = [] {
        TableRead table;
        ReadShowTable(SHOW_TABLE_PATH, table.cells, table.error);
        return table;
    }();
    return read;
}

// Whether the table says that the restore the command line sends first activates.
bool RestoreActivates()
{
    for (const ShowTableCell& cell : ShowTableRead().cells) {
        if (cell.word == "restore")
            return cell.fCommandActivates;
    }
    return false;
}

// The show commands the command line sends for the word, in order.
std::vector<int> CommandsFor(const std::string& word)
{
    const HWND hWnd = HandleFromNumber(0x1234);
    RecordingWindowSystem& recording = ResetRecording();
    ApplyShowWord(hWnd, word.c_str());
    std::vector<int> commands;
    for (const ShowCall& call : recording.showCalls)
        commands.push_back(call.nCmdShow);
    return commands;
}

ShowTarget TargetAfterAll(ShowTarget target, const std::vector<int>& commands)
{
    for (const int nCmdShow : commands)
        target = TargetAfter(target, nCmdShow);
    return target;
}

bool IsShown(const std::string& name)
{
    return name == "N" || name == "X";
}

TEST(ShowTableFile, Reads)
{
    EXPECT_EQ(ShowTableRead().error, "");
}

class ShowTableCells : public testing::TestWithParam<ShowTableCell> {};

TEST_P(ShowTableCells, EndsInTheTablesState)
{
    const ShowTableCell& cell = GetParam();
    ShowTarget start;
    ASSERT_TRUE(TargetNamed(cell.start, &start)) << "unknown state " << cell.start;
    ShowTarget end;
    ASSERT_TRUE(TargetNamed(cell.end, &end)) << "unknown state " << cell.end;

    const std::vector<int> commands = CommandsFor(cell.word);
    ASSERT_FALSE(commands.empty());
    const ShowTarget target = TargetAfterAll(start, commands);

    EXPECT_EQ(NameOf(target), cell.end);
    // A window left shown is active when its command activates it, or the restore before it did.
    const bool fRestoredFirst = commands.size() > 1;
    const bool fActivates = IsShown(cell.end) && (cell.fCommandActivates || (fRestoredFirst && RestoreActivates()));
    EXPECT_EQ(Activates(target), fActivates);
    // A run sends requests exactly when the window ends elsewhere or is activated.
    EXPECT_EQ(NeedsRequests(start, target), cell.end != cell.start || fActivates);
}

// The table's row "activates": the word's own command, after the restore the command line
// sends first, activates the window exactly where the row says so.
TEST_P(ShowTableCells, ActivatesAsTheWordsCommand)
{
    const ShowTableCell& cell = GetParam();
    ShowTarget start;
    ASSERT_TRUE(TargetNamed(cell.start, &start)) << "unknown state " << cell.start;

    const std::vector<int> commands = CommandsFor(cell.word);
    ASSERT_FALSE(commands.empty());
    ShowTarget beforeCommand = TargetAfterAll(start, {commands.begin(), commands.end() - 1});
    beforeCommand.activation = Activation::Leave;
    const ShowTarget target = TargetAfter(beforeCommand, commands.back());

    EXPECT_EQ(Activates(target), cell.fCommandActivates);
}

INSTANTIATE_TEST_SUITE_P(Cells, ShowTableCells, testing::ValuesIn(ShowTableRead().cells), CellTestName());

} // namespace
