// ShowWindowAsync's GNOME half: the state comes from the lookup when the run
// found the window itself, else from one read; the change is one call, and
// the extension makes it before it replies; none when the window is there
// already.

#include "GnomeLayer.h"
#include "GnomeWindow.h"

namespace {

ShellWindow g_window;

} // namespace

void RememberShellWindow(const ShellWindow& window)
{
    g_window = window;
}

bool GnomeReadShowState(std::uint32_t handle, ShowTarget* state)
{
    if (g_window.handle != handle) {
        ShellWindow read;
        if (!ShellReadWindow(handle, &read))
            return false;
        g_window = read;
    }
    *state = g_window.state;
    return true;
}

void GnomeSendShow(const ShowTarget& to)
{
    if (!NeedsRequests(g_window.state, to))
        return;
    ShellShowWindow(g_window.handle, to);
    g_window.state = to;
    g_window.state.activation = Activation::Leave;
}
