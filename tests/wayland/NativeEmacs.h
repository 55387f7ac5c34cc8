#pragma once

// The real native (pure GTK) Emacs 30 that scripts/install-deps unpacks from
// bookworm-backports, started as "emacs -Q" on a compositor, so that its
// app_id is "emacs"; stopped by pid when it goes.

#include <sys/types.h>

#include <string>
#include <vector>

#include "WaylandTestEnvironment.h"

class NativeEmacs {
public:
    // Why it cannot be started here, or nothing when it can.
    static std::string Missing();
    // Starts it with the compositor's client environment.
    explicit NativeEmacs(const std::vector<std::string>& clientEnvironment);
    pid_t pid() const { return process_.pid(); }
    bool Alive() { return process_.Alive(); }
    void Stop() { process_.Stop(); }

private:
    ChildProcess process_;
};
