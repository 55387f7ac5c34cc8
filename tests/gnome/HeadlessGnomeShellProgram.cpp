// headless_gnome_shell: starts a headless GNOME Shell through the tests' own
// session (HeadlessGnomeShell: its buses, the tests' reader and vordelan's
// extension enabled), for scripts (bench/run-wayland) that need one as the tests
// have it. Prints what its clients need, one NAME=VALUE a line, then "ready";
// runs until SIGTERM, SIGINT or SIGHUP, and then stops every process it started.
// On failure it prints "error: REASON" and exits 1.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GnomeShellSession.h"
#include "TestProcesses.h"

int main()
{
    HeadlessGnomeShell shell(ProductExtension::Enabled);
    if (!shell.ok()) {
        std::printf("error: %s\n", shell.error().c_str());
        return 1;
    }
    // The Shell's session is this process's environment now.
    std::vector<std::string> env;
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XAUTHORITY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr)
            env.push_back(std::string(name) + "=" + value);
    }
    env.push_back("DISPLAY=" + shell.xDisplay());
    ServeUntilStopped(env);
    return 0;
}
