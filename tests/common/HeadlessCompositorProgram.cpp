// headless_compositor: starts a headless compositor with its Xwayland through the
// tests' own launcher, for scripts (bench/run-wayland) that need one as the tests
// have it. Prints what its clients need, one NAME=VALUE a line, then "ready";
// runs until SIGTERM, SIGINT or SIGHUP, and then stops every process it started.
// On failure it prints "error: REASON" and exits 1.
//
// Usage: headless_compositor kwin|sway|labwc|phoc [PROGRAM...]   (programs that may manage windows under KWin)
// phoc runs without Xwayland, as the tests run it.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "HeadlessCompositors.h"
#include "TestProcesses.h"

namespace {

const struct {
    const char* name;
    HeadlessCompositor::Kind kind;
    Xwayland xwayland;
} kKinds[] = {{"kwin", HeadlessCompositor::Kind::KWin, Xwayland::On},
              {"sway", HeadlessCompositor::Kind::Sway, Xwayland::On},
              {"labwc", HeadlessCompositor::Kind::Labwc, Xwayland::On},
              {"phoc", HeadlessCompositor::Kind::Phoc, Xwayland::Off}};

}

int main(int argc, char** argv)
{
    const std::string name = argc > 1 ? argv[1] : "";
    const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) { return name == k.name; });
    if (kind == std::end(kKinds)) {
        std::printf("error: usage: headless_compositor kwin|sway|labwc|phoc [PROGRAM...]\n");
        return 1;
    }
    const std::vector<std::string> windowManagers(argv + 2, argv + argc);
    HeadlessCompositor compositor(kind->kind, kind->xwayland, windowManagers);
    if (!compositor.ok()) {
        std::printf("error: %s\n", compositor.error().c_str());
        return 1;
    }
    std::vector<std::string> env = compositor.ClientEnvironment();
    if (kind->xwayland == Xwayland::On) {
        const std::vector<std::string> x = compositor.XClientEnvironment();
        env.insert(env.end(), x.begin(), x.end());
    }
    ServeUntilStopped(env);
    return 0;
}
