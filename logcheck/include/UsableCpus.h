#pragma once

#include <algorithm>

#include <sched.h>

// The CPUs this process may run on (its affinity). Inline, for the modules
// too, which use logcheck's headers alone.
inline unsigned usableCpus()
{
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        return 1;
    return unsigned(std::max(1, CPU_COUNT(&cpus)));
}
