#include "eventcsv.h"

#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

namespace events {

namespace {

constexpr qint64 kProgressEvery = 4096;
constexpr qsizetype kFlushAt = 1 << 16;

void appendField(QByteArray& line, const QString& text) {
    line += csvField(text);
}

} // namespace

QByteArray csvField(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    bool quote = false;
    for (const char c : utf8) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return utf8;
    utf8.replace("\"", "\"\"");
    return '"' + utf8 + '"';
}

CsvResult writeCsv(const QSqlDatabase& db, const EventFilter& filter, QIODevice& out,
                   const CsvProgress& progress) {
    CsvResult result;
    QByteArray buffer;
    buffer.reserve(kFlushAt + 4096);
    buffer += kCsvHeader;
    buffer += "\r\n";
    const auto flush = [&]() {
        if (out.write(buffer) != buffer.size()) {
            result.error = out.errorString();
            return false;
        }
        buffer.clear();
        return true;
    };

    QSqlQuery q(db);
    q.setForwardOnly(true);
    const Statement s = rowStatement(filter);
    if (!q.prepare(s.sql)) {
        result.error = q.lastError().text();
        return result;
    }
    for (int i = 0; i < s.values.size(); ++i)
        q.bindValue(i, s.values.at(i));
    if (!q.exec()) {
        result.error = q.lastError().text();
        return result;
    }
    while (q.next()) {
        const QVariant dateTime = q.value(fDateTime);
        const QVariant limitEngSet = q.value(fLimitEngSet);
        buffer += QByteArray::number(q.value(fDownLoad).toLongLong());
        buffer += ',';
        appendField(buffer, q.value(fCraneID).toString());
        buffer += ',';
        appendField(buffer, q.value(fDescription).toString());
        buffer += ',';
        buffer += dateText(dateTime).toLatin1();
        buffer += ',';
        buffer += timeText(dateTime).toLatin1();
        buffer += ',';
        buffer += QByteArray::number(q.value(fLogEvent).toLongLong());
        buffer += ',';
        appendField(buffer, q.value(fEventString).toString());
        buffer += ',';
        buffer += limitText(q.value(fLimitValue), limitEngSet).toLatin1();
        buffer += ',';
        buffer += engSetText(limitEngSet).toLatin1();
        buffer += "\r\n";
        ++result.rows;
        if (buffer.size() >= kFlushAt && !flush())
            return result;
        if (progress && result.rows % kProgressEvery == 0 && !progress(result.rows)) {
            result.cancelled = true;
            return result;
        }
    }
    if (q.lastError().isValid()) {
        result.error = q.lastError().text();
        return result;
    }
    if (!flush())
        return result;
    if (progress && !progress(result.rows))
        result.cancelled = true;
    return result;
}

CsvResult exportCsvFile(const QSqlDatabase& db, const EventFilter& filter, const QString& path,
                        const CsvProgress& progress) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        CsvResult r;
        r.error = file.errorString();
        return r;
    }
    CsvResult r = writeCsv(db, filter, file, progress);
    if (!r.ok()) {
        file.cancelWriting();
        return r;
    }
    if (!file.commit())
        r.error = file.errorString();
    return r;
}

} // namespace events
