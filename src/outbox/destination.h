#pragma once

// A place that shared frames go to. Every kind shares the outbox, the sender
// loop, its back-off and its handling of refusals; a kind says only how a
// batch of waiting frames becomes a request and what an answer means.
//
//   frame_destination.h   the mission's submit server: a form POST per frame
//   influx_destination.h  InfluxDB: a point per record, line protocol, gzip

#include "outbox.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace veltra::share {

/// One HTTP POST.
struct HttpRequest {
    std::string url;
    std::string body;                 ///< empty: nothing to send, the batch is done
    std::vector<std::string> headers; ///< "Name: value"
    bool gzip = false;                ///< the body is sent gzip-encoded
};

/// What becomes of a batch after the server's answer.
enum class BatchVerdict {
    Accepted, ///< it leaves the outbox
    Retry,    ///< it is tried again after the back-off
    Refused,  ///< it is set aside with the answer
    TooLarge, ///< it is tried again in halves
    Halt,     ///< the server will take nothing of ours (a wrong token): the sender stops
};

class Destination {
public:
    virtual ~Destination() = default;
    /// How the outbox knows the destination: nothing secret in it, and the
    /// same for every password or token.
    virtual const std::string& key() const = 0;
    /// The most frames that one request carries.
    virtual std::size_t maxBatch() const = 0;
    /// Makes @p request the one that sends @p frames, oldest first; its body
    /// is written anew into the memory it holds, which a sender keeps from
    /// batch to batch.
    virtual void request(std::span<const WaitingFrame> frames, HttpRequest& request) const = 0;
    /// @p httpStatus 0: no answer came.
    virtual BatchVerdict verdict(long httpStatus) const = 0;
    /// Where it sends, with nothing secret: the form in which it is shown.
    virtual const std::string& shown() const = 0;

protected:
    Destination() = default;
    Destination(const Destination&) = default;
    Destination& operator=(const Destination&) = default;
};

} // namespace veltra::share
