#include <cstdio>

#include "RunDriver.h"

int main(int argc, char** argv)
{
    const int status = RunCommandLine(argc, argv, stdout);
    std::fflush(stdout);
    return status;
}
