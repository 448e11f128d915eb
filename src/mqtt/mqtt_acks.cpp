#include "mqtt_acks.h"

namespace veltra::share {

bool MqttAcks::handed(std::optional<int> mid, Kind kind)
{
    --m_handing;
    bool early = false;
    if (mid) {
        early = m_early.erase(*mid) == 1;
        if (kind == Kind::Status)
            m_status = early ? std::nullopt : mid; // the status before is replaced either way
        else if (!early)
            m_messages.insert(*mid);
    }
    // Every id handed out so far is known now: an answer kept for none of them
    // was a stale one, and must not wait for its id to come round again.
    if (m_handing == 0)
        m_early.clear();
    return early;
}

std::optional<MqttAcks::Kind> MqttAcks::answered(int mid)
{
    if (m_status == mid) {
        m_status.reset();
        return Kind::Status;
    }
    if (m_messages.erase(mid) == 1)
        return Kind::Message;
    if (m_handing > 0)
        m_early.insert(mid);
    return std::nullopt;
}

} // namespace veltra::share
