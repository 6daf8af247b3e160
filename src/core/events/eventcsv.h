#pragma once
// CSV export of the filtered events: UTF-8 without byte-order mark, CRLF line ends, RFC 4180
// quoting, the header line below, rows ordered by download and then by their place in the log file.
#include "eventquery.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

namespace events {

inline constexpr char kCsvHeader[] =
    "DownLoad,PlantID,Description,Date,Time,LogEvent,Event,LimitValue,LimitEngSet";

// One field as RFC 4180 writes it: quoted (quotes doubled) when it holds a comma, a quote or a
// line break, else as it is.
QByteArray csvField(const QString& text);

// Called every few thousand rows with the number written so far; false stops the export.
using CsvProgress = std::function<bool(qint64 rowsWritten)>;

struct CsvResult {
    qint64 rows = 0;
    bool cancelled = false;
    QString error; // empty when the export went through (or was cancelled)
    bool ok() const { return !cancelled && error.isEmpty(); }
};

// Writes the header and the matching rows to an open device.
CsvResult writeCsv(const QSqlDatabase& db, const EventFilter& filter, QIODevice& out,
                   const CsvProgress& progress = {});
// Writes into a temporary file beside `path`, renamed to `path` only when everything was written:
// a cancelled or failed export leaves no file (and an older file of that name as it was).
CsvResult exportCsvFile(const QSqlDatabase& db, const EventFilter& filter, const QString& path,
                        const CsvProgress& progress = {});

} // namespace events
