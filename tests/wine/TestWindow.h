#pragma once

// A window of class "Emacs" for the tests, which reports its own show state.
// The state is read inside the window's own process, where Wine reports
// "minimised, restores to maximised" fully.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

enum State : int {
    kNormal,            // N
    kMaximised,         // X
    kMinimised,         // M
    kMinimisedToMax,    // MX: minimised, restores to maximised
    kHidden,            // H
    kHiddenMax,         // Hx: hidden and maximised
    kHiddenMin,         // HM: hidden and minimised, which no show word should give
    kStateCount
};

// Messages the test window answers, from its own thread or from another process.
constexpr UINT kMsgGetState = WM_APP + 1;   // returns the State
constexpr UINT kMsgSetState = WM_APP + 2;   // wParam: the State to reach; returns the State

const char* StateName(int state);
int StateFromName(const char* name);   // -1 when no state has that name
State StateOf(HWND hWnd);

// Registers the class "Emacs" for this process's test windows.
void RegisterEmacsClass();

// Creates a shown, normal test window on the calling thread; number shifts its position.
HWND CreateEmacsWindow(int number);

// How many messages the test windows of this process have handled so far.
LONG MessagesHandled();
