#pragma once

// The Shell window the run last found or read, with its state then, for the
// run's show requests.

#include "ShellBus.h"

void RememberShellWindow(const ShellWindow& window);
