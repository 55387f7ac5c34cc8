#pragma once

#include <cstdio>

#include "window_handle.h"

// Exit statuses of a run.
enum RunStatus : int {
    kStatusDone = 0,
    kStatusIncomplete = 1,
    kStatusNoWindow = 2,
};

// The whole run: scan, check, resolve, report or act. Messages go to out.
int RunCommandLine(int argc, char** argv, std::FILE* out);

// The window the user named, or else the window of class "Emacs"; 0 when there is none.
HWND ResolveTargetWindow(HWND hWndEmacs);

void PrintDebugReport(std::FILE* out, HWND hWnd, const char* WPARAMstr, const char* LPARAMstr);
