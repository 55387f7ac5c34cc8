// A private X display for the demo and the benchmark: Xvfb with openbox (or
// another desktop), some windows of another class, and then one window of class
// "Emacs".
//
//   vordelan_x11_session [--desktop NAME] [--others N]
//       prints "DISPLAY=:D WINDOW=ID" once everything is managed, then the
//       environment a client needs besides (XAUTHORITY=..., one a line), and keeps
//       the display until standard input closes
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

int ServeDisplay(const std::string& desktop, int others)
{
    XServer server(desktop);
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
    for (const std::string& entry : server.clientEnvironment())
        std::printf("%s\n", entry.c_str());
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
    std::string desktop = "openbox";
    int others = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--desktop") == 0)
            desktop = argv[i + 1];
        else if (std::strcmp(argv[i], "--others") == 0)
            others = std::atoi(argv[i + 1]);
        else
            argc = -1;
    }
    if (argc % 2 == 1)
        return ServeDisplay(desktop, others);
    std::fprintf(stderr, "usage: vordelan_x11_session [--desktop NAME] [--others N] | --state DISPLAY ID\n");
    return 2;
}
