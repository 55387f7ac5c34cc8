/*
 * Runs a message loop on a second thread and lets the caller's thread work with its windows
 * through sent messages. Creation and destruction go to a hidden control window, state requests
 * straight to the test window concerned. StartWindowThread has to come first, since it fills in
 * the control handle that the create and destroy calls use. The waiting functions build on these
 * requests by polling.
 */
#include "WindowThread.h"

namespace {

constexpr UINT kMsgCreate = WM_APP + 3;    // returns the new window
constexpr UINT kMsgDestroy = WM_APP + 4;   // lParam: the window

LRESULT CALLBACK ControlWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    static int s_created = 0;
    switch (msg) {
    case kMsgCreate:
        return reinterpret_cast<LRESULT>(CreateEmacsWindow(++s_created));
    case kMsgDestroy:
        // Windows lets only the thread that created a window destroy it, which is why the request
        // is sent here.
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
    // Signalled only after the control handle is stored, so the starting thread can use it as soon
    // as its wait ends.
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
    // The 5 second limit keeps a stuck window from hanging the harness. The -1 given on failure,
    // cast by QueryState, equals no WinState, so comparisons with a wanted state fail.
    if (!SendMessageTimeoutA(hWnd, msg, wParam, lParam, SMTO_NORMAL, 5000, &result))
        return -1;
    return static_cast<LRESULT>(result);
}

} // namespace

void StartWindowThread()
{
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CreateThread(nullptr, 0, WindowThread, ready, 0, nullptr);
    WaitForSingleObject(ready, INFINITE);
}

HWND CreateWindowOnThread()
{
    return reinterpret_cast<HWND>(SendToWindowThread(g_hWndControl, kMsgCreate, 0, 0));
}

void DestroyEmacsWindow(HWND hWnd)
{
    SendToWindowThread(g_hWndControl, kMsgDestroy, 0, reinterpret_cast<LPARAM>(hWnd));
}

WinState QueryState(HWND hWnd)
{
    return static_cast<WinState>(SendToWindowThread(hWnd, kMsgGetState, 0, 0));
}

void WaitUntilSettled()
{
    const DWORD quietMs = 150;
    const DWORD deadline = GetTickCount() + 5000;
    LONG seen = MessagesHandled();
    DWORD quietSince = GetTickCount();
    // Unsigned subtraction and the signed comparison both survive the tick counter's wrap: from
    // 0xFFFFFF00, adding 5000 gives a deadline of 4744, and the difference still starts at -5000.
    // No queries are sent in this loop, as they would raise the count themselves.
    while (GetTickCount() - quietSince < quietMs && static_cast<LONG>(GetTickCount() - deadline) < 0) {
        Sleep(10);
        const LONG now = MessagesHandled();
        if (now != seen) {
            seen = now;
            quietSince = GetTickCount();
        }
    }
}

WinState WaitForState(HWND hWnd, WinState expected)
{
    const DWORD deadline = GetTickCount() + 5000;
    WinState state = QueryState(hWnd);
    while (state != expected && static_cast<LONG>(GetTickCount() - deadline) < 0) {
        Sleep(10);
        state = QueryState(hWnd);
    }
    return state;
}

bool SetState(HWND hWnd, WinState state)
{
    SendToWindowThread(hWnd, kMsgSetState, static_cast<WPARAM>(state), 0);
    const bool fReached = WaitForState(hWnd, state) == state;
    WaitUntilSettled();
    // The state is asked for again because messages handled while settling may have moved the
    // window on.
    return fReached && QueryState(hWnd) == state;
}
