/*
 * Feeds byte streams to KissDeframer in pieces of a chosen size and compares the frames it reports
 * with expected ones. The helper deframe copies each reported frame into a SeenFrame, calls finish
 * after the last push and returns the list. The tests use it for frame borders and escapes, for
 * cuts at awkward places and for a frame longer than the part that is stored.
 */
#include "decoder/kiss_deframer.h"

#include <gtest/gtest.h>

#include <vector>

namespace veltra {
namespace {

struct SeenFrame {
    std::vector<std::uint8_t> content;
    std::uint64_t length;
    std::uint64_t offset;
    FrameEnd end;
    bool operator==(const SeenFrame&) const = default;
};

std::vector<SeenFrame> deframe(const std::vector<std::uint8_t>& stream, std::size_t pushSize)
{
    std::vector<SeenFrame> frames;
    KissDeframer deframer([&](const KissFrame& f) {
        frames.push_back({{f.content.begin(), f.content.end()}, f.length, f.offset, f.end});
    });
    // pushSize must not be 0, or the loop would not advance. The last piece is cut to what is
    // left: 1002 bytes in pushes of 300 end with one of 102.
    for (std::size_t at = 0; at < stream.size(); at += pushSize)
        deframer.push(std::span(stream).subspan(at, std::min(pushSize, stream.size() - at)));
    // A frame still open at the end is reported here, as 08 09 is in the first test.
    deframer.finish();
    return frames;
}

TEST(KissDeframer, SplitsTheStreamAtEveryFend)
{
    const std::vector<std::uint8_t> stream{
        0x11, 0x22,                   // noise before the first FEND
        kFend, 0x01, 0x02, kFend,     // shares its closing FEND ...
        0x03, kFend,                  // ... with this frame
        kFend, kFend,                 // empty frames
        0x04, kFesc, kTfend, kFesc, kTfesc, kTfend, kTfesc, kFend,
        0x05, kFesc, 0x41, 0x06, kFend, // broken escape
        0x07, kFesc, kFend,           // FESC escapes nothing
        0x08, 0x09,                   // cut off by the end
    };
    // Each offset is that of the opening FEND: the one at 5 closes the first frame and opens the
    // second. After a broken escape the rest is dropped, so 06 does not appear.
    const std::vector<SeenFrame> expected{
        {{0x01, 0x02}, 2, 2, FrameEnd::Complete},
        {{0x03}, 1, 5, FrameEnd::Complete},
        {{0x04, kFend, kFesc, kTfend, kTfesc}, 5, 9, FrameEnd::Complete},
        {{0x05}, 1, 17, FrameEnd::Malformed},
        {{0x07}, 1, 22, FrameEnd::Malformed},
        {{0x08, 0x09}, 2, 25, FrameEnd::CutOff},
    };
    EXPECT_EQ(deframe(stream, stream.size()), expected);
}

TEST(KissDeframer, GivesTheSameFramesHoweverTheStreamIsCut)
{
    std::vector<std::uint8_t> stream{0x55, kFend};
    for (int i = 0; i < 40; ++i) {
        stream.insert(stream.end(), {static_cast<std::uint8_t>(i), kFesc, kTfend, 0x10, kFesc, kTfesc});
        if (i % 7 == 3)
            stream.insert(stream.end(), {kFesc, 0x00}); // an occasional broken escape
        stream.push_back(kFend);
        if (i % 5 == 0)
            stream.push_back(kFend);
    }
    // The stream ends inside an escape. Pushes of one byte also part each FESC from the byte after
    // it, so the escape state has to survive between pushes.
    stream.insert(stream.end(), {0x01, kFesc});
    const auto whole = deframe(stream, stream.size());
    for (const std::size_t pushSize : {1u, 2u, 3u, 7u, 64u})
        EXPECT_EQ(deframe(stream, pushSize), whole) << "pushed " << pushSize << " bytes at a time";
}

TEST(KissDeframer, KeepsTheFirstBytesOfAnOverlongFrame)
{
    std::vector<std::uint8_t> stream{kFend};
    for (int i = 0; i < 1000; ++i)
        stream.push_back(static_cast<std::uint8_t>(i % 100));
    stream.push_back(kFend);
    const auto frames = deframe(stream, 300);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].length, 1000u);
    EXPECT_EQ(frames[0].content.size(), KissDeframer::kMaxStoredLength);
    EXPECT_EQ(frames[0].content[511], 511 % 100);
}

} // namespace
} // namespace veltra
