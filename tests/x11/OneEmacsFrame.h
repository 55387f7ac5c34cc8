#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "X11TestEnvironment.h"

// A display of the test's own under openbox, and an Emacs frame with its leader on
// it, for the fault cases, which stop or kill what they stand on.
class OneEmacsFrame : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.ok()) << server_.error();
        ASSERT_TRUE(client_.ok());
        frame_ = client_.CreateFrame("Emacs", client_.CreateLeader("Emacs"));
        ASSERT_EQ(client_.WaitForState(frame_, WinState::N), WinState::N);
    }

    RunResult Run(const std::vector<std::string>& arguments)
    {
        return RunVordelan(arguments, server_.display().c_str());
    }

    XServer server_{"openbox"};
    TestClient client_{server_.display()};
    xcb_window_t frame_ = XCB_WINDOW_NONE;
};
