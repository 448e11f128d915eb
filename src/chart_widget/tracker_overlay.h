#pragma once

#include "limits/field_limits.h"

#include <qcustomplot.h>

#include <QPointer>

#include <optional>
#include <vector>

namespace veltra::chart {

/// One line of what the tracker names, in its colour; a field's line carries its level.
struct TrackerLine {
    QString text;
    QColor colour;
    LimitLevel level = LimitLevel::InLimits;
};

/**
 * The tracker over the strips: a dashed vertical line at a record's key, a
 * ring on each field's point there, and a box that names the record and the
 * values. The box stands beside the line, away from the mouse: to its right,
 * to its left near the right edge, and at the bottom of the strips while the
 * mouse is near their top. Drawn on a layer of its own, so that following the
 * mouse redraws nothing else.
 */
class TrackerOverlay : public QCPLayerable {
  public:
    /// A field's point at the tracked key.
    struct Point {
        QPointer<QCPAxis> valueAxis;
        double value;
        QColor colour;
    };
    struct Shown {
        double key = 0;
        QPoint mouse;
        std::vector<Point> points;
        std::vector<TrackerLine> lines;
    };

    /// @p strips, the chart's, must outlive the overlay.
    TrackerOverlay(QCustomPlot* plot, const QString& layer, const QList<QCPAxisRect*>* strips);

    void show(Shown shown) { m_shown = std::move(shown); }
    void hide() { m_shown.reset(); }
    bool isShown() const { return m_shown.has_value(); }
    /// Where the box stands in the chart's pixels; empty while hidden.
    QRect box() const;
    /// Where the line stands; none while hidden.
    std::optional<int> lineX() const;

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

  private:
    QRect plotArea() const;
    bool hasLevels() const;

    const QList<QCPAxisRect*>* m_strips;
    std::optional<Shown> m_shown;
};

} // namespace veltra::chart
