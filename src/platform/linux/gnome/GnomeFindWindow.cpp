// FindWindowA's GNOME half: the extension picks the window (the topmost normal
// window of the class that is not hidden, as on X11) and gives its state with
// it, so that the run's show requests need no second call to read it.

#include "GnomeLayer.h"
#include "GnomeWindow.h"
#include "ShellBus.h"

bool GnomeShellExtensionPresent()
{
    return ShellExtensionOwnsName();
}

std::uint32_t GnomeFindWindow(const char* lpClassName)
{
    ShellWindow found;
    if (!ShellFindWindow(lpClassName, &found) || found.handle == 0)
        return 0;
    RememberShellWindow(found);
    return found.handle;
}
