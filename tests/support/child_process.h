#pragma once

// What a test needs to know of a program it started, without guessing at time:
// how it ended, whether it takes its signals yet, whether it has read its input
// or waits on its output.

#include "wait_for.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace veltra::testing_support {

/// What exitOf() gives for a program that a signal ended.
inline constexpr int kKilledBySignal = -1;

/// The program's exit status, or kKilledBySignal: a death by signal must not
/// pass for an exit status.
inline int exitOf(const QProcess& process)
{
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : kKilledBySignal;
}

/// Whether process @p pid blocks SIGINT, SIGTERM and SIGHUP: from then on they
/// ask it to stop instead of killing it.
inline bool blocksStopSignals(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("SigBlk:"))
            continue;
        const std::uint64_t blocked = std::stoull(line.substr(7), nullptr, 16);
        const auto bit = [](int signal) { return std::uint64_t{1} << (signal - 1); };
        return (blocked & bit(SIGINT)) != 0 && (blocked & bit(SIGTERM)) != 0 && (blocked & bit(SIGHUP)) != 0;
    }
    return false;
}

/// Waits until @p process takes SIGINT, SIGTERM and SIGHUP as a stop request.
inline void waitUntilItTakesStopSignals(const QProcess& process)
{
    ASSERT_TRUE(waitFor([&] { return blocksStopSignals(process.processId()); }))
        << "the program never blocked SIGINT, SIGTERM and SIGHUP";
}

/// Bytes written to the pipe of @p fd (either end) and not read yet.
inline int unreadBytes(int fd)
{
    int unread = 0;
    return ::ioctl(fd, FIONREAD, &unread) == 0 ? unread : -1;
}

/// Whether a thread of process @p pid waits in a write to a full pipe.
inline bool blockedWritingToAPipe(qint64 pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
        std::string waitsIn;
        std::getline(std::ifstream(task.path() / "wchan"), waitsIn);
        if (waitsIn.find("pipe_write") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace veltra::testing_support
