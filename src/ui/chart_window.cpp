/*
 * Shows a chart in a top-level window of its own and remembers its geometry between openings. The
 * constructor restores the saved geometry over a default size; moves and resizes restart a
 * one-shot timer, whose timeout writes the current geometry. Closing writes a pending change at
 * once, since the window and its timer are deleted on close.
 */
#include "chart_window.h"

#include "chart_widget/field_chart.h"
#include "config/config_file.h"
#include "export/atomic_file.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVBoxLayout>

namespace veltra::ui {
namespace {

constexpr int kSettleMilliseconds = 1000;

} // namespace

ChartWindow::ChartWindow(const QString& placeFile, QWidget* parent)
    : QWidget(parent, Qt::Window), m_chart(new chart::FieldChart(this)), m_placeFile(placeFile)
{
    setObjectName(QStringLiteral("ChartWindow"));
    setAttribute(Qt::WA_DeleteOnClose); // its chart's memory goes with it
    m_chart->setObjectName(QStringLiteral("ChartWindowChart"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_chart);
    resize(1000, 600);
    if (!m_placeFile.isEmpty()) {
        // A place that will not do (another screen, a damaged file) leaves the default.
        std::string problem;
        // The file holds the base64 line that rememberPlace() writes; trimmed() takes off its
        // newline before decoding.
        if (const std::optional<std::string> saved = config::readConfigText(QFile::encodeName(m_placeFile).toStdString(), problem))
            restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*saved).trimmed()));
    }
    m_rememberLater.setSingleShot(true);
    m_rememberLater.setInterval(kSettleMilliseconds);
    connect(&m_rememberLater, &QTimer::timeout, this, &ChartWindow::rememberPlace);
}

void ChartWindow::setCaptions(const QString& captions)
{
    setWindowTitle(QStringLiteral("Chart - ") + captions);
}

void ChartWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // start() on a running timer begins the wait anew, so a drag with steps 50 ms apart is written
    // once, 1000 ms after the last step. Events that come before the window is visible start
    // nothing.
    if (isVisible())
        m_rememberLater.start();
}

void ChartWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        m_rememberLater.start();
}

void ChartWindow::closeEvent(QCloseEvent* event)
{
    if (m_rememberLater.isActive()) {
        m_rememberLater.stop();
        rememberPlace();
    }
    event->accept();
}

void ChartWindow::rememberPlace()
{
    if (m_placeFile.isEmpty())
        return;
    // Forgetting the place is no reason to bother the user: a write that fails
    // leaves the last one.
    QDir().mkpath(QFileInfo(m_placeFile).path());
    AtomicFile file(QFile::encodeName(m_placeFile).toStdString());
    if (!file.isOpen())
        return;
    file.stream() << saveGeometry().toBase64().toStdString() << '\n';
    (void)file.commit();
}

} // namespace veltra::ui
