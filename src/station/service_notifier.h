#pragma once

// What a service tells its supervisor: systemd's notify protocol, a datagram
// per message on the socket that NOTIFY_SOCKET names. Outside systemd (no
// NOTIFY_SOCKET) every call does nothing.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::station {

class ServiceNotifier {
public:
    /// Takes the socket from NOTIFY_SOCKET ("/run/...", or "@name" in the
    /// abstract namespace) and the watchdog's period from WATCHDOG_USEC, when
    /// WATCHDOG_PID is unset or this process's.
    static ServiceNotifier fromEnvironment();
    /// Sends to the socket at @p address, with a watchdog every @p watchdog.
    ServiceNotifier(std::string address, std::optional<std::chrono::microseconds> watchdog);
    ~ServiceNotifier();
    ServiceNotifier(ServiceNotifier&& other) noexcept;
    ServiceNotifier& operator=(ServiceNotifier&&) = delete;
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    bool isActive() const { return m_fd >= 0; }
    /// How often the watchdog must hear from the service: half the period
    /// systemd allows, so that one late message is no restart.
    std::optional<std::chrono::microseconds> watchdogInterval() const;

    /// "READY=1", "STATUS=...", "WATCHDOG=1", "STOPPING=1": false when the
    /// message could not be sent. A status holds no newline: it ends at the first.
    bool notify(std::string_view message) const;
    bool ready() const { return notify("READY=1"); }
    bool stopping() const { return notify("STOPPING=1"); }
    bool watchdog() const { return notify("WATCHDOG=1"); }
    bool status(std::string_view line) const;

private:
    std::string m_address;
    std::optional<std::chrono::microseconds> m_watchdog;
    int m_fd = -1;
};

} // namespace veltra::station
