#pragma once

// The number of a process that has ended: what a killed run leaves in the
// names of its temporary files.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veltra::testing_support {

inline pid_t endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace veltra::testing_support
