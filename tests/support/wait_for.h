#pragma once

// Waiting for what a test needs instead of sleeping for it.

#include <chrono>
#include <functional>
#include <thread>

namespace veltra::testing_support {

/// Waits up to @p deadline for @p condition, checking it every few milliseconds.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::seconds deadline = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace veltra::testing_support
