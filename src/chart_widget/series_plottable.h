#pragma once

#include "chart/chart_series.h"

#include <qcustomplot.h>

#include <vector>

namespace veltra::chart {

/**
 * One charted field drawn from its ChartSeries: per pixel column only the
 * points that give the same picture as all of them, lines broken at gaps, and
 * its values out of limits marked by level (limit_points.h). Millions of
 * records draw in the time of a few thousand.
 */
class SeriesPlottable : public QCPAbstractPlottable {
public:
    /// @p keys and @p series must outlive the plottable.
    SeriesPlottable(QCPAxis* keyAxis, QCPAxis* valueAxis, const ChartKeys* keys, const ChartSeries* series);

    /// Spacing beyond which neighbours are not joined.
    void setGap(double gap) { m_gap = gap; }
    /// Dots on every point and a broader line, for views of a few hundred records.
    void setFew(bool few) { m_few = few; }

    double selectTest(const QPointF& pos, bool onlySelectable, QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    void drawLimitPoints(QCPPainter* painter, std::size_t begin, std::size_t end) const;

    const ChartKeys* m_keys;
    const ChartSeries* m_series;
    double m_gap = 0;
    bool m_few = false;
    std::vector<ChartPoint> m_points; ///< reused by every draw
};

} // namespace veltra::chart
