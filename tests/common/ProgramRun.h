#pragma once

// Runs of the program under test and of the tests' helpers, with what they
// printed, their status and how long they took.

#include <chrono>
#include <string>
#include <vector>

// What a run of a program gave.
struct RunResult {
    bool fExited = false;   // ended by itself within the time limit
    int status = -1;
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{0};
    long peakRssKiB = 0;    // the program's own peak resident size, from its wait4
};

// Runs a program with the arguments, DISPLAY set as given (unset when display is
// null), and its standard output and error captured; a sanitize build's report
// of the run counts as standard error.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const char* display, std::chrono::milliseconds limit);

// The same for the program under test, build/host/vordelan or its sanitized build.
RunResult RunVordelan(const std::vector<std::string>& arguments, const char* display,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
