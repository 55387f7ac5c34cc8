#pragma once

// Runs vordelan.exe or vordelanw.exe as a child process, with standard output
// on a pipe or a file and standard error on a pipe, and gives back what it wrote
// and its exit status.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

struct RunResult {
    bool fRan = false;
    DWORD status = 0;
    std::string out;
    std::string err;
};

// Where a child's output goes: hWrite is inherited by the child, hRead gives back
// what it wrote once hWrite is closed.
struct OutputChannel {
    HANDLE hWrite = INVALID_HANDLE_VALUE;
    HANDLE hRead = INVALID_HANDLE_VALUE;
};

bool OpenPipeChannel(OutputChannel& channel);
// A temporary file, removed when its reading handle is closed.
bool OpenFileChannel(OutputChannel& channel);

// A program to run and where its standard output goes; standard error is always a pipe.
struct Launch {
    std::string name;
    std::string program;
    bool (*OpenOutput)(OutputChannel&);
};

RunResult RunProgram(const Launch& launch, const std::vector<std::string>& arguments);
