#pragma once

// libxcb writes the reason a server gives for refusing a connection to standard
// error verbatim (any bytes the peer chooses, escape sequences and all), and the
// program itself never writes there. From QuietStandardError until
// RestoreStandardError, around that connect alone, standard error points at
// /dev/null; everywhere else it is left as the run found it, so that what a user
// needs when something goes badly wrong (a crash's own message) still reaches it.
void QuietStandardError();
void RestoreStandardError();
