/*
 * Builds an uncompressed form POST from one waiting frame and sorts the server's status into
 * accepted, retry or refused.
 */
#include "frame_destination.h"

#include "share_request.h"

namespace veltra::share {

FrameDestination::FrameDestination(ShareStation station)
    : m_station(std::move(station)), m_key(destinationOf(m_station.url)), m_shown(shownUrl(m_station.url))
{
}

void FrameDestination::request(std::span<const WaitingFrame> frames, HttpRequest& request) const
{
    request.url = m_station.url;
    request.headers.clear();
    request.gzip = false;
    // Reads only the first frame, the whole batch while maxBatch() is 1; the sender marks an empty
    // body's frames sent without posting.
    request.body = frames.empty() ? std::string() : formBody(m_station, frames.front().frame);
}

BatchVerdict FrameDestination::verdict(long httpStatus) const
{
    switch (verdictOf(httpStatus)) {
    case Verdict::Accepted: return BatchVerdict::Accepted;
    case Verdict::Retry: return BatchVerdict::Retry;
    case Verdict::Refused: break;
    }
    return BatchVerdict::Refused;
}

} // namespace veltra::share
