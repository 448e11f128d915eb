// What systemd hears: each message one datagram on the socket of
// NOTIFY_SOCKET, a path or a name in the abstract namespace.

#include "station/service_notifier.h"

#include "support/notify_socket.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace veltra::station {
namespace {

using namespace std::chrono_literals;

TEST(ServiceNotifier, EachMessageIsOneDatagramOnThePathOrAbstractSocket)
{
    testing_support::TempFolder folder;
    const std::string abstract = "@veltra-notify-test-" + std::to_string(::getpid());
    for (const std::string& address : {folder.file("notify"), abstract}) {
        SCOPED_TRACE(address);
        const testing_support::NotifySocket supervisor(address);
        const ServiceNotifier notifier(address, 20s);
        ASSERT_TRUE(notifier.isActive());
        EXPECT_TRUE(notifier.ready());
        EXPECT_TRUE(notifier.status("Connected to localhost:8001 · 412 frames\nand nothing after"));
        EXPECT_TRUE(notifier.watchdog());
        EXPECT_TRUE(notifier.stopping());
        EXPECT_EQ(supervisor.next(), "READY=1");
        EXPECT_EQ(supervisor.next(), "STATUS=Connected to localhost:8001 · 412 frames");
        EXPECT_EQ(supervisor.next(), "WATCHDOG=1");
        EXPECT_EQ(supervisor.next(), "STOPPING=1");
        EXPECT_EQ(notifier.watchdogInterval(), 10s) << "half the period: one late message is no restart";
    }
}

TEST(ServiceNotifier, TakesItsSocketAndWatchdogFromTheEnvironment)
{
    const struct {
        const char* name;
        const char* socket;
        const char* usec;
        std::string pid;
        bool active;
        std::optional<std::chrono::microseconds> interval;
    } cases[] = {
        {"outside systemd", nullptr, nullptr, "", false, std::nullopt},
        {"notify, no watchdog", "@veltra-env-test", nullptr, "", true, std::nullopt},
        {"a watchdog for this process", "@veltra-env-test", "30000000", std::to_string(::getpid()), true, 15s},
        {"a watchdog for another process", "@veltra-env-test", "30000000", "1", true, std::nullopt},
        {"a socket of no known kind", "relative/path", nullptr, "", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = [](const char* key, const char* value) {
            if (value)
                ::setenv(key, value, 1);
            else
                ::unsetenv(key);
        };
        set("NOTIFY_SOCKET", c.socket);
        set("WATCHDOG_USEC", c.usec);
        set("WATCHDOG_PID", c.pid.empty() ? nullptr : c.pid.c_str());
        const ServiceNotifier notifier = ServiceNotifier::fromEnvironment();
        EXPECT_EQ(notifier.isActive(), c.active);
        EXPECT_EQ(notifier.watchdogInterval(), c.interval);
        EXPECT_FALSE(!c.active && notifier.ready()) << "nothing is sent outside systemd";
    }
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
}

} // namespace
} // namespace veltra::station
