#pragma once

// The time limits that the pieces of the X11 test environment share, and how
// often a window that the manager left unmanaged is mapped (MapsTaken): the
// desktop matrix's windows, and the X Emacs that labwc or sway lost on a restore.

#include <chrono>

#include "TestProcesses.h"

inline constexpr milliseconds kStateDeadline{5000};
inline constexpr milliseconds kSettleTime{200};
inline constexpr milliseconds kPollInterval{10};
inline constexpr milliseconds kStartDeadline{20000};
inline constexpr int kMapAttempts = 3;
