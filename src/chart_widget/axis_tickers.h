#pragma once

// The labels of the chart's horizontal axis: by record number each tick names
// its record and, where it changes, that record's time; on a time axis ticks
// stand exactly at the round UTC times they name, with the date as soon as the
// view spans more than one.

#include "decoder/record_store.h"

#include <qcustomplot.h>

#include <optional>
#include <string_view>

namespace veltra::chart {

/// Characters 12 to 16 of a reception time text ("10:21" of "2026-03-14 10:21:05.123 UTC").
QString timeLabel(std::string_view timeText);

/// A tick's time "hh:mm", or "hh:mm:ss" @p withSeconds, and the date in a line
/// below it @p withDate.
QString clockLabel(const QDateTime& time, bool withSeconds, bool withDate);

/// Ticks on whole record numbers only, spaced so that labels never overlap.
/// Each names its record, and below it that record's time (as the chart
/// places it) where that differs from the previous tick's: the date below the
/// first tick, and below every time once the view crosses midnight; seconds
/// when the records in view span less than about ten minutes. Labels are made
/// for the visible ticks alone, so a million records cost nothing here.
class RecordTimeTicker : public QCPAxisTicker {
public:
    /// The store must outlive the ticker or the next call.
    void setStore(const RecordSnapshot* store) { m_store = store; }
    void setMaxTicks(int maxTicks) { m_maxTicks = std::max(1, maxTicks); }

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double) override { return 0; }
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
    QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale& locale, QChar formatChar,
                                       int precision) override;

private:
    /// Record @p number's time, if it has one.
    std::optional<QDateTime> timeOf(std::size_t number) const;

    const RecordSnapshot* m_store = nullptr;
    int m_maxTicks = 10;
    double m_spanSeconds = 0;     ///< between the first and the last record in view
    bool m_crossesMidnight = false;
    QCPRange m_range;
};

/// Keys in seconds since 1970, shown in UTC. Ticks are whole multiples of a
/// step of 1, 2, 5, 10, 15 or 30 s, min, 1, 2, 3, 6 or 12 h, or days, so each
/// stands exactly at the time its label names: seconds shown whenever the step
/// is under a minute, the date below the first tick or, across midnight, below
/// every tick, and the date alone when ticks are days apart.
class UtcTicker : public QCPAxisTicker {
protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    double m_step = 1;
    QCPRange m_range;
    double m_firstTick = -1;
};

} // namespace veltra::chart
