#pragma once

#include <cstdlib>

// A broken invariant ends the run as a crash, so that libFuzzer keeps the input.
inline void require(bool condition)
{
    if (!condition)
        std::abort();
}
