#include "QuietStandardError.h"

#include <fcntl.h>
#include <unistd.h>

void QuietStandardError()
{
    static bool fQuiet = false;
    if (fQuiet)
        return;
    fQuiet = true;
    // Where /dev/null cannot be opened, standard error is left as it is: closing it
    // would let the next socket take descriptor 2 and receive what is written there.
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0 || devNull == STDERR_FILENO)
        return;
    dup2(devNull, STDERR_FILENO);
    close(devNull);
}
