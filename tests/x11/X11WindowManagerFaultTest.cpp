// Window manager faults: the manager killed while a run goes on, replaced between
// runs, or stopped while a run waits. Each run must end by itself within its time
// limit, with the status the command defines and nothing on standard error, and
// the window must still end as asked once a manager (or none) can act on it.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OneEmacsFrame.h"
#include "RunExpectations.h"
#include "X11TestEnvironment.h"

namespace {

using std::chrono::milliseconds;

// The program gives up once its budget is spent; the rest is margin for the sanitizers and a loaded machine.
constexpr milliseconds kBudget = kRunBudget + milliseconds(1000);

class X11WindowManagerFault : public OneEmacsFrame {
protected:
    void ExpectRun(const std::vector<std::string>& arguments, const char* what)
    {
        const RunResult run = Run(arguments);
        SCOPED_TRACE(what);
        ExpectRunWithin(run, 0, "", kBudget);
        std::printf("  %s, show %s: status %d in %lld ms\n", what, arguments.back().c_str(), run.status,
                    static_cast<long long>(run.elapsed.count()));
    }

    // Without a manager, hiding unmaps and showing maps, as on a bare server.
    void ExpectMapsAndUnmapsDirectly(const char* what)
    {
        ExpectRun({"show", "hide"}, what);
        EXPECT_TRUE(client_.WaitForMapped(frame_, false)) << "not hidden without a window manager";
        ExpectRun({"show", "restore"}, what);
        EXPECT_TRUE(client_.WaitForMapped(frame_, true)) << "not shown without a window manager";
        ExpectRun({"show", "max"}, what);
        EXPECT_TRUE(client_.WaitForMapped(frame_, true));
    }
};

TEST_F(X11WindowManagerFault, KilledWhileTheCommandRuns)
{
    // The manager goes at some moment of the run; its client list and the window's
    // WM_STATE stay behind. A new manager is started for the next moment.
    for (const int delayUs : {0, 1000, 2000, 3000, 4000}) {
        const std::string what = "manager killed " + std::to_string(delayUs) + " us into the run";
        std::thread killer([this, delayUs] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            server_.SignalWindowManager(SIGKILL);
        });
        ExpectRun({"show", "max"}, what.c_str());
        killer.join();
        // Its frames give their windows back to the root, mapped, as it goes.
        ASSERT_TRUE(server_.WaitForWindowManagerToEnd());
        ExpectMapsAndUnmapsDirectly("after the manager was killed");
        ASSERT_TRUE(server_.ReplaceWindowManager()) << server_.error();
        ASSERT_TRUE(client_.SetState(frame_, WinState::N));
    }
}

TEST_F(X11WindowManagerFault, ReplacedBetweenRuns)
{
    ExpectRun({"show", "max"}, "first manager");
    EXPECT_EQ(client_.WaitForState(frame_, WinState::X), WinState::X);
    ASSERT_TRUE(server_.ReplaceWindowManager()) << server_.error();
    ExpectRun({"show", "min"}, "after openbox --replace");
    EXPECT_EQ(client_.WaitForState(frame_, WinState::M), WinState::M);
    ExpectRun({"show", "restore"}, "after openbox --replace");
    EXPECT_EQ(client_.WaitForState(frame_, WinState::N), WinState::N);
    ExpectRun({"show", "hide"}, "after openbox --replace");
    EXPECT_EQ(client_.WaitForState(frame_, WinState::H), WinState::H);
}

TEST_F(X11WindowManagerFault, StoppedWhileTheCommandWaits)
{
    // The server still takes our requests: the run ends at once with status 0, and the
    // manager carries them out once it runs again.
    for (const auto& [word, end] : {std::pair{"min", WinState::M}, std::pair{"max", WinState::X},
                                    std::pair{"hide", WinState::H}, std::pair{"restore", WinState::N}}) {
        server_.SignalWindowManager(SIGSTOP);
        ExpectRun({"show", word}, "manager stopped");
        server_.SignalWindowManager(SIGCONT);
        EXPECT_EQ(client_.WaitForState(frame_, end), end) << "show " << word;
    }
}

TEST_F(X11WindowManagerFault, StoppedThenKilled)
{
    server_.SignalWindowManager(SIGSTOP);
    std::thread killer([this] {
        std::this_thread::sleep_for(milliseconds(100));
        server_.SignalWindowManager(SIGKILL);
    });
    ExpectRun({"show", "max"}, "manager stopped, killed 100 ms into the run");
    killer.join();
    ASSERT_TRUE(server_.WaitForWindowManagerToEnd());
    ExpectMapsAndUnmapsDirectly("after the stopped manager was killed");
}

} // namespace
