#pragma once

// Which of a publisher's messages await the broker's acknowledgement, by the
// id that libmosquitto gave each. Ids come round again after 65535, so an id
// is kept only while its answer is due: forgotten once answered, and a
// retained status forgets the one it replaces, whose answer counts nothing.

#include <cstddef>
#include <optional>
#include <set>

namespace veltra::share {

class MqttAcks {
public:
    enum class Kind {
        Message, ///< counted as published once answered
        Status,  ///< the retained status: only the latest is waited for
    };

    /// A message is being handed to the library: its answer may come before
    /// its id is known.
    void handing() { ++m_handing; }
    /// The message being handed got @p mid, or was not taken (nothing).
    /// True when its answer came already.
    bool handed(std::optional<int> mid, Kind kind);
    /// The broker answered @p mid: what it took, or nothing when no message
    /// waits under that id (a status that a later one replaced, say).
    std::optional<Kind> answered(int mid);

    /// Messages handed and not answered, statuses aside.
    std::size_t messages() const { return m_messages.size(); }
    bool statusPending() const { return m_status.has_value(); }

private:
    std::set<int> m_messages;
    std::optional<int> m_status;
    /// Answers to ids not known yet, kept only while a message is being handed.
    std::set<int> m_early;
    int m_handing = 0;
};

} // namespace veltra::share
