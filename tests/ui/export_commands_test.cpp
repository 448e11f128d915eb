/*
 * Drives the main window's CSV, TLM and screenshot exports the way a user does, through menu
 * commands and the screenshot button, and then checks the files on disk, the status line Text4 and
 * the messages collected in m_messages. A scripted save dialog stands in for the user: it records
 * each request and gives back queued answers, or takes the offered path when none is queued. CSV
 * writes, screenshot conversions and the saving of remembered folders finish through the event
 * loop, so a test has to wait for them before it reads their results; a TLM report is complete
 * when its command returns. Several tests run the command-line exporter on the same log and
 * compare the two outputs byte for byte. Others block or break the file system and thread starts
 * to see how the window copes.
 */
#include "window_fixture.h"

#include "chart_widget/field_chart.h"
#include "config/config_file.h"
#include "exporter/export_command.h"
#include "locale/locale_text.h"
#include "screenshot/screenshot.h"
#include "ui/about_window.h"
#include "ui/jobs/background_work.h"
#include "ui/status_line.h"
#include "ui/window_layout.h"

#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace veltra {
namespace {

using testing_support::q;
using testing_support::WindowTest;

using testing_support::contentOf;

/// conf.ini's screenshot settings; the others as they default.
config::ConfigSettings screenshots(std::string imageDir, bool buttonVisible = true)
{
    config::ConfigSettings settings;
    // The tests that take a shot pass this folder with its trailing slash.
    settings.imageDir = std::move(imageDir);
    settings.screenshotButtonVisible = buttonVisible;
    return settings;
}

// Makes the test's own folder the current one, so that an export without a folder of its own, such
// as all_veltra.csv, lands there and not where the tests were started.
class ExportCommandsTest : public WindowTest {
protected:
    ExportCommandsTest() : m_previousFolder(QDir::currentPath()) { QDir::setCurrent(q(m_folder.path().string())); }
    // This body runs before the base class and its members are destroyed, so the process has left
    // the test's folder by the time m_folder goes.
    ~ExportCommandsTest() override { QDir::setCurrent(m_previousFolder); }

    // Writes a log of that many records as pass1.kss, queues it as the answer to the Open dialog
    // and returns once it is decoded. The name matters: pass1.tlm and veltra_pass1.png are derived
    // from it.
    void openLog(int records)
    {
        accept({q(writeLog("pass1.kss", records))});
        openAndWait();
    }

    // The current folder is shared by the whole process, so it has to be put back for the tests
    // that follow.
    QString m_previousFolder;
};

// The three exports as a user starts them, each waiting until its file is
// written, and where each goes unless the user says otherwise.
struct Export {
    const char* name;
    // Takes the base fixture, but the entries cast it to SaveDialogTest, so run may only be called
    // with an object of that class, as each TEST_F(SaveDialogTest, ...) is.
    std::function<void(ExportCommandsTest&)> run;
    std::string usualName; ///< in its usual folder
    bool inShots;          ///< the usual folder is the screenshot folder, else the test's
};

// Adds a separate screenshot folder and an opened log of three records, so that a test can tell
// the usual place of a shot from that of the other two exports.
class SaveDialogTest : public ExportCommandsTest {
protected:
    SaveDialogTest()
    {
        // The folder has to exist before a shot is taken; a missing one makes the shot fail, as
        // ScreenshotThatCannotBeSavedSaysWhy shows.
        std::filesystem::create_directory(m_folder.file("shots"));
        m_window->applySettings(screenshots(m_folder.file("shots") + "/"));
        openLog(3);
    }
    // For the screenshot this gives shots/veltra_pass1.png in the test's folder, for the TLM
    // report pass1.tlm directly in it.
    std::string usualPath(const Export& e) const
    {
        return e.inShots ? m_folder.file("shots/" + e.usualName) : m_folder.file(e.usualName);
    }
    // The command only starts the write, so the wait belongs to it; without it a test could read a
    // file that is half written.
    void csv()
    {
        trigger("WriteCSVFile");
        waitForCsv();
    }
    void tlm() { trigger("WriteTLMFile"); }
    // Returns at once when the dialog was cancelled or the shot failed, and otherwise once the
    // conversion has replaced the "Writing ..." text with its result.
    void shot()
    {
        // A cancelled dialog leaves the status line untouched. Comparing with the old text keeps a
        // leftover "Writing ..." from being taken for a new conversion, which would be waited for
        // in vain.
        const QString before = text("Text4");
        QTest::mouseClick(find<QPushButton>(QStringLiteral("Command1")), Qt::LeftButton);
        if (text("Text4") != before && text("Text4").startsWith(QStringLiteral("Writing ")))
            waitWhile([&] { return text("Text4").startsWith(QStringLiteral("Writing ")); },
                      "the shot's conversion");
    }
    // Built inside the class because the lambdas call its protected methods, which free functions
    // could not reach.
    static std::vector<Export> exports()
    {
        return {
            {"CSV", [](ExportCommandsTest& t) { static_cast<SaveDialogTest&>(t).csv(); }, "all_veltra.csv",
             false},
            {"TLM", [](ExportCommandsTest& t) { static_cast<SaveDialogTest&>(t).tlm(); }, "pass1.tlm", false},
            {"screenshot", [](ExportCommandsTest& t) { static_cast<SaveDialogTest&>(t).shot(); },
             "veltra_pass1.png", true}};
    }
};

// Each kind is exported six times: at the offer, to a folder picked, at the offer again, back to
// the usual place, at the offer, and to the picked folder once more. The dialog's last request
// shows which folder was remembered in between.
TEST_F(SaveDialogTest, OffersTheUsualPlaceThenTheFolderLastChosenForEachKind)
{
    for (const Export& e : exports()) {
        SCOPED_TRACE(e.name);
        // No answer is queued, so the dialog takes what it is offered and the file appears in the
        // usual place.
        e.run(*this);
        ASSERT_FALSE(m_saveDialog->requests.empty());
        EXPECT_EQ(m_saveDialog->requests.back().path, q(usualPath(e)));
        EXPECT_TRUE(std::filesystem::exists(usualPath(e)));

        const std::string picked = m_folder.file(std::string("picked-") + e.name);
        std::filesystem::create_directory(picked);
        // Keeps the kind's own extension, for example picked-TLM/mine.tlm.
        const std::string mine = picked + "/mine" + std::filesystem::path(e.usualName).extension().string();
        m_saveDialog->answers.push_back({q(mine)});
        e.run(*this);
        EXPECT_TRUE(std::filesystem::exists(mine));
        EXPECT_TRUE(text("Text4").startsWith(q(mine)))
            << "the message names the file chosen: " << text("Text4").toStdString();

        // The folder is remembered but not the file name: after mine.csv the offer is
        // picked-CSV/all_veltra.csv.
        e.run(*this);
        EXPECT_EQ(m_saveDialog->requests.back().path, q(picked + "/" + e.usualName))
            << "the folder last chosen";

        // The usual folder chosen again follows the log once more, as a report beside each log must.
        m_saveDialog->answers.push_back({q(usualPath(e))});
        e.run(*this);
        e.run(*this);
        EXPECT_EQ(m_saveDialog->requests.back().path, q(usualPath(e)));
        // Leaves the picked folder as the last choice, which the next window below is expected to
        // remember.
        m_saveDialog->answers.push_back({q(mine)});
        e.run(*this);
    }
    // Written by the third run, which accepted the offer in the picked folder.
    EXPECT_TRUE(std::filesystem::exists(m_folder.file("picked-CSV/all_veltra.csv")));
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("picked-CSV/pass1.tlm")))
        << "each kind its own folder";

    // The next start remembers them; a folder gone since gives the usual place back.
    std::filesystem::remove_all(m_folder.file("picked-TLM"));
    // The folders are saved in the background. A second window created before that is done could
    // read the old state.
    waitWhile([this] { return m_window->isRememberingFolders(); }, "remembering the folders");
    ui::MainWindow next;
    auto dialog = std::make_unique<testing_support::ScriptedSaveDialog>();
    // The window takes ownership of the dialog, so this pointer is valid only as long as next
    // lives.
    testing_support::ScriptedSaveDialog* asked = dialog.get();
    next.setSaveFileDialog(std::move(dialog));
    next.applySettings(screenshots(m_folder.file("shots") + "/"));
    next.openFiles(QStringList{q(m_folder.file("pass1.kss"))});
    waitWhile([&] { return next.isDecoding(); }, "the next window's decode");
    next.writeCsvFile();
    waitWhile([&] { return next.isWritingCsv(); }, "the next window's CSV");
    next.writeTlmFile();
    // Exactly one request for each of the two commands, so the indexes below stand for the CSV and
    // then the TLM report.
    ASSERT_EQ(asked->requests.size(), 2u);
    EXPECT_EQ(asked->requests[0].path, q(m_folder.file("picked-CSV/all_veltra.csv")));
    // picked-TLM was removed above, so the offer falls back to the place beside the log, while the
    // CSV's folder still exists and is offered.
    EXPECT_EQ(asked->requests[1].path, q(m_folder.file("pass1.tlm")));
}

// Puts something unusable where the remembered folders are kept and opens two windows in turn. The
// first must offer the usual place without a message; the second shows whether the first could
// save its choice over the damage.
TEST_F(SaveDialogTest, ADamagedFileOfRememberedFoldersGivesTheUsualPlaces)
{
    const std::string state = QDir::homePath().toStdString() + "/.local/state/veltra-decoder/export-folders";
    const std::string elsewhere = m_folder.file("kept-elsewhere");
    const std::string picked = m_folder.file("picked");
    std::filesystem::create_directory(picked);
    std::ofstream(m_folder.file("a-file")) << "x";
    // Begins with a zero byte and holds another, so the string is built below with an explicit
    // length, sizeof less the closing zero. Built from the pointer alone it would end at the first
    // zero and be empty.
    static constexpr char kJunk[] = "\0\xff\xfe CSV\n= =\nCSV = \0\n";
    const struct {
        const char* name;
        std::function<void()> place;
        // False only for the folder in the file's place, which cannot be written as a file, so the
        // choice is lost and the usual place is offered again.
        bool remembers; ///< the folder chosen is offered by the next window
    } cases[] = {
        {"bytes of no text", [&] { std::ofstream(state) << std::string(kJunk, sizeof kJunk - 1); }, true},
        {"larger than any such file", [&] { std::ofstream(state) << std::string(200000, 'x'); }, true},
        {"a remembered folder now a file",
         [&] { std::ofstream(state) << "CSV = " << m_folder.file("a-file") << "\n"; }, true},
        {"a folder in its place", [&] { std::filesystem::create_directory(state); }, false},
        {"a link to a file elsewhere",
         [&] {
             // The folder named here does not exist, so the first window must still offer the
             // usual place even though it can read the file through the link.
             std::ofstream(elsewhere) << "CSV = /nonexistent-veltra-folder\n";
             std::filesystem::create_symlink(elsewhere, state);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a file, a folder or a link alike, and of a link only the link itself, so each
        // case starts without the state of the one before.
        std::filesystem::remove_all(state);
        c.place();
        // Runs one whole session: a new window opens the log, exports a CSV and is destroyed on
        // return. The result is the path the dialog offered, not the one chosen; an empty answer
        // accepts the offer.
        auto ask = [&](const QString& answer) {
            ui::MainWindow window;
            auto dialog = std::make_unique<testing_support::ScriptedSaveDialog>();
            testing_support::ScriptedSaveDialog* asked = dialog.get();
            if (!answer.isEmpty())
                dialog->answers.push_back({answer});
            window.setSaveFileDialog(std::move(dialog));
            window.setMessagePresenter([this](const QString& text) { m_messages << text; });
            window.openFiles(QStringList{q(m_folder.file("pass1.kss"))});
            waitWhile([&] { return window.isDecoding(); }, "the decode");
            window.writeCsvFile();
            waitWhile([&] { return window.isWritingCsv(); }, "the CSV");
            // Without this wait the next session could start before the folder chosen in this one
            // is stored.
            waitWhile([&] { return window.isRememberingFolders(); }, "remembering the folder");
            // When no dialog was asked, an empty path makes the comparison fail instead of reading
            // the front of an empty list.
            return asked->requests.empty() ? QString() : asked->requests.front().path;
        };
        // The damaged state gives the usual place as the offer, while the answer sends the file to
        // the picked folder for the next session to remember.
        EXPECT_EQ(ask(q(picked + "/mine.csv")), q(m_folder.file("all_veltra.csv")));
        EXPECT_TRUE(std::filesystem::exists(picked + "/mine.csv"));
        EXPECT_EQ(ask({}), q(c.remembers ? picked + "/all_veltra.csv" : m_folder.file("all_veltra.csv")));
        // Neither a state file that cannot be read nor one that cannot be written is worth a
        // message to the user.
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('\n')).toStdString();
        if (std::string(c.name) == "a link to a file elsewhere") {
            // Saving must update the file the link points to; replacing the link by a new file
            // would leave the target with its old content.
            EXPECT_TRUE(std::filesystem::is_symlink(state)) << "written through the link";
            EXPECT_NE(contentOf(elsewhere).find(picked), std::string::npos);
        }
    }
    // Takes the state out of the home folder again, so that no remembered folder is left for a
    // later window to offer.
    std::filesystem::remove_all(state);
}

// Runs both ways of backing out of the dialog for each of the three exports, with a file already
// in the usual place so that the question about replacing it can come up.
TEST_F(SaveDialogTest, CancelAndKeepingTheOldFileWriteNothing)
{
    const struct {
        const char* name;
        testing_support::SaveAnswer answer;
        // How many times the question is put: cancelling ends the dialog before it, so 0, and
        // refusing to replace answers it once, so 1.
        int replaceAsked;
    } answers[] = {
        {"cancel", {QString(), 0, true}, 0},
        {"do not replace", {QString(), 0, false, false}, 1},
    };
    for (const auto& a : answers) {
        for (const Export& e : exports()) {
            SCOPED_TRACE(std::string(a.name) + ", " + e.name);
            const std::string path = usualPath(e);
            std::ofstream(path) << "a file of the user's";
            // The dialog's counter runs on through all six combinations, so only the difference
            // made by this run counts.
            const int asked = m_saveDialog->replaceAsked;
            const QString before = text("Text4");
            m_saveDialog->answers.push_back(a.answer);
            e.run(*this);
            EXPECT_EQ(m_saveDialog->replaceAsked - asked, a.replaceAsked);
            EXPECT_EQ(contentOf(path), "a file of the user's");
            EXPECT_FALSE(m_window->isWritingCsv());
            // The shot's intermediate picture must not be left behind either when the user backs
            // out.
            EXPECT_FALSE(std::filesystem::exists(m_folder.file("shots/veltra_pass1.bmp")));
            EXPECT_EQ(text("Text4"), before) << "nothing claimed";
            EXPECT_TRUE(m_messages.isEmpty());
        }
    }
}

// Reaches the opened log by four names and tries each kind of export on each, twelve attempts in
// all. The hard link is the hardest, since no comparison of paths, even resolved ones, shows that
// it is the same file.
TEST_F(SaveDialogTest, AnOpenedLogChosenInTheDialogIsNeverOverwritten)
{
    const std::string log = m_folder.file("pass1.kss");
    const std::string before = contentOf(log);
    std::filesystem::create_symlink(log, m_folder.file("link.kss"));
    std::filesystem::create_hard_link(log, m_folder.file("hard.kss"));
    // The folder has to exist, because the system walks through it to resolve sub/../pass1.kss.
    std::filesystem::create_directory(m_folder.file("sub"));
    const std::string names[] = {log, m_folder.file("link.kss"), m_folder.file("hard.kss"),
                                 m_folder.file("sub/../pass1.kss")};
    // Pairs an export's name with the words the refusal uses for it. Each name from exports() must
    // be here, because the lookup below uses its result without checking for the end.
    const std::pair<const char*, const char*> kinds[] = {
        {"CSV", "CSV file"}, {"TLM", "TLM report"}, {"screenshot", "screenshot"}};
    for (const std::string& name : names) {
        for (const Export& e : exports()) {
            SCOPED_TRACE(std::string(e.name) + " as " + name);
            // Cleared for each attempt, so that the size check below means one message for this
            // attempt.
            m_messages.clear();
            m_saveDialog->answers.push_back({q(name)});
            e.run(*this);
            const char* what = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) {
                                   return std::string(k.first) == e.name;
                               })->second;
            ASSERT_EQ(m_messages.size(), 1);
            EXPECT_TRUE(m_messages[0].startsWith(q("The " + std::string(what) + " ")));
            // The message ends with the log under the name it was opened by, whatever name was
            // chosen for the export.
            EXPECT_TRUE(m_messages[0].endsWith(q(" is the input file " + log + "; not overwriting it.")))
                << m_messages[0].toStdString();
            EXPECT_EQ(contentOf(log), before);
            // The link must still be a link, not replaced by an exported file of the same name.
            EXPECT_TRUE(std::filesystem::is_symlink(m_folder.file("link.kss")));
        }
    }
}

// A shot is first saved as a BMP and then converted to the PNG. When the BMP's name beside the PNG
// is already taken, the shot has to use another one and remove only that when done.
TEST_F(SaveDialogTest, AFileNamedLikeTheShotsBmpBesideThePngIsLeftAsItIs)
{
    const std::string elsewhere = m_folder.file("elsewhere.bmp");
    const struct {
        const char* name;
        std::string png; ///< the dialog's answer, or empty for the usual place
        bool link;       ///< the BMP's name is a dangling link, else a picture of the user's
    } cases[] = {
        {"the user's picture beside a PNG chosen", m_folder.file("holiday.png"), false},
        {"the user's picture beside the usual PNG", "", false},
        {"a dangling link beside a PNG chosen", m_folder.file("link.png"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = c.png.empty() ? m_folder.file("shots/veltra_pass1.png") : c.png;
        // Swaps the four characters of ".png" for the BMP's extension: holiday.png gives
        // holiday.bmp.
        const std::string bmp = png.substr(0, png.size() - 4) + ".bmp";
        if (c.link)
            std::filesystem::create_symlink(elsewhere, bmp);
        else
            std::ofstream(bmp) << "a picture of mine";
        m_saveDialog->answers.push_back({q(png)});
        shot();
        EXPECT_EQ(text("Text4"), q(png + " saved"));
        EXPECT_FALSE(QImage(q(png)).isNull());
        if (c.link) {
            // is_symlink looks at the link itself; exists would follow it and report a dangling
            // link as absent.
            EXPECT_TRUE(std::filesystem::is_symlink(bmp));
            EXPECT_FALSE(std::filesystem::exists(elsewhere)) << "nothing written through the link";
        } else {
            EXPECT_EQ(contentOf(bmp), "a picture of mine");
        }
        // The name a shot falls back to, such as holiday-2.bmp, must be gone once the PNG is
        // saved.
        EXPECT_FALSE(std::filesystem::exists(png.substr(0, png.size() - 4) + "-2.bmp"))
            << "the shot's own BMP goes";
        std::filesystem::remove(bmp);
    }
}

// The dialog's file type decides the columns: type 0 writes the plain CSV and type 1 puts the
// record number and two UTC times before them. The result is compared with the exporter's own
// output for the same log.
TEST_F(SaveDialogTest, TheCsvsTimeColumnsAreAFileTypeOfTheDialog)
{
    const std::string timed = m_folder.file("timed.csv");
    m_saveDialog->answers.push_back({q(timed), 1});
    csv();
    const ui::SaveRequest& asked = m_saveDialog->requests.back();
    EXPECT_EQ(asked.filters, QStringList({QStringLiteral("CSV Files (*.csv)"),
                                          QStringLiteral("CSV Files with Time Columns (*.csv)")}));
    EXPECT_EQ(asked.filter, 0) << "plain by default";
    EXPECT_EQ(text("Text4"), q(timed + " written (3 records)"));

    // veltra-export --time-columns writes the same file of the same log.
    ExportArguments arguments;
    // A dash sends the CSV to the out stream, so that it can be compared without a second file.
    arguments.csvPath = "-";
    arguments.timeColumns = true;
    arguments.quiet = true;
    arguments.files = {m_folder.file("pass1.kss")};
    std::ostringstream out;
    std::ostringstream err;
    // The exporter is given the system locale as well, so that both write numbers by the same
    // rules.
    ASSERT_EQ(runExport(arguments, textLocale(QLocale::system()), out, err), ExportStatus::Ok) << err.str();
    EXPECT_EQ(contentOf(timed), out.str());
    EXPECT_TRUE(out.str().starts_with("Record;Reception Time (UTC);Estimated Time (UTC);RTC Unix Time;"));
    // The leading line break ties the match to the start of a row, so the 2 is the record number
    // and not the end of some other value.
    EXPECT_NE(out.str().find("\r\n2;2026-03-14T10:21:05.123Z;2026-03-14T10:21:06.123Z;1000000002.00;"),
              std::string::npos);

    // The type chosen is offered next; the plain one writes the usual columns.
    m_saveDialog->answers.push_back({q(timed), 0});
    csv();
    // This request was made before its answer was used: the offer is type 1 from the previous
    // export, although the user now picks type 0.
    EXPECT_EQ(m_saveDialog->requests.back().filter, 1);
    EXPECT_TRUE(contentOf(timed).starts_with("RTC Unix Time;NumResets;"));
}

// Writes logs frame by frame with awkward clocks, opens them together and requires the window's
// CSV to equal the exporter's. The exporter is the reference here, so the cases need no expected
// dates of their own.
TEST_F(ExportCommandsTest, TheWindowsCsvWithTimeColumnsIsTheExportersForAnyLogs)
{
    // A log as its frames: a time text, or a telemetry frame with the on-board clock.
    struct Frame {
        // Null marks a telemetry frame, for which clock counts; otherwise the frame is a time text
        // and clock is ignored.
        const char* time;
        std::uint32_t clock = 0;
    };
    using Log = std::vector<Frame>;
    const struct {
        const char* name;
        std::vector<Log> logs;
    } cases[] = {
        {"the second log begins earlier, its first records undated",
         {{{"2026-05-01 10:00:00.000 UTC"}, {nullptr, 100}, {nullptr, 110}},
          {{nullptr, 500}, {nullptr, 505}, {"2026-04-01 10:00:00.000 UTC"}, {nullptr, 600}, {nullptr, 610}}}},
        {"a clock running back, a time that is none, the last year a time text names",
         {{{"2026-05-01 10:00:00.000 UTC"}, {nullptr, 100}, {nullptr, 50},
           {"2026-02-30 10:00:00.000 UTC"}, {nullptr, 1}, {nullptr, 2},
           {"9999-12-31 23:59:59.000 UTC"}, {nullptr, 0}, {nullptr, 100}}}},
    };
    // Counts across both cases, so names never repeat: the first case writes log1 and log2 and
    // then timed2.csv, the second log3 and timed3.csv.
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportArguments arguments;
        QStringList opened;
        for (const Log& frames : c.logs) {
            tools::KissLogBuilder log;
            // Zeroed once per log; only the clock field is changed from frame to frame, the others
            // stay zero.
            tools::RawFields raw{};
            for (const Frame& frame : frames) {
                if (frame.time) {
                    log.timeText(frame.time);
                    continue;
                }
                raw[fieldIndex("RTC Unix Time")] = frame.clock;
                log.telemetry(raw);
            }
            // Both programs must get the files in the same order, because the order of the records
            // depends on it.
            arguments.files.push_back(m_folder.write("log" + std::to_string(++run) + ".kss", log));
            opened << q(arguments.files.back());
        }
        accept(opened);
        openAndWait();
        const std::string timed = m_folder.file("timed" + std::to_string(run) + ".csv");
        m_saveDialog->answers.push_back({q(timed), 1});
        trigger("WriteCSVFile");
        waitForCsv();

        arguments.csvPath = "-";
        arguments.timeColumns = true;
        arguments.quiet = true;
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(runExport(arguments, textLocale(QLocale::system()), out, err), ExportStatus::Ok) << err.str();
        EXPECT_EQ(contentOf(timed), out.str());
        // The last clock lies a hundred seconds after the final time text, 9999-12-31 23:59:59,
        // which would fall in the year 10000. A year of five digits must not appear.
        EXPECT_EQ(out.str().find("10000-"), std::string::npos);
    }
}

// With the dialogs off, all three exports write straight to their usual places and an older CSV is
// replaced without a question.
TEST_F(ExportCommandsTest, SaveDialogsOffInConfIniWriteAtOneClickInTheUsualPlaces)
{
    // The screenshot folder is the test's own here, so all three files end up side by side.
    config::ConfigSettings settings = screenshots(m_folder.path().string() + "/");
    settings.saveDialogs = false;
    m_window->applySettings(settings);
    std::ofstream(m_folder.file("all_veltra.csv")) << "an older export";
    openLog(3);
    trigger("WriteCSVFile");
    waitForCsv();
    trigger("WriteTLMFile");
    QTest::mouseClick(find<QPushButton>(QStringLiteral("Command1")), Qt::LeftButton);
    const std::string png = m_folder.file("veltra_pass1.png");
    waitWhile([&] { return text("Text4") != q(png + " saved"); }, "the shot");
    EXPECT_TRUE(m_saveDialog->requests.empty()) << "no dialog";
    EXPECT_TRUE(contentOf(m_folder.file("all_veltra.csv")).starts_with("RTC Unix Time;"))
        << "replaced, as always";
    EXPECT_TRUE(std::filesystem::exists(m_folder.file("pass1.tlm")));
    EXPECT_TRUE(m_messages.isEmpty());
}

// The BMP is removed only after its PNG is written. When that fails it is the only copy of the
// shot, so it has to stay and the status line has to name it.
TEST_F(ExportCommandsTest, AShotWhosePngCannotBeWrittenNamesTheBmpThatStays)
{
    m_window->applySettings(screenshots(m_folder.path().string() + "/"));
    openLog(3);
    const std::string png = m_folder.file("veltra_pass1.png");
    std::filesystem::create_directory(png); // the PNG cannot take its place
    QTest::mouseClick(find<QPushButton>(QStringLiteral("Command1")), Qt::LeftButton);
    waitWhile([&] { return text("Text4").startsWith(QStringLiteral("Writing ")); }, "the shot's conversion");
    const std::string bmp = m_folder.file("veltra_pass1.bmp");
    EXPECT_TRUE(text("Text4").startsWith(q(png + " could not be written: "))) << text("Text4").toStdString();
    EXPECT_TRUE(text("Text4").endsWith(q("; the shot stays in " + bmp))) << text("Text4").toStdString();
    EXPECT_FALSE(QImage(q(bmp)).isNull());
}

// Lowers the process's file size limit so that saving the BMP fails midway, inside the click
// itself, which is why the status line can be checked without waiting.
TEST_F(ExportCommandsTest, ABmpCutShortLikeOnAFullDiskIsRemovedAndSaysWhy)
{
    m_window->applySettings(screenshots(m_folder.path().string() + "/"));
    openLog(3);
    // Files of this process end at 100 kB, as a disk that fills does, with a reason of their own.
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. Ignored, the
    // write fails with EFBIG instead, and that gives the "File too large" in the message.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit is lowered, since a process without privileges could not raise the hard
    // one again. The shot has 817 by 852 pixels, about 696,000, so even one byte for each would
    // pass 100,000.
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("Command1")), Qt::LeftButton);
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Limit and signal are put back before the checks, so that nothing else in this process is
    // held to the small size.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(text("Text4"), q(m_folder.file("veltra_pass1.png") + " could not be saved: File too large"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("veltra_pass1.bmp"))) << "no half picture";
}

TEST_F(ExportCommandsTest, CsvHoldsEveryRecordAndReplacesTheOldFile)
{
    // Far longer than the new CSV, so an old file that was overwritten but not cut to length would
    // show up in the line count or the content.
    std::ofstream(m_folder.file("all_veltra.csv")) << std::string(100000, 'x');
    openLog(3);
    trigger("WriteCSVFile");
    waitForCsv();
    const std::string csv = contentOf(m_folder.file("all_veltra.csv"));
    // One header line and three records, each ending in a line break.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
    EXPECT_TRUE(csv.starts_with("RTC Unix Time;NumResets;"));
    EXPECT_NE(csv.find("\r\n1000000003.00;3.00;"), std::string::npos);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(ExportCommandsTest, CsvIsWrittenInTheBackgroundFromTheRecordsOfTheClick)
{
    openLog(3);
    trigger("WriteCSVFile");
    // Triggered again while the first write is still under way, the command is refused with a
    // message and not queued.
    trigger("WriteCSVFile");
    EXPECT_EQ(text("Text4"), QStringLiteral("all_veltra.csv is still being written; wait until it is done"));

    // A new Open while the file is written changes nothing in it.
    accept({q(writeLog("pass2.kss", 5))});
    openAndWait();
    waitForCsv();
    const std::string csv = contentOf(m_folder.file("all_veltra.csv"));
    // Still the header and the three records of pass1, although pass2 with five was opened after
    // the click.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
    EXPECT_TRUE(m_messages.isEmpty());

    trigger("WriteCSVFile");
    waitForCsv();
    EXPECT_EQ(text("Text4"), q(m_folder.file("all_veltra.csv")) + QStringLiteral(" written (5 records)"));
    const std::string second = contentOf(m_folder.file("all_veltra.csv"));
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 6);
}

TEST_F(ExportCommandsTest, TlmReportShowsTheRecordOnScreen)
{
    // No log has been opened yet, so there is neither a record nor a name for the report.
    trigger("WriteTLMFile");
    EXPECT_EQ(text("Text4"), QStringLiteral("no input file"));
    EXPECT_TRUE(QDir(q(m_folder.path().string())).entryList({QStringLiteral("*.tlm")}).isEmpty());

    openLog(3);
    // Record 2 of the three, so that a report that took the first or the last record would show
    // another NumResets.
    scrollBar()->setValue(2);
    trigger("WriteTLMFile");
    const std::string path = m_folder.file("pass1.tlm");
    EXPECT_EQ(text("Text4"), q(path + " written"));
    const std::string report = contentOf(path);
    EXPECT_NE(report.find("|  NumResets                       2         "), std::string::npos) << report;
    EXPECT_NE(report.find("Satellite Time: " + find<QLabel>(QStringLiteral("Label1"))->text().toStdString() + "\r\n"),
              std::string::npos);

    // veltra-export writes the same report of the same record, byte for byte.
    std::filesystem::remove(path);
    ExportArguments arguments;
    arguments.csvPath = "-";
    arguments.tlmRecord = 2;
    arguments.quiet = true;
    arguments.files = {m_folder.file("pass1.kss")};
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runExport(arguments, textLocale(QLocale::system()), out, err), ExportStatus::Ok) << err.str();
    EXPECT_EQ(contentOf(path), report);
}

// First writes a good report and a good CSV, then leaves the window without records in two ways.
// Both commands must refuse with a message and leave the good files byte for byte as they were.
TEST_F(ExportCommandsTest, CommandsWithNothingToWriteKeepTheGoodFiles)
{
    openLog(3);
    trigger("WriteTLMFile");
    trigger("WriteCSVFile");
    waitForCsv();
    const std::string report = m_folder.file("pass1.tlm");
    const std::string csv = m_folder.file("all_veltra.csv");
    const std::string goodReport = contentOf(report);
    const std::string goodCsv = contentOf(csv);
    ASSERT_FALSE(goodReport.empty());

    const struct {
        const char* name;
        std::string log;
        QString tlmRefusal;
    } rows[] = {
        {"an Open that read nothing", m_folder.file("missing.kss"), QStringLiteral("no input file")},
        {"a log without records", m_folder.write("empty.kss", std::string_view()),
         QStringLiteral("no record on screen: no TLM report written")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        accept({q(row.log)});
        openAndWait();
        trigger("WriteTLMFile");
        EXPECT_EQ(text("Text4"), row.tlmRefusal);
        trigger("WriteCSVFile");
        // No write is started, so the refusal is in the status line at once and needs no wait.
        EXPECT_FALSE(m_window->isWritingCsv());
        EXPECT_EQ(text("Text4"), QStringLiteral("no records to write: all_veltra.csv left as it was"));
        EXPECT_EQ(contentOf(report), goodReport);
        EXPECT_EQ(contentOf(csv), goodCsv);
        EXPECT_FALSE(std::filesystem::exists(m_folder.file("empty.tlm"))) << "no blank report";
    }
}

TEST_F(ExportCommandsTest, CloseDoesNotWaitForACsvWriteBlockedInTheFileSystem)
{
    openLog(3);
    // A FIFO that nobody reads blocks the write as a stalled network folder would.
    const std::string fifo = m_folder.file("all_veltra.csv");
    // Opening a FIFO for writing blocks until someone opens it for reading, so the worker gets
    // stuck before its first byte.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    trigger("WriteCSVFile");
    ASSERT_TRUE(m_window->isWritingCsv());
    // Gives the worker time to reach the blocking open before the window is closed.
    QTest::qWait(100);

    // Should close hang, the FIFO is opened after a while so that the test ends.
    std::atomic<bool> closed{false};
    // Looks every 50 ms, a hundred times, and after about five seconds reads the FIFO itself. A
    // close that hangs thus fails the time check below instead of stopping the whole test run.
    std::jthread rescue([&] {
        for (int i = 0; i < 100 && !closed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!closed)
            std::ifstream(fifo).ignore(std::numeric_limits<std::streamsize>::max());
    });
    QElapsedTimer clock;
    clock.start();
    m_window->close();
    // Tells the rescue thread to leave the FIFO alone; it ends within its current sleep and the
    // join below is short.
    closed = true;
    EXPECT_LT(clock.elapsed(), 2000) << "close waited for a blocked CSV write";
    EXPECT_FALSE(m_window->isWritingCsv());
    rescue.join();
    // The worker left behind writes into the FIFO once someone reads it, and ends.
    std::ifstream(fifo).ignore(std::numeric_limits<std::streamsize>::max());
}

// Replaces the function that starts background threads by one that throws. Open and CSV must then
// name the reason, leave no job marked as running and work again once threads can start.
TEST_F(ExportCommandsTest, AJobWhoseThreadCannotStartSaysWhyAndHoldsNothingUp)
{
    openLog(3);
    const std::string pass2 = writeLog("pass2.kss", 2);
    const auto usual = ui::detail::g_startThread;
    ui::detail::g_startThread = [](std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category()); };
    const QString why = QStringLiteral("cannot start a background thread: Resource temporarily unavailable");
    // Triggered directly rather than through openAndWait, since no decoding ever starts here.
    accept({q(pass2)});
    trigger("MenuFileOpen");
    EXPECT_FALSE(m_window->isDecoding());
    EXPECT_EQ(text("Text4"), why);
    trigger("WriteCSVFile");
    EXPECT_FALSE(m_window->isWritingCsv());
    // Open reports the failure in the status line, the CSV command as a message. value gives an
    // empty string for a missing entry, so a message that never came fails the comparison and does
    // not crash.
    EXPECT_EQ(m_messages.value(m_messages.size() - 1), why);
    // The function is shared by the whole process; left replaced, it would also fail the jobs of
    // later tests.
    ui::detail::g_startThread = usual;

    // Neither stays refused.
    trigger("WriteCSVFile");
    waitForCsv();
    // Three records, those of pass1: the Open that could not start has not disturbed the log
    // already shown.
    EXPECT_EQ(text("Text4"), q(m_folder.file("all_veltra.csv")) + QStringLiteral(" written (3 records)"));
    accept({q(pass2)});
    openAndWait();
    EXPECT_EQ(m_window->records().recordCount(), 2u);
}

// Blocks a CSV write and a chart data save at the same time. Closing must give both jobs one
// common waiting time, not one wait after the other.
TEST_F(ExportCommandsTest, CloseWaitsOnceForAllBlockedJobs)
{
    openLog(3);
    // FIFOs that nobody reads block both writes as a stalled network folder would.
    const std::string csv = m_folder.file("all_veltra.csv");
    const std::string data = m_folder.file("chart.csv");
    for (const std::string& fifo : {csv, data})
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    m_window->setChartSaveDialog(
        std::make_unique<testing_support::ChooseSaveName>([&](const QString&, const QString&) { return q(data); }));
    trigger("WriteCSVFile");
    QMenu* menu = m_window->findChild<chart::FieldChart*>()->contextMenu();
    const QList<QAction*> actions = menu->actions();
    // The chart's save is reachable only through its context menu, so the action is looked up by
    // its text.
    const auto save = std::find_if(actions.begin(), actions.end(),
                                   [](QAction* action) { return action->text() == QLatin1String("Save Chart Data..."); });
    ASSERT_NE(save, actions.end());
    (*save)->trigger();
    ASSERT_TRUE(m_window->isWritingCsv());
    ASSERT_TRUE(m_window->isSavingChartData());

    QElapsedTimer clock;
    clock.start();
    m_window->close();
    // One wait of half a second for both; one after the other took a second at least.
    EXPECT_LT(clock.elapsed(), 2 * ui::kStopWait.count() - 50);
    EXPECT_FALSE(m_window->isWritingCsv());
    EXPECT_FALSE(m_window->isSavingChartData());
    for (const std::string& fifo : {csv, data}) // the workers left behind end once someone reads
        std::ifstream(fifo).ignore(std::numeric_limits<std::streamsize>::max());
}

// Folders stand where the files should go, so both writes fail. Each failure must give a message
// with the system's reason, and the status line must not claim a file.
TEST_F(ExportCommandsTest, FailedWritesAreReportedNotClaimed)
{
    openLog(3);
    QDir(q(m_folder.path().string())).mkdir(QStringLiteral("all_veltra.csv"));
    QDir(q(m_folder.path().string())).mkdir(QStringLiteral("pass1.tlm"));

    trigger("WriteCSVFile");
    // Waiting here also fixes the order of the messages: the CSV's failure arrives before the TLM
    // command runs.
    waitForCsv();
    trigger("WriteTLMFile");
    ASSERT_EQ(m_messages.size(), 2);
    EXPECT_EQ(m_messages[0], q("cannot write " + m_folder.file("all_veltra.csv") + ": Is a directory"));
    EXPECT_EQ(m_messages[1], q("cannot write " + m_folder.file("pass1.tlm") + ": Is a directory"));
    EXPECT_FALSE(text("Text4").endsWith(QStringLiteral(" written")));
}

TEST_F(ExportCommandsTest, ScreenshotBecomesASmallTransparentPng)
{
    m_window->applySettings(screenshots(m_folder.path().string() + "/"));
    openLog(30);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("Command1")), Qt::LeftButton);
    const std::string bmp = m_folder.file("veltra_pass1.bmp");
    const std::string png = m_folder.file("veltra_pass1.png");
    // Set during the click; the conversion to PNG goes on in the background and reports through
    // the event loop.
    EXPECT_EQ(text("Text4"), q("Writing " + png));

    waitWhile([&] { return text("Text4") != q(png + " saved"); }, "the message that names the PNG");
    EXPECT_TRUE(std::filesystem::exists(png));
    EXPECT_FALSE(std::filesystem::exists(bmp)) << "the BMP goes once the PNG is written";
    const QImage picture(q(png));
    ASSERT_FALSE(picture.isNull());
    // Smaller than the 817 by 852 of the BMP as taken, because the conversion crops the picture.
    EXPECT_EQ(picture.size(), QSize(814, 810));
    EXPECT_LE(picture.colorCount(), 256);
    // colorCount is 0 for an image without a palette, so the upper limit alone would also pass for
    // a true-colour picture.
    EXPECT_GT(picture.colorCount(), 0) << "a palette image";
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "the window's grey is transparent";
    // The charted field's box is light yellow where the window shows it, whatever the scale.
    // (near its right edge: the value's text stands at the left)
    const QLineEdit* charted = valueBox(89);
    const QPoint box = charted->mapTo(find<QWidget>(QStringLiteral("ClientArea")),
                                      QPoint(charted->width() - 4, charted->height() / 2));
    // The box is located in the client area, but the PNG begins at the crop's corner, so that
    // corner is subtracted first.
    EXPECT_EQ(QColor(picture.pixel(box - ui::layout::kScreenshotCrop.topLeft())), QColor(255, 255, 192));
}

TEST_F(ExportCommandsTest, AScrolledSmallWindowSavesTheWholeLayoutAsALargeOneDoes)
{
    m_window->applySettings(screenshots(m_folder.path().string() + "/"));
    openLog(30);
    // A folder in the PNG's place keeps the BMP, the picture as taken.
    std::filesystem::create_directory(m_folder.file("veltra_pass1.png"));
    auto* button = find<QPushButton>(QStringLiteral("Command1"));
    const std::string bmp = m_folder.file("veltra_pass1.bmp");
    auto* status = find<ui::StatusLine>(QStringLiteral("Text4"));
    // Takes one shot and returns its BMP. It waits for the failed conversion before returning, so
    // that the next shot never overlaps with this one.
    auto shoot = [&] {
        std::filesystem::remove(bmp);
        QTest::mouseClick(button, Qt::LeftButton);
        // The BMP is already complete when the click returns, so it can be read before the
        // conversion has run.
        const QImage shot(q(bmp));
        waitWhile([&] { return !status->text().contains(QStringLiteral("could not be written")); }, "conversion");
        status->showMessage(QStringLiteral("ready")); // the same line in every shot
        return shot;
    };
    status->showMessage(QStringLiteral("ready"));
    // Larger than the whole layout, so nothing is scrolled out of view in the reference picture.
    m_window->resize(1200, 1000);
    waitWhile([&] { return m_window->width() != 1200; }, "growing");
    const QImage large = shoot();
    ASSERT_EQ(large.size(), QSize(817, 852));

    m_window->resize(450, 330);
    waitWhile([&] { return m_window->width() != 450; }, "shrinking");
    auto* scroll = find<QScrollArea>(QStringLiteral("ClientScroll"));
    // Scrolled to the right edge and halfway down, so a shot of just the visible part would differ
    // in both directions.
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    const QImage small = shoot();
    EXPECT_EQ(small, large);
}

// Eight shots share one BMP and one PNG name. No conversion may report an error because a later
// shot replaced the BMP or an earlier one already removed it.
TEST_F(ExportCommandsTest, QuickShotsAreEachConvertedWithoutFalseErrors)
{
    m_window->applySettings(screenshots(m_folder.path().string() + "/"));
    openLog(30);
    auto* button = find<QPushButton>(QStringLiteral("Command1"));
    QStringList statuses;
    for (int shot = 0; shot < 8; ++shot) { // back to back, faster than a conversion
        QTest::mouseClick(button, Qt::LeftButton);
        statuses << text("Text4");
    }
    const std::string bmp = m_folder.file("veltra_pass1.bmp");
    const std::string png = m_folder.file("veltra_pass1.png");
    QElapsedTimer timer;
    timer.start();
    // Finished only when the BMP is gone and the PNG is there; the time limit keeps a lost
    // conversion from looping forever. Events must be processed meanwhile, since the conversions
    // report through them.
    while ((std::filesystem::exists(bmp) || !std::filesystem::exists(png)) && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(200); // any error from a later conversion arrives by now
    for (const QString& status : statuses)
        EXPECT_EQ(status, q("Writing " + png));
    EXPECT_EQ(text("Text4"), q(png + " saved")) << "no conversion reported a failure";
    EXPECT_FALSE(std::filesystem::exists(bmp));
    EXPECT_FALSE(QImage(q(png)).isNull());
}

// Compares the window as drawn with its reduced picture at one empty spot of each panel: grey in
// the first, transparent in the second. A panel drawn in another shade would stay as an opaque
// patch.
TEST_F(ExportCommandsTest, PanelsAreTheWindowsGreyAndTransparentInTheShot)
{
    openLog(3);
    auto* client = find<QWidget>(QStringLiteral("ClientArea"));
    const QImage grab = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage reduced = reduceScreenshot(grab, {ui::layout::kScreenshotCrop, ui::layout::kWindowGrey});
    for (const char* name : {"Frame3", "Frame6"}) {
        const auto* panel = find<QGroupBox>(QLatin1String(name));
        // Inside the frame, below the last row of fields: nothing but the panel.
        const QPoint inside = panel->mapTo(client, QPoint(panel->width() / 2, panel->height() - 4));
        SCOPED_TRACE(name);
        EXPECT_EQ(QColor(grab.pixel(inside)), QColor(240, 240, 240));
        // The grab uses client area coordinates, while the reduced picture starts at the crop's
        // corner.
        const QPoint cropped = inside - ui::layout::kScreenshotCrop.topLeft();
        EXPECT_EQ(qAlpha(reduced.pixel(cropped)), 0) << "transparent in the PNG";
    }
}

// No log is open here, so the part of the name after the underscore is empty: veltra_.png instead
// of veltra_pass1.png.
TEST_F(ExportCommandsTest, ScreenshotThatCannotBeSavedSaysWhy)
{
    m_window->applySettings(screenshots("/nonexistent-veltra-folder/"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("Command1")), Qt::LeftButton);
    EXPECT_TRUE(text("Text4").startsWith(
        QStringLiteral("/nonexistent-veltra-folder/veltra_.png could not be saved: ")))
        << text("Text4").toStdString();
}

TEST_F(ExportCommandsTest, ConfigurationCanHideTheScreenshotButton)
{
    m_window->applySettings(screenshots("", false));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("Command1"))->isVisible());
}

TEST(AboutWindow, ShowsTheVersionLine)
{
    // The window is never shown; its title and label can be read as soon as it is constructed.
    ui::AboutWindow about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Info"));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("Label2"))->text(),
              QStringLiteral("Version 1.0.1    (29 January 2014)"));
}

} // namespace
} // namespace veltra
