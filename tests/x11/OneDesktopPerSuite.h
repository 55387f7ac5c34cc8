#pragma once

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunExpectations.h"
#include "TestSupport.h"
#include "X11TestEnvironment.h"

// One X server under the desktop for the whole suite, and one client owning the
// windows; each test's windows are destroyed after it, also when it fails.
class X11 : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<XServer>(DesktopUnderTest());
        if (server_->ok())
            client_ = std::make_unique<TestClient>(server_->display(), MaximisedShownOn(server_->desktop()),
                                                   MapsTakenOn(server_->desktop()));
    }

    static void TearDownTestSuite()
    {
        client_.reset();
        server_.reset();
    }

    void SetUp() override
    {
        // A desktop that did not start fails every test, loudly.
        ASSERT_TRUE(server_->ok()) << server_->error();
        ASSERT_TRUE(client_->ok()) << "cannot connect to " << server_->display();
    }

    void TearDown() override
    {
        for (xcb_window_t window : windows_)
            client_->Destroy(window);
    }

    xcb_window_t Keep(xcb_window_t window)
    {
        windows_.push_back(window);
        return window;
    }

    // An Emacs frame as GTK makes it: an InputOnly leader, the frame itself, and a
    // tooltip shown over it. The tooltip comes after the frame, as GTK shows one:
    // sway 1.12 never manages a window mapped right after an override-redirect one.
    xcb_window_t CreateEmacs(const char* className = "Emacs")
    {
        const xcb_window_t leader = Keep(client_->CreateLeader(className));
        const xcb_window_t frame = Keep(client_->CreateFrame(className, leader));
        Keep(client_->CreateOverrideRedirect(className));
        // sway tiles a new window and marks a tiled window maximised: it is asked for
        // its normal size, as a user would ask, so that every case starts alike.
        if (client_->WaitForStateIn(frame, {WinState::N, WinState::X}) == WinState::X)
            client_->AskToResize(frame, WinState::N);
        EXPECT_EQ(client_->WaitForState(frame, WinState::N), WinState::N);
        return frame;
    }

    // Brings the window to the start state, runs what maps it, and waits until it ends in
    // one of the states. Where the desktop may leave a mapped window unmanaged
    // (MapsTaken) and has done so, all of it is done again, at most kMapAttempts times
    // in all, and said so: that is the desktop's doing, not the run's.
    WinState RunUntilManaged(xcb_window_t window, WinState start, const std::vector<WinState>& ends,
                             const std::function<void()>& run)
    {
        WinState reached = WinState::Other;
        for (int attempt = 1; attempt <= kMapAttempts; ++attempt) {
            EXPECT_TRUE(client_->SetState(window, start)) << "could not set the start state";
            run();
            reached = client_->WaitForStateIn(window, ends);
            const bool fEnded = std::find(ends.begin(), ends.end(), reached) != ends.end();
            if (fEnded || MapsTakenOn(server_->desktop()) == MapsTaken::Always || !client_->IsShownUnmanaged(window))
                return reached;
            std::cout << "[ LOST     ] " << server_->desktop() << ": window " << window << " was mapped but never "
                      << "managed; started again (" << attempt << ")" << std::endl;
        }
        return reached;
    }

    RunResult Run(const std::vector<std::string>& arguments)
    {
        return RunVordelan(arguments, server_->display().c_str());
    }

    // The window the lookup picks, as the debug report gives it.
    xcb_window_t LookedUp()
    {
        const long long handle = DebugHandle(server_->display().c_str());
        if (handle < 0)
            return XCB_WINDOW_NONE;
        return static_cast<xcb_window_t>(handle);
    }

    inline static std::unique_ptr<XServer> server_;
    inline static std::unique_ptr<TestClient> client_;
    std::vector<xcb_window_t> windows_;
};
