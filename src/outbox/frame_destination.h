#pragma once

// The mission's submit server: each frame as a form POST of its own.

#include "destination.h"
#include "submit_settings.h"

namespace veltra::share {

class FrameDestination final : public Destination {
public:
    /// @p station as stationProblem() finds it fine.
    explicit FrameDestination(ShareStation station);

    const std::string& key() const override { return m_key; }
    std::size_t maxBatch() const override { return 1; }
    void request(std::span<const WaitingFrame> frames, HttpRequest& request) const override;
    BatchVerdict verdict(long httpStatus) const override;
    const std::string& shown() const override { return m_shown; }

private:
    ShareStation m_station;
    std::string m_key;
    std::string m_shown;
};

} // namespace veltra::share
