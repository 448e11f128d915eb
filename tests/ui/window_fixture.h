#pragma once

// A main window driven as a user drives it, with a scripted file dialog.

#include "decoder/log_fixtures.h"
#include "raw_values.h"
#include "ui/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace veltra::testing_support {

/// Answers the Open command with the choices queued in it, then with "cancel".
class ScriptedDialog : public ui::OpenFileDialog {
public:
    explicit ScriptedDialog(std::deque<ui::DialogChoice>* choices) : m_choices(choices) {}
    ui::DialogChoice choose(QWidget*, const QString& folder) override
    {
        ++shown;
        startFolder = folder;
        if (m_choices->empty())
            return {ui::DialogChoice::Outcome::Cancelled, {}};
        ui::DialogChoice choice = m_choices->front();
        m_choices->pop_front();
        return choice;
    }
    int shown = 0;
    QString startFolder; ///< where the dialog was last asked to start

private:
    std::deque<ui::DialogChoice>* m_choices;
};

/// One answer of the save dialog.
struct SaveAnswer {
    QString path;   ///< empty: the path the dialog offered
    int filter = 0; ///< the file type chosen
    bool cancel = false;
    bool replace = true; ///< the answer when the dialog asks before replacing a file
};

/// Answers the exports' save dialog with the answers queued in it, then by
/// accepting what it offers, as Enter does; asks before replacing a file, as
/// the platform's dialog does, and a "no" there ends in Cancel.
class ScriptedSaveDialog : public ui::SaveFileDialog {
public:
    ui::SaveChoice choose(QWidget*, const ui::SaveRequest& request) override
    {
        requests.push_back(request);
        if (answers.empty())
            return {request.path, request.filter};
        const SaveAnswer answer = answers.front();
        answers.pop_front();
        const QString path = answer.path.isEmpty() ? request.path : answer.path;
        if (answer.cancel)
            return {};
        if (QFileInfo::exists(path)) {
            ++replaceAsked;
            if (!answer.replace)
                return {};
        }
        return {path, answer.filter};
    }
    std::deque<SaveAnswer> answers;
    std::vector<ui::SaveRequest> requests; ///< what it was asked, in order
    int replaceAsked = 0;
};

/// Answers the chart's save dialog by @p choose(caption, filters): the path chosen, or empty for Cancel.
class ChooseSaveName : public ui::SaveFileDialog {
public:
    explicit ChooseSaveName(std::function<QString(const QString&, const QString&)> choose)
        : m_choose(std::move(choose))
    {
    }
    ui::SaveChoice choose(QWidget*, const ui::SaveRequest& request) override
    {
        return {m_choose(request.caption, request.filters.join(QStringLiteral(";;"))), request.filter};
    }

private:
    std::function<QString(const QString&, const QString&)> m_choose;
};

class WindowTest : public ::testing::Test {
protected:
    WindowTest()
    {
        // The folders that an earlier test chose stay out of this one.
        std::filesystem::remove(QDir::homePath().toStdString() +
                                "/.local/state/veltra-decoder/export-folders");
        auto dialog = std::make_unique<ScriptedDialog>(&m_choices);
        m_dialog = dialog.get();
        m_window = std::make_unique<ui::MainWindow>(std::move(dialog));
        auto saveDialog = std::make_unique<ScriptedSaveDialog>();
        m_saveDialog = saveDialog.get();
        m_window->setSaveFileDialog(std::move(saveDialog));
        m_window->setMessagePresenter([this](const QString& text) { m_messages << text; });
        m_window->show();
    }

    template <typename T>
    T* find(const QString& name) const
    {
        T* child = m_window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }
    QString text(const QString& lineEdit) const { return find<QLineEdit>(lineEdit)->text(); }
    QRadioButton* option(int field) const { return find<QRadioButton>(QStringLiteral("Option1_%1").arg(field)); }
    /// Clicks the option button of @p field, on its tab as a user must first,
    /// with the keys @p modifiers held.
    void chooseField(int field, Qt::KeyboardModifiers modifiers = {}) const
    {
        QRadioButton* button = option(field);
        showTabOf(button);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, modifiers, QPoint(6, button->height() / 2));
    }
    /// Brings the tab of @p widget to the front, as a user clicks it.
    void showTabOf(QWidget* widget) const
    {
        auto* tabs = find<QTabWidget>(QStringLiteral("SSTab1"));
        QWidget* page = widget;
        while (page && tabs->indexOf(page) < 0)
            page = page->parentWidget();
        ASSERT_NE(page, nullptr);
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(page)).center());
    }
    QLineEdit* valueBox(int field) const { return find<QLineEdit>(QStringLiteral("Text1_%1").arg(field)); }
    QString chartCaption() const { return find<QGroupBox>(QStringLiteral("Frame1"))->title(); }
    QScrollBar* scrollBar() const { return find<QScrollBar>(QStringLiteral("HScroll1")); }
    void trigger(const char* action) const { find<QAction>(QLatin1String(action))->trigger(); }

    /// "Connect to KISS Server..." with 127.0.0.1:@p port typed into the dialog.
    void connectTo(std::uint16_t port, bool record = true)
    {
        trigger("MenuFileConnect");
        auto* dialog = m_window->findChild<QDialog*>(QStringLiteral("ConnectDialog"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        auto* host = dialog->findChild<QLineEdit*>(QStringLiteral("ConnectHost"));
        host->selectAll();
        QTest::keyClicks(host, QStringLiteral("127.0.0.1"));
        auto* portBox = dialog->findChild<QLineEdit*>(QStringLiteral("ConnectPort"));
        portBox->selectAll();
        QTest::keyClicks(portBox, QString::number(port));
        auto* recordBox = dialog->findChild<QAbstractButton*>(QStringLiteral("ConnectRecord"));
        if (recordBox->isChecked() != record)
            QTest::mouseClick(recordBox, Qt::LeftButton, {}, QPoint(6, recordBox->height() / 2));
        QPushButton* connectButton = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Connect"))
                connectButton = button;
        ASSERT_NE(connectButton, nullptr);
        QTest::mouseClick(connectButton, Qt::LeftButton);
        ASSERT_TRUE(m_window->isDecoding());
    }
    void accept(const QStringList& files) { m_choices.push_back({ui::DialogChoice::Outcome::Accepted, files}); }
    void answer(ui::DialogChoice::Outcome outcome) { m_choices.push_back({outcome, {}}); }

    /// Chooses "Open" and waits until every chosen file is decoded.
    void openAndWait()
    {
        trigger("MenuFileOpen");
        waitForDecode();
    }
    void waitForDecode() { waitWhile([this] { return m_window->isDecoding(); }, "decode"); }
    /// Waits until the background "Write CSV File" is done.
    void waitForCsv() { waitWhile([this] { return m_window->isWritingCsv(); }, "CSV writing"); }
    void waitWhile(const std::function<bool()>& busy, const char* what)
    {
        QElapsedTimer timer;
        timer.start();
        while (busy() && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(busy()) << what << " did not end";
        QCoreApplication::processEvents();
    }

    /// A log of @p count telemetry frames whose marker field counts from 1, with a time frame first.
    std::string writeLog(const std::string& name, int count)
    {
        tools::KissLogBuilder log;
        log.timeText("2026-03-14 10:21:05.123 UTC");
        tools::RawFields raw{};
        for (int i = 1; i <= count; ++i) {
            raw[fieldIndex("RTC Unix Time")] = 1000000000u + static_cast<std::uint32_t>(i);
            raw[kMarkerField] = static_cast<std::uint32_t>(i);
            raw[kDefaultChartField] = tools::rawValueFor(kDefaultChartField, 20.0);
            log.telemetry(raw);
        }
        return m_folder.write(name, log);
    }

    TempFolder m_folder;
    std::deque<ui::DialogChoice> m_choices;
    ScriptedDialog* m_dialog = nullptr;
    ScriptedSaveDialog* m_saveDialog = nullptr;
    std::unique_ptr<ui::MainWindow> m_window;
    QStringList m_messages;
};

inline QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace veltra::testing_support
