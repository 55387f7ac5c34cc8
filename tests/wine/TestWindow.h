#pragma once

// A window of class "Emacs" for the tests, which reports its own show state.
// The state is read inside the window's own process, where Wine reports
// "minimised, restores to maximised" fully.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

// Window states as the tests name them, as the X11 tests do: N normal, X maximised,
// M minimised, MX minimised and restores to maximised, H hidden, and two that only
// Windows keeps: Hx hidden and maximised, HM hidden and minimised (which no show
// word should give).
enum class WinState { N, X, M, MX, H, Hx, HM };
const char* StateName(WinState state);   // "?" for a value that names no state
bool StateFromName(const std::string& name, WinState* state);
WinState StateOf(HWND hWnd);

// Messages the test window answers, from its own thread or from another process.
constexpr UINT kMsgGetState = WM_APP + 1;   // returns the WinState
constexpr UINT kMsgSetState = WM_APP + 2;   // wParam: the WinState to reach; returns the WinState

// Registers the class "Emacs" for this process's test windows.
void RegisterEmacsClass();

// Creates a shown, normal test window on the calling thread; number shifts its position.
HWND CreateEmacsWindow(int number);

// How many messages the test windows of this process have handled so far.
LONG MessagesHandled();
