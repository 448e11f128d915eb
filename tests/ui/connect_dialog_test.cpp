// The Connect dialog as a user fills it in: every form of host and port.

#include "ui/connect_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace veltra {
namespace {

// Each row gets a dialog of its own, so no text or result carries over from the row before. An
// ASSERT that fails ends the whole test, and the rows after it are not tried.
TEST(ConnectDialog, TakesEveryFormOfHostAndPortAndRefusesABadPortWithItsReason)
{
    const struct {
        const char* host;
        const char* port;
        const char* server; ///< nullptr: refused with `problem`, the dialog stays open
        const char* problem;
    } rows[] = {
        {"localhost", "8001", "localhost:8001", ""},
        {"[::1]", "8002", "[::1]:8002", ""},
        {"::1", "8003", "[::1]:8003", ""},
        {"radio.local:8101", "8001", "radio.local:8101", ""},
        {"[::1]:8102", "8001", "[::1]:8102", ""},
        {"localhost", "", "localhost:8001", ""},
        {"localhost", "99999", nullptr, "port 99999 is out of range: 1 to 65535"},
        {"localhost", "0", nullptr, "port 0 is out of range: 1 to 65535"},
        {"localhost", "80x", nullptr, "port 80x is not a number"},
        {"18778", "8001", nullptr, "18778 looks like a port; give it in the Port field"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.host) + " / " + row.port);
        // The dialog opens with localhost and 8001 already given, so both fields are selected
        // before typing and the keys replace the old text. Otherwise 8002 would be added to 8001.
        ui::ConnectDialog dialog({"localhost", 8001}, false, nullptr);
        dialog.show();
        auto* host = dialog.findChild<QLineEdit*>(QStringLiteral("ConnectHost"));
        auto* port = dialog.findChild<QLineEdit*>(QStringLiteral("ConnectPort"));
        host->selectAll();
        QTest::keyClicks(host, QString::fromLatin1(row.host));
        port->selectAll();
        // An empty string sends no key at all and would leave the selected 8001 standing. Delete
        // empties the field, so this row really tests a blank port, which is expected to give
        // localhost:8001.
        if (*row.port)
            QTest::keyClicks(port, QString::fromLatin1(row.port));
        else
            QTest::keyClick(port, Qt::Key_Delete);
        // The button is found by its caption, so a changed caption stops the test at the ASSERT
        // below, before the click could use a null pointer.
        QPushButton* connectButton = nullptr;
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Connect"))
                connectButton = button;
        ASSERT_NE(connectButton, nullptr);
        QTest::mouseClick(connectButton, Qt::LeftButton);
        if (row.server) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            ASSERT_TRUE(dialog.server());
            EXPECT_EQ(dialog.server()->text(), row.server);
        } else {
            // A refusal is checked by what the user sees: the dialog is still open and the label
            // ConnectProblem holds the exact reason.
            EXPECT_TRUE(dialog.isVisible()) << "Connect stays in the dialog";
            EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("ConnectProblem"))->text(), row.problem);
        }
    }
}

} // namespace
} // namespace veltra
