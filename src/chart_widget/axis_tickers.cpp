#include "axis_tickers.h"

#include "decoder/record_times.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace veltra::chart {

namespace {

constexpr double kMinute = 60;
constexpr double kDay = 86400;

QString dateOf(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd"));
}

QDateTime utcOf(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000), QTimeZone::utc());
}

} // namespace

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

QString clockLabel(const QDateTime& time, bool withSeconds, bool withDate)
{
    QString label = time.toString(withSeconds ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm"));
    if (withDate)
        label += QLatin1Char('\n') + dateOf(time);
    return label;
}

std::optional<QDateTime> RecordTimeTicker::timeOf(std::size_t number) const
{
    if (!m_store || number < 1 || number > m_store->recordCount())
        return std::nullopt;
    RecordTime time;
    recordTimes(*m_store, number, std::span(&time, 1));
    if (std::isnan(time.seconds))
        return std::nullopt;
    return utcOf(time.seconds);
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
    m_range = range;
    return QCPAxisTicker::createTickVector(tickStep, range);
}

QVector<QString> RecordTimeTicker::createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int)
{
    constexpr double kSecondsShown = 10 * kMinute;
    QVector<QString> labels;
    labels.reserve(ticks.size());
    QString previous; // the time and date of the previous tick in view
    QString namedDate; // the last date a label named
    bool firstInView = true;
    for (const double tick : ticks) {
        const auto number = static_cast<std::size_t>(std::max(0LL, std::llround(tick)));
        // Ticks outside the view or on its lower edge have no label drawn and name no time to follow.
        if (!m_store || number < 1 || number > m_store->recordCount() || tick <= m_range.lower ||
            tick > m_range.upper) {
            labels << QString();
            continue;
        }
        QString label = QString::number(number);
        QString time;
        QString date;
        if (const std::optional<QDateTime> at = timeOf(number)) {
            time = clockLabel(*at, m_spanSeconds < kSecondsShown, false);
            date = dateOf(*at);
        } else {
            time =
                timeLabel(m_store->timeText(number)); // a time text of another form: its hh:mm as it stands
        }
        if (!time.isEmpty() && time + date != previous) {
            label += QLatin1Char('\n') + time;
            // Logs opened out of order may change the day between a first and
            // a last record of one day.
            if (!date.isEmpty() && (firstInView || m_crossesMidnight || date != namedDate)) {
                label += QLatin1Char('\n') + date;
                namedDate = date;
            }
        }
        previous = time + date;
        firstInView = false;
        labels << label;
    }
    return labels;
}

namespace {

struct TimeStep {
    double seconds;
    int subTicks;
};

// Steps that a label to the second, the minute or the day states exactly.
constexpr std::array<TimeStep, 17> kTimeSteps{{
    {1, 0},
    {2, 1},
    {5, 4},
    {10, 1},
    {15, 2},
    {30, 2},
    {kMinute, 3},
    {2 * kMinute, 1},
    {5 * kMinute, 4},
    {10 * kMinute, 1},
    {15 * kMinute, 2},
    {30 * kMinute, 2},
    {3600, 3},
    {2 * 3600, 1},
    {3 * 3600, 2},
    {6 * 3600, 1},
    {12 * 3600, 1},
}};

} // namespace

double UtcTicker::getTickStep(const QCPRange& range)
{
    m_range = range;
    const double wanted = range.size() / std::max(1, tickCount());
    const auto found = std::find_if(kTimeSteps.begin(), kTimeSteps.end(),
                                    [&](const TimeStep& step) { return step.seconds >= wanted; });
    if (found != kTimeSteps.end()) {
        m_step = found->seconds;
    } else {
        // Whole days: 1, 2 or 5 times a power of ten of them.
        const double days = std::ceil(wanted / kDay);
        const double magnitude = std::pow(10.0, std::floor(std::log10(days)));
        m_step = 10 * magnitude * kDay;
        for (const double factor : {1.0, 2.0, 5.0})
            if (factor * magnitude >= days) {
                m_step = factor * magnitude * kDay;
                break;
            }
    }
    return m_step;
}

int UtcTicker::getSubTickCount(double tickStep)
{
    for (const TimeStep& step : kTimeSteps)
        if (step.seconds == tickStep)
            return step.subTicks;
    return tickStep == kDay ? 3 : 0;
}

QVector<double> UtcTicker::createTickVector(double tickStep, const QCPRange& range)
{
    // Whole multiples of the step from 1970 on: every step divides a day, so
    // each tick stands on its own second, minute or midnight exactly.
    QVector<double> ticks;
    const double first = std::floor(range.lower / tickStep);
    const double count = std::ceil(range.upper / tickStep) - first;
    constexpr int kMostTicks = 1000; // far out on the axis, steps of a day no longer part its doubles
    for (int i = 0; i <= count && i < kMostTicks; ++i)
        ticks << (first + i) * tickStep;
    // A tick on the view's very edge has no label drawn: the day goes below the next.
    m_firstTick = -1;
    for (const double tick : ticks)
        if (tick > range.lower) {
            m_firstTick = tick <= range.upper ? tick : -1;
            break;
        }
    return ticks;
}

QString UtcTicker::getTickLabel(double tick, const QLocale&, QChar, int)
{
    const QDateTime time = utcOf(tick);
    if (m_step >= kDay)
        return dateOf(time);
    const bool crossesMidnight = std::floor(m_range.lower / kDay) != std::floor(m_range.upper / kDay);
    const bool withSeconds = m_step < kMinute || std::fmod(tick, kMinute) != 0;
    return clockLabel(time, withSeconds, crossesMidnight || tick == m_firstTick);
}

} // namespace veltra::chart
