#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunExpectations.h"
#include "X11TestEnvironment.h"

// One X server under the desktop for the whole suite, and one client owning the
// windows; each test's windows are destroyed after it, also when it fails.
class X11 : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<XServer>(DesktopUnderTest());
        if (server_->ok())
            client_ = std::make_unique<TestClient>(server_->display(), MaximisedShownOn(server_->desktop()));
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

    // An Emacs frame as GTK makes it: an InputOnly leader, the frame itself, and a tooltip.
    xcb_window_t CreateEmacs(const char* className = "Emacs")
    {
        const xcb_window_t leader = Keep(client_->CreateLeader(className));
        Keep(client_->CreateOverrideRedirect(className));
        const xcb_window_t frame = Keep(client_->CreateFrame(className, leader));
        // sway tiles a new window and marks a tiled window maximised: it is asked for
        // its normal size, as a user would ask, so that every case starts alike.
        if (client_->WaitForStateIn(frame, {WinState::N, WinState::X}) == WinState::X)
            client_->AskToResize(frame, WinState::N);
        EXPECT_EQ(client_->WaitForState(frame, WinState::N), WinState::N);
        return frame;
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
