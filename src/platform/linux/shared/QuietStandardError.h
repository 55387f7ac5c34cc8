#pragma once

// Points standard error at /dev/null for the rest of the run, before the run first
// connects to a window system: libxcb writes the reason a server gives for refusing
// a connection to it verbatim (any bytes the peer chooses, escape sequences and all),
// libwayland writes its protocol errors there, and a connect that the run gave up on
// may still write when the run ends. The program itself never writes there. Later
// calls do nothing.
void QuietStandardError();
