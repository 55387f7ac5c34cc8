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

#include "ShowTable.h"
#include "TestWindow.h"

namespace {

// ---------------------------------------------------------------------------
// The window thread: owns every test window and creates and destroys them on request.

constexpr UINT kMsgCreate = WM_APP + 3;    // returns the new window
constexpr UINT kMsgDestroy = WM_APP + 4;   // lParam: the window

LRESULT CALLBACK ControlWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    static int s_created = 0;
    switch (msg) {
    case kMsgCreate:
        return reinterpret_cast<LRESULT>(CreateEmacsWindow(++s_created));
    case kMsgDestroy:
        DestroyWindow(reinterpret_cast<HWND>(lParam));
        return 0;
    default:
        return DefWindowProcA(hWnd, msg, wParam, lParam);
    }
}

HWND g_hWndControl = nullptr;

DWORD WINAPI WindowThread(LPVOID ready)
{
    RegisterEmacsClass();

    WNDCLASSA controlClass = {};
    controlClass.lpfnWndProc = ControlWindowProc;
    controlClass.hInstance = GetModuleHandleA(nullptr);
    controlClass.lpszClassName = "VordelanHarnessControl";
    RegisterClassA(&controlClass);
    g_hWndControl = CreateWindowExA(0, "VordelanHarnessControl", "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, GetModuleHandleA(nullptr), nullptr);
    SetEvent(static_cast<HANDLE>(ready));

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

LRESULT SendToWindowThread(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(hWnd, msg, wParam, lParam, SMTO_NORMAL, 5000, &result))
        return -1;
    return static_cast<LRESULT>(result);
}

HWND CreateWindowOnThread()
{
    return reinterpret_cast<HWND>(SendToWindowThread(g_hWndControl, kMsgCreate, 0, 0));
}

void DestroyEmacsWindow(HWND hWnd)
{
    SendToWindowThread(g_hWndControl, kMsgDestroy, 0, reinterpret_cast<LPARAM>(hWnd));
}

int QueryState(HWND hWnd)
{
    return static_cast<int>(SendToWindowThread(hWnd, kMsgGetState, 0, 0));
}

// Waits until the window thread has handled no message for a while: the window
// system's own follow-up messages (activation, painting, resizing) are then over.
void WaitUntilSettled()
{
    const DWORD quietMs = 150;
    const DWORD deadline = GetTickCount() + 5000;
    LONG seen = MessagesHandled();
    DWORD quietSince = GetTickCount();
    while (GetTickCount() - quietSince < quietMs && static_cast<LONG>(GetTickCount() - deadline) < 0) {
        Sleep(10);
        const LONG now = MessagesHandled();
        if (now != seen) {
            seen = now;
            quietSince = GetTickCount();
        }
    }
}

// Polls the window until it reports the state, or the deadline passes; gives the last state.
int WaitForState(HWND hWnd, int expected)
{
    const DWORD deadline = GetTickCount() + 5000;
    int state = QueryState(hWnd);
    while (state != expected && static_cast<LONG>(GetTickCount() - deadline) < 0) {
        Sleep(10);
        state = QueryState(hWnd);
    }
    return state;
}

bool SetState(HWND hWnd, int state)
{
    SendToWindowThread(hWnd, kMsgSetState, static_cast<WPARAM>(state), 0);
    const bool fReached = WaitForState(hWnd, state) == state;
    WaitUntilSettled();
    return fReached && QueryState(hWnd) == state;
}

// ---------------------------------------------------------------------------
// Running vordelan.exe

struct RunResult {
    bool fRan = false;
    DWORD status = 0;
    std::string out;
    std::string err;
};

// Quotes one argument by the rules the C runtime uses to split a command line.
std::string QuoteArgument(const std::string& argument)
{
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string ReadToEnd(HANDLE hRead)
{
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(hRead, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

// Where a child's output goes: hWrite is inherited by the child, hRead gives back
// what it wrote once hWrite is closed.
struct OutputChannel {
    HANDLE hWrite = INVALID_HANDLE_VALUE;
    HANDLE hRead = INVALID_HANDLE_VALUE;
};

bool OpenPipeChannel(OutputChannel& channel)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&channel.hRead, &channel.hWrite, &inherit, 1 << 16))
        return false;
    SetHandleInformation(channel.hRead, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// A temporary file, removed when its reading handle is closed.
bool OpenFileChannel(OutputChannel& channel)
{
    char folder[MAX_PATH];
    char path[MAX_PATH];
    if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "vdl", 0, path) == 0)
        return false;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    channel.hRead = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (channel.hRead == INVALID_HANDLE_VALUE)
        return false;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    channel.hWrite = CreateFileA(path, GENERIC_WRITE, share, &inherit, TRUNCATE_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (channel.hWrite == INVALID_HANDLE_VALUE) {
        CloseHandle(channel.hRead);
        return false;
    }
    return true;
}

// A program to run and where its standard output goes; standard error is always a pipe.
struct Launch {
    std::string name;
    std::string program;
    bool (*OpenOutput)(OutputChannel&);
};

RunResult RunProgram(const Launch& launch, const std::vector<std::string>& arguments)
{
    RunResult result;
    OutputChannel out, err;
    if (!launch.OpenOutput(out))
        return result;
    if (!OpenPipeChannel(err)) {
        CloseHandle(out.hRead);
        CloseHandle(out.hWrite);
        return result;
    }

    std::string commandLine = QuoteArgument(launch.program);
    for (const std::string& argument : arguments)
        commandLine += " " + QuoteArgument(argument);
    std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back('\0');

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.hWrite;
    startup.hStdError = err.hWrite;
    PROCESS_INFORMATION process = {};
    const BOOL fStarted = CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0,
                                         nullptr, nullptr, &startup, &process);
    CloseHandle(out.hWrite);
    CloseHandle(err.hWrite);
    if (fStarted) {
        if (WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0) {
            result.fRan = GetExitCodeProcess(process.hProcess, &result.status) != FALSE;
        } else {
            TerminateProcess(process.hProcess, 99);
        }
        result.out = ReadToEnd(out.hRead);
        result.err = ReadToEnd(err.hRead);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(out.hRead);
    CloseHandle(err.hRead);
    return result;
}

// The console program to pipes runs every case; each launch runs the status and output cases.
std::vector<Launch> g_launches;

const Launch& ConsoleLaunch()
{
    return g_launches.front();
}

// ---------------------------------------------------------------------------
// Checks and their report

int g_passed = 0;
int g_failed = 0;

std::string Visible(const std::string& bytes)
{
    std::string shown;
    for (char byte : bytes) {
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

void Report(bool fPass, const std::string& name, const std::string& detail)
{
    if (fPass) {
        ++g_passed;
        std::printf("ok - %s\n", name.c_str());
    } else {
        ++g_failed;
        std::printf("not ok - %s: %s\n", name.c_str(), detail.c_str());
    }
    std::fflush(stdout);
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
    return detail.empty();
}

struct WindowExpectation {
    HWND hWnd;
    int state;
};

// Runs the launch's program with the windows in their start states and checks
// every window's end state.
void RunLaunchCase(const Launch& launch, const std::string& name,
                   const std::vector<WindowExpectation>& starts,
                   const std::vector<std::string>& arguments, DWORD status, const std::string& out,
                   const std::vector<WindowExpectation>& ends)
{
    const std::string label = launch.name + ": " + name + ": " + Describe(arguments);
    for (const WindowExpectation& start : starts) {
        if (!SetState(start.hWnd, start.state)) {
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
        int state = WaitForState(end.hWnd, end.state);
        WaitUntilSettled();
        state = QueryState(end.hWnd);
        if (state != end.state) {
            fPass = false;
            detail += std::string("window ended ") + StateName(state) + ", wanted " +
                      StateName(end.state) + "; ";
        }
    }
    Report(fPass, label, detail);
}

void RunCase(const std::string& name, const std::vector<WindowExpectation>& starts,
             const std::vector<std::string>& arguments, DWORD status, const std::string& out,
             const std::vector<WindowExpectation>& ends)
{
    RunLaunchCase(ConsoleLaunch(), name, starts, arguments, status, out, ends);
}

// ---------------------------------------------------------------------------
// The cases

const char kUsage[] = "VORDELAN: not enough args specified ([hwnd:n] show {arg})\r\n";
const char kNoWindow[] = "VORDELAN: can't find emacs window\r\n";

bool RunShowTable(const char* path, HWND hWnd)
{
    std::vector<ShowTableCell> cells;
    std::string error;
    if (!ReadShowTable(path, cells, error)) {
        Report(false, "show table", error);
        return false;
    }
    for (const ShowTableCell& cell : cells) {
        const int start = StateFromName(cell.start.c_str());
        const int end = StateFromName(cell.end.c_str());
        if (start < 0 || end < 0) {
            Report(false, "show table", "unknown state in " + cell.start + " -> " + cell.end);
            continue;
        }
        RunCase(std::string("table ") + StateName(start) + " -> " + StateName(end), {{hWnd, start}},
                {"show", cell.word}, 0, "", {{hWnd, end}});
    }
    return true;
}

struct WordFormCase {
    const char* word;
    int start;
    int end;
};

const WordFormCase kWordForms[] = {
    {"MAX", kNormal, kMaximised},
    {"Maximize", kMinimised, kMaximised},
    {"maxi", kHidden, kMaximised},
    {"MINNOACTIVE", kMaximised, kMinimised},
    {"minimize", kNormal, kMinimised},
    {"Restore", kMinimisedToMax, kMaximised},
    {"RESTORE", kMinimised, kNormal},
    {"SHOWNA", kMinimisedToMax, kMaximised},
    {"ShowNA", kHidden, kNormal},
    {"HIDE", kMaximised, kHidden},
    {"showmaximized", kNormal, kMaximised},
    {"showminimized", kNormal, kMinimised},
    {"ma", kMaximised, kNormal},
    {"showmin", kMaximised, kNormal},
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

    RunCase("case of the command word", {{hWnd, kNormal}}, {"SHOW", "max"}, 0, "", {{hWnd, kMaximised}});
    RunCase("case of the command word", {{hWnd, kMaximised}}, {"Show", "min"}, 0, "", {{hWnd, kMinimised}});
    RunCase("wm_ command does nothing", {{hWnd, kMaximised}}, {"wm_close", "0", "0"}, 0, "",
            {{hWnd, kMaximised}});
    RunCase("wm_ command does nothing", {{hWnd, kMinimised}}, {"WM_SIZE", "1"}, 0, "",
            {{hWnd, kMinimised}});
    RunCase("debug report leaves the window", {{hWnd, kMinimised}}, {"/d", "show", "max"}, 0,
            "VORDELAN: debug info\r\nhWndEmacs = " + Number(hWnd) +
                "\r\nWPARAMstr = max\r\nLPARAMstr = (null)\r\n",
            {{hWnd, kMinimised}});
}

// The status, the output and the action of each launch, with one window of class Emacs.
void RunOutputCases(const Launch& launch, HWND hWnd)
{
    struct OutputCase {
        std::vector<std::string> arguments;
        int start;
        DWORD status;
        std::string out;
        int end;
    };
    const OutputCase cases[] = {
        {{"show", "max"}, kNormal, 0, "", kMaximised},
        {{"hwnd:" + Number(hWnd), "show", "hide"}, kNormal, 0, "", kHidden},
        {{"/d", "show", "min"}, kNormal, 0,
         "VORDELAN: debug info\r\nhWndEmacs = " + Number(hWnd) +
             "\r\nWPARAMstr = min\r\nLPARAMstr = (null)\r\n",
         kNormal},
        {{"/d", "hwnd:-1", "wm_foo", "1", "2"}, kMaximised, 0,
         "VORDELAN: debug info\r\nhWndEmacs = -1\r\nWPARAMstr = 1\r\nLPARAMstr = 2\r\n", kMaximised},
        {{"show"}, kMinimised, 1, kUsage, kMinimised},
    };
    for (const OutputCase& c : cases)
        RunLaunchCase(launch, "status and output", {{hWnd, c.start}}, c.arguments, c.status, c.out,
                      {{hWnd, c.end}});
}

void RunWithTwoWindows(HWND hWndFirst, HWND hWndSecond)
{
    RunCase("named handle", {{hWndFirst, kNormal}, {hWndSecond, kNormal}},
            {"hwnd:" + Number(hWndSecond), "show", "max"}, 0, "",
            {{hWndSecond, kMaximised}, {hWndFirst, kNormal}});
    RunCase("named handle", {{hWndFirst, kMaximised}, {hWndSecond, kMaximised}},
            {"show", "min", "HWND:" + Number(hWndFirst)}, 0, "",
            {{hWndFirst, kMinimised}, {hWndSecond, kMaximised}});
    RunCase("named handle", {{hWndFirst, kNormal}, {hWndSecond, kNormal}},
            {"hwnd:" + Number(hWndFirst), "show", "hide"}, 0, "",
            {{hWndFirst, kHidden}, {hWndSecond, kNormal}});

    const std::string noWindow = Number(NoWindowHandle());
    RunCase("named handle that is no window", {{hWndFirst, kNormal}, {hWndSecond, kMinimised}},
            {"hwnd:" + noWindow, "show", "max"}, 0, "",
            {{hWndFirst, kNormal}, {hWndSecond, kMinimised}});

    RunCase("debug report with a named handle", {{hWndFirst, kNormal}, {hWndSecond, kMaximised}},
            {"/d", "hwnd:" + Number(hWndSecond), "show", "x"}, 0,
            "VORDELAN: debug info\r\nhWndEmacs = " + Number(hWndSecond) +
                "\r\nWPARAMstr = x\r\nLPARAMstr = (null)\r\n",
            {{hWndFirst, kNormal}, {hWndSecond, kMaximised}});
    RunCase("debug report of a wm_ command", {{hWndFirst, kNormal}, {hWndSecond, kNormal}},
            {"/D", "hwnd:-1", "wm_foo", "1", "2"}, 0,
            "VORDELAN: debug info\r\nhWndEmacs = -1\r\nWPARAMstr = 1\r\nLPARAMstr = 2\r\n",
            {{hWndFirst, kNormal}, {hWndSecond, kNormal}});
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

    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CreateThread(nullptr, 0, WindowThread, ready, 0, nullptr);
    WaitForSingleObject(ready, INFINITE);

    for (const Launch& launch : g_launches)
        RunWithoutWindows(launch);

    HWND hWndFirst = CreateWindowOnThread();
    WaitForState(hWndFirst, kNormal);
    RunWithOneWindow(hWndFirst, argv[3]);
    for (const Launch& launch : g_launches)
        RunOutputCases(launch, hWndFirst);

    HWND hWndSecond = CreateWindowOnThread();
    WaitForState(hWndSecond, kNormal);
    RunWithTwoWindows(hWndFirst, hWndSecond);

    DestroyEmacsWindow(hWndSecond);
    DestroyEmacsWindow(hWndFirst);

    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 && g_passed > 0 ? 0 : 1;
}
