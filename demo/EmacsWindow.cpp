// A window of class "Emacs" for the demo, and a way to ask it its state from the shell.
//
//   emacs_window run     shows the window and serves it until it is destroyed
//   emacs_window state   prints the state of the window of class "Emacs"; status 1 if none

#include <cstdio>
#include <cstring>
#include <iterator>

#include "TestWindow.h"

namespace {

const char* const kStateWords[] = {
    "normal", "maximised", "minimised", "minimised, restores to maximised",
    "hidden", "hidden, maximised", "hidden, minimised",
};
static_assert(std::size(kStateWords) == static_cast<size_t>(WinState::HM) + 1);

int RunWindow()
{
    RegisterEmacsClass();
    CreateEmacsWindow(1);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

int PrintState()
{
    HWND hWnd = FindWindowA("Emacs", nullptr);
    DWORD_PTR answer = 0;
    if (hWnd == nullptr || !SendMessageTimeoutA(hWnd, kMsgGetState, 0, 0, SMTO_NORMAL, 5000, &answer)) {
        std::printf("no window of class Emacs\n");
        return 1;
    }
    std::printf("%s (%s)\n", StateName(static_cast<WinState>(answer)),
                answer < std::size(kStateWords) ? kStateWords[answer] : "?");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "run") == 0)
        return RunWindow();
    if (argc == 2 && std::strcmp(argv[1], "state") == 0)
        return PrintState();
    std::printf("usage: emacs_window run|state\n");
    return 2;
}
