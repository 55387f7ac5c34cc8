#include "QuietStandardError.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard error as the run found it, while it is quieted; -1 otherwise, and
// when it was closed.
int g_savedStandardError = -1;

} // namespace

void QuietStandardError()
{
    g_savedStandardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // Where /dev/null cannot be opened, standard error is left as it is: closing it
    // would let the next socket take descriptor 2 and receive what is written there.
    // For the same reason a standard error that was closed stays on /dev/null.
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0 || devNull == STDERR_FILENO)
        return;
    dup2(devNull, STDERR_FILENO);
    close(devNull);
}

void RestoreStandardError()
{
    if (g_savedStandardError < 0)
        return;
    dup2(g_savedStandardError, STDERR_FILENO);
    close(g_savedStandardError);
    g_savedStandardError = -1;
}
