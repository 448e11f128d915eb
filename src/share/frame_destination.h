#pragma once

// The mission's submit server: each frame as a form POST of its own.

#include "destination.h"
#include "share_station.h"

namespace veltra::share {

class FrameDestination final : public Destination {
public:
    /// @p station as stationProblem() finds it fine.
    explicit FrameDestination(ShareStation station);

    const std::string& key() const override { return m_key; }
    std::size_t maxBatch() const override { return 1; }
    HttpRequest request(std::span<const WaitingFrame> frames) const override;
    BatchVerdict verdict(long httpStatus) const override;
    std::string printed(const HttpRequest& request) const override;

private:
    ShareStation m_station;
    std::string m_key;
};

} // namespace veltra::share
