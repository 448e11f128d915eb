#pragma once

// Files that come from radios, other stations and the internet, at their worst:
// the rows that every program reading logs must get through.

#include "decoder/kiss_deframer.h"
#include "decoder/log_fixtures.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace veltra::testing_support {

struct BadInput {
    std::string name;
    std::string path;
    std::string reason;      ///< what the message says after the file's name; empty: the file is read
    std::optional<std::size_t> records = 0; ///< records of the file's good frames; nothing: chance decides
    bool large = false;      ///< large enough that memory would show if it were held
};

inline void writeRepeated(const std::string& path, std::size_t bytes, const std::function<char(std::size_t)>& byteAt)
{
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = byteAt(written + i);
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
    }
}


/// Every row, its files made in @p folder.
inline std::vector<BadInput> makeBadInputs(const TempFolder& folder)
{
    std::vector<BadInput> rows;
    rows.push_back({"missing file", folder.file("missing.kss"), "cannot open file: No such file or directory"});
    std::filesystem::create_directory(folder.path() / "folder.kss");
    rows.push_back({"directory", folder.file("folder.kss"), "cannot read file: Is a directory"});
    rows.push_back({"/dev/zero", "/dev/zero", "not a regular file"});
    const std::string fifo = folder.file("fifo.kss");
    ::mkfifo(fifo.c_str(), 0600);
    rows.push_back({"FIFO without a writer", fifo, "not a regular file"});
    rows.push_back({"empty file", folder.write("empty.kss", std::string_view()), ""});

    std::mt19937 random(7);
    const std::string noise = folder.file("random.kss");
    writeRepeated(noise, 50 << 20, [&](std::size_t) { return static_cast<char>(random()); });
    rows.push_back({"50 MB of random bytes", noise, "", std::nullopt, true}); // FENDs make chance frames
    const std::string noFend = folder.file("no-fend.kss");
    writeRepeated(noFend, 100 << 20, [](std::size_t i) { return static_cast<char>(i % 191); });
    rows.push_back({"100 MB without a FEND", noFend, "", 0, true});
    const std::string hugeFrame = folder.file("huge-frame.kss");
    writeRepeated(hugeFrame, 10 << 20, [](std::size_t i) { return i == 0 ? static_cast<char>(kFend) : 'A'; });
    std::ofstream(hugeFrame, std::ios::binary | std::ios::app) << static_cast<char>(kFend);
    rows.push_back({"a 10 MB frame", hugeFrame, "", 1, true});

    tools::KissLogBuilder cut;
    cut.frame(markedFrame(1)).bytes(std::vector<std::uint8_t>{kFend, 0x00, 0x86, 0xA2});
    rows.push_back({"frame cut by the end of the file", folder.write("cut.kss", cut), "", 1});
    tools::KissLogBuilder broken;
    broken.bytes(std::vector<std::uint8_t>{kFend, 0x00, kFesc, 0x41, kFend, kFesc, kFend}).frame(markedFrame(2));
    rows.push_back({"broken escapes", folder.write("broken.kss", broken), "", 1});
    tools::KissLogBuilder longTime;
    longTime.timeText(std::string(100000, '7') + " UTC").frame(markedFrame(3));
    rows.push_back({"time frame of 100 000 characters", folder.write("long-time.kss", longTime), "", 1});
    tools::KissLogBuilder named;
    named.frame(markedFrame(4)).frame(markedFrame(5));
    rows.push_back({"name with blanks, quotes, ; and é",
                    folder.write("pass 1 \"north\"; 'é'.kss", named), "", 2});
    return rows;
}

} // namespace veltra::testing_support
