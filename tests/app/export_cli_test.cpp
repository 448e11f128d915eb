// The exporter as scripts use it: a real process, real files, exit statuses.

#include "decoder/log_fixtures.h"
#include "exporter_run.h"
#include "support/crlf_lines.h"
#include "support/kiss_test_server.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace veltra {
namespace {

using testing_support::markedFrame;
using testing_support::TempFolder;

using testing_support::contentOf;

// Runs veltra-export on small logs in a temporary folder and checks its exit status, its messages,
// and the CSV and report it writes. SetUp() leaves pass1.kss there, with one time text and two
// records, and the line counts in the tests follow from that. Status 0 is a full success, 1 a run
// that could not do part of its work, and 2 a refused command line, which writes no CSV. Most
// tests go through runExporter(); the one that feeds standard input drives its own QProcess.
class ExportCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fields not set below stay zero, which is why the tests expect 0.00 in the second column.
        // The clock value 1000000000 is 2001-09-09 01:46:40 UTC, and the raw voltage 3300 becomes
        // 3300 / 1000 * 1.47 = 4.851, printed as 4.85.
        tools::RawFields raw{};
        raw[fieldIndex("RTC Unix Time")] = 1000000000;
        raw[fieldIndex("Ch. 1A Voltage")] = 3300;
        tools::KissLogBuilder log;
        // The time text is a frame but no record, so the summary says 2 records and 1 time frame.
        log.timeText("2026-03-14 10:00:00.412 UTC").telemetry(raw).frame(markedFrame(2));
        m_log = m_folder.write("pass1.kss", log);
    }
    QString folder() const { return QString::fromStdString(m_folder.path().string()); }

    TempFolder m_folder;
    std::string m_log;
};

TEST_F(ExportCli, WritesTheCsvOfAllFilesAsOneRun)
{
    // The same log given twice is read twice: 1 heading + 2 * 2 records = 5 lines. The heading
    // comes once, not once for each file.
    const ExporterRun run = runExporter({QString::fromStdString(m_log), QString::fromStdString(m_log)}, folder());
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string csv = contentOf(m_folder.file("all_veltra.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5) << "header and two records per file";
    EXPECT_NE(csv.find("\r\n1000000000.00;0.00;"), std::string::npos);
    EXPECT_NE(run.err.find("pass1.kss: 2 records, 1 time frames"), std::string::npos) << run.err;
}

// Other programs read the default CSV as it has always been, down to the empty
// cell after the last caption: the sample log's, byte for byte.
TEST_F(ExportCli, DefaultCsvStaysByteForByteAsOtherProgramsReadIt)
{
    const ExporterRun run = runExporter({"--quiet", "--csv", "-", VELTRA_SAMPLE_LOG}, folder());
    ASSERT_EQ(run.status, 0) << run.err;
    // The size is checked beside the hash because it says more on failure: a different size means
    // bytes gained or lost, the same size means bytes changed in place. A deliberate change to the
    // format or to the sample log needs both values renewed.
    EXPECT_EQ(run.out.size(), 85644u);
    EXPECT_EQ(
        QCryptographicHash::hash(QByteArray::fromStdString(run.out), QCryptographicHash::Sha256).toHex(),
        "a8978652eb2f89c5253206e67ea72e818169a442b3a71fc15b45c4e749ffc3ab");
    EXPECT_TRUE(run.out.starts_with("RTC Unix Time;NumResets;"));
    const std::string header = run.out.substr(0, run.out.find("\r\n"));
    // One separator after each of the 111 captions, the last included; that last one makes the
    // empty cell.
    EXPECT_EQ(std::count(header.begin(), header.end(), ';'), 111);
    EXPECT_TRUE(header.ends_with(";Cove Num Failures;"));
}

// A file's lines are formatted on other threads, a stream's and a live pass's
// as they arrive: all three give the same time columns, the last group's
// included.
TEST_F(ExportCli, TimeColumnsAreTheSameFromAFileAStreamAndALivePass)
{
    tools::RawFields raw{};
    tools::KissLogBuilder log;
    log.timeText("2026-05-01 10:02:31.250 UTC");
    for (std::uint32_t second : {0u, 10u, 20u}) {
        // 1777629751 is 2026-05-01 10:02:31 UTC, the second of the time text above, and the three
        // records lie 10 seconds apart.
        raw[fieldIndex("RTC Unix Time")] = 1777629751 + second;
        log.telemetry(raw);
    }
    log.timeText("2026-05-01 10:03:31.000 UTC");
    // This clock reads 10:05:00, 89 seconds after the group's time text. The gap shows whether the
    // estimate starts from the reception time or from the satellite's clock.
    raw[fieldIndex("RTC Unix Time")] = 1777629900;
    log.telemetry(raw);
    const std::string path = m_folder.write("times.kss", log);

    const ExporterRun file =
        runExporter({"--quiet", "--time-columns", "--csv", "-", QString::fromStdString(path)}, folder());
    ASSERT_EQ(file.status, 0) << file.err;
    const std::vector<std::string> lines = testing_support::crlfLines(file.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with("Record;Reception Time (UTC);Estimated Time (UTC);RTC Unix Time;"));
    // The second record was sent 10 seconds after the first of its group, so its estimate is
    // 10:02:31.250 + 10 s = 10:02:41.250, while its reception time stays that of the group.
    EXPECT_TRUE(lines[2].starts_with("2;2026-05-01T10:02:31.250Z;2026-05-01T10:02:41.250Z;1777629761.00;"));
    // The only record of its group, so the estimate is the reception time itself, 10:03:31.000,
    // and not the 10:05:00 on its clock.
    EXPECT_TRUE(lines[4].starts_with("4;2026-05-01T10:03:31.000Z;2026-05-01T10:03:31.000Z;1777629900.00;"));

    QProcess stream;
    stream.setWorkingDirectory(folder());
    stream.start(VELTRA_EXPORT_PROGRAM, {"--quiet", "--time-columns", "--csv", "-", "-"});
    ASSERT_TRUE(stream.waitForStarted());
    const std::vector<std::uint8_t>& bytes = log.data();
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    // Ends the program's input. Without it the exporter would go on waiting for more, and the wait
    // below would run into its 60 seconds.
    stream.closeWriteChannel();
    ASSERT_TRUE(stream.waitForFinished(60000));
    EXPECT_EQ(stream.readAllStandardOutput().toStdString(), file.out) << "from standard input";

    testing_support::KissTestServer server;
    // The callback reads bytes, which refers into log. log is declared before the server and so
    // outlives it; keep that order.
    server.serveOnce([&](const testing_support::ScriptedClient& client) { client.send(bytes); });
    const ExporterRun live =
        runExporter({"--quiet", "--connect", QStringLiteral("127.0.0.1:%1").arg(server.port()),
                     "--time-columns", "--csv", "-"},
                    folder());
    EXPECT_EQ(live.status, 0) << live.err;
    EXPECT_EQ(live.out, file.out) << "from a live pass";
}

TEST_F(ExportCli, MissingFileFailsTheRunButNotTheOthers)
{
    const std::string missing = m_folder.file("missing.kss");
    // The missing file comes first, so the test also shows that the run goes on after a failure.
    // The CSV then has the heading and the 2 records of pass1.kss.
    const ExporterRun run = runExporter({QString::fromStdString(missing), QString::fromStdString(m_log)}, folder());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(missing + ": cannot open file: No such file or directory"), std::string::npos) << run.err;
    const std::string csv = contentOf(m_folder.file("all_veltra.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
}

TEST_F(ExportCli, FollowsTheLocalesDecimalSeparator)
{
    const ExporterRun run = runExporter({"--quiet", "--csv", "-", QString::fromStdString(m_log)}, folder(), "de_DE.UTF-8");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Only the decimal sign follows the locale. Cells are still parted by semicolons, so a decimal
    // comma cannot be taken for a separator.
    EXPECT_NE(run.out.find("\r\n1000000000,00;0,00;"), std::string::npos);
    EXPECT_NE(run.out.find(";4,85;"), std::string::npos) << "3300 / 1000 * 1.47";
}

TEST_F(ExportCli, WritesTheTlmReportBesideTheLastFile)
{
    // The dot in the folder's name is there on purpose: the report's name must come from replacing
    // the file's own ending, not from cutting the path at its first dot.
    std::filesystem::create_directories(m_folder.path() / "radio.logs");
    const std::string dotted = (m_folder.path() / "radio.logs" / "pass2.kss").string();
    std::filesystem::copy_file(m_log, dotted);

    const ExporterRun run = runExporter({"--tlm", "1", QString::fromStdString(m_log), QString::fromStdString(dotted)},
                                folder(), "de_DE.UTF-8");
    EXPECT_EQ(run.status, 0) << run.err;
    // pass2.kss is a copy of pass1.kss, so the report's contents are the same whichever file
    // record 1 is taken from. What this shows is where the report goes.
    const std::string report = contentOf((m_folder.path() / "radio.logs" / "pass2.tlm").string());
    EXPECT_NE(report.find("\r\nSatellite Time: 09.09.2001 01:46:40\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Ch. 1A Voltage                  4,85      V"), std::string::npos) << report;
}

TEST_F(ExportCli, NamesTheReportAfterTheLastFileRead)
{
    const std::string missing = m_folder.file("missing.kss");
    // The unreadable file is last here. Naming the report after the last argument would give
    // missing.tlm, so the name has to wait until the files have been read.
    const ExporterRun run = runExporter({"--tlm", "1", QString::fromStdString(m_log), QString::fromStdString(missing)}, folder());
    EXPECT_EQ(run.status, 1) << "a file could not be read";
    EXPECT_TRUE(std::filesystem::exists(m_folder.file("pass1.tlm"))) << run.err;
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("missing.tlm")));
}

TEST_F(ExportCli, ReportsFramesThatAreNoRecords)
{
    tools::KissLogBuilder log;
    // The second frame is 2 bytes long, too short for a record. The offset 254 in the message
    // depends on the encoded length of the first frame, so a change to markedFrame() can move it.
    log.frame(markedFrame(1)).frame(std::vector<std::uint8_t>{0x00, 0x86});
    const std::string path = m_folder.write("noisy.kss", log);
    const ExporterRun run = runExporter({"--report", "--csv", "-", QString::fromStdString(path)}, folder());
    // A frame that is no record is reported but does not fail the run. The report goes to standard
    // error and the CSV to standard output, so the two do not mix.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find(path + ": byte 254: too short: 2 bytes: 00 86"), std::string::npos) << run.err;
}

TEST_F(ExportCli, RefusesBadUsageWithOneLineThatNamesIt)
{
    // pass1.kss exists in the folder, so a row that names it is refused for its options and not
    // for a missing file. Record numbers and ports start at 1: 0 is refused as a record, and 99999
    // lies above the highest port, 65535.
    const struct {
        QStringList arguments;
        const char* line;
    } rows[] = {
        {{}, "no log file given"},
        {{"--tlm", "0", "pass1.kss"}, "--tlm 0: not a record number from 1 up"},
        {{"--tlm", "x", "pass1.kss"}, "--tlm x: not a record number from 1 up"},
        {{"pass1.kss", "--csv"}, "--csv needs PATH"},
        {{"--colour", "pass1.kss"}, "--colour: unknown option"},
        {{"--connect", "localhost:99999"}, "--connect localhost:99999: port 99999 is out of range: 1 to 65535"},
        {{"--connect", "8001"}, "--connect 8001: 8001 looks like a port; write --connect HOST:PORT (localhost:8001)"},
        {{"--connect", "localhost:8001", "pass1.kss"}, "--connect takes no log file"},
        {{"--connect", "localhost:8001", "--tlm", "1"}, "--tlm, --report and --chart are for log files"},
        {{"--record", "pass.kss", "pass1.kss"}, "--record and --reconnect need --connect"},
        {{"--csv", "", "pass1.kss"}, "--csv \"\": not a path"},
        {{"-x", "pass1.kss"}, "-x: unknown option"},
    };
    for (const auto& row : rows) {
        const ExporterRun run = runExporter(row.arguments, folder());
        EXPECT_EQ(run.status, 2) << row.arguments.join(' ').toStdString();
        EXPECT_EQ(run.err, "veltra-export: " + std::string(row.line) + "\n");
        EXPECT_EQ(run.out, "");
    }
    // Checked once after the loop, as one CSV from one of the rows would be enough to fail it.
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("all_veltra.csv")));
}

TEST_F(ExportCli, MissingRecordForTheReportFails)
{
    // The log has 2 records, so 3 is the first number out of reach. That is known only once the
    // log has been read, hence status 1 and not 2.
    const ExporterRun run = runExporter({"--tlm", "3", QString::fromStdString(m_log)}, folder());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no record 3"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::exists(m_folder.file("all_veltra.csv"))) << "the CSV is still written";
}

std::vector<std::string> linesOf(const std::string& text)
{
    // getline() drops the line feed, so a final one adds no empty line. A carriage return would
    // stay at the end of the line and fail the exact comparisons below.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(ExportCli, ListsTheFieldsWithTheirTabAndDashboardNameAndReadsNothing)
{
    // A conf.ini or a log in the folder would be left alone.
    const ExporterRun csv = runExporter({"--list-fields", "--format", "csv"}, folder());
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.err, "");
    const std::vector<std::string> rows = linesOf(csv.out);
    // Indexes run from 0 to 110, and the heading takes the first place, so the field with index 13
    // stands at position 14.
    ASSERT_EQ(rows.size(), 112u) << "a heading and the 111 fields";
    EXPECT_EQ(rows[0], "index;caption;unit;tab;name");
    for (const char* row : {"13;Lithium #RX;Bytes;FCPU / Solar;lithium_rx", "53;Battery Temp;counts;EPS;battery_temp",
                            "89;+X Temp 0;deg C;FCPU / Solar;plus_x_temp_0", "64;ACB Temp 0;deg C;ACB / COVE;acb_temp_0",
                            "110;Cove Num Failures;;ACB / COVE;cove_num_failures"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;
    // Five cells have four separators, even where a field has no unit and its cell is empty, as in
    // row 110. A caption with a semicolon in it would fail here.
    for (const std::string& row : rows)
        EXPECT_EQ(std::count(row.begin(), row.end(), ';'), 4) << row;

    // For a person: the same, in columns that line up under their headings.
    const ExporterRun text = runExporter({"--list-fields"}, folder());
    EXPECT_EQ(text.status, 0);
    const std::vector<std::string> lines = linesOf(text.out);
    ASSERT_EQ(lines.size(), 112u);
    // The heading's own position of "tab" is the measure for the lines below it. A line shorter
    // than that makes substr() throw, which GoogleTest reports as a failure of the test.
    const std::size_t tabColumn = lines[0].find("tab");
    EXPECT_TRUE(lines[0].starts_with("index  caption")) << lines[0];
    EXPECT_EQ(lines[14], "   13  Lithium #RX          Bytes   FCPU / Solar  lithium_rx");
    for (const std::string& line : lines)
        EXPECT_TRUE(line.substr(tabColumn).starts_with("tab") || line.substr(tabColumn).starts_with("FCPU / Solar") ||
                    line.substr(tabColumn).starts_with("EPS") || line.substr(tabColumn).starts_with("ACB / COVE"))
            << line;
    // The one entry is the pass1.kss that SetUp() wrote: listing the fields leaves no default CSV
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()), {}), 1) << "nothing beside the log";

    const struct {
        QStringList arguments;
        const char* refusal;
    } refusals[] = {
        {{"--list-fields", QString::fromStdString(m_log)}, "--list-fields takes no log file and no option but --format"},
        {{"--list-fields", "--csv", "x.csv"}, "--list-fields takes no log file and no option but --format"},
        {{"--format", "csv", QString::fromStdString(m_log)}, "--format needs --list-fields"},
        {{"--list-fields", "--format", "json"}, "--format json: not text or csv"},
    };
    for (const auto& refused : refusals) {
        const ExporterRun run = runExporter(refused.arguments, folder());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("veltra-export: ") + refused.refusal + "\n");
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
} // namespace veltra
