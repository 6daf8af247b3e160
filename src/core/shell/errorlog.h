#pragma once
// The error log: every error that escapes a handler ends here. It always goes to the logging
// category below (standard error, the journal) with its class and message; with "Log Errors" on it
// is also appended as a four-line entry to the log file in the data folder. Nothing is ever shown
// to the user.
#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>
#include <QString>
#include <exception>

// "quenvara.errors": errors that escaped a handler, and results of housekeeping statements that failed.
Q_DECLARE_LOGGING_CATEGORY(lcErrors)

namespace errorlog {
// "Error Time Stamp: hh:nn am/pm on dd/MMM/yyyy" with the locale's separators and month names.
QString timeStampLine(const QDateTime& when, const QLocale& locale = QLocale());
// The four lines of one entry, each ending in CR LF.
QByteArray entry(const std::exception& e, const QDateTime& when, const QLocale& locale = QLocale());
// Appends one entry to the given file (never rewriting what is there). False when it cannot.
bool appendEntry(const QString& file, const std::exception& e,
                 const QDateTime& when = QDateTime::currentDateTime());
} // namespace errorlog

// Appends the error to the error log file. False when the log cannot be written.
bool LogError(const std::exception& E);
// The program-wide handler: writes the error to lcErrors, and to the error log file when
// "Log Errors" is on. Never throws; callable from any thread.
void ApplicationEventsException(const std::exception& E);
