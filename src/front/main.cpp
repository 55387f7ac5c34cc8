#include <cstdio>

#include "RunDriver.h"
#include "window_system.h"

int main(int argc, char** argv)
{
    const int status = RunCommandLine(argc, argv, stdout);
    // Where a platform composes a run's show requests, they leave together here.
    SendShowRequests();
    std::fflush(stdout);
    return status;
}
