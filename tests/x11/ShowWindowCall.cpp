// Makes one ShowWindowAsync call of the X11 layer, with any show command, so that
// the tests can see what each command does on its own, without the restore that
// the command line always sends first.
//
// Usage: vordelan_show_window_call WINDOW-ID SW-VALUE

#include <cstdlib>

#include "window_system.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const HWND hWnd = static_cast<HWND>(std::strtoul(argv[1], nullptr, 10));
    const BOOL fAccepted = ShowWindowAsync(hWnd, std::atoi(argv[2]));
    SendShowRequests();
    return fAccepted ? 0 : 1;
}
