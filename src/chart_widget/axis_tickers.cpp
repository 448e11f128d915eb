#include "axis_tickers.h"

#include <cmath>

namespace veltra::chart {

namespace {
constexpr double kDay = 86400;
}

QString timeLabel(std::string_view timeText)
{
    constexpr std::size_t kFirst = 11; // character 12, counted from 1
    constexpr std::size_t kLength = 5;
    if (timeText.size() <= kFirst)
        return {};
    // Time texts are 8-bit text as the station wrote it; Latin-1 maps every byte.
    const std::string_view part = timeText.substr(kFirst, kLength);
    return QString::fromLatin1(part.data(), static_cast<qsizetype>(part.size()));
}

double RecordTimeTicker::getTickStep(const QCPRange& range)
{
    const double wanted = std::max(1.0, range.size() / m_maxTicks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(wanted)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * magnitude >= wanted)
            return factor * magnitude;
    return 10 * magnitude;
}

QString RecordTimeTicker::getTickLabel(double tick, const QLocale&, QChar, int)
{
    if (!m_store || tick < 1)
        return {};
    const auto number = static_cast<std::size_t>(std::llround(tick));
    return number <= m_store->recordCount() ? timeLabel(m_store->timeText(number)) : QString();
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

QString UtcTicker::getTickLabel(double tick, const QLocale&, QChar, int)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(std::llround(tick * 1000), QTimeZone::utc());
    const QString date = time.toString(QStringLiteral("yyyy-MM-dd"));
    if (m_step >= kDay)
        return date;
    const QString clock = time.toString(m_step < 60 ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm"));
    const bool crossesMidnight = std::floor(m_range.lower / kDay) != std::floor(m_range.upper / kDay);
    return crossesMidnight ? clock + QLatin1Char('\n') + date : clock;
}

} // namespace veltra::chart
