// headless_gnome_shell: starts a headless GNOME Shell through the tests' own
// session (HeadlessGnomeShell: its buses, the tests' reader and vordelan's
// extension enabled), for scripts (bench/run-wayland) that need one as the tests
// have it. Prints what its clients need, one NAME=VALUE a line, then "ready";
// runs until SIGTERM, SIGINT or SIGHUP, and then stops every process it started.
// On failure it prints "error: REASON" and exits 1.

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "GnomeShellSession.h"

int main()
{
    HeadlessGnomeShell shell(ProductExtension::Enabled);
    if (!shell.ok()) {
        std::printf("error: %s\n", shell.error().c_str());
        return 1;
    }
    // Blocked only now: the Shell must not inherit the mask.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    // The Shell's session is this process's environment now.
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XAUTHORITY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr)
            std::printf("%s=%s\n", name, value);
    }
    std::printf("DISPLAY=%s\nready\n", shell.xDisplay().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stops, &signal);
    return 0;
}
