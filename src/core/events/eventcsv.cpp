/*
 * Writes the filtered events as CSV text into a device or, through a save file, onto disk. Rows
 * come from a RowReader: EngineReader steps a SQLite statement directly when the connection
 * exposes its own engine handle, and QueryReader goes through QSqlQuery otherwise, both behind the
 * same field accessors. writeCsv builds each line in one byte buffer, encoding numbers, dates and
 * limits by hand and reusing the encoded unit fields and event names, and hands the buffer to the
 * device once it reaches kFlushAt bytes. A progress callback may stop the export every
 * kProgressEvery rows, and exportCsvFile commits the file only when writeCsv reports neither an
 * error nor a cancellation.
 */
#include "eventcsv.h"

#include "core/database/sqliteengine.h"

#include <QHash>
#include <QSaveFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace events {

namespace {

using sqliteengine::ownEngineHandle;

// Rows between progress calls: the callback sees 4096, 8192 and so on, then one final call with
// the total.
constexpr qint64 kProgressEvery = 4096;
// Buffered bytes (64 KiB) at which writeCsv hands the buffer to the device.
constexpr qsizetype kFlushAt = 1 << 16;

void appendNumber(QByteArray& out, qint64 n) {
    // 24 bytes hold any qint64 in decimal with its sign, so to_chars cannot run out of room.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, r.ptr - digits);
}

void appendTwo(char* at, int n) {
    // Only the last two decimal digits of n are written, zero-padded: 7 gives "07" and 123 gives
    // "23".
    at[0] = char('0' + n / 10 % 10);
    at[1] = char('0' + n % 10);
}

// "YYYY-MM-DD,HH:MM:SS", or "," for an event without a date: the texts of dateText and timeText,
// written without a detour through strings.
void appendDateAndTime(QByteArray& out, bool isNull, double days) {
    // Used only by the fallback below, which formats through dateText and timeText.
    const QVariant dayCount = isNull ? QVariant() : QVariant(days);
    if (isNull || !std::isfinite(days) || std::fabs(days) > 3.0e6) {
        out += ',';
        return;
    }
    // Days count from 1899-12-30 and are rounded to whole seconds: 1.75 gives 151200 seconds,
    // which is day 1 and 64800 seconds into it, written as 1899-12-31,18:00:00.
    const qint64 seconds = std::llround(days * 86400.0);
    // Floor division keeps ofDay within 0..86399 for negative times: -0.25 days is -21600 seconds,
    // so day -1 and 64800 seconds, giving 1899-12-29,18:00:00.
    const qint64 wholeDays = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const qint64 ofDay = seconds - wholeDays * 86400;
    int y = 0, m = 0, d = 0;
    QDate(1899, 12, 30).addDays(wholeDays).getDate(&y, &m, &d);
    // Four fixed digits hold only the years 0 to 9999; any other year is left to the text
    // functions' format.
    if (y < 0 || y > 9999) {
        out += dateText(dayCount).toLatin1() + ',' + timeText(dayCount).toLatin1();
        return;
    }
    char text[19];
    // The year is written as two pairs, so 999 becomes 0999.
    appendTwo(text, y / 100);
    appendTwo(text + 2, y % 100);
    text[4] = '-';
    appendTwo(text + 5, m);
    text[7] = '-';
    appendTwo(text + 8, d);
    text[10] = ',';
    appendTwo(text + 11, int(ofDay / 3600));
    text[13] = ':';
    appendTwo(text + 14, int(ofDay / 60 % 60));
    text[16] = ':';
    appendTwo(text + 17, int(ofDay % 60));
    out.append(text, 19);
}

// "LimitValue,LimitEngSet" as limitText and engSetText write them.
void appendLimit(QByteArray& out, const QVariant& value, const QVariant& engSet) {
    // Only non-negative finite values take the fast path; NULLs, negatives and non-finite numbers
    // are left to limitText and engSetText.
    const double scale = engSet.isNull() ? 0 : engSet.toDouble();
    const double limit = value.isNull() ? 0 : value.toDouble();
    if (value.isNull() || engSet.isNull() || scale < 0 || limit < 0 || !std::isfinite(limit) ||
        !std::isfinite(scale)) {
        out += limitText(value, engSet).toLatin1();
        out += ',';
        out += engSetText(engSet).toLatin1();
        return;
    }
    char text[64];
    // The limit is narrowed to float and written in fixed notation, and the scale is rounded to an
    // integer: 2.5 and 3.0 give "2.5,3".
    const auto r = std::to_chars(text, text + sizeof text, float(limit), std::chars_format::fixed);
    out.append(text, r.ptr - text);
    out += ',';
    appendNumber(out, std::llround(scale));
}

QByteArray quotedUtf8(QByteArray utf8) {
    // At the first comma, quote or line break the whole field is quoted with its quotes doubled,
    // so a"b becomes "a""b"; a field without any of these bytes comes back unchanged.
    for (const char c : utf8) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            utf8.replace("\"", "\"\"");
            return '"' + utf8 + '"';
        }
    }
    return utf8;
}

// The rows of the export's statement, one at a time.
class RowReader {
public:
    virtual ~RowReader() = default;
    // next is false both at the end and on failure, and error then tells the two apart; the field
    // accessors read the row that next last moved to.
    virtual bool next() = 0;
    virtual QString error() const = 0;
    virtual bool isNull(int field) = 0;
    virtual qint64 integer(int field) = 0;
    virtual double real(int field) = 0;
    virtual QByteArray utf8(int field) = 0;
    QVariant realValue(int field) { return isNull(field) ? QVariant() : QVariant(real(field)); }
};

class QueryReader : public RowReader {
public:
    // A failed prepare or exec leaves the query inactive, so next returns false at once and error
    // reports the driver's message.
    explicit QueryReader(const QSqlDatabase& db, const Statement& s) : m_q(db) {
        m_q.setForwardOnly(true);
        if (!m_q.prepare(s.sql))
            return;
        for (int i = 0; i < s.values.size(); ++i)
            m_q.bindValue(i, s.values.at(i));
        m_q.exec();
    }
    bool next() override {
        if (!m_q.isActive() || !m_q.next())
            return false;
        // Every field up to fLimitEngSet is copied, so later reads of the row make no further
        // calls into the query.
        for (int f = 0; f <= fLimitEngSet; ++f)
            m_row[f] = m_q.value(f);
        return true;
    }
    QString error() const override { return m_q.lastError().isValid() ? m_q.lastError().text() : QString(); }
    bool isNull(int field) override { return m_row[field].isNull(); }
    qint64 integer(int field) override { return m_row[field].toLongLong(); }
    double real(int field) override { return m_row[field].toDouble(); }
    QByteArray utf8(int field) override { return m_row[field].toString().toUtf8(); }

private:
    QSqlQuery m_q;
    QVariant m_row[fLimitEngSet + 1];
};

// Straight from the engine: no value is wrapped on its way to the file.
class EngineReader : public RowReader {
public:
    // Values are bound by type: doubles as reals, strings as UTF-8 text, everything else as a
    // 64-bit integer; SQLite numbers its parameters from 1.
    EngineReader(sqlite3* engine, const Statement& s) : m_engine(engine) {
        const QByteArray sql = s.sql.toUtf8();
        if (sqlite3_prepare_v2(engine, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
            m_error = QString::fromUtf8(sqlite3_errmsg(engine));
            return;
        }
        for (int i = 0; i < s.values.size(); ++i) {
            const QVariant& v = s.values.at(i);
            if (v.typeId() == QMetaType::Double)
                sqlite3_bind_double(m_stmt, i + 1, v.toDouble());
            else if (v.typeId() == QMetaType::QString) {
                const QByteArray text = v.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the text, which it must because the byte
                // array ends with this block.
                sqlite3_bind_text(m_stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            } else
                sqlite3_bind_int64(m_stmt, i + 1, v.toLongLong());
        }
    }
    // sqlite3_finalize accepts a null statement, so a failed prepare needs no special case;
    // copying is deleted so that one statement is never finalized twice.
    ~EngineReader() override { sqlite3_finalize(m_stmt); }
    EngineReader(const EngineReader&) = delete;
    EngineReader& operator=(const EngineReader&) = delete;

    bool next() override {
        if (!m_stmt)
            return false;
        // SQLITE_DONE is the normal end; any code other than SQLITE_ROW keeps the engine's
        // message.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            m_error = QString::fromUtf8(sqlite3_errmsg(m_engine));
        return false;
    }
    QString error() const override { return m_error; }
    bool isNull(int field) override { return sqlite3_column_type(m_stmt, field) == SQLITE_NULL; }
    qint64 integer(int field) override { return sqlite3_column_int64(m_stmt, field); }
    double real(int field) override { return sqlite3_column_double(m_stmt, field); }
    QByteArray utf8(int field) override {
        // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is that of
        // the UTF-8 text; a NULL column gives an empty array.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, field));
        return text ? QByteArray(text, sqlite3_column_bytes(m_stmt, field)) : QByteArray();
    }

private:
    sqlite3* m_engine;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_error;
};

} // namespace

QByteArray csvField(const QString& text) {
    return quotedUtf8(text.toUtf8());
}

CsvResult writeCsv(const QSqlDatabase& db, const EventFilter& filter, QIODevice& out,
                   const CsvProgress& progress) {
    CsvResult result;
    QByteArray buffer;
    // Room for the threshold plus more, since a row is appended whole before the size is checked.
    buffer.reserve(kFlushAt + 4096);
    buffer += kCsvHeader;
    buffer += "\r\n";
    // On a short write the device's error is kept and the buffer is not cleared; false makes
    // writeCsv return.
    const auto flush = [&]() {
        if (out.write(buffer) != buffer.size()) {
            result.error = out.errorString();
            return false;
        }
        buffer.clear();
        return true;
    };

    const Statement s = rowStatement(filter, {}, -1, 0, dbengine::engineOf(db));
    std::unique_ptr<RowReader> rows;
    // A non-null handle means the connection's own SQLite engine can be stepped directly;
    // otherwise rows go through QSqlQuery.
    if (sqlite3* engine = ownEngineHandle(db))
        rows = std::make_unique<EngineReader>(engine, s);
    else
        rows = std::make_unique<QueryReader>(db, s);
    // Rows come download by download: the unit's fields are encoded once per download, event names
    // once per text.
    qint64 lastDownload = std::numeric_limits<qint64>::min();
    QByteArray unitFields;
    QHash<QByteArray, QByteArray> names;
    while (rows->next()) {
        const qint64 download = rows->integer(fDownLoad);
        // unitFields is empty only before the first row, because an encoded pair holds at least a
        // comma; after that the pair is rebuilt only when the download number changes.
        if (download != lastDownload || unitFields.isEmpty()) {
            lastDownload = download;
            unitFields = quotedUtf8(rows->utf8(fCraneID)) + ',' + quotedUtf8(rows->utf8(fDescription));
        }
        appendNumber(buffer, download);
        buffer += ',';
        buffer += unitFields;
        buffer += ',';
        appendDateAndTime(buffer, rows->isNull(fDateTime), rows->real(fDateTime));
        buffer += ',';
        appendNumber(buffer, rows->integer(fLogEvent));
        buffer += ',';
        // names maps raw UTF-8 names to their quoted form, so each distinct name is quoted once.
        const QByteArray name = rows->utf8(fEventString);
        auto it = names.constFind(name);
        if (it == names.cend())
            it = names.insert(name, quotedUtf8(name));
        buffer += *it;
        buffer += ',';
        appendLimit(buffer, rows->realValue(fLimitValue), rows->realValue(fLimitEngSet));
        buffer += "\r\n";
        ++result.rows;
        // After a failed flush the result keeps its row count together with the device's error.
        if (buffer.size() >= kFlushAt && !flush())
            return result;
        // A cancelled export returns with its last rows still in the buffer; exportCsvFile then
        // discards the file.
        if (progress && result.rows % kProgressEvery == 0 && !progress(result.rows)) {
            result.cancelled = true;
            return result;
        }
    }
    // Checked only after the loop because a false next can mean either the end or a failure; a
    // failed read returns its error without writing the rest of the buffer.
    if (const QString error = rows->error(); !error.isEmpty()) {
        result.error = error;
        return result;
    }
    if (!flush())
        return result;
    // A last progress call reports the total and can still mark the export cancelled after every
    // row was written.
    if (progress && !progress(result.rows))
        result.cancelled = true;
    return result;
}

CsvResult exportCsvFile(const QSqlDatabase& db, const EventFilter& filter, const QString& path,
                        const CsvProgress& progress) {
    // QSaveFile writes to a temporary file and replaces path only on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        CsvResult r;
        r.error = file.errorString();
        return r;
    }
    CsvResult r = writeCsv(db, filter, file, progress);
    if (!r.ok()) {
        // After cancelWriting the temporary file is dropped and path stays as it was.
        file.cancelWriting();
        return r;
    }
    if (!file.commit())
        r.error = file.errorString();
    return r;
}

} // namespace events
