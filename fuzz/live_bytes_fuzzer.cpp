// Arbitrary bytes from a KISS server into the live decoder, whole and in
// pieces, with a recording: the same records either way, every frame counted
// once, and the recording, opened as a log, gives the records again.

#include "require.h"

#include "decoder/log_file_reader.h"
#include "decoder/record_store.h"
#include "live/live_decoder.h"
#include "live/pass_recorder.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using namespace veltra;

struct Decoded {
    RecordStore store;
    LiveCounts counts;
};

// Decodes the input in pushes of piece bytes, which must be at least 1 or the loop would never
// advance. Empty input makes no push, but the connection is still ended.
Decoded decodeInPieces(const std::uint8_t* data, std::size_t size, std::size_t piece, PassRecorder* recorder)
{
    Decoded decoded;
    // The callback gives the same number on each call, so the time texts of two runs can be
    // compared exactly.
    LiveDecoder decoder(decoded.store, recorder, [] { return std::uint64_t{1773482400123}; });
    for (std::size_t at = 0; at < size; at += piece)
        decoder.push({data + at, std::min(piece, size - at)});
    decoder.connectionEnded();
    // Read only after connectionEnded(), so the counts include whatever the end of the connection
    // settles.
    decoded.counts = decoder.counts();
    return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // mkdtemp() writes the chosen name over the X's, so this has to be a writable array.
    char folder[] = "/tmp/veltra-live-fuzz-XXXXXX";
    require(::mkdtemp(folder) != nullptr);
    const std::string path = std::string(folder) + "/pass.kss";
    Decoded whole;
    {
        // The inner block destroys the recorder before the recording is opened again as a log.
        PassRecorder recorder(path);
        require(recorder.isOpen());
        whole = decodeInPieces(data, size, std::max<std::size_t>(size, 1), &recorder);
    }
    // The first byte picks a piece of 1 to 61 bytes: 200 gives 200 % 61 + 1 = 18. The size test
    // keeps data[0] from being read on empty input.
    const Decoded pieces = decodeInPieces(data, size, size > 0 ? 1 + data[0] % 61 : 1, nullptr);

    require(whole.store.recordCount() == whole.counts.records);
    require(pieces.store.recordCount() == whole.store.recordCount());
    require(pieces.counts.timeFrames == whole.counts.timeFrames);
    require(pieces.counts.otherCommands == whole.counts.otherCommands);
    require(pieces.counts.tooLong == whole.counts.tooLong);
    require(pieces.counts.malformed == whole.counts.malformed);

    RecordStore reopened;
    const FileSummary summary = decodeLogFile(path, reopened);
    require(!summary.failed());
    require(reopened.recordCount() == whole.store.recordCount());
    for (std::size_t n = 1; n <= whole.store.recordCount(); ++n) {
        require(pieces.store.values(n) == whole.store.values(n));
        require(pieces.store.timeText(n) == whole.store.timeText(n));
        require(reopened.values(n) == whole.store.values(n));
        require(reopened.timeText(n) == whole.store.timeText(n));
    }
    // The recording goes first, because rmdir() removes only an empty folder.
    std::remove(path.c_str());
    ::rmdir(folder);
    return 0;
}
