#pragma once

#include <qcustomplot.h>

#include <optional>

namespace veltra::chart {

/**
 * The mark of the record on the tabs: a vertical line across every strip at
 * its key, placed when drawn so that it follows every layout. A key at the
 * very edge of the view is drawn a few pixels inside it, where neither the
 * axis nor the border covers it.
 */
class RecordMark : public QCPLayerable {
  public:
    /// @p strips, the chart's, must outlive the mark.
    RecordMark(QCustomPlot* plot, const QString& layer, const QList<QCPAxisRect*>* strips);

    void setKey(std::optional<double> key) { m_key = key; }
    /// Where the line stands in @p strip's pixels; none where it does not show.
    std::optional<int> pixelIn(const QCPAxisRect* strip) const;

    /// Pixels between the mark's middle and the edges of a strip at least.
    static constexpr int kInset = 3;

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

  private:
    const QList<QCPAxisRect*>* m_strips;
    std::optional<double> m_key;
};

} // namespace veltra::chart
