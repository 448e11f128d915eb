// FieldChart written to a file: the chart as PNG, SVG or PDF, and the records
// in view that "Save Chart Data..." writes.

#include "field_chart_p.h"

#include "export/atomic_file.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QPdfWriter>
#include <QSvgGenerator>

namespace veltra::chart {

std::string FieldChart::drawChart(const QString& path, QSize size, QByteArray& bytes)
{
    if (size.isEmpty())
        size = this->size();
    // The tracker belongs to the mouse, not to the chart saved.
    m_overlay->setVisible(false);
    const auto showTracker = qScopeGuard([this] { m_overlay->setVisible(true); });
    // Ticks spaced for the size drawn: the export never shows the chart, and a
    // screenshot may draw it at another size than the window's.
    const QRect shown = viewport();
    setViewport(QRect(QPoint(0, 0), size));
    fitTicksToWidth();
    const auto fitShown = qScopeGuard([this, shown] {
        setViewport(shown);
        fitTicksToWidth();
    });
    const QString suffix = QFileInfo(path).suffix().toLower();
    bytes.clear();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (suffix == QLatin1String("png")) {
        toPixmap(size.width(), size.height()).save(&buffer, "PNG");
    } else if (suffix == QLatin1String("svg")) {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        QCPPainter painter(&generator);
        toPainter(&painter, size.width(), size.height());
    } else if (suffix == QLatin1String("pdf")) {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(72);
        QCPPainter painter(&writer);
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        toPainter(&painter, size.width(), size.height());
    } else {
        return QFile::encodeName(path).toStdString() + ": not a chart format; name it .png, .svg or .pdf";
    }
    buffer.close();
    if (bytes.isEmpty())
        return QFile::encodeName(path).toStdString() + ": the chart could not be drawn";
    return {};
}

std::string FieldChart::saveChart(const QString& path, QSize size)
{
    QByteArray bytes;
    // The file is touched only after drawing succeeded, so a wrong suffix leaves an existing one
    // as it was.
    if (std::string error = drawChart(path, size, bytes); !error.empty())
        return error;
    return writeFileAtomically(QFile::encodeName(path).toStdString(),
                               [&](std::ostream& out) { out.write(bytes.constData(), bytes.size()); });
}

std::vector<std::uint32_t> FieldChart::visibleRecords() const
{
    // Positions with the end excluded; equal ones give an empty list.
    const auto [begin, end] = visibleRange();
    return {m_keys.records.begin() + static_cast<std::ptrdiff_t>(begin),
            m_keys.records.begin() + static_cast<std::ptrdiff_t>(end)};
}

} // namespace veltra::chart
