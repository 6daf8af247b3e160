#pragma once
// Date and time as text in the user's locale: the short date, a blank and the long time
// (without a time zone), the form the "Version Check" setting is written and read in.
#include <QDateTime>
#include <QLocale>
#include <optional>

namespace localdates {
QString dateTimeToStr(const QDateTime& dt, const QLocale& locale = QLocale());
// Reads text written by dateTimeToStr in the same locale; nothing when it cannot be read.
std::optional<QDateTime> strToDateTime(const QString& text, const QLocale& locale = QLocale());
} // namespace localdates
