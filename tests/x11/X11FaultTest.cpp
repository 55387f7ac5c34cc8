// Faults of the window system and of the command line, for build/host/vordelan:
// every case must end in bounded time with the status the command defines, the
// exact output, and nothing on standard error.

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OneEmacsFrame.h"
#include "RunExpectations.h"
#include "X11TestEnvironment.h"

namespace {

using std::chrono::milliseconds;


// Generous against a loaded machine, and far below "hangs".
constexpr milliseconds kQuick{1500};
// A server that does not answer holds the run for the budget; the rest is margin.
constexpr milliseconds kGiveUp = kRunBudget + milliseconds(1500);



using X11Fault = OneEmacsFrame;

TEST_F(X11Fault, ServerKilledWhileWindowsExist)
{
    ExpectRunWithin(Run({"show", "max"}), 0, "", kQuick);
    ASSERT_TRUE(server_.KillServerKeepingItsNumber());
    ExpectRunWithin(Run({"show", "max"}), 2, kNoWindow, kQuick);
    ExpectRunWithin(Run({"/d", "show", "min"}), 2, kNoWindow, kQuick);
    ExpectRunWithin(Run({Handle(frame_), "show", "min"}), 0, "", kQuick);
}

TEST_F(X11Fault, StoppedServer)
{
    server_.SignalServer(SIGSTOP);
    ExpectRunWithin(Run({"show", "max"}), 2, kNoWindow, kGiveUp);
    ExpectRunWithin(Run({Handle(frame_), "show", "max"}), 0, "", kGiveUp);
    server_.SignalServer(SIGCONT);
    // Once it answers again, so does the command.
    ExpectRunWithin(Run({"show", "min"}), 0, "", kQuick);
    EXPECT_EQ(client_.WaitForState(frame_, WinState::M), WinState::M);
}

// How a launcher may leave SIGALRM, the signal of the run's timer, to the
// process it starts: blocked in the mask it passes on, or ignored. Neither may
// take the run's time limit away.
enum class AlarmLeft { Blocked, Ignored };

// SIGALRM left so for the runs this thread starts (which inherit its mask and
// the process's dispositions) while it lives, and put back afterwards.
class AlarmLeftAs {
public:
    explicit AlarmLeftAs(AlarmLeft alarm)
    {
        pthread_sigmask(SIG_SETMASK, nullptr, &previousMask_);
        sigaction(SIGALRM, nullptr, &previousAction_);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, SIGALRM);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        if (alarm == AlarmLeft::Blocked)
            pthread_sigmask(SIG_BLOCK, &only, nullptr);
        else
            sigaction(SIGALRM, &ignore, nullptr);
    }
    ~AlarmLeftAs()
    {
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        sigaction(SIGALRM, &previousAction_, nullptr);
    }
    AlarmLeftAs(const AlarmLeftAs&) = delete;
    AlarmLeftAs& operator=(const AlarmLeftAs&) = delete;

private:
    sigset_t previousMask_;
    struct sigaction previousAction_;
};

TEST_F(X11Fault, StoppedServerWithTheAlarmSignalHeldBack)
{
    server_.SignalServer(SIGSTOP);
    for (const AlarmLeft alarm : {AlarmLeft::Blocked, AlarmLeft::Ignored}) {
        SCOPED_TRACE(alarm == AlarmLeft::Blocked ? "SIGALRM blocked" : "SIGALRM ignored");
        const AlarmLeftAs left(alarm);
        ExpectRunWithin(Run({"show", "max"}), 2, kNoWindow, kGiveUp);
        ExpectRunWithin(Run({Handle(frame_), "show", "max"}), 0, "", kGiveUp);
    }
    server_.SignalServer(SIGCONT);
}

TEST_F(X11Fault, ServerKilledWhileTheCommandWaitsForIt)
{
    server_.SignalServer(SIGSTOP);
    std::thread killer([this] {
        std::this_thread::sleep_for(milliseconds(500));
        server_.SignalServer(SIGKILL);
    });
    const RunResult run = Run({"show", "max"});
    killer.join();
    ExpectRunWithin(run, 2, kNoWindow, kGiveUp);
}

TEST_F(X11Fault, WindowDestroyedWhileTheCommandRuns)
{
    // The window goes at some moment of the run: before the lookup, between it and
    // the show requests, or after them. Each outcome is one the command defines.
    for (int delayUs = 0; delayUs <= 6000; delayUs += 300) {
        const xcb_window_t frame = client_.CreateFrame("Emacs");
        ASSERT_EQ(client_.WaitForState(frame, WinState::N), WinState::N);
        client_.Destroy(frame_);
        frame_ = frame;
        std::thread destroyer([this, frame, delayUs] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            client_.Destroy(frame);
        });
        const RunResult run = Run({"show", "max"});
        destroyer.join();
        SCOPED_TRACE("destroyed after " + std::to_string(delayUs) + " us");
        EXPECT_TRUE(run.fExited);
        EXPECT_TRUE((run.status == 0 && run.out.empty()) || (run.status == 2 && run.out == kNoWindow))
            << "status " << run.status << ", output " << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_LT(run.elapsed.count(), kQuick.count());
    }
}

TEST_F(X11Fault, WindowOfAClientThatIsStopped)
{
    // A client that reads no events at all: its process is stopped.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t owner = fork();
    if (owner == 0) {
        TestClient owned(server_.display());
        const xcb_window_t frame = owned.CreateFrame("Emacs");
        owned.WaitForState(frame, WinState::N);
        if (write(ready[1], &frame, sizeof frame) != sizeof frame)
            _exit(1);
        raise(SIGSTOP);
        _exit(0);
    }
    xcb_window_t frame = XCB_WINDOW_NONE;
    ASSERT_EQ(read(ready[0], &frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
    ASSERT_TRUE(client_.Activate(frame));

    ExpectRunWithin(Run({"show", "min"}), 0, "", kQuick);
    EXPECT_EQ(client_.WaitForState(frame, WinState::M), WinState::M);
    ExpectRunWithin(Run({Handle(frame), "show", "max"}), 0, "", kQuick);
    EXPECT_EQ(client_.WaitForState(frame, WinState::X), WinState::X);

    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(X11Fault, HundredThousandArguments)
{
    std::vector<std::string> arguments = {"/d"};
    arguments.insert(arguments.end(), 99996, "hwnd:7");
    arguments.insert(arguments.end(), {Handle(frame_), "show", "max"});
    ExpectRunWithin(Run(arguments), 0, DebugReport(frame_, "max"), kQuick);

    // Every one a command word that looks ahead, the last one with nothing after it.
    std::vector<std::string> commands(100000, "show");
    ExpectRunWithin(Run(commands), 1, "VORDELAN: not enough args specified ([hwnd:n] show {arg})\n", kQuick);
    commands.back() = "min";
    ExpectRunWithin(Run(commands), 0, "", kQuick);
    EXPECT_EQ(client_.WaitForState(frame_, WinState::M), WinState::M);
}

TEST_F(X11Fault, ArgumentOf128KiB)
{
    // Linux passes an argument of at most 128 KiB, its terminator included.
    const std::string word = "max" + std::string(128 * 1024 - 4, 'i');
    ExpectRunWithin(Run({"show", word}), 0, "", kQuick);
    EXPECT_EQ(client_.WaitForState(frame_, WinState::X), WinState::X);
    ExpectRunWithin(Run({"/d", "show", word}), 0, DebugReport(frame_, word.c_str()), kQuick);
    const std::string handle = "hwnd:" + std::string(128 * 1024 - 6, '9');
    ExpectRunWithin(Run({handle, "wm_x", "1"}), 0, "", kQuick);
}

// A server that stops while the lookup works through a huge tree: the requests
// go out in batches whose replies are awaited, so no write can block on a full
// socket, and the run gives up when its time is spent.
TEST(X11HugeTree, ServerStoppedInTheMiddleOfTheLookup)
{
    XServer server("none");
    ASSERT_TRUE(server.ok()) << server.error();
    TestClient client(server.display());
    ASSERT_TRUE(client.ok());
    const std::vector<xcb_window_t> windows = client.CreateBareWindows(30000);

    for (const char* list : {"without a client list", "with all of them in the client list"}) {
        SCOPED_TRACE(list);
        // Unstopped, the lookup reads every window and finds none of class Emacs.
        const RunResult whole = RunVordelan({"show", "max"}, server.display().c_str());
        ExpectRunWithin(whole, 2, kNoWindow, kQuick);
        ASSERT_GE(whole.elapsed.count(), 20) << "too quick to stop in the middle";
        for (const int percent : {25, 50, 75}) {
            SCOPED_TRACE("stopped after " + std::to_string(percent) + "% of an unstopped run");
            // A run may be quicker than the one measured, or have its last replies on the
            // way when the server stops: one that ended without waiting for the stopped
            // server proves nothing, and is tried again with an earlier stop.
            auto delay = whole.elapsed * percent / 100;
            RunResult run;
            for (int attempt = 0; attempt < 4; ++attempt, delay /= 2) {
                std::thread stopper([&] {
                    std::this_thread::sleep_for(delay);
                    server.SignalServer(SIGSTOP);
                });
                run = RunVordelan({"show", "max"}, server.display().c_str());
                stopper.join();
                server.SignalServer(SIGCONT);
                if (run.elapsed.count() >= 1500)
                    break;
            }
            ExpectRunWithin(run, 2, kNoWindow, kGiveUp);
            EXPECT_GE(run.elapsed.count(), 1500) << "ended before the server stopped";
        }
        client.SetStackingList(windows);
    }
}

} // namespace
