/*
 * Wraps one chart in a separate window that restores its place when built and writes it when
 * closed.
 */
#include "chart_window.h"

#include "chart_widget/field_chart.h"
#include "window_place.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace veltra::ui {

// Qt::Window keeps this a top-level window even with a parent, which still owns it.
ChartWindow::ChartWindow(const QString& placeFile, QWidget* parent)
    : QWidget(parent, Qt::Window), m_chart(new chart::FieldChart(this)),
      m_place(new WindowPlace(*this, placeFile))
{
    setObjectName(QStringLiteral("ChartWindow"));
    // After a close, pointers to the window or its chart() dangle; a QPointer turns null.
    setAttribute(Qt::WA_DeleteOnClose); // its chart's memory goes with it
    m_chart->setObjectName(QStringLiteral("ChartWindowChart"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_chart);
    m_place->restore({QSize(1000, 600)});
}

void ChartWindow::setCaptions(const QString& captions)
{
    setWindowTitle(QStringLiteral("Chart - ") + captions);
}

void ChartWindow::closeEvent(QCloseEvent* event)
{
    // Must come before the accepted close, which lets Qt delete the window.
    m_place->writePending();
    event->accept();
}

} // namespace veltra::ui
