/*
 * Launches a child process with redirected output handles and collects what it writes. RunProgram
 * gets the standard output channel through the launch's function pointer and always a pipe for
 * standard error, builds a quoted command line, waits for the child and then drains both read
 * ends. The parent's write ends have to be closed before that draining, or a pipe read would go on
 * waiting for a writer that is still open.
 */
#include "ProcessRunner.h"

namespace {

// Quotes one argument by the rules the C runtime uses to split a command line.
std::string QuoteArgument(const std::string& argument)
{
    std::string quoted = "\"";
    // Backslashes are held back until the next character shows whether they need escaping. In a\"b
    // the count is 1 at the quote, so 2 * 1 + 1 = 3 backslashes go before it; in c:\x the single
    // one stays as it is.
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
    // A trailing run stands before the closing quote and is doubled, so that it does not escape
    // that quote.
    quoted.append(2 * backslashes, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string ReadToEnd(HANDLE hRead)
{
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // A pipe ends with a failed read once its last write handle is closed, a file with a
    // successful read of 0 bytes; the loop stops on either.
    while (ReadFile(hRead, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

} // namespace

bool OpenPipeChannel(OutputChannel& channel)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&channel.hRead, &channel.hWrite, &inherit, 1 << 16))
        return false;
    // The attributes made both ends inheritable; the read end stays with the parent.
    SetHandleInformation(channel.hRead, HANDLE_FLAG_INHERIT, 0);
    return true;
}

bool OpenFileChannel(OutputChannel& channel)
{
    char folder[MAX_PATH];
    char path[MAX_PATH];
    if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "vdl", 0, path) == 0)
        return false;
    // The reading handle is opened for delete on close, so the later open for writing succeeds
    // only if it shares deletion too.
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
            // Only a child that exits within 10 seconds sets fRan; after a timeout it stays false,
            // whatever output was collected.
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
