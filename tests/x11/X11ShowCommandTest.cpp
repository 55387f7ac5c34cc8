// Each show command of the X11 layer on its own, through one ShowWindowAsync call
// (the command line always restores first, so it cannot show these alone): the
// state it leaves the window in, and whether it activates the window.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "OneDesktopPerSuite.h"
#include "RunExpectations.h"
#include "window_system.h"

namespace {

// Either stands for cases where the test makes no claim about the focus: neither of the two focus
// checks in the test body runs for it.
enum class Focus { Activated, Untouched, Either };

struct ShowCommandCase {
    WinState start;
    int command;
    WinState end;
    Focus focus;
};

void PrintTo(const ShowCommandCase& c, std::ostream* os)
{
    *os << StateName(c.start) << " SW " << c.command << " -> " << StateName(c.end);
}

// Each row is start state, command, end state, focus. From MX, for example, SW_SHOWNORMAL gives X
// while SW_SHOWNOACTIVATE gives N, so both rows are needed. The last two rows pass 12 and -1 and
// expect both the state and the focus to stay as they were.
const ShowCommandCase kShowCommandCases[] = {
    {WinState::N, SW_HIDE, WinState::H, Focus::Either},
    {WinState::M, SW_HIDE, WinState::H, Focus::Either},
    {WinState::X, SW_HIDE, WinState::H, Focus::Either},
    {WinState::M, SW_SHOWNORMAL, WinState::N, Focus::Activated},
    {WinState::MX, SW_SHOWNORMAL, WinState::X, Focus::Activated},
    {WinState::X, SW_SHOWNORMAL, WinState::N, Focus::Activated},
    {WinState::H, SW_SHOWNORMAL, WinState::N, Focus::Activated},
    {WinState::N, SW_SHOWMINIMIZED, WinState::M, Focus::Either},
    {WinState::X, SW_SHOWMINIMIZED, WinState::MX, Focus::Either},
    {WinState::H, SW_SHOWMINIMIZED, WinState::M, Focus::Either},
    {WinState::N, SW_SHOWMAXIMIZED, WinState::X, Focus::Activated},
    {WinState::M, SW_SHOWMAXIMIZED, WinState::X, Focus::Activated},
    {WinState::H, SW_SHOWMAXIMIZED, WinState::X, Focus::Activated},
    {WinState::X, SW_SHOWNOACTIVATE, WinState::N, Focus::Untouched},
    {WinState::H, SW_SHOWNOACTIVATE, WinState::N, Focus::Untouched},
    {WinState::MX, SW_SHOWNOACTIVATE, WinState::N, Focus::Either},
    {WinState::H, SW_SHOW, WinState::N, Focus::Activated},
    {WinState::N, SW_SHOW, WinState::N, Focus::Activated},
    {WinState::M, SW_SHOW, WinState::M, Focus::Either},
    {WinState::N, SW_MINIMIZE, WinState::M, Focus::Either},
    {WinState::MX, SW_MINIMIZE, WinState::MX, Focus::Either},
    {WinState::X, SW_SHOWMINNOACTIVE, WinState::MX, Focus::Either},
    {WinState::H, SW_SHOWNA, WinState::N, Focus::Untouched},
    {WinState::X, SW_SHOWNA, WinState::X, Focus::Untouched},
    {WinState::M, SW_SHOWNA, WinState::M, Focus::Either},
    {WinState::MX, SW_RESTORE, WinState::X, Focus::Activated},
    {WinState::X, SW_RESTORE, WinState::N, Focus::Activated},
    {WinState::H, SW_RESTORE, WinState::N, Focus::Activated},
    {WinState::M, SW_SHOWDEFAULT, WinState::N, Focus::Activated},
    {WinState::N, SW_FORCEMINIMIZE, WinState::M, Focus::Either},
    {WinState::N, 12, WinState::N, Focus::Untouched},
    {WinState::X, -1, WinState::X, Focus::Untouched},
};

// The cases are what openbox does: the desktop matrix leaves this suite out, so
// it runs under the suite's default desktop, openbox.
class ShowCommand : public X11, public testing::WithParamInterface<ShowCommandCase> {};

TEST_P(ShowCommand, LeavesTheStateWindowsWould)
{
    const ShowCommandCase& c = GetParam();
    const xcb_window_t frame = Keep(client_->CreateFrame("Emacs"));
    const xcb_window_t other = Keep(client_->CreateFrame("XTerm"));
    ASSERT_EQ(client_->WaitForState(other, WinState::N), WinState::N);
    ASSERT_TRUE(client_->SetState(frame, c.start)) << "could not set the start state";
    // Another window has the focus, so that activating this one shows.
    ASSERT_TRUE(client_->Activate(other));

    const RunResult run = RunProgram(SHOW_WINDOW_CALL, {std::to_string(frame), std::to_string(c.command)},
                                     server_->display().c_str(), std::chrono::milliseconds(5000));
    // The helper ends with 0 once the call took the command for a window it may change.
    ExpectRun(run, 0, "");

    EXPECT_EQ(client_->WaitForState(frame, c.end), c.end);
    if (c.focus == Focus::Activated) {
        EXPECT_EQ(client_->ActiveWindow(), frame) << "the window was not activated";
    }
    if (c.focus == Focus::Untouched) {
        EXPECT_EQ(client_->ActiveWindow(), other) << "the focus moved";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShowCommand, testing::ValuesIn(kShowCommandCases));

} // namespace
