// End-to-end tests of vordelan.exe against real windows of class "Emacs".
//
// The windows live on a thread of this process, so that their state, including
// "minimised, restores to maximised", is read where Wine reports it fully.
// Each case runs vordelan.exe as a child process with its standard output and
// standard error on pipes, then checks the exact bytes, the exit status and the
// window's end state. The status and output cases run again with standard output
// on a file, and for the windowless twin vordelanw.exe, which has no console and
// must still write to the handles it inherits.
//
// Usage: emacs_harness VORDELAN.EXE VORDELANW.EXE SHOW-TABLE

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "ShowTable.h"
#include "TestReport.h"
#include "WindowThread.h"

namespace {

// The console program to pipes runs every case; each launch runs the status and output cases.
std::vector<Launch> g_launches;

const Launch& ConsoleLaunch()
{
    return g_launches.front();
}

void RunCase(const std::string& name, const std::vector<WindowExpectation>& starts,
             const std::vector<std::string>& arguments, DWORD status, const std::string& out,
             const std::vector<WindowExpectation>& ends)
{
    RunLaunchCase(ConsoleLaunch(), name, starts, arguments, status, out, ends);
}

const char kUsage[] = "VORDELAN: not enough args specified ([hwnd:n] show {arg})\r\n";
const char kNoWindow[] = "VORDELAN: can't find emacs window\r\n";

void RunShowTable(const char* path, HWND hWnd)
{
    std::vector<ShowTableCell> cells;
    std::string error;
    if (!ReadShowTable(path, cells, error)) {
        Report(false, "show table", error);
        return;
    }
    for (const ShowTableCell& cell : cells) {
        WinState start = WinState::N;
        WinState end = WinState::N;
        if (!StateFromName(cell.start, &start) || !StateFromName(cell.end, &end)) {
            Report(false, "show table", "unknown state in " + cell.start + " -> " + cell.end);
            continue;
        }
        RunCase(std::string("table ") + StateName(start) + " -> " + StateName(end), {{hWnd, start}},
                {"show", cell.word}, 0, "", {{hWnd, end}});
    }
}

struct WordFormCase {
    const char* word;
    WinState start;
    WinState end;
};

const WordFormCase kWordForms[] = {
    {"MAX", WinState::N, WinState::X},
    {"Maximize", WinState::M, WinState::X},
    {"maxi", WinState::H, WinState::X},
    {"MINNOACTIVE", WinState::X, WinState::M},
    {"minimize", WinState::N, WinState::M},
    {"Restore", WinState::MX, WinState::X},
    {"RESTORE", WinState::M, WinState::N},
    {"SHOWNA", WinState::MX, WinState::X},
    {"ShowNA", WinState::H, WinState::N},
    {"HIDE", WinState::X, WinState::H},
    {"showmaximized", WinState::N, WinState::X},
    {"showminimized", WinState::N, WinState::M},
    {"ma", WinState::X, WinState::N},
    {"showmin", WinState::X, WinState::N},
};

void RunWithoutWindows(const Launch& launch)
{
    const std::vector<std::string> lookups[] = {{"show", "max"}, {"/d", "show", "max"},
                                                {"wm_close", "0", "0"}, {"hwnd:abc", "show", "max"}};
    for (const auto& arguments : lookups)
        RunLaunchCase(launch, "no window of class Emacs", {}, arguments, 2, kNoWindow, {});
    const std::vector<std::string> incomplete[] = {{}, {"/d"}, {"show"}, {"hwnd:12", "max", "show"}};
    for (const auto& arguments : incomplete)
        RunLaunchCase(launch, "incomplete request", {}, arguments, 1, kUsage, {});
}

std::string Number(HWND hWnd)
{
    return std::to_string(static_cast<long>(reinterpret_cast<LONG_PTR>(hWnd)));
}

// What /d prints, with Windows line ends.
std::string DebugReport(const std::string& handle, const char* wparam, const char* lparam = "(null)")
{
    return "VORDELAN: debug info\r\nhWndEmacs = " + handle + "\r\nWPARAMstr = " + wparam +
           "\r\nLPARAMstr = " + lparam + "\r\n";
}

// A handle value that names no window.
HWND NoWindowHandle()
{
    for (LONG_PTR value = 0x7FFF0000; value > 0; value -= 0x1234) {
        if (!IsWindow(reinterpret_cast<HWND>(value)))
            return reinterpret_cast<HWND>(value);
    }
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3));
}

void RunWithOneWindow(HWND hWnd, const char* tablePath)
{
    RunShowTable(tablePath, hWnd);
    for (const WordFormCase& c : kWordForms)
        RunCase("word form", {{hWnd, c.start}}, {"show", c.word}, 0, "", {{hWnd, c.end}});

    RunCase("case of the command word", {{hWnd, WinState::N}}, {"SHOW", "max"}, 0, "",
            {{hWnd, WinState::X}});
    RunCase("case of the command word", {{hWnd, WinState::X}}, {"Show", "min"}, 0, "",
            {{hWnd, WinState::M}});
    RunCase("wm_ command does nothing", {{hWnd, WinState::X}}, {"wm_close", "0", "0"}, 0, "",
            {{hWnd, WinState::X}});
    RunCase("wm_ command does nothing", {{hWnd, WinState::M}}, {"WM_SIZE", "1"}, 0, "",
            {{hWnd, WinState::M}});
    RunCase("debug report leaves the window", {{hWnd, WinState::M}}, {"/d", "show", "max"}, 0,
            DebugReport(Number(hWnd), "max"), {{hWnd, WinState::M}});
}

// The status, the output and the action of each launch, with one window of class Emacs.
void RunOutputCases(const Launch& launch, HWND hWnd)
{
    struct OutputCase {
        std::vector<std::string> arguments;
        WinState start;
        DWORD status;
        std::string out;
        WinState end;
    };
    const OutputCase cases[] = {
        {{"show", "max"}, WinState::N, 0, "", WinState::X},
        {{"hwnd:" + Number(hWnd), "show", "hide"}, WinState::N, 0, "", WinState::H},
        {{"/d", "show", "min"}, WinState::N, 0,
         DebugReport(Number(hWnd), "min"), WinState::N},
        {{"/d", "hwnd:-1", "wm_foo", "1", "2"}, WinState::X, 0, DebugReport("-1", "1", "2"), WinState::X},
        {{"show"}, WinState::M, 1, kUsage, WinState::M},
    };
    for (const OutputCase& c : cases)
        RunLaunchCase(launch, "status and output", {{hWnd, c.start}}, c.arguments, c.status, c.out,
                      {{hWnd, c.end}});
}

void RunWithTwoWindows(HWND hWndFirst, HWND hWndSecond)
{
    RunCase("named handle", {{hWndFirst, WinState::N}, {hWndSecond, WinState::N}},
            {"hwnd:" + Number(hWndSecond), "show", "max"}, 0, "",
            {{hWndSecond, WinState::X}, {hWndFirst, WinState::N}});
    RunCase("named handle", {{hWndFirst, WinState::X}, {hWndSecond, WinState::X}},
            {"show", "min", "HWND:" + Number(hWndFirst)}, 0, "",
            {{hWndFirst, WinState::M}, {hWndSecond, WinState::X}});
    RunCase("named handle", {{hWndFirst, WinState::N}, {hWndSecond, WinState::N}},
            {"hwnd:" + Number(hWndFirst), "show", "hide"}, 0, "",
            {{hWndFirst, WinState::H}, {hWndSecond, WinState::N}});

    const std::string noWindow = Number(NoWindowHandle());
    RunCase("named handle that is no window",
            {{hWndFirst, WinState::N}, {hWndSecond, WinState::M}},
            {"hwnd:" + noWindow, "show", "max"}, 0, "",
            {{hWndFirst, WinState::N}, {hWndSecond, WinState::M}});

    RunCase("debug report with a named handle",
            {{hWndFirst, WinState::N}, {hWndSecond, WinState::X}},
            {"/d", "hwnd:" + Number(hWndSecond), "show", "x"}, 0,
            DebugReport(Number(hWndSecond), "x"), {{hWndFirst, WinState::N}, {hWndSecond, WinState::X}});
    RunCase("debug report of a wm_ command", {{hWndFirst, WinState::N}, {hWndSecond, WinState::N}},
            {"/D", "hwnd:-1", "wm_foo", "1", "2"}, 0,
            DebugReport("-1", "1", "2"), {{hWndFirst, WinState::N}, {hWndSecond, WinState::N}});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::printf("usage: emacs_harness VORDELAN.EXE VORDELANW.EXE SHOW-TABLE\n");
        return 2;
    }
    g_launches = {{"vordelan.exe to a pipe", argv[1], OpenPipeChannel},
                  {"vordelan.exe to a file", argv[1], OpenFileChannel},
                  {"vordelanw.exe to a pipe", argv[2], OpenPipeChannel},
                  {"vordelanw.exe to a file", argv[2], OpenFileChannel}};
    // Plain line ends, so that the closing count stands alone on its line.
    _setmode(_fileno(stdout), _O_BINARY);

    StartWindowThread();

    for (const Launch& launch : g_launches)
        RunWithoutWindows(launch);

    HWND hWndFirst = CreateWindowOnThread();
    WaitForState(hWndFirst, WinState::N);
    RunWithOneWindow(hWndFirst, argv[3]);
    for (const Launch& launch : g_launches)
        RunOutputCases(launch, hWndFirst);

    HWND hWndSecond = CreateWindowOnThread();
    WaitForState(hWndSecond, WinState::N);
    RunWithTwoWindows(hWndFirst, hWndSecond);

    DestroyEmacsWindow(hWndSecond);
    DestroyEmacsWindow(hWndFirst);

    return ReportTotals();
}
