#pragma once

// The labels of the chart's horizontal axis: by record number each tick names
// its record's reception time; on a time axis ticks fall on round UTC times
// and name the date as soon as the view spans more than one.

#include "decoder/record_store.h"

#include <qcustomplot.h>

#include <string_view>

namespace veltra::chart {

/// Characters 12 to 16 of a reception time text ("10:21" of "2026-03-14 10:21:05.123 UTC").
QString timeLabel(std::string_view timeText);

/// Ticks on whole record numbers only, each labelled with its record's hh:mm,
/// spaced so that labels never overlap; labels are made for the visible ticks
/// alone, so a million records cost nothing here.
class RecordTimeTicker : public QCPAxisTicker {
public:
    /// The store must outlive the ticker or the next call.
    void setStore(const RecordSnapshot* store) { m_store = store; }
    void setMaxTicks(int maxTicks) { m_maxTicks = std::max(1, maxTicks); }

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double) override { return 0; }
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    const RecordSnapshot* m_store = nullptr;
    int m_maxTicks = 10;
};

/// Keys in seconds since 1970, shown in UTC: "hh:mm" (or "hh:mm:ss") within a
/// day, with the date below once the view crosses midnight, and the date alone
/// when ticks are days apart.
class UtcTicker : public QCPAxisTickerDateTime {
public:
    UtcTicker();

protected:
    double getTickStep(const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    double m_step = 1;
    QCPRange m_range;
};

} // namespace veltra::chart
