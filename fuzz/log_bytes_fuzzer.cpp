// Arbitrary bytes as a KISS log: the stream decoder and the record store must
// agree with a plain reading of the framing rules, whatever the bytes and
// however they are cut into pieces.

#include "require.h"

#include "decoder/log_decoder.h"
#include "decoder/record_store.h"
#include "decoder/telemetry_frame.h"
#include "decoder/time_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace veltra;

// What a KISS log holds, read the slow and obvious way.
struct Reference {
    std::uint64_t records = 0, timeFrames = 0, tooShort = 0, malformed = 0, cutOff = 0;
    // Parallel to timeTexts: record n has its payload and its time text at index n - 1.
    std::vector<std::vector<std::uint8_t>> payloads;
    std::vector<std::string> timeTexts;
};

// Walks the input byte by byte with three flags and keeps each frame whole in memory, so it has no
// piece boundaries to get wrong.
Reference readPlainly(const std::uint8_t* data, std::size_t size)
{
    Reference reference;
    std::string time;
    std::vector<std::uint8_t> frame;
    bool inFrame = false, escaped = false, broken = false;
    // Sorts a finished frame, and the order matters: a bad escape outranks what the bytes say, an
    // empty frame counts as nothing, and a time frame is recognised before the length test, so a
    // short one is not counted as too short.
    auto close = [&] {
        if (escaped || broken) {
            ++reference.malformed;
        } else if (frame.empty()) {
            return;
        } else if (frame[0] == kTimeFrameCommand) {
            ++reference.timeFrames;
            // The frame here grows without limit, so it is cut to the deframer's stored length
            // before its text is compared.
            const std::size_t kept = std::min<std::size_t>(frame.size(), KissDeframer::kMaxStoredLength);
            time = timeTextOf({frame.data(), kept});
        } else if (frame.size() >= kTelemetryFrameMinLength) {
            ++reference.records;
            // Positions count from 1 and the last is included: positions 3 to 10 would be the
            // iterator range 2 to 10, eight bytes.
            reference.payloads.emplace_back(frame.begin() + kPayloadFirstPosition - 1,
                                            frame.begin() + kPayloadLastPosition);
            // The latest time text holds for every record until the next time frame; before the
            // first one it is empty.
            reference.timeTexts.push_back(time);
        } else {
            ++reference.tooShort;
        }
    };
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (byte == kFend) {
            // One FEND both closes a frame and opens the next. Bytes before the first FEND belong
            // to no frame, and two FENDs in a row enclose an empty one.
            if (inFrame)
                close();
            inFrame = true;
            frame.clear();
            escaped = broken = false;
        } else if (!inFrame) {
            continue;
        } else if (escaped) {
            // The escape covers one byte only. An unknown code marks the frame as broken, but
            // reading goes on to the next FEND, so the frame counts once however many bad escapes
            // it has.
            escaped = false;
            if (byte == kTfend)
                frame.push_back(kFend);
            else if (byte == kTfesc)
                frame.push_back(kFesc);
            else
                broken = true;
        } else if (byte == kFesc) {
            escaped = true;
        } else {
            frame.push_back(byte);
        }
    }
    // A lone closing FEND also leaves inFrame set, so input that ends cleanly is told apart by
    // having nothing after it.
    if (inFrame && (!frame.empty() || escaped || broken))
        ++reference.cutOff;
    return reference;
}

struct Decoded {
    FileSummary summary;
    RecordStore store;
};

Decoded decodeInPieces(const std::uint8_t* data, std::size_t size, std::size_t piece)
{
    Decoded decoded;
    const DecodeOptions options;
    LogDecoder decoder(decoded.store, decoded.summary, options);
    for (std::size_t at = 0; at < size; at += piece)
        decoder.push({data + at, std::min(piece, size - at)});
    // A frame still open can be counted as cut off only once the input is known to be over.
    decoder.finish();
    return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Reference reference = readPlainly(data, size);
    const Decoded whole = decodeInPieces(data, size, std::max<std::size_t>(size, 1));
    const Decoded pieces = decodeInPieces(data, size, size > 0 ? 1 + data[0] % 61 : 1);

    for (const Decoded* decoded : {&whole, &pieces}) {
        const FileSummary& summary = decoded->summary;
        require(summary.records == reference.records);
        require(summary.timeFrames == reference.timeFrames);
        require(summary.skippedShort == reference.tooShort);
        require(summary.droppedMalformed == reference.malformed);
        require(summary.cutOff == reference.cutOff);
        // Checked before the loop, which relies on it to index the reference vectors.
        require(decoded->store.recordCount() == reference.records);
        for (std::size_t n = 1; n <= decoded->store.recordCount(); ++n) {
            const PayloadView payload = decoded->store.payload(n);
            require(std::equal(payload.begin(), payload.end(), reference.payloads[n - 1].begin()));
            require(decoded->store.timeText(n) == reference.timeTexts[n - 1]);
            for (const double value : decoded->store.values(n))
                require(std::isfinite(value));
        }
    }
    return 0;
}
