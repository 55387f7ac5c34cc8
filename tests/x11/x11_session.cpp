// A private X display for the demo and the benchmark: Xvfb with openbox, some
// windows of another class, and then one window of class "Emacs".
//
//   vordelan_x11_session [--others N]
//       prints "DISPLAY=:D WINDOW=ID" once everything is managed, and keeps the
//       display until standard input closes
//   vordelan_x11_session --state DISPLAY ID
//       prints the state of the window: N, X, M, MX, H or ?

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "X11TestEnvironment.h"

namespace {

const char* Describe(WinState state)
{
    switch (state) {
    case WinState::N:
        return "N (normal)";
    case WinState::X:
        return "X (maximised)";
    case WinState::M:
        return "M (minimised)";
    case WinState::MX:
        return "MX (minimised, restores to maximised)";
    case WinState::H:
        return "H (hidden)";
    default:
        return "? (in between)";
    }
}

int PrintState(const char* display, const char* id)
{
    TestClient client(display);
    if (!client.ok()) {
        std::printf("cannot connect to %s\n", display);
        return 1;
    }
    std::printf("%s\n", Describe(client.StateOf(static_cast<xcb_window_t>(std::strtoul(id, nullptr, 10)))));
    return 0;
}

int ServeDisplay(int others)
{
    XServer server(true);
    if (!server.ok()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    TestClient client(server.display());
    xcb_window_t last = XCB_WINDOW_NONE;
    for (int i = 0; i < others; ++i)
        last = client.CreateFrame("Other");
    // A window manager takes its time over hundreds of new windows.
    bool fManaged = true;
    for (int i = 0; i < 12 && last != XCB_WINDOW_NONE; ++i) {
        fManaged = client.WaitForState(last, WinState::N) == WinState::N;
        if (fManaged)
            break;
    }
    if (!fManaged) {
        std::fprintf(stderr, "the other windows were not managed\n");
        return 1;
    }
    const xcb_window_t leader = client.CreateLeader("Emacs");
    const xcb_window_t frame = client.CreateFrame("Emacs", leader);
    if (client.WaitForState(frame, WinState::N) != WinState::N) {
        std::fprintf(stderr, "the Emacs window was not managed\n");
        return 1;
    }
    std::printf("DISPLAY=%s WINDOW=%u\n", server.display().c_str(), frame);
    std::fflush(stdout);
    char buffer[256];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--state") == 0)
        return PrintState(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--others") == 0)
        return ServeDisplay(std::atoi(argv[2]));
    if (argc == 1)
        return ServeDisplay(0);
    std::fprintf(stderr, "usage: vordelan_x11_session [--others N] | --state DISPLAY ID\n");
    return 2;
}
