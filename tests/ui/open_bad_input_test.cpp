// The window's Open command against the bad-input table, a full record store,
// names that are not UTF-8 and a report that would overwrite its own log.

#include "window_fixture.h"

#include "support/bad_inputs.h"

#include <filesystem>
#include <fstream>

namespace veltra {
namespace {

using testing_support::contentOf;
using testing_support::q;
using testing_support::WindowTest;

using OpenBadInputTest = WindowTest;

TEST_F(OpenBadInputTest, EveryRowIsGotThroughAndNamedWhereRefused)
{
    // The unreadable row needs another user; the exporter's table runs it as one.
    const std::string good = writeLog("good.kss", 3);
    for (const testing_support::BadInput& row : testing_support::makeBadInputs(m_folder)) {
        SCOPED_TRACE(row.name);
        // The refused file last, so that the status line ends on it.
        accept({q(good), q(row.path)});
        openAndWait();
        if (!row.reason.empty()) {
            EXPECT_TRUE(text("Text4").endsWith(q("; " + row.path + ": " + row.reason))) << text("Text4").toStdString();
        } else if (row.records) {
            EXPECT_TRUE(text("Text4").startsWith(q(row.path + ": " + std::to_string(*row.records) + " records")))
                << text("Text4").toStdString();
        }
        if (row.records) {
            EXPECT_EQ(m_window->records().recordCount(), 3 + *row.records) << "the good frames are kept";
        }
        EXPECT_EQ(m_window->records().values(1)[testing_support::kMarkerField], 1);
        EXPECT_TRUE(find<QAction>(QStringLiteral("MenuFileOpen"))->isEnabled());
    }
}

TEST_F(OpenBadInputTest, FullStoreStopsTheSelectionAndKeepsWhatItHolds)
{
    struct LimitGuard {
        ~LimitGuard() { RecordStore::setMemoryLimit(SIZE_MAX); }
    } guard;
    const std::string big = writeLog("big.kss", 20000);
    accept({q(big), q(writeLog("after.kss", 5))});
    RecordStore::setMemoryLimit(std::size_t{3} << 20);
    openAndWait();

    const std::size_t kept = m_window->records().recordCount();
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 20000u);
    EXPECT_EQ(text("Text4"), q("out of memory after " + std::to_string(kept) + " records of " + big));
    EXPECT_EQ(text("Text2"), QStringLiteral("#1 / %1").arg(kept));
    scrollBar()->setValue(static_cast<int>(kept));
    EXPECT_EQ(valueBox(1)->text(), QString::number(kept));
}

TEST_F(OpenBadInputTest, NameThatIsNotUtf8OpensAndGetsItsReport)
{
    const std::string path = m_folder.file("pass\xE9.kss"); // Latin-1 é: no UTF-8
    std::filesystem::copy_file(writeLog("plain.kss", 4), path);
    m_window->openFiles(QList<QByteArray>{QByteArray::fromStdString(path)});
    waitForDecode();
    EXPECT_EQ(m_window->records().recordCount(), 4u) << text("Text4").toStdString();

    trigger("WriteTLMFile");
    EXPECT_TRUE(std::filesystem::exists(m_folder.file("pass\xE9.tlm")));
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(OpenBadInputTest, ReportThatWouldOverwriteItsLogIsRefused)
{
    const std::string log = writeLog("pass.tlm", 3); // the report of pass.tlm is pass.tlm
    const std::string before = contentOf(log);
    accept({q(log)});
    openAndWait();
    trigger("WriteTLMFile");
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0], q("The TLM report " + log + " is the input file " + log + "; not overwriting it."));
    EXPECT_EQ(contentOf(log), before);
}

} // namespace
} // namespace veltra
