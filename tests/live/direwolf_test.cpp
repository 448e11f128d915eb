// The live feed from a real software TNC: Veltra-2 frames as 9600-baud audio,
// demodulated by Direwolf and served over KISS TCP, decoded by veltra-export.

#include "kiss_log_builder.h"
#include "support/child_process.h"
#include "support/notify_socket.h"
#include "support/temp_folder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>

namespace veltra {
namespace {

using testing_support::contentOf;
using testing_support::TempFolder;

/// Raw values whose every byte is printable and no "<": the monitor text form
/// of gen_packets then holds the payload as it is, well under its line limit.
tools::RawFields printableRawFields(std::mt19937& random)
{
    std::uniform_int_distribution<int> printable(0x21, 0x7E);
    tools::RawFields raw{};
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        std::uint32_t value = 0;
        for (std::uint16_t b = 0; b < readerWidth(fieldDescriptor(field).reader); ++b) {
            int byte = printable(random);
            if (byte == '<')
                byte = '>';
            value |= static_cast<std::uint32_t>(byte) << (8 * b);
        }
        raw[field] = value;
    }
    return raw;
}

/// Where a frame's information field starts: after the command byte, the
/// addresses, control and PID.
constexpr std::size_t kInformationStart = 17;

/// A frame in the monitor text form: "QX7ZT>CQ:" and the information field,
/// a byte that is not printable written as <0xNN>.
std::string monitorLine(const tools::RawFields& raw)
{
    const std::vector<std::uint8_t> content = tools::telemetryFrameContent(raw);
    std::string line = "QX7ZT>CQ:";
    char escaped[8];
    for (std::size_t i = kInformationStart; i < content.size(); ++i) {
        const std::uint8_t byte = content[i];
        if (byte >= 0x20 && byte < 0x7F && byte != '<') {
            line += static_cast<char>(byte);
        } else {
            std::snprintf(escaped, sizeof escaped, "<0x%02x>", byte);
            line += escaped;
        }
    }
    return line;
}

quint16 freePort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

bool waitForListener(quint16 port)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    return false;
}

/// A pass of @p count frames of random printable values as 9600-baud audio in
/// @p folder, with the log of the same frames.
struct AudioPass {
    std::string wav;
    tools::KissLogBuilder expected;
    std::vector<tools::RawFields> raws;
};

AudioPass audioPass(const TempFolder& folder, const std::string& name, int count, std::mt19937& random)
{
    AudioPass pass;
    std::string frames;
    for (int i = 0; i < count; ++i) {
        const tools::RawFields raw = printableRawFields(random);
        frames += monitorLine(raw) + "\n";
        pass.expected.telemetry(raw);
        pass.raws.push_back(raw);
    }
    folder.write(name + ".txt", frames);
    pass.wav = folder.file(name + ".wav");
    QProcess generator;
    generator.start("gen_packets", {"-B", "9600", "-r", "48000", "-o", QString::fromStdString(pass.wav),
                                    QString::fromStdString(folder.file(name + ".txt"))});
    EXPECT_TRUE(generator.waitForFinished(30000)) << "gen_packets (Debian package direwolf) is missing or hangs";
    EXPECT_EQ(testing_support::exitOf(generator), 0) << generator.readAllStandardError().toStdString();
    return pass;
}

/// Starts Direwolf in @p folder, demodulating 9600-baud audio from its standard
/// input and serving KISS TCP on the port returned; 0 when it did not start.
quint16 startDirewolf(QProcess& direwolf, const TempFolder& folder)
{
    const quint16 port = freePort();
    folder.write("direwolf.conf", "ADEVICE stdin null\nARATE 48000\nMODEM 9600\nKISSPORT " + std::to_string(port) +
                                      "\nAGWPORT 0\n");
    direwolf.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    direwolf.setProcessChannelMode(QProcess::MergedChannels);
    direwolf.start("direwolf", {"-c", "direwolf.conf", "-t", "0", "-r", "48000", "-"});
    if (!direwolf.waitForStarted(10000) || !waitForListener(port))
        return 0;
    return port;
}

void play(QProcess& direwolf, const std::string& wav)
{
    direwolf.write(QByteArray::fromStdString(contentOf(wav)));
    while (direwolf.bytesToWrite() > 0 && direwolf.waitForBytesWritten(10000)) {
    }
}

TEST(Direwolf, ServesFramesOfA9600BaudPassThatTheExporterDecodesExactly)
{
    TempFolder folder;
    std::mt19937 random(9600);
    const AudioPass pass = audioPass(folder, "pass", 4, random);
    ASSERT_FALSE(HasFailure());
    const tools::KissLogBuilder& expected = pass.expected;
    QProcess direwolf;
    const quint16 port = startDirewolf(direwolf, folder);
    ASSERT_NE(port, 0) << "direwolf (Debian package direwolf) is missing or serves nothing\n"
                       << direwolf.readAll().toStdString();

    // The exporter is connected before Direwolf hears a sound: a TNC sends a
    // frame to the clients it has when it decodes it.
    QProcess exporter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C");
    exporter.setProcessEnvironment(environment);
    exporter.start(VELTRA_EXPORT_PROGRAM, {"--connect", QStringLiteral("127.0.0.1:%1").arg(port), "--csv", "-"});
    exporter.setReadChannel(QProcess::StandardError);
    QByteArray messages;
    while (!messages.contains("connected to") && exporter.waitForReadyRead(60000))
        messages += exporter.readAllStandardError();
    messages += exporter.readAllStandardError();
    ASSERT_TRUE(messages.contains("connected to")) << messages.toStdString();

    play(direwolf, pass.wav);
    // Direwolf ends at the end of its input, which closes the connection; it
    // may end before it has handed on the frames it demodulated last, so its
    // input stays open until the header and the four records are out.
    exporter.setReadChannel(QProcess::StandardOutput);
    QByteArray out;
    while (out.count('\n') < 5 && exporter.waitForReadyRead(20000))
        out += exporter.readAllStandardOutput();
    direwolf.closeWriteChannel();
    ASSERT_TRUE(exporter.waitForFinished(60000)) << "the exporter did not see the connection close";
    direwolf.waitForFinished(10000);
    EXPECT_EQ(testing_support::exitOf(exporter), 0) << (messages + exporter.readAllStandardError()).toStdString();
    const std::string live = (out + exporter.readAllStandardOutput()).toStdString();

    const std::string log = folder.write("expected.kss", expected);
    QProcess fromFile;
    fromFile.setProcessEnvironment(environment);
    fromFile.start(VELTRA_EXPORT_PROGRAM, {"--quiet", "--csv", "-", QString::fromStdString(log)});
    ASSERT_TRUE(fromFile.waitForFinished(30000));
    const std::string reference = fromFile.readAllStandardOutput().toStdString();
    EXPECT_EQ(std::count(reference.begin(), reference.end(), '\n'), 5);
    EXPECT_EQ(live, reference) << "exactly the records of the frames sent, value for value";
}

// The station beside a real TNC: two bursts of audio, a silence apart, are two
// passes, each recorded as Direwolf demodulated it.
TEST(Direwolf, TwoBurstsASilenceApartAreTwoPassesOfTheStation)
{
    TempFolder folder;
    std::mt19937 random(4800);
    const AudioPass first = audioPass(folder, "first", 2, random);
    const AudioPass second = audioPass(folder, "second", 3, random);
    ASSERT_FALSE(HasFailure());
    QProcess direwolf;
    const quint16 port = startDirewolf(direwolf, folder);
    ASSERT_NE(port, 0) << "direwolf (Debian package direwolf) is missing or serves nothing\n"
                       << direwolf.readAll().toStdString();

    folder.write("station.ini", "KISS_SERVER = 127.0.0.1:" + std::to_string(port) + "\nPASS_GAP = 1\n");
    const testing_support::NotifyCollector systemd(folder.file("notify"));
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NOTIFY_SOCKET", QString::fromStdString(folder.file("notify")));
    station.setProcessEnvironment(environment);
    station.setReadChannel(QProcess::StandardError);
    station.start(VELTRA_STATION_PROGRAM, {"--config", QString::fromStdString(folder.file("station.ini")), "--state",
                                           QString::fromStdString(folder.file("state"))});
    QByteArray said;
    auto readUntil = [&](const QByteArray& text, int times = 1) {
        while (said.count(text) < times && station.waitForReadyRead(60000))
            said += station.readAllStandardError();
        return said.count(text) >= times;
    };
    ASSERT_TRUE(readUntil("connected to")) << said.toStdString();
    play(direwolf, first.wav);
    ASSERT_TRUE(readUntil(", 2 records, 2 frames\n")) << said.toStdString();
    play(direwolf, second.wav);
    ASSERT_TRUE(readUntil(", 3 records, 3 frames\n")) << said.toStdString();

    ::kill(static_cast<pid_t>(station.processId()), SIGTERM);
    ASSERT_TRUE(station.waitForFinished(30000));
    said += station.readAllStandardError();
    EXPECT_EQ(testing_support::exitOf(station), 128 + SIGTERM) << said.toStdString();
    EXPECT_TRUE(said.contains("stopped: 5 records, 5 frames, 2 passes\n")) << said.toStdString();
    direwolf.closeWriteChannel();
    direwolf.waitForFinished(10000);
    ASSERT_TRUE(testing_support::waitFor([&] {
        const std::vector<std::string> messages = systemd.messages();
        return !messages.empty() && messages.back() == "STOPPING=1";
    }));
    EXPECT_EQ(systemd.messages().front(), "STATUS=Connecting to 127.0.0.1:" + std::to_string(port) + " · no pass yet");

    std::vector<std::string> recordings;
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("state/passes")))
        if (entry.path().extension() == ".kss")
            recordings.push_back(entry.path().string());
    ASSERT_EQ(recordings.size(), 2u);
    std::sort(recordings.begin(), recordings.end());
    // Each recording holds its burst's frames, as sent, and no other.
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string recorded = contentOf(recordings[i]);
        for (const AudioPass* pass : {&first, &second}) {
            for (const tools::RawFields& raw : pass->raws) {
                // The information field as KISS escapes it; the TNC writes the addresses its own way.
                std::string information;
                const std::vector<std::uint8_t> content = tools::telemetryFrameContent(raw);
                for (std::size_t b = kInformationStart; b < content.size(); ++b)
                    information += content[b] == 0xC0   ? std::string("\xDB\xDC")
                                   : content[b] == 0xDB ? std::string("\xDB\xDD")
                                                        : std::string(1, static_cast<char>(content[b]));
                EXPECT_EQ(recorded.find(information) != std::string::npos,
                          pass == (i == 0 ? &first : &second))
                    << recordings[i];
            }
        }
    }
}

} // namespace
} // namespace veltra
