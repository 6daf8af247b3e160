#pragma once
// Date-times are stored as day counts since 30 December 1899, the fraction being the time of day.
#include <QDate>
#include <QDateTime>

namespace oledate {
// Day count of a local date and time (milliseconds kept).
double fromDateTime(const QDateTime& dt);
double fromDateAndTime(const QDate& date, const QTime& time);
// Local date and time of a day count; invalid for NaN or infinity.
QDateTime toDateTime(double days);
// Whole day count of a date, for numeric whole-day ranges: [first day, last day + 1).
double dayNumber(const QDate& date);
} // namespace oledate
