/*
 * Splits a byte stream at its FEND bytes into un-escaped frames and, in the other direction, wraps
 * content as one escaped frame. push() looks for delimiters and passes the bytes between them
 * through appendEscaped() to appendData(), which fills one fixed buffer that closeFrame() hands to
 * the handler. The state of the open frame lives in members, so a frame or an escape may span
 * several pushes. finish() has to follow the last push, or a frame still open goes unreported.
 */
#include "kiss_deframer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace veltra {

KissDeframer::KissDeframer(FrameHandler onFrame) : m_onFrame(std::move(onFrame)) {}

void KissDeframer::push(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* const begin = bytes.data();
    const std::uint8_t* const end = begin + bytes.size();
    const std::uint8_t* at = begin;
    while (at < end) {
        const auto* fend = static_cast<const std::uint8_t*>(std::memchr(at, kFend, static_cast<std::size_t>(end - at)));
        if (m_inFrame)
            appendEscaped(at, fend ? fend : end);
        if (!fend)
            break;
        if (m_inFrame)
            closeFrame(m_malformed ? FrameEnd::Malformed : FrameEnd::Complete);
        // Offsets count from the first byte ever pushed: after 100 earlier bytes, a FEND at index
        // 3 of this push is at 103.
        openFrame(m_streamOffset + static_cast<std::uint64_t>(fend - begin));
        at = fend + 1;
    }
    m_streamOffset += bytes.size();
}

void KissDeframer::finish()
{
    // The FEND that closed the last frame has already opened another, so an open frame without
    // content is the normal end of a stream and not a cut-off.
    if (m_inFrame && (m_length > 0 || m_escapePending || m_malformed))
        closeFrame(FrameEnd::CutOff);
    m_inFrame = false;
}

void KissDeframer::openFrame(std::uint64_t offset)
{
    m_inFrame = true;
    m_frameOffset = offset;
    m_length = 0;
    m_escapePending = false;
    m_malformed = false;
}

void KissDeframer::closeFrame(FrameEnd end)
{
    // A FESC right before the closing FEND escapes nothing.
    if (end == FrameEnd::Complete && m_escapePending)
        end = FrameEnd::Malformed;
    // Only a complete frame is dropped for being empty: FEND FESC FEND also has length 0, but is
    // reported as malformed.
    if (end != FrameEnd::Complete || m_length > 0) {
        const std::size_t stored = static_cast<std::size_t>(std::min<std::uint64_t>(m_length, kMaxStoredLength));
        m_onFrame(KissFrame{std::span<const std::uint8_t>(m_buffer.data(), stored), m_length, m_frameOffset, end});
    }
    m_inFrame = false;
}

void KissDeframer::appendEscaped(const std::uint8_t* at, const std::uint8_t* end)
{
    // After a bad escape, the bytes up to the next FEND are neither stored nor counted.
    if (m_malformed)
        return;
    while (at < end) {
        if (m_escapePending) {
            // The FESC was the last byte of the previous push.
            m_escapePending = false;
            if (*at != kTfend && *at != kTfesc) {
                m_malformed = true;
                return;
            }
            const std::uint8_t data = *at == kTfend ? kFend : kFesc;
            appendData(&data, 1);
            ++at;
            continue;
        }
        const auto* fesc = static_cast<const std::uint8_t*>(std::memchr(at, kFesc, static_cast<std::size_t>(end - at)));
        if (!fesc) {
            appendData(at, static_cast<std::size_t>(end - at));
            return;
        }
        appendData(at, static_cast<std::size_t>(fesc - at));
        // Resolved by the next pass of the loop, or by the next push when this FESC is the last
        // byte at hand.
        m_escapePending = true;
        at = fesc + 1;
    }
}

void KissDeframer::appendData(const std::uint8_t* data, std::size_t size)
{
    // The length goes on counting when the buffer is full: with 510 bytes held, 5 more store 2 and
    // make it 515.
    if (m_length < kMaxStoredLength) {
        const std::size_t room = kMaxStoredLength - static_cast<std::size_t>(m_length);
        std::memcpy(m_buffer.data() + m_length, data, std::min(room, size));
    }
    m_length += size;
}

void appendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> content)
{
    out.push_back(kFend);
    for (const std::uint8_t byte : content) {
        if (byte == kFend)
            out.insert(out.end(), {kFesc, kTfend});
        else if (byte == kFesc)
            out.insert(out.end(), {kFesc, kTfesc});
        else
            out.push_back(byte);
    }
    out.push_back(kFend);
}

} // namespace veltra
