// A private X display for the demo and the benchmark: Xvfb with openbox (or
// another desktop), some windows of another class, and then one window of class
// "Emacs".
//
//   vordelan_x11_session [--desktop NAME] [--others N] [--emacs-first]
//       prints "DISPLAY=:D WINDOW=ID" once everything is managed, then the
//       environment a client needs besides (XAUTHORITY=..., one a line), and keeps
//       the display until standard input closes; the Emacs window is mapped after
//       the others unless --emacs-first. The others' class and instance ("Filler",
//       "filler") match no query for Emacs.
//   vordelan_x11_session --state DISPLAY ID
//       prints the state of the window with its meaning, such as "N (normal)",
//       "MX (minimised, restores to maximised)", or "? (in between)"
//   vordelan_x11_session --expect DISPLAY ID STATE [NEXT]
//       checks that the window reaches STATE (N or X) and that no other managed
//       window is maximised, then asks for NEXT as a pager would; exits 1 with a
//       message on standard error when a check fails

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

bool ParseSize(const char* name, WinState* state)
{
    return StateFromName(name, state) && (*state == WinState::N || *state == WinState::X);
}

// A benchmark's check that the command it timed acted on the Emacs window and on no other.
int ExpectAndPrepare(int argc, char** argv)
{
    const char* display = argv[2];
    const xcb_window_t window = static_cast<xcb_window_t>(std::strtoul(argv[3], nullptr, 10));
    WinState expected = WinState::Other;
    WinState next = WinState::Other;
    if (!ParseSize(argv[4], &expected) || (argc == 6 && !ParseSize(argv[5], &next))) {
        std::fprintf(stderr, "states are N or X\n");
        return 2;
    }
    TestClient client(display);
    if (!client.ok()) {
        std::fprintf(stderr, "cannot connect to %s\n", display);
        return 1;
    }
    const WinState state = client.WaitForState(window, expected);
    if (state != expected) {
        std::fprintf(stderr, "the Emacs window is %s, not %s\n", StateName(state), StateName(expected));
        return 1;
    }
    for (const xcb_window_t maximised : client.MaximisedClients()) {
        if (maximised != window) {
            std::fprintf(stderr, "window %u, not the Emacs window, is maximised\n", maximised);
            return 1;
        }
    }
    if (argc == 6 && !client.AskToResize(window, next)) {
        std::fprintf(stderr, "the Emacs window did not become %s\n", StateName(next));
        return 1;
    }
    return 0;
}

xcb_window_t CreateEmacs(TestClient& client)
{
    const xcb_window_t leader = client.CreateLeader("Emacs");
    const xcb_window_t frame = client.CreateFrame("Emacs", leader);
    return client.WaitForState(frame, WinState::N) == WinState::N ? frame : xcb_window_t{XCB_WINDOW_NONE};
}

enum class EmacsPlace { AfterOthers, BeforeOthers };

int ServeDisplay(const std::string& desktop, int others, EmacsPlace place)
{
    XServer server(desktop);
    if (!server.ok()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    TestClient client(server.display());
    xcb_window_t frame = XCB_WINDOW_NONE;
    if (place == EmacsPlace::BeforeOthers && (frame = CreateEmacs(client)) == XCB_WINDOW_NONE) {
        std::fprintf(stderr, "the Emacs window was not managed\n");
        return 1;
    }
    xcb_window_t last = XCB_WINDOW_NONE;
    for (int i = 0; i < others; ++i)
        last = client.CreateFrame("Filler");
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
    if (place == EmacsPlace::AfterOthers && (frame = CreateEmacs(client)) == XCB_WINDOW_NONE) {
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
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "--expect") == 0)
        return ExpectAndPrepare(argc, argv);
    std::string desktop = "openbox";
    int others = 0;
    EmacsPlace place = EmacsPlace::AfterOthers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--desktop") == 0 && i + 1 < argc) {
            desktop = argv[++i];
        } else if (std::strcmp(argv[i], "--others") == 0 && i + 1 < argc) {
            others = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--emacs-first") == 0) {
            place = EmacsPlace::BeforeOthers;
        } else {
            std::fprintf(stderr, "usage: vordelan_x11_session [--desktop NAME] [--others N] [--emacs-first]"
                                 " | --state DISPLAY ID | --expect DISPLAY ID STATE [NEXT]\n");
            return 2;
        }
    }
    return ServeDisplay(desktop, others, place);
}
