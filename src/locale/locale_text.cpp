/*
 * Turns record values into text in the forms of a QLocale, with the satellite's clock read as UTC.
 * recordTexts() formats the clock through rtcText() and each field with the locale's decimal
 * separator. textLocale() wraps both into plain values and a callback, so that its user needs no
 * QLocale.
 */
#include "locale_text.h"

#include "export/text_forms.h"

#include <QRegularExpression>

#include <cmath>

namespace veltra {

namespace {

// Dates of a satellite's clock span decades; "01" for 2001 would be ambiguous.
QString shortDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // The pattern matches exactly two y's, so "dd.MM.yy" becomes "dd.MM.yyyy".
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QRegularExpression(QStringLiteral("(?<!y)yy(?!y)")), QStringLiteral("yyyy"));
    return format;
}

// The long time form names the time zone ("t"); the clock has none.
QString longTimeFormatWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        // Quotes enclose literal text in a Qt format, where a "t" has to stay.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.trimmed();
}

} // namespace

std::string decimalSeparator(const QLocale& locale)
{
    return locale.decimalPoint().toStdString();
}

std::optional<QDateTime> unixSecondsToDate(double seconds)
{
    // Beyond about 290 million years either side QDateTime has no date.
    constexpr double kLimit = 9.0e15;
    // Written as a negation so that NaN, which fails every comparison, is refused before the cast.
    if (!(std::fabs(seconds) < kLimit))
        return std::nullopt;
    // Rounding down keeps times before 1970 in their own second: -0.5 becomes -1, where a bare
    // cast would give 0.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), Qt::UTC);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString rtcText(double seconds, const QLocale& locale)
{
    const std::optional<QDateTime> date = unixSecondsToDate(seconds);
    if (!date)
        return {};
    QString text = locale.toString(date->date(), shortDateFormat(locale));
    // Exactly midnight shows as the date alone.
    if (date->time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(date->time(), longTimeFormatWithoutZone(locale));
    return text;
}

RecordTexts recordTexts(const FieldValues& values, const QLocale& locale)
{
    const std::string separator = decimalSeparator(locale);
    RecordTexts texts;
    texts.satelliteTime = rtcText(values[fieldIndex("RTC Unix Time")], locale).toStdString();
    for (std::size_t i = 0; i < kFieldCount; ++i)
        texts.values[i] = fieldText(values[i], fieldDescriptor(i).displayClass, separator);
    return texts;
}

TextLocale textLocale(const QLocale& locale)
{
    // The callback holds its own copy of the locale, so it may outlive the argument.
    return {decimalSeparator(locale), [locale](const FieldValues& values) { return recordTexts(values, locale); }};
}

} // namespace veltra
