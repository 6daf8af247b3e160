#include "oledate.h"

#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

namespace oledate {

double dayNumber(const QDate& date) {
    return double(kEpoch.daysTo(date));
}

double fromDateAndTime(const QDate& date, const QTime& time) {
    const double day = dayNumber(date);
    const double frac = time.isValid() ? time.msecsSinceStartOfDay() / kMsPerDay : 0.0;
    // Before the epoch the fraction counts away from zero, as the stored format has always done.
    return day >= 0 ? day + frac : day - frac;
}

double fromDateTime(const QDateTime& dt) {
    return fromDateAndTime(dt.date(), dt.time());
}

QDateTime toDateTime(double days) {
    if (!std::isfinite(days))
        return {};
    const double whole = std::trunc(days);
    const double frac = std::fabs(days - whole);
    qint64 ms = qint64(std::llround(frac * kMsPerDay));
    QDate date = kEpoch.addDays(qint64(whole));
    if (ms >= qint64(kMsPerDay)) { // rounding reached midnight
        ms -= qint64(kMsPerDay);
        date = date.addDays(days >= 0 ? 1 : -1);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

} // namespace oledate
