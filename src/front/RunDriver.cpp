#include "RunDriver.h"

#include "ArgumentScanner.h"
#include "ShowWordTable.h"
#include "WordMatch.h"
#include "window_system.h"

static const char kUsageMessage[] =
    "VORDELAN: not enough args specified ([hwnd:n] show {arg})\n";
static const char kNoWindowMessage[] = "VORDELAN: can't find emacs window\n";

HWND ResolveTargetWindow(HWND hWndEmacs)
{
    // A named handle is trusted as it stands: it is neither looked up nor checked.
    if (hWndEmacs != 0)
        return hWndEmacs;
    return FindWindowA("Emacs", nullptr);
}

void PrintDebugReport(std::FILE* out, HWND hWnd, const char* WPARAMstr, const char* LPARAMstr)
{
    std::fprintf(out, "VORDELAN: debug info\nhWndEmacs = %d\nWPARAMstr = %s\nLPARAMstr = %s\n",
                 static_cast<int>(NumberFromHandle(hWnd)), WPARAMstr,
                 LPARAMstr != nullptr ? LPARAMstr : "(null)");
}

int RunCommandLine(int argc, char** argv, std::FILE* out)
{
    const RunRequest request = ScanArguments(argc, argv);
    if (request.CMDstr == nullptr || request.WPARAMstr == nullptr) {
        std::fputs(kUsageMessage, out);
        return kStatusIncomplete;
    }

    // A window system that never answers ends the run as a lookup that finds
    // nothing does, or, for a named handle, as a run that changes nothing.
    if (request.hWndEmacs == 0)
        SetOutOfTimeReport(kNoWindowMessage, kStatusNoWindow);
    else
        SetOutOfTimeReport("", kStatusDone);

    const HWND hWnd = ResolveTargetWindow(request.hWndEmacs);
    if (hWnd == 0) {
        std::fputs(kNoWindowMessage, out);
        return kStatusNoWindow;
    }

    if (request.fDebug) {
        PrintDebugReport(out, hWnd, request.WPARAMstr, request.LPARAMstr);
        return kStatusDone;
    }

    // Commands beginning "wm_" are accepted and do nothing.
    if (WordEquals(request.CMDstr, "show"))
        ApplyShowWord(hWnd, request.WPARAMstr);
    return kStatusDone;
}
