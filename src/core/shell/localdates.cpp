/*
 * Writes a local date-time as the locale's short date, a blank and its long time, and reads such
 * text back, accepting a date alone as midnight of that day. Both directions build their formats
 * with the same two helpers, so text written in one locale reads back in the same locale.
 */
#include "localdates.h"

#include <QRegularExpression>

namespace {
QString dateFormat(const QLocale& locale) {
    QString f = locale.dateFormat(QLocale::ShortFormat);
    // Two-digit years cannot be read back unambiguously: always write four.
    if (!f.contains(QLatin1String("yyyy")))
        f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}
QString timeFormat(const QLocale& locale) {
    QString f = locale.timeFormat(QLocale::LongFormat);
    // Strips time-zone letters and any blanks before them, so "HH:mm:ss t" becomes "HH:mm:ss".
    f.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    if (!f.contains(QLatin1Char('s')))
        f += QStringLiteral(":ss");
    return f.trimmed();
}
} // namespace

namespace localdates {

QString dateTimeToStr(const QDateTime& dt, const QLocale& locale) {
    return locale.toString(dt.date(), dateFormat(locale)) + QLatin1Char(' ') +
           locale.toString(dt.time(), timeFormat(locale));
}

std::optional<QDateTime> strToDateTime(const QString& text, const QLocale& locale) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // The combined format is tried first; only if it fails is the date part tried alone.
    QDateTime dt = locale.toDateTime(t, dateFormat(locale) + QLatin1Char(' ') + timeFormat(locale));
    if (!dt.isValid()) {
        // A date alone still names the day of the last check.
        const QDate d = locale.toDate(t, dateFormat(locale));
        if (!d.isValid())
            return std::nullopt;
        dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

} // namespace localdates
