#pragma once

#include <cstdint>

#include "window_handle.h"

// What the command line asks for. The texts point into the argument vector,
// which outlives the run; nothing is copied.
struct RunRequest {
    bool fDebug = false;
    HWND hWndEmacs = 0;                // 0: no window named
    const char* CMDstr = nullptr;      // "show" in any case, or a word beginning "wm_"
    const char* WPARAMstr = nullptr;   // the argument after the command word
    const char* LPARAMstr = nullptr;   // the second argument after a "wm_" command word
};

RunRequest ScanArguments(int argc, char** argv);

std::int32_t ParseHandleNumber(const char* text);
