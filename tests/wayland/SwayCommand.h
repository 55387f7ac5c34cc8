#pragma once

// A command for the real sway, as the sway suites give it through swaymsg.

#include <chrono>
#include <string>

#include "ProgramRun.h"

// Runs the command on the sway that listens on `swaySocket`; whether sway did it.
inline bool SwayCommand(const std::string& swaySocket, const std::string& command)
{
    return RunProgram("sh", {"-c", "SWAYSOCK=\"$1\" swaymsg \"$0\"", command, swaySocket}, nullptr,
                      std::chrono::milliseconds(5000))
               .status == 0;
}
