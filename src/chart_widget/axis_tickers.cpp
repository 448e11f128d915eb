/*
 * Places and labels the ticks of two horizontal axes, one counted in record numbers and one in
 * seconds since 1970. The plotting library asks a ticker for its step first, then for its ticks,
 * then for each label. The first two calls store what the labels need: the span or range in view
 * and the first tick inside it. Labels of both axes go through clockLabel(), so a label is right
 * only for the range last given to getTickStep().
 */
#include "axis_tickers.h"

#include "decoder/time_frame.h"

#include <algorithm>
#include <cmath>

namespace veltra::chart {

namespace {
constexpr double kDay = 86400;
}

QString timeLabel(std::string_view timeText)
{
    constexpr std::size_t kFirst = 11; // character 12, counted from 1
    constexpr std::size_t kLength = 5;
    // Guards substr(), which throws when the start lies beyond the end. A text that ends early
    // gives a shorter label: 14 characters yield the last three.
    if (timeText.size() <= kFirst)
        return {};
    // Time texts are 8-bit text as the station wrote it; Latin-1 maps every byte.
    const std::string_view part = timeText.substr(kFirst, kLength);
    return QString::fromLatin1(part.data(), static_cast<qsizetype>(part.size()));
}

QString clockLabel(const QDateTime& time, double spanSeconds, bool crossesMidnight, bool firstTick)
{
    constexpr double kSecondsShown = 10 * 60;
    QString label = time.toString(spanSeconds < kSecondsShown ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm"));
    if (crossesMidnight || firstTick)
        label += QLatin1Char('\n') + time.toString(QStringLiteral("yyyy-MM-dd"));
    return label;
}

namespace {

// The first of @p ticks inside @p range, or -1.
double firstInside(const QVector<double>& ticks, const QCPRange& range)
{
    // Relies on ascending ticks: the first one at or above the lower end is the sole candidate.
    // With ticks 0, 5, 10 and a range of 6 to 9 the candidate is 10, which lies beyond the upper
    // end, so the result is -1.
    for (const double tick : ticks)
        if (tick >= range.lower)
            return tick <= range.upper ? tick : -1;
    return -1;
}

} // namespace

std::optional<QDateTime> RecordTimeTicker::timeOf(std::size_t number) const
{
    // Record numbers count from 1, so 0 is as invalid as a number past the end.
    if (!m_store || number < 1 || number > m_store->recordCount())
        return std::nullopt;
    const std::optional<std::uint64_t> milliseconds = parseUtcMilliseconds(m_store->timeText(number));
    if (!milliseconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*milliseconds), QTimeZone::utc());
}

double RecordTimeTicker::getTickStep(const QCPRange& range)
{
    // The span of the records in view, from the first and the last of them.
    m_spanSeconds = 0;
    m_crossesMidnight = false;
    if (m_store && m_store->recordCount() > 0) {
        const double count = static_cast<double>(m_store->recordCount());
        // Clamped while still a double, since converting a negative double to an unsigned type is
        // undefined. A view of -3.2 to 8.7 over 5 records gives first 1 and last 5.
        auto first = static_cast<std::size_t>(std::clamp(std::ceil(range.lower), 1.0, count));
        auto last = static_cast<std::size_t>(std::clamp(std::floor(range.upper), 1.0, count));
        // A record without a time at either end (one before the first time
        // frame) gives way to its neighbours, a bounded look.
        constexpr std::size_t kLook = 1000;
        std::optional<QDateTime> from = timeOf(first);
        for (std::size_t step = 1; !from && step < kLook && first + step <= last; ++step)
            from = timeOf(first + step);
        std::optional<QDateTime> to = timeOf(last);
        // Written as a sum because last - step is unsigned and would wrap around below zero; the
        // search also stops at first.
        for (std::size_t step = 1; !to && step < kLook && last >= first + step; ++step)
            to = timeOf(last - step);
        if (from && to) {
            // Reception times need not rise with the record number, hence the absolute value.
            m_spanSeconds = std::abs(static_cast<double>(from->msecsTo(*to))) / 1000;
            m_crossesMidnight = from->date() != to->date();
        }
    }
    // Rounds the step up to 1, 2, 5 or 10 times a power of ten. With 10 ticks at most, a view of
    // 230 records wants 23, has magnitude 10 and gets 50. The floor of 1 keeps ticks off fractions
    // of a record.
    const double wanted = std::max(1.0, range.size() / m_maxTicks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(wanted)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * magnitude >= wanted)
            return factor * magnitude;
    return 10 * magnitude;
}

QVector<double> RecordTimeTicker::createTickVector(double tickStep, const QCPRange& range)
{
    QVector<double> ticks = QCPAxisTicker::createTickVector(tickStep, range);
    m_firstTick = firstInside(ticks, range);
    return ticks;
}

QString RecordTimeTicker::getTickLabel(double tick, const QLocale&, QChar, int)
{
    if (!m_store || tick < 1)
        return {};
    const auto number = static_cast<std::size_t>(std::llround(tick));
    if (number > m_store->recordCount())
        return {};
    // Comparing doubles exactly works here, as the tick comes from the same vector that
    // m_firstTick was taken from.
    if (const std::optional<QDateTime> time = timeOf(number))
        return clockLabel(*time, m_spanSeconds, m_crossesMidnight, tick == m_firstTick);
    return timeLabel(m_store->timeText(number)); // a time text of another form: its hh:mm as it stands
}

UtcTicker::UtcTicker()
{
    setTimeZone(QTimeZone::utc());
}

double UtcTicker::getTickStep(const QCPRange& range)
{
    m_range = range;
    m_step = QCPAxisTickerDateTime::getTickStep(range);
    return m_step;
}

QVector<double> UtcTicker::createTickVector(double tickStep, const QCPRange& range)
{
    QVector<double> ticks = QCPAxisTickerDateTime::createTickVector(tickStep, range);
    m_firstTick = firstInside(ticks, range);
    return ticks;
}

QString UtcTicker::getTickLabel(double tick, const QLocale&, QChar, int)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(std::llround(tick * 1000), QTimeZone::utc());
    if (m_step >= kDay)
        return time.toString(QStringLiteral("yyyy-MM-dd"));
    // Whole days since 1970 at both ends: a view from 86000 to 87000 s runs from day 0 into day 1,
    // so it crosses midnight.
    const bool crossesMidnight = std::floor(m_range.lower / kDay) != std::floor(m_range.upper / kDay);
    // Ticks less than a minute apart need their seconds, whatever the span.
    return clockLabel(time, m_step < 60 ? 0.0 : m_range.size(), crossesMidnight, tick == m_firstTick);
}

} // namespace veltra::chart
