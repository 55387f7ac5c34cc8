#include <csignal>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

void Throw()
{
    throw std::runtime_error("the reason");
}

// A noexcept function that an exception leaves ends in std::terminate, with
// the exception current, as one that escapes main does.
void ThrowUncaught() noexcept
{
    void (*const volatile thrower)() = Throw;
    thrower();
}

// An exception nothing catches still says what went wrong, and the run ends
// as libstdc++'s own handler ends it, by SIGABRT.
TEST(TerminateHandler, UncaughtExceptionSaysWhatAndAborts)
{
    EXPECT_EXIT(ThrowUncaught(), testing::KilledBySignal(SIGABRT),
        "^terminate called after throwing an exception\n  what\\(\\):  the reason\n$");
}

TEST(TerminateHandler, TerminateWithoutExceptionSaysSoAndAborts)
{
    EXPECT_EXIT(std::terminate(), testing::KilledBySignal(SIGABRT),
        "^terminate called without an active exception\n$");
}

} // namespace
