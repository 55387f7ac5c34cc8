#include "TestWindow.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kStateNames[kStateCount] = {"N", "X", "M", "MX", "H", "Hx", "HM"};

volatile LONG g_messagesHandled = 0;

void SetStartState(HWND hWnd, State state)
{
    // From any state, SW_SHOWNORMAL reaches "normal" in at most two steps
    // (minimised-to-maximised goes through maximised first).
    for (int i = 0; i < 3 && StateOf(hWnd) != kNormal; ++i)
        ShowWindow(hWnd, SW_SHOWNORMAL);
    switch (state) {
    case kMaximised:
        ShowWindow(hWnd, SW_SHOWMAXIMIZED);
        break;
    case kMinimised:
        ShowWindow(hWnd, SW_MINIMIZE);
        break;
    case kMinimisedToMax:
        ShowWindow(hWnd, SW_SHOWMAXIMIZED);
        ShowWindow(hWnd, SW_MINIMIZE);
        break;
    case kHidden:
        ShowWindow(hWnd, SW_HIDE);
        break;
    default:
        break;
    }
}

LRESULT CALLBACK EmacsWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    InterlockedIncrement(&g_messagesHandled);
    switch (msg) {
    case kMsgGetState:
        return StateOf(hWnd);
    case kMsgSetState:
        if (wParam < kStateCount)
            SetStartState(hWnd, static_cast<State>(wParam));
        return StateOf(hWnd);
    case WM_CLOSE:
        // A test window stays until its owner destroys it, so that a stray close shows up.
        return 0;
    default:
        return DefWindowProcA(hWnd, msg, wParam, lParam);
    }
}

} // namespace

const char* StateName(int state)
{
    return state >= 0 && state < kStateCount ? kStateNames[state] : "?";
}

int StateFromName(const char* name)
{
    for (int state = 0; state < kStateCount; ++state) {
        if (std::strcmp(name, kStateNames[state]) == 0)
            return state;
    }
    return -1;
}

State StateOf(HWND hWnd)
{
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    GetWindowPlacement(hWnd, &placement);
    const bool fVisible = IsWindowVisible(hWnd) != FALSE;
    const bool fIconic = IsIconic(hWnd) != FALSE;
    const bool fZoomed = IsZoomed(hWnd) != FALSE;
    if (!fVisible)
        return fIconic ? kHiddenMin : fZoomed ? kHiddenMax : kHidden;
    if (fIconic)
        return (placement.flags & WPF_RESTORETOMAXIMIZED) ? kMinimisedToMax : kMinimised;
    return fZoomed ? kMaximised : kNormal;
}

void RegisterEmacsClass()
{
    WNDCLASSA emacsClass = {};
    emacsClass.lpfnWndProc = EmacsWindowProc;
    emacsClass.hInstance = GetModuleHandleA(nullptr);
    emacsClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    emacsClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    emacsClass.lpszClassName = "Emacs";
    RegisterClassA(&emacsClass);
}

HWND CreateEmacsWindow(int number)
{
    const int offset = 40 * (number % 8);
    char title[32];
    std::snprintf(title, sizeof title, "emacs test %d", number);
    HWND hWnd = CreateWindowExA(0, "Emacs", title, WS_OVERLAPPEDWINDOW, 100 + offset, 80 + offset,
                                480, 320, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ShowWindow(hWnd, SW_SHOWNORMAL);
    return hWnd;
}

LONG MessagesHandled()
{
    return g_messagesHandled;
}
