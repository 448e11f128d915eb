#pragma once

// The labels of the chart's horizontal axis: by record number each tick names
// its record's reception time; on a time axis ticks fall on round UTC times
// and name the date as soon as the view spans more than one.

#include "decoder/record_store.h"

#include <qcustomplot.h>

#include <optional>
#include <string_view>

namespace veltra::chart {

/// Characters 12 to 16 of a reception time text ("10:21" of "2026-03-14 10:21:05.123 UTC").
QString timeLabel(std::string_view timeText);

/// How a tick names its time: with seconds when the view spans less than
/// about ten minutes, with the date below when the view crosses midnight, and
/// else with the date below the first tick alone, so that the day is always named.
QString clockLabel(const QDateTime& time, double spanSeconds, bool crossesMidnight, bool firstTick);

/// Ticks on whole record numbers only, each labelled with its record's
/// reception time (clockLabel()), spaced so that labels never overlap; labels
/// are made for the visible ticks alone, so a million records cost nothing here.
class RecordTimeTicker : public QCPAxisTicker {
public:
    /// The store must outlive the ticker or the next call.
    void setStore(const RecordSnapshot* store) { m_store = store; }
    void setMaxTicks(int maxTicks) { m_maxTicks = std::max(1, maxTicks); }

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double) override { return 0; }
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    /// Record @p number's reception time, if it has one.
    std::optional<QDateTime> timeOf(std::size_t number) const;

    const RecordSnapshot* m_store = nullptr;
    int m_maxTicks = 10;
    double m_spanSeconds = 0;     ///< between the first and the last record in view
    bool m_crossesMidnight = false;
    double m_firstTick = -1;      ///< the first tick in view
};

/// Keys in seconds since 1970, shown in UTC (clockLabel()), and the date alone
/// when ticks are days apart.
class UtcTicker : public QCPAxisTickerDateTime {
public:
    UtcTicker();

protected:
    double getTickStep(const QCPRange& range) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    double m_step = 1;
    QCPRange m_range;
    double m_firstTick = -1;
};

} // namespace veltra::chart
