// The chart's horizontal axis labels: no two neighbouring record ticks alike,
// and time ticks that stand exactly at the times they name.

#include "chart_widget/axis_tickers.h"

#include "decoder/record_times.h"
#include "decoder/telemetry_frame.h"
#include "decoder/time_frame.h"
#include "kiss_log_builder.h"

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace veltra {
namespace {

// Drives both tickers through a real QCustomPlot: each case builds a plot, hands its axis a ticker
// and collects the visible ticks through ticksInView, then reads the labels back as text. The
// record cases fill a RecordStore first and compare each label with what recordTimes gives for
// that record. The UTC cases parse a label back into a date and time and require it to equal the
// tick's position. Because a label may leave out what the one before it named, the loops carry the
// last named time or day from tick to tick and must go from left to right.
constexpr std::size_t kClockField = fieldIndex("RTC Unix Time");
constexpr double kMorning = 1773482400; // 2026-03-14 10:00 UTC

/// The labels of the ticks drawn between @p lower and @p upper, with their
/// ticks: one on the lower edge has no label drawn.
QList<std::pair<double, QString>> ticksInView(QCustomPlot& plot, double lower, double upper)
{
    plot.xAxis->setRange(lower, upper);
    // The axis computes its ticks and labels while it replots, so without this the two vectors
    // would still describe the previous range.
    plot.replot();
    QList<std::pair<double, QString>> shown;
    const QVector<double> ticks = plot.xAxis->tickVector();
    const QVector<QString> labels = plot.xAxis->tickVectorLabels();
    // The tick vector may reach one tick beyond the range on either side, so the range is applied
    // again here, open below and closed above: with 0 to 60, a tick at 0 is dropped and one at 60
    // kept.
    for (qsizetype i = 0; i < ticks.size(); ++i)
        if (ticks[i] > lower && ticks[i] <= upper)
            shown.append({ticks[i], labels[i]});
    return shown;
}

struct RecordAxisCase {
    const char* name;
    int records;
    /// Record i's reception time text and on-board clock.
    std::function<std::pair<std::string, std::uint32_t>(int)> record;
    // View bounds in record numbers. Bounds on halves keep ticks off the edges: 0.5 to 200.5 takes
    // in the whole numbers 1 to 200.
    double lower;
    double upper;
    int maxTicks;
    int timesShown; ///< ticks that name a time; -1: not counted here
};

TEST(RecordTimeTicker, NeighbouringTicksNeverRepeatALabel)
{
    const auto at = [](double seconds) {
        return formatUtcMilliseconds(static_cast<std::uint64_t>(seconds * 1000));
    };
    const RecordAxisCase cases[] = {
        {"two hundred records of one time frame and a stopped clock", 200,
         [&](int) { return std::pair(at(kMorning), 500u); }, 0.5, 200.5, 10, 1},
        {"groups of ten 10 s apart, a dozen records in view", 60,
         [&](int i) { return std::pair(at(kMorning + 100 * (i / 10)), 500u + 10 * i); }, 20.5, 32.5, 8, -1},
        {"a record a second for twenty minutes: minutes repeat between ticks", 1200,
         [&](int i) { return std::pair(at(kMorning + i), 500u + i); }, 0.5, 1200.5, 40, -1},
        {"two logs, the first across midnight, the second a morning earlier: the day is named where it "
         "changes",
         240,
         [&](int i) {
             // Record 0 is at 23:59:00 on 14 March and record 60 at midnight; record 120 jumps
             // back to 10:00:00 on 14 March, so the date changes twice, once backwards.
             return std::pair(at(i < 120 ? kMorning + 14 * 3600 - 60 + i : kMorning + i - 120), 500u + i);
         },
         0.5, 240.5, 12, -1},
        {"records across midnight", 240,
         [&](int i) { return std::pair(at(kMorning + 14 * 3600 - 60 + i), 500u + i); }, 0.5, 240.5, 12, -1},
    };
    for (const RecordAxisCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStore store;
        for (int i = 0; i < c.records; ++i) {
            const auto [text, clock] = c.record(i);
            // The time goes in before the payload, since it is the reception time of the record
            // appended next.
            store.setTimeText(text);
            tools::RawFields raw{};
            raw[kClockField] = clock;
            store.appendPayload(payloadOf(tools::telemetryFrameContent(raw)));
        }
        // Declared before the plot and the ticker, so it is destroyed after them; the ticker is
        // given its address.
        const RecordSnapshot records = store.snapshot();
        QCustomPlot plot;
        plot.resize(1000, 300);
        auto ticker = QSharedPointer<chart::RecordTimeTicker>::create();
        ticker->setStore(&records);
        ticker->setMaxTicks(c.maxTicks);
        plot.xAxis->setTicker(ticker);
        const auto shown = ticksInView(plot, c.lower, c.upper);
        // With fewer than two ticks the comparisons of neighbours would pass without checking
        // anything.
        ASSERT_GE(shown.size(), 2);

        // The last time a label named, with its date, such as "10:00 2026-03-14"; empty until a
        // label names one.
        QString lastTime;
        QDate day;
        int timesShown = 0;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const auto& [tick, label] = shown[i];
            SCOPED_TRACE(label.toStdString());
            // Up to three lines: the record number, then a time where it changes, then a date
            // where that is needed.
            const QStringList lines = label.split(QLatin1Char('\n'));
            const auto number = static_cast<std::size_t>(tick);
            EXPECT_EQ(lines[0], QString::number(number)) << "a tick names its record";
            if (i > 0)
                EXPECT_NE(label, shown[i - 1].second);
            // The record's time as the chart places it, to the precision the labels show.
            RecordTime time;
            recordTimes(records, number, std::span(&time, 1));
            // Rounding to the nearest millisecond keeps a double that lies a hair below a full
            // second from being shown as the second before.
            const QDateTime when =
                QDateTime::fromMSecsSinceEpoch(std::llround(time.seconds * 1000), QTimeZone::utc());
            // Eight characters are "10:00:00" and five are "10:00"; the label itself decides how
            // finely its time is compared.
            const QString precision = lines.size() > 1 && lines[1].size() == 8 ? "hh:mm:ss" : "hh:mm";
            const QString itsTime = when.toString(precision) + when.toString(QStringLiteral(" yyyy-MM-dd"));
            if (lines.size() > 1) {
                ++timesShown;
                EXPECT_EQ(lines[1], when.toString(precision));
                // The date is part of the comparison, so the same hour and minute on another day
                // counts as a change.
                EXPECT_NE(itsTime, lastTime) << "a time is named where it changes";
                if (lines.size() > 2) {
                    EXPECT_EQ(lines[2], when.toString(QStringLiteral("yyyy-MM-dd")));
                    day = when.date();
                }
                // The day starts out invalid, so this fails unless the first time shown has its
                // date below it, and again if the date changes without being named.
                EXPECT_EQ(when.date(), day) << "the day is named, once or at every tick across midnight";
            } else {
                EXPECT_GT(i, 0) << "the first tick in view names its time";
                // Compared at the precision of the time named before: after "10:00", a record at
                // 10:00:40 may stay without a time, but one at 10:01:00 may not.
                if (!lastTime.isEmpty())
                    EXPECT_EQ(lastTime.left(lastTime.indexOf(' ')).size() == 8
                                  ? when.toString(QStringLiteral("hh:mm:ss yyyy-MM-dd"))
                                  : when.toString(QStringLiteral("hh:mm yyyy-MM-dd")),
                              lastTime)
                        << "a time left out is the one named before";
            }
            // A tick without a time leaves the reference alone, so a run of them is measured
            // against the last label the reader can see.
            if (lines.size() > 1)
                lastTime = itsTime;
        }
        if (c.timesShown >= 0)
            EXPECT_EQ(timesShown, c.timesShown);
    }
}

struct TimeAxisCase {
    const char* name;
    double lower;
    double span;
    int tickCount;
};

TEST(UtcTicker, EveryTickStandsExactlyAtTheTimeItsLabelNames)
{
    // The steps allowed below a day, in seconds. Each divides 86400, so ticks counted from
    // midnight meet the next midnight too. 150 is absent: 1200 s in eight ticks must settle on
    // another step.
    constexpr std::array kSteps{1.0,   2.0,   5.0,    10.0,   15.0,   30.0,    60.0,    120.0,  300.0,
                                600.0, 900.0, 1800.0, 3600.0, 7200.0, 10800.0, 21600.0, 43200.0};
    // Most views start off a round time, so ticks simply counted from the lower edge would not
    // match their labels.
    const TimeAxisCase cases[] = {
        // Spans whose most readable step would be two and a half minutes.
        {"twenty minutes in eight ticks", kMorning + 17.3, 1200, 8},
        {"twenty-two minutes in nine ticks", kMorning - 31, 1320, 9},
        {"the sample's twenty minutes and margins in ten", kMorning - 30, 1259, 10},
        {"seven and a half minutes in three", kMorning - 1, 450, 3},
        {"a minute and a half", kMorning + 0.25, 90, 8},
        {"five hours", kMorning, 5 * 3600, 8},
        {"three and a half minutes from a tick on the lower edge", kMorning - 30, 210, 8},
        {"three days across midnight", kMorning - 5000, 3 * 86400, 8},
        {"forty days", kMorning, 40 * 86400, 8},
    };
    for (const TimeAxisCase& c : cases) {
        SCOPED_TRACE(c.name);
        QCustomPlot plot;
        plot.resize(1000, 300);
        auto ticker = QSharedPointer<chart::UtcTicker>::create();
        ticker->setTickCount(c.tickCount);
        plot.xAxis->setTicker(ticker);
        const auto shown = ticksInView(plot, c.lower, c.lower + c.span);
        ASSERT_GE(shown.size(), 2);
        // The first gap sets the step that all later gaps must equal exactly; whole seconds of
        // this size are exact in a double.
        const double step = shown[1].first - shown[0].first;
        const bool days = std::fmod(step, 86400) == 0;
        EXPECT_TRUE(days || std::find(kSteps.begin(), kSteps.end(), step) != kSteps.end()) << step;
        QDate day;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const auto& [tick, label] = shown[i];
            SCOPED_TRACE(label.toStdString());
            if (i > 0)
                EXPECT_EQ(tick - shown[i - 1].first, step);
            const QStringList lines = label.split(QLatin1Char('\n'));
            // Stays at midnight when the step is whole days, as those labels hold only a date.
            QTime time(0, 0);
            if (days) {
                day = QDate::fromString(lines[0], QStringLiteral("yyyy-MM-dd"));
            } else {
                time = QTime::fromString(lines[0], lines[0].size() == 8 ? QStringLiteral("hh:mm:ss")
                                                                        : QStringLiteral("hh:mm"));
                EXPECT_EQ(lines[0].size() == 8, step < 60) << "seconds where the step needs them";
                if (lines.size() > 1)
                    day = QDate::fromString(lines[1], QStringLiteral("yyyy-MM-dd"));
            }
            // A label without a date takes the day of an earlier one, so the first visible tick
            // has to supply it.
            ASSERT_TRUE(day.isValid()) << "the day is named below the first tick";
            ASSERT_TRUE(time.isValid());
            EXPECT_EQ(static_cast<double>(QDateTime(day, time, QTimeZone::utc()).toSecsSinceEpoch()), tick);
        }
    }
}

} // namespace
} // namespace veltra

namespace veltra {
namespace {

// Runs 6 places by 25 spans by 4 tick counts, 600 plots. Step sizes are not checked here, only
// that neighbours differ and labels are exact. The shortest views may hold no tick at all, so no
// minimum is asserted.
TEST(UtcTicker, EveryZoomFromAMillisecondToTwentyYearsNamesItsTicksExactly)
{
    // Starts chosen for awkward arithmetic: negative and fractional seconds, 0.3 s before a
    // midnight, noon on 29 February 2024, and 1000 s before the largest unsigned 32-bit value,
    // which the longer spans cross.
    const std::pair<const char*, double> places[] = {
        {"1970", 0},
        {"before 1970", -86400.0 * 400 - 7.5},
        {"midnight", 1773532800 - 0.3},
        {"a leap day", 1709164800 + 43200},
        {"the 32-bit clock's end", 4294967295.0 - 1000},
        {"a morning", kMorning + 0.123},
    };
    const std::vector<double> spans = {0.001, 0.01,  0.1,   1,    1.5,
                                       3,     7,     20,    45,   100,
                                       250,   600,   1000,  2000, 5000,
                                       10000, 30000, 80000, 2e5,  6e5,
                                       2e6,   1e7,   3e7,   1e8,  20 * 365.25 * 86400};
    for (const auto& [placeName, place] : places)
        for (const double span : spans)
            for (const int count : {2, 5, 12, 30}) {
                SCOPED_TRACE(std::string(placeName) + " span " + std::to_string(span) + " ticks " +
                             std::to_string(count));
                QCustomPlot plot;
                plot.resize(1000, 300);
                auto ticker = QSharedPointer<chart::UtcTicker>::create();
                ticker->setTickCount(count);
                plot.xAxis->setTicker(ticker);
                const auto shown = ticksInView(plot, place, place + span);
                // The tick count is a wish, not a cap: asking for 2 may give up to 8, asking for
                // 30 up to 92.
                EXPECT_LE(shown.size(), 3 * count + 2);
                QDate day;
                for (qsizetype i = 0; i < shown.size(); ++i) {
                    const auto& [tick, label] = shown[i];
                    SCOPED_TRACE(label.toStdString());
                    // Labels go no finer than seconds, so a step below one second would repeat
                    // them and fail here.
                    if (i > 0)
                        EXPECT_NE(label, shown[i - 1].second);
                    const QStringList lines = label.split(QLatin1Char('\n'));
                    QTime time(0, 0);
                    // Ten characters are a date alone, which stands for its midnight; the length
                    // tells the forms apart without knowing the step.
                    if (lines[0].size() == 10) {
                        day = QDate::fromString(lines[0], QStringLiteral("yyyy-MM-dd"));
                    } else {
                        time = QTime::fromString(lines[0], lines[0].size() == 8 ? QStringLiteral("hh:mm:ss")
                                                                                : QStringLiteral("hh:mm"));
                        if (lines.size() > 1)
                            day = QDate::fromString(lines[1], QStringLiteral("yyyy-MM-dd"));
                    }
                    ASSERT_TRUE(day.isValid());
                    ASSERT_TRUE(time.isValid());
                    // The parsed label is a whole second, so a tick at a fraction such as 0.5 s
                    // would fail this exact comparison.
                    EXPECT_EQ(
                        static_cast<double>(QDateTime(day, time, QTimeZone::utc()).toMSecsSinceEpoch()) /
                            1000,
                        tick);
                }
            }
}

} // namespace
} // namespace veltra
