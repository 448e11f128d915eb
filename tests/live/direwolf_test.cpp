// The live feed from a real software TNC: Veltra-2 frames as 9600-baud audio,
// demodulated by Direwolf and served over KISS TCP, decoded by veltra-export.

#include "kiss_log_builder.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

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

/// A frame in the monitor text form: "QX7ZT>CQ:" and the information field,
/// a byte that is not printable written as <0xNN>.
std::string monitorLine(const tools::RawFields& raw)
{
    const std::vector<std::uint8_t> content = tools::telemetryFrameContent(raw);
    constexpr std::size_t kInformationStart = 17; // after command byte, addresses, control and PID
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

TEST(Direwolf, ServesFramesOfA9600BaudPassThatTheExporterDecodesExactly)
{
    TempFolder folder;
    std::mt19937 random(9600);
    std::string frames;
    tools::KissLogBuilder expected;
    for (int i = 0; i < 4; ++i) {
        const tools::RawFields raw = printableRawFields(random);
        frames += monitorLine(raw) + "\n";
        expected.telemetry(raw);
    }
    folder.write("frames.txt", frames);
    const std::string wav = folder.file("pass.wav");
    QProcess generator;
    generator.start("gen_packets", {"-B", "9600", "-r", "48000", "-o", QString::fromStdString(wav),
                                    QString::fromStdString(folder.file("frames.txt"))});
    ASSERT_TRUE(generator.waitForFinished(30000)) << "gen_packets (Debian package direwolf) is missing or hangs";
    ASSERT_EQ(testing_support::exitOf(generator), 0) << generator.readAllStandardError().toStdString();

    const quint16 port = freePort();
    folder.write("direwolf.conf", "ADEVICE stdin null\nARATE 48000\nMODEM 9600\nKISSPORT " + std::to_string(port) +
                                      "\nAGWPORT 0\n");
    QProcess direwolf;
    direwolf.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    direwolf.setProcessChannelMode(QProcess::MergedChannels);
    direwolf.start("direwolf", {"-c", "direwolf.conf", "-t", "0", "-r", "48000", "-"});
    ASSERT_TRUE(direwolf.waitForStarted(10000)) << "direwolf (Debian package direwolf) is missing";
    ASSERT_TRUE(waitForListener(port)) << direwolf.readAll().toStdString();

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

    direwolf.write(QByteArray::fromStdString(contentOf(wav)));
    while (direwolf.bytesToWrite() > 0 && direwolf.waitForBytesWritten(10000)) {
    }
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

} // namespace
} // namespace veltra
