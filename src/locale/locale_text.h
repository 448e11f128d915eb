#pragma once

// Locale-dependent texts, formed here at the edge so that the decoder and the
// exports stay free of any locale.

#include "decoder/telemetry_record.h"
#include "export/record_texts.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <string>

namespace veltra {

/// The locale's decimal separator as UTF-8, for the text forms.
std::string decimalSeparator(const QLocale& locale);

/// The calendar date and time @p seconds after 1970-01-01 00:00:00, no time zone
/// applied; nothing when the value is no date.
std::optional<QDateTime> unixSecondsToDate(double seconds);

/// The on-board clock as the user reads dates: the locale's short date with a
/// four-digit year, a blank and its long time without the zone; the date alone
/// at midnight; empty when @p seconds is no date.
QString rtcText(double seconds, const QLocale& locale);

/// The texts of a record in @p locale: the one place where values become text
/// for the user, on screen and in the TLM report.
RecordTexts recordTexts(const FieldValues& values, const QLocale& locale);

/// The decimal separator and the record texts of @p locale, for the exports.
TextLocale textLocale(const QLocale& locale);

} // namespace veltra
