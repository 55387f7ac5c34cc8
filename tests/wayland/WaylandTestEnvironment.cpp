/*
 * Runs the window lister as a child process and turns its text output into window records, and
 * drives a native client window whose configures arrive as lines on a pipe. Waiting is done by
 * polling: each try starts a fresh lister or drains the client's pipe. Drain feeds both the latest
 * configure and the backlog that Configures hands out.
 */
#include "WaylandTestEnvironment.h"

#include <sstream>

#include "ProgramRun.h"

bool ListedWindow::Has(const char* state) const
{
    for (const std::string& s : states) {
        if (s == state)
            return true;
    }
    return false;
}

// The result points into the caller's vector, so it lasts only as long as that vector.
const ListedWindow* FindListed(const std::vector<ListedWindow>& windows, const std::string& appId)
{
    for (const ListedWindow& window : windows) {
        if (window.appId == appId && !window.Has("xwayland"))
            return &window;
    }
    return nullptr;
}

namespace {

// The X display whose client list tells the lister the X windows' pids, or none.
std::string g_listerXDisplay;

RunResult RunLister(const std::vector<std::string>& arguments)
{
    return RunProgram(WAYLAND_WINDOW_LIST, arguments, g_listerXDisplay.empty() ? nullptr : g_listerXDisplay.c_str(),
                      milliseconds(5000));
}

} // namespace

void SetListerXDisplay(const std::string& xDisplay)
{
    g_listerXDisplay = xDisplay;
}

bool WaitForWindowList()
{
    // An empty list also passes: only the exit status counts.
    return WaitUntil(milliseconds(30000), [] { return RunLister({}).status == 0; });
}

std::vector<ListedWindow> ListWindows()
{
    std::vector<ListedWindow> windows;
    const RunResult run = RunLister({});
    if (run.status != 0)
        return windows;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // "emacs maximized xwayland" gives appId "emacs" and states {"maximized", "xwayland"}.
        std::istringstream words(line);
        ListedWindow window;
        words >> window.appId;
        for (std::string state; words >> state;)
            window.states.push_back(state);
        windows.push_back(window);
    }
    return windows;
}

bool SetPlasmaState(const std::string& appId, unsigned flags, unsigned state)
{
    // True means the lister exited with 0, not that a window matched or changed.
    return RunLister({"set", appId, std::to_string(flags), std::to_string(state)}).status == 0;
}

// ---------------------------------------------------------------------------

NativeClient::NativeClient(const HeadlessCompositor& compositor, const std::string& appId, const std::string& title)
    : process_({EMACS_WAYLAND_WINDOW, appId, title}, compositor.ClientEnvironment(), Streams::Piped), appId_(appId)
{
}

bool NativeClient::WaitListed()
{
    return WaitUntil(kStateLimit, [&] {
        Drain(milliseconds(20));
        return FindListed(ListWindows(), appId_) != nullptr && !last_.empty();
    });
}

std::string NativeClient::WaitForMaximized(bool fMaximized)
{
    // A timeout is not reported, so callers must check the returned line. With no configure yet,
    // waiting for false succeeds at once and returns an empty string.
    WaitUntil(
        kStateLimit,
        [&] {
            Drain(milliseconds(0));
            return (last_.find(" maximized") != std::string::npos) == fMaximized;
        },
        milliseconds(50));
    return last_;
}

std::vector<std::string> NativeClient::Configures(milliseconds wait)
{
    Drain(wait);
    std::vector<std::string> configures;
    // Swapping empties the backlog but leaves last_ alone.
    configures.swap(seen_);
    return configures;
}

void NativeClient::Drain(milliseconds wait)
{
    for (const std::string& line : process_.ReadLines(wait)) {
        last_ = line;
        seen_.push_back(line);
    }
}
