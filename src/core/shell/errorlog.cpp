/*
 * Formats and appends error log entries and handles escaped exceptions. ApplicationEventsException
 * first writes the error to the logging category. When the log setting reads true, LogError then
 * appends a four-line entry, stamped by timeStampLine, to the data folder's log file. Each step
 * catches its own exceptions, so nothing leaves the handler.
 */
#include "errorlog.h"

#include "appfolders.h"
#include "errors.h"
#include "info.h"

#include <QFile>

Q_LOGGING_CATEGORY(lcErrors, "quenvara.errors")

namespace {

// The separator the locale puts between date parts (or time parts), read off its short format.
QChar separatorOf(const QString& format, QChar fallback) {
    // Returns the first character that is not a letter, quote or blank. "dd.MM.yyyy" gives '.'; a
    // format with no such character gives the fallback.
    for (QChar c : format) {
        if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace())
            return c;
    }
    return fallback;
}

} // namespace

namespace errorlog {

QString timeStampLine(const QDateTime& when, const QLocale& locale) {
    const QChar dateSep = separatorOf(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
    const QChar timeSep = separatorOf(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    const QTime t = when.time();
    // Switches to a 12-hour clock: hour 0 prints as 12 am, and 13:07 prints as 01:07 pm.
    int hour12 = t.hour() % 12;
    if (hour12 == 0)
        hour12 = 12;
    const QString ampm = t.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
    const QDate d = when.date();
    const QString time = QStringLiteral("%1%2%3 %4")
                             .arg(hour12, 2, 10, QLatin1Char('0'))
                             .arg(timeSep)
                             .arg(t.minute(), 2, 10, QLatin1Char('0'))
                             .arg(ampm);
    const QString date = QStringLiteral("%1%2%3%2%4")
                             .arg(d.day(), 2, 10, QLatin1Char('0'))
                             .arg(dateSep)
                             .arg(locale.monthName(d.month(), QLocale::ShortFormat))
                             .arg(d.year(), 4, 10, QLatin1Char('0'));
    return QStringLiteral("Error Time Stamp: %1 on %2").arg(time, date);
}

QByteArray entry(const std::exception& e, const QDateTime& when, const QLocale& locale) {
    const QString crlf = QStringLiteral("\r\n");
    QString text = timeStampLine(when, locale) + crlf;
    text += QStringLiteral("Error Class: ") + errorClassName(e) + crlf;
    text += QStringLiteral("Error Message: ") + errorMessage(e) + crlf;
    text += QStringLiteral("-->>") + crlf;
    return text.toUtf8();
}

bool appendEntry(const QString& file, const std::exception& e, const QDateTime& when) {
    // ReadWrite is opened together with Append so the last byte can be read back. A file ending in
    // anything but LF gets CR LF before the new entry.
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Append))
        return false;
    QByteArray data;
    // An entry cut short by an earlier crash gets a line end, so the new entry starts on a line of its own.
    if (f.size() > 0 && f.seek(f.size() - 1)) {
        char last = 0;
        if (f.getChar(&last) && last != '\n')
            data = "\r\n";
    }
    data += entry(e, when);
    const bool ok = f.write(data) == data.size();
    // Success also needs no error after close, which flushes the buffered write.
    f.close();
    return ok && f.error() == QFileDevice::NoError;
}

} // namespace errorlog

bool LogError(const std::exception& E) {
    // Catches everything, including GetMyDocuments throwing when the documents folder is unknown,
    // and reports it as false.
    try {
        return errorlog::appendEntry(appfolders::errorLogFile(), E);
    } catch (...) {
        return false;
    }
}

void ApplicationEventsException(const std::exception& E) {
    try {
        qCCritical(lcErrors).noquote() << errorClassName(E) + QStringLiteral(": ") + errorMessage(E);
    } catch (...) {
    }
    // Reading the setting may throw. That failure is reported on the category, where the error
    // itself has already been written.
    try {
        if (Info().ReturnVariable(ivLOGFILE).toBool() && !LogError(E))
            qCCritical(lcErrors).noquote()
                << QStringLiteral("The error log could not be written: ") + appfolders::errorLogFile();
    } catch (const std::exception& e) {
        // Settings that cannot be read: the error above is on standard error all the same.
        qCCritical(lcErrors).noquote()
            << QStringLiteral("The error log could not be written: ") + errorMessage(e);
    } catch (...) {
    }
}
