#pragma once

// Points standard error at /dev/null for the rest of the run, before the run first
// connects to a window system: libxcb writes the reason a server gives for refusing
// a connection to it verbatim (any bytes the peer chooses, escape sequences and all),
// and libwayland writes its protocol errors there. The program itself never writes
// there. Later calls do nothing.
void QuietStandardError();
