#pragma once

// What the suites on a real headless compositor share: one compositor for a
// whole suite, the table of which window is active after a run, and the run
// of a case's word or single call.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "ProgramRun.h"
#include "RunExpectations.h"
#include "WaylandTestEnvironment.h"

// One headless compositor of the kind for the whole suite, with DISPLAY unset so
// that only the environment it exports names a display, ready once the tests'
// lister reads its windows.
template <HeadlessCompositor::Kind kKind, Xwayland kXwayland>
class OnCompositor : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        compositor_ = std::make_unique<HeadlessCompositor>(kKind, kXwayland);
        unsetenv("DISPLAY");
        compositor_->ExportEnvironment();
        fListed_ = compositor_->ok() && WaitForWindowList();
    }
    static void TearDownTestSuite() { compositor_.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(compositor_->ok()) << compositor_->error();
        ASSERT_TRUE(fListed_) << "the compositor offers the tests' lister no list of its windows";
        compositor_->ExportEnvironment();
    }
    static inline std::unique_ptr<HeadlessCompositor> compositor_;
    static inline bool fListed_ = false;
};

// Which window is active afterwards, when another one was: a run of the
// command (whose restore comes first and activates), or one show command alone
// through the one-call helper (nCmdShow set).
struct ActivationCase {
    const char* start;
    const char* word;   // for a run of the command
    int nCmdShow;       // for one call alone, when word is null
    const char* end;
    const char* active;
    const char* note;
};

// A run of the command for a word, or, when the word is null, one show command
// alone through the one-call helper, on the window with the handle.
inline RunResult RunWordOrCall(const char* word, int nCmdShow, long long handle, const char* display)
{
    if (word != nullptr)
        return RunVordelan({Handle(handle), "show", word}, display);
    return RunProgram(SHOW_WINDOW_CALL, {std::to_string(handle), std::to_string(nCmdShow)}, display,
                      std::chrono::milliseconds(10000));
}

inline std::string DescribeWordOrCall(const char* word, int nCmdShow)
{
    return word != nullptr ? std::string("show ") + word : "call " + std::to_string(nCmdShow);
}

inline std::string Describe(const ActivationCase& c)
{
    return std::string("start ") + c.start + ", " + DescribeWordOrCall(c.word, c.nCmdShow) + (c.note[0] ? ": " : "") +
           c.note;
}
