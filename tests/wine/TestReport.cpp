/*
 * Turns one launch into one pass or fail line and keeps the running totals. RunLaunchCase puts the
 * windows into their start states, runs the program, has CheckRun compare the result, then
 * compares the windows and hands the collected complaints to Report. The two counters are shared
 * by Report and ReportTotals, so the totals are meaningful only after the last case.
 */
#include "TestReport.h"

#include <cstdio>

#include "WindowThread.h"

namespace {

int g_passed = 0;
int g_failed = 0;

std::string Visible(const std::string& bytes)
{
    std::string shown;
    for (char byte : bytes) {
        // Without the unsigned conversion, a byte such as 0xE9 could be negative where char is
        // signed, and would print as more than two hex digits.
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c < 32 || c > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown.push_back(byte);
        }
    }
    return shown;
}

std::string Describe(const std::vector<std::string>& arguments)
{
    std::string text = "vordelan";
    for (const std::string& argument : arguments)
        text += " '" + argument + "'";
    return text;
}

// Checks the status, the exact standard output and an empty standard error.
bool CheckRun(const RunResult& run, DWORD status, const std::string& out, std::string& detail)
{
    if (!run.fRan) {
        detail = "did not run to its end";
        return false;
    }
    if (run.status != status)
        detail += "status " + std::to_string(run.status) + ", wanted " + std::to_string(status) + "; ";
    if (run.out != out)
        detail += "stdout \"" + Visible(run.out) + "\", wanted \"" + Visible(out) + "\"; ";
    if (!run.err.empty())
        detail += "stderr \"" + Visible(run.err) + "\"; ";
    // The verdict is whether any complaint was added, so the caller has to pass in an empty
    // detail.
    return detail.empty();
}

} // namespace

void Report(bool fPass, const std::string& name, const std::string& detail)
{
    if (fPass) {
        ++g_passed;
        std::printf("ok - %s\n", name.c_str());
    } else {
        ++g_failed;
        std::printf("not ok - %s: %s\n", name.c_str(), detail.c_str());
    }
    // Flushing each line keeps finished results visible if a later case hangs or crashes.
    std::fflush(stdout);
}

void RunLaunchCase(const Launch& launch, const std::string& name,
                   const std::vector<WindowExpectation>& starts,
                   const std::vector<std::string>& arguments, DWORD status, const std::string& out,
                   const std::vector<WindowExpectation>& ends)
{
    const std::string label = launch.name + ": " + name + ": " + Describe(arguments);
    for (const WindowExpectation& start : starts) {
        if (!SetState(start.hWnd, start.state)) {
            // A start state that cannot be reached counts as a failure, and the program is not
            // run.
            Report(false, label, std::string("SKIPPED: could not set start state ") +
                                     StateName(start.state) + ", window is " +
                                     StateName(QueryState(start.hWnd)));
            return;
        }
    }

    const RunResult run = RunProgram(launch, arguments);
    std::string detail;
    bool fPass = CheckRun(run, status, out, detail);
    for (const WindowExpectation& end : ends) {
        WaitForState(end.hWnd, end.state);
        // A window already in the wanted state ends the wait above at once. Letting messages
        // settle and then asking again catches a change that arrives late or a state that was only
        // passed through.
        WaitUntilSettled();
        const WinState state = QueryState(end.hWnd);
        if (state != end.state) {
            fPass = false;
            detail += std::string("window ended ") + StateName(state) + ", wanted " +
                      StateName(end.state) + "; ";
        }
    }
    Report(fPass, label, detail);
}

int ReportTotals()
{
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    // A run with no cases at all, 0 passed and 0 failed, gives exit status 1 as well.
    return g_failed == 0 && g_passed > 0 ? 0 : 1;
}
