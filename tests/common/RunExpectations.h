#pragma once

// What the Linux program prints, and the checks every end-to-end case makes of
// a run of it: it ended by itself, with the status and the exact output, and
// nothing on standard error.

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"

// The program's one budget, for every wait of a run and its work, as
// src/platform/linux/shared/RunBudget.cpp sets it (its header does not say it).
inline constexpr std::chrono::milliseconds kRunBudget{2000};

inline const char kNoWindow[] = "VORDELAN: can't find emacs window\n";

inline const char kDebugReportStart[] = "VORDELAN: debug info\nhWndEmacs = ";

inline std::string DebugReport(long long handle, const char* wparam, const char* lparam = "(null)")
{
    return kDebugReportStart + std::to_string(handle) + "\nWPARAMstr = " + wparam +
           "\nLPARAMstr = " + lparam + "\n";
}

// The argument that names a window by its handle.
inline std::string Handle(long long handle)
{
    return "hwnd:" + std::to_string(handle);
}

// The handle of the window the lookup picks, as the debug report of "/d show x"
// on the display (none when null) gives it; -1 when there is no report. Its
// standard error is checked as every run's is.
inline long long DebugHandle(const char* display)
{
    const RunResult run = RunVordelan({"/d", "show", "x"}, display);
    EXPECT_EQ(run.err, "") << "standard error must stay empty";
    const std::string start = kDebugReportStart;
    if (run.status != 0 || run.out.compare(0, start.size(), start) != 0)
        return -1;
    return std::atoll(run.out.c_str() + start.size());
}

inline void ExpectRun(const RunResult& run, int status, const std::string& out)
{
    EXPECT_TRUE(run.fExited) << "did not end by itself, after " << run.elapsed.count() << " ms";
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "") << "standard error must stay empty";
}

inline void ExpectRunWithin(const RunResult& run, int status, const std::string& out,
                            std::chrono::milliseconds limit)
{
    ExpectRun(run, status, out);
    EXPECT_LT(run.elapsed.count(), limit.count()) << "took " << run.elapsed.count() << " ms";
}
