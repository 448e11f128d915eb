#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace veltra {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

/// How a frame ended.
enum class FrameEnd : std::uint8_t {
    Complete,  ///< closed by a FEND, every escape valid
    Malformed, ///< closed by a FEND, but held an escape other than FESC TFEND or FESC TFESC
    CutOff,    ///< the stream ended before its closing FEND
};

/// One frame as the deframer hands it out; the bytes are valid only during the callback.
struct KissFrame {
    std::span<const std::uint8_t> content; ///< un-escaped bytes, at most the first kMaxStoredLength
    std::uint64_t length = 0;              ///< un-escaped length of the whole frame
    std::uint64_t offset = 0;              ///< stream offset of the FEND that opened it
    FrameEnd end = FrameEnd::Complete;
};

/**
 * Streaming KISS deframer: push() bytes as they come, receive whole frames.
 *
 * Every FEND delimits: bytes before the first FEND are noise, a FEND that closes
 * a frame also opens the next, and FEND FEND (an empty frame) is ignored.
 * Escape state never crosses a frame boundary.
 */
class KissDeframer {
public:
    /// Frames longer than this keep only their first bytes; no field lies beyond.
    static constexpr std::size_t kMaxStoredLength = 512;
    using FrameHandler = std::function<void(const KissFrame&)>;

    explicit KissDeframer(FrameHandler onFrame);

    void push(std::span<const std::uint8_t> bytes);
    /// End of stream: reports a frame still open as FrameEnd::CutOff.
    void finish();

private:
    void openFrame(std::uint64_t offset);
    void closeFrame(FrameEnd end);
    void appendEscaped(const std::uint8_t* begin, const std::uint8_t* end);
    void appendData(const std::uint8_t* data, std::size_t size);

    FrameHandler m_onFrame;
    std::array<std::uint8_t, kMaxStoredLength> m_buffer{};
    std::uint64_t m_streamOffset = 0;
    std::uint64_t m_frameOffset = 0;
    std::uint64_t m_length = 0;
    bool m_inFrame = false;
    bool m_escapePending = false;
    bool m_malformed = false;
};

/// Appends @p content to @p out as one KISS frame: FEND, content with FEND and
/// FESC escaped, FEND.
void appendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> content);

} // namespace veltra
