/*
 * Implements a window that can be driven into a show state and asked for it by message. The window
 * procedure runs on the thread that created the window, where it calls SetStartState and StateOf,
 * and it counts each message it receives so that another thread can tell when traffic has stopped.
 * RegisterEmacsClass has to run before CreateEmacsWindow, which creates its window by class name.
 */
#include "TestWindow.h"

#include <cstdio>
#include <iterator>

namespace {

const char* const kStateNames[] = {"N", "X", "M", "MX", "H", "Hx", "HM"};
constexpr size_t kStateCount = std::size(kStateNames);
// The names are indexed by the enum's value, so both lists must keep the same order and length: HM
// is 6, which calls for 7 names.
static_assert(kStateCount == static_cast<size_t>(WinState::HM) + 1);

// Incremented on the window's thread and read from others through MessagesHandled.
volatile LONG g_messagesHandled = 0;

void SetStartState(HWND hWnd, WinState state)
{
    // From any state, SW_SHOWNORMAL reaches "normal" in at most two steps
    // (minimised-to-maximised goes through maximised first).
    for (int i = 0; i < 3 && StateOf(hWnd) != WinState::N; ++i)
        ShowWindow(hWnd, SW_SHOWNORMAL);
    // The window is normal at this point, so N needs no further step. Hx and HM also fall to the
    // default and leave it normal.
    switch (state) {
    case WinState::X:
        ShowWindow(hWnd, SW_SHOWMAXIMIZED);
        break;
    case WinState::M:
        ShowWindow(hWnd, SW_MINIMIZE);
        break;
    case WinState::MX:
        // Minimising from maximised is what makes the window remember to restore to maximised;
        // from normal the same call gives M.
        ShowWindow(hWnd, SW_SHOWMAXIMIZED);
        ShowWindow(hWnd, SW_MINIMIZE);
        break;
    case WinState::H:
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
        return static_cast<LRESULT>(StateOf(hWnd));
    case kMsgSetState:
        // The number comes from a message, so it is checked before it is cast to the enum. An
        // unknown one changes nothing and the reply is the current state.
        if (wParam < kStateCount)
            SetStartState(hWnd, static_cast<WinState>(wParam));
        return static_cast<LRESULT>(StateOf(hWnd));
    case WM_CLOSE:
        // A test window stays until its owner destroys it, so that a stray close shows up.
        return 0;
    default:
        return DefWindowProcA(hWnd, msg, wParam, lParam);
    }
}

} // namespace

const char* StateName(WinState state)
{
    const size_t index = static_cast<size_t>(state);
    // A negative value becomes a huge index here and so also gives "?".
    return index < kStateCount ? kStateNames[index] : "?";
}

bool StateFromName(const std::string& name, WinState* state)
{
    for (size_t index = 0; index < kStateCount; ++index) {
        if (name == kStateNames[index]) {
            *state = static_cast<WinState>(index);
            return true;
        }
    }
    return false;
}

WinState StateOf(HWND hWnd)
{
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    GetWindowPlacement(hWnd, &placement);
    const bool fVisible = IsWindowVisible(hWnd) != FALSE;
    const bool fIconic = IsIconic(hWnd) != FALSE;
    const bool fZoomed = IsZoomed(hWnd) != FALSE;
    // Visibility is tested first because a hidden window can still be iconic or zoomed. For a
    // visible iconic window, only the placement flag tells MX from M.
    if (!fVisible)
        return fIconic ? WinState::HM : fZoomed ? WinState::Hx : WinState::H;
    if (fIconic)
        return (placement.flags & WPF_RESTORETOMAXIMIZED) ? WinState::MX : WinState::M;
    return fZoomed ? WinState::X : WinState::N;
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
    // The offset repeats after eight windows: number 1 gives 40 and a position of 140, 120, while
    // number 8 gives 0 again.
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
