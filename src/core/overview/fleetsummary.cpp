/*
 * Builds and reads EventSummaryTable, a digest of EventTable with one row per download and day,
 * and turns it into the fleet overview's unit rows, period counts, peak series and CSV export. The
 * table is created and filled from EventTable by ensureEventSummary, rebuilt wholesale by
 * refillEventSummary, or extended one download at a time through DaySummaries::add followed by
 * store. unitSummaries, unitPeriods and unitPeaks call ensureEventSummary first, so an older file
 * gains the table before it is queried. Bulk reads go through Rows, which steps SQLite statements
 * directly when the connection exposes its handle and otherwise uses QSqlQuery. Day numbers count
 * whole days from 1899-12-30, and a DayRange becomes the half-open condition [from, to + 1) on
 * them.
 */
#include "fleetsummary.h"

#include "core/database/engine.h"
#include "core/database/sqliteengine.h"
#include "core/events/eventcsv.h"
#include "core/events/eventquery.h"
#include "core/shell/errors.h"
#include "core/shell/oledate.h"

#include <QHash>
#include <QMap>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <sqlite3.h>

namespace overview {
namespace {

// The whole day of a stored day count (floor, also before 1899); null stays null. A file's CAST
// truncates; a server has floor().
QString dayOf(dbengine::Engine engine) {
    // Example: -1.5 casts to -1, and -1.5 < -1 adds a further -1, giving -2; 2.5 casts to 2 and
    // the comparison is 0, giving 2. A NULL DateTime makes the whole expression NULL.
    return engine == dbengine::Engine::SQLite
               ? QStringLiteral("(CAST(DateTime AS INTEGER) - (DateTime < CAST(DateTime AS INTEGER)))")
               : QStringLiteral("CAST(floor(DateTime) AS BIGINT)");
}

// Every database failure in this file ends here or in Rows::engineFailed, so callers only need to
// catch EDatabaseError. An empty driver message becomes "unknown error" so the text never ends in
// a bare colon.
[[noreturn]] void failed(const QString& what, const QSqlQuery& q) {
    const QString why = q.lastError().text().trimmed();
    throw EDatabaseError(what + QStringLiteral(": ") +
                         (why.isEmpty() ? QStringLiteral("unknown error") : why));
}

// Executes `sql` on an existing query and throws with `what` as the prefix on failure; the query
// keeps any result set for the caller to read.
void run(QSqlQuery& q, const QString& sql, const QString& what) {
    if (!q.exec(sql))
        failed(what, q);
}

// Joins the twelve kind column names in code order, each with `prefix`; for example "s." gives
// "s.Over90, s.Under90, …, s.WirelessBack". The insert and select lists rely on this order
// matching the counts.
QString kindColumnList(const QString& prefix = QString()) {
    QStringList names;
    for (const char* name : kKindColumns)
        names << prefix + QLatin1String(name);
    return names.join(QStringLiteral(", "));
}

} // namespace

// The summary rows of every stored event, one per download and day.
QString fillStatement(dbengine::Engine engine) {
    QStringList counts;
    // One SUM per named code, in the same order as kindColumnList, so the N-th count lands in the
    // N-th kind column.
    for (int code = 0; code < kNamedKinds; ++code)
        counts << QStringLiteral("SUM(CASE WHEN LogEvent = %1 THEN 1 ELSE 0 END)").arg(code);
    // The first arg call fills %1 to %4, and %3 (the day expression) appears twice, once in SELECT
    // and once in GROUP BY. The next two calls fill %5 with 11 and %6 with kPeakLoadCode. NULL or
    // out-of-range codes go to Other, and MaxPeak takes only peak-load events with a non-negative
    // limit.
    return QStringLiteral(
               "INSERT INTO %1 (DownLoad, Day, Events, %2, Other, MaxPeak, FirstTime, LastTime) "
               "SELECT DownLoad, %3, COUNT(*), %4, "
               "SUM(CASE WHEN LogEvent IS NULL OR LogEvent < 0 OR LogEvent > %5 THEN 1 ELSE 0 END), "
               "MAX(CASE WHEN LogEvent = %6 AND LimitValue >= 0 AND "
               "(LimitEngSet IS NULL OR LimitEngSet >= 0) THEN LimitValue END), "
               "MIN(DateTime), MAX(DateTime) FROM EventTable GROUP BY DownLoad, %3")
        .arg(QLatin1String(kSummaryTable), kindColumnList(), dayOf(engine), counts.join(QStringLiteral(", ")))
        .arg(kNamedKinds - 1)
        .arg(kPeakLoadCode);
}

namespace {

// Day 0 is 1899-12-30, so day 2 is 1900-01-01 and negative days fall before the epoch.
QDate dateOfDay(qint64 day) {
    return QDate(1899, 12, 30).addDays(day);
}
// Null and non-finite values give an invalid QDate; any other value is floored, so 45000.9 is day
// 45000.
QDate dateOfTime(const QVariant& dayCount) {
    if (dayCount.isNull())
        return {};
    const double d = dayCount.toDouble();
    if (!std::isfinite(d))
        return {};
    return dateOfDay(qint64(std::floor(d)));
}

// " WHERE Day >= ? AND Day < ?" with its values, or nothing for all dates; `prefix` joins it to
// a condition before it.
QString dayCondition(const DayRange& range, const QString& prefix, QVariantList& values) {
    // With either date invalid the range means all dates, so nothing is appended and no values are
    // bound.
    if (range.allDates())
        return {};
    // The end is exclusive: a one-day range with from == to binds d and d + 1, which selects
    // exactly day d.
    values << oledate::dayNumber(range.from) << oledate::dayNumber(range.to) + 1;
    return prefix + QStringLiteral("s.Day >= ? AND s.Day < ?");
}

// Binds positionally, in the order the values were appended; the placeholders in the SQL must
// appear in that same order.
void bindAll(QSqlQuery& q, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
}

// The rows of a statement, read through the engine itself where the connection allows it: summing
// up a large database reads close to a million summary rows, and going through Qt's values would
// cost several times the reading itself.
class Rows {
public:
    // The direct SQLite path is taken only when ownEngineHandle returns a handle; otherwise the
    // constructor falls through to the forward-only QSqlQuery path below.
    Rows(const QSqlDatabase& db, const QString& sql, const QVariantList& values) : m_query(db) {
        m_engine = sqliteengine::ownEngineHandle(db);
        if (m_engine) {
            const QByteArray text = sql.toUtf8();
            if (sqlite3_prepare_v2(m_engine, text.constData(), int(text.size()), &m_stmt, nullptr) !=
                SQLITE_OK)
                engineFailed();
            // Strings are bound as text and every other value as a double, so day numbers reach
            // SQLite as reals; this is enough for the numeric comparisons in these queries.
            for (int i = 0; i < values.size(); ++i) {
                const QVariant& v = values.at(i);
                if (v.typeId() == QMetaType::QString) {
                    const QByteArray utf8 = v.toString().toUtf8();
                    // SQLITE_TRANSIENT makes SQLite copy the bytes, since `utf8` is destroyed at
                    // the end of this block.
                    sqlite3_bind_text(m_stmt, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                } else {
                    sqlite3_bind_double(m_stmt, i + 1, v.toDouble());
                }
            }
            // The statement has been prepared but not run yet; the first next() call performs the
            // first step.
            return;
        }
        // Forward-only keeps Qt from caching rows already read, since each row is visited once.
        m_query.setForwardOnly(true);
        if (!m_query.prepare(sql))
            failed(QStringLiteral("cannot read the event summary"), m_query);
        bindAll(m_query, values);
        if (!m_query.exec())
            failed(QStringLiteral("cannot read the event summary"), m_query);
    }
    // sqlite3_finalize accepts a null statement, so the QSqlQuery path needs no check here.
    // Copying is deleted because the object owns the prepared statement.
    ~Rows() { sqlite3_finalize(m_stmt); }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    // On the SQLite path, SQLITE_DONE ends the rows normally; any other result code other than
    // SQLITE_ROW throws.
    bool next() {
        if (!m_engine)
            return m_query.next();
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            engineFailed();
        return false;
    }
    bool isNull(int column) const {
        // The column accessors read the current row only, so they are valid only after next() has
        // returned true.
        return m_engine ? sqlite3_column_type(m_stmt, column) == SQLITE_NULL : m_query.value(column).isNull();
    }
    qint64 integer(int column) const {
        return m_engine ? sqlite3_column_int64(m_stmt, column) : m_query.value(column).toLongLong();
    }
    double real(int column) const {
        return m_engine ? sqlite3_column_double(m_stmt, column) : m_query.value(column).toDouble();
    }
    QString text(int column) const {
        if (!m_engine)
            return m_query.value(column).toString();
        // The byte count is asked after the text so it measures the UTF-8 form. A NULL column
        // gives a null pointer and thus an empty QString.
        const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return chars ? QString::fromUtf8(chars, sqlite3_column_bytes(m_stmt, column)) : QString();
    }

private:
    [[noreturn]] void engineFailed() const {
        throw EDatabaseError(QStringLiteral("cannot read the event summary: ") +
                             QString::fromUtf8(sqlite3_errmsg(m_engine)));
    }
    sqlite3* m_engine = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QSqlQuery m_query;
};

// The count columns of a summary row, starting at `column`.
KindCounts kindsAt(const QSqlQuery& q, int column) {
    // Reads columns `column` to `column` + 11 as the named kinds and `column` + 12 as Other,
    // matching the order produced by kindColumnList followed by Other.
    KindCounts k;
    for (int i = 0; i < kNamedKinds; ++i)
        k.named[size_t(i)] = q.value(column + i).toLongLong();
    k.other = q.value(column + kNamedKinds).toLongLong();
    return k;
}

} // namespace

qint64 KindCounts::total() const {
    // The sum of every named kind plus Other, which equals the summary's Events count for rows
    // built by fillStatement or DaySummaries.
    qint64 n = other;
    for (const qint64 c : named)
        n += c;
    return n;
}

qint64 KindCounts::overloads() const {
    qint64 n = 0;
    // Adds only the codes listed in events::kOverloadCodes; every other kind is ignored.
    for (const int code : events::kOverloadCodes)
        n += named[size_t(code)];
    return n;
}

KindCounts& KindCounts::operator+=(const KindCounts& o) {
    // Element-wise addition, used to merge day rows into periods; merging does not lose any count.
    for (size_t i = 0; i < named.size(); ++i)
        named[i] += o.named[i];
    other += o.other;
    return *this;
}

double UnitSummary::overloadsPerThousand() const {
    // Example: 5 overloads in 2,000 events give 2.5. With no events the result is 0 rather than a
    // division by zero.
    return events > 0 ? 1000.0 * double(kinds.overloads()) / double(events) : 0.0;
}

bool summaryExists(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Servers fold unquoted table names to lower case, hence lower(); SQLite's catalog keeps the
    // name as created, hence COLLATE NOCASE. Any returned row means the table exists.
    run(q,
        dbengine::isServer(db)
            ? QStringLiteral(
                  "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND "
                  "table_name = lower('%1')")
                  .arg(QLatin1String(kSummaryTable))
            : QStringLiteral(
                  "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '%1' COLLATE NOCASE")
                  .arg(QLatin1String(kSummaryTable)),
        QStringLiteral("cannot look for the event summary"));
    return q.next();
}

void refillEventSummary(const QSqlDatabase& db) {
    // Ensures the table exists first, so the DELETE cannot fail on a file that lacks it. If
    // ensureEventSummary has just filled it, that work is discarded and redone here with the same
    // result.
    ensureEventSummary(db);
    QSqlQuery q(db);
    // The whole table is emptied before refilling, because fillStatement inserts rows and would
    // duplicate any that remain.
    run(q, QStringLiteral("DELETE FROM %1").arg(QLatin1String(kSummaryTable)),
        QStringLiteral("cannot sum up the events again"));
    run(q, fillStatement(dbengine::engineOf(db)), QStringLiteral("cannot sum up the events again"));
}

QString fileDayIndexName() {
    return QLatin1String(kSummaryTable) + QStringLiteral("_Day_Events");
}

QString fileDayIndexStatement() {
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (Day, Events)")
        .arg(fileDayIndexName(), QLatin1String(kSummaryTable));
}

// Returns true only when this call created the table. A file that already has the table is left
// untouched, even if it lacks the day index.
bool ensureEventSummary(const QSqlDatabase& db) {
    // A server database has the table from the start (its schema check makes and fills it).
    if (dbengine::isServer(db) || summaryExists(db))
        return false;
    // The column list must follow the order used by fillStatement and DaySummaries::store:
    // DownLoad, Day, Events, the twelve kinds, Other, MaxPeak, FirstTime, LastTime.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QStringList columns{QStringLiteral("DownLoad INTEGER"), QStringLiteral("Day INTEGER"),
                        QStringLiteral("Events INTEGER")};
    for (const char* name : kKindColumns)
        columns << QLatin1String(name) + QStringLiteral(" INTEGER");
    columns << QStringLiteral("Other INTEGER") << QStringLiteral("MaxPeak DOUBLE")
            << QStringLiteral("FirstTime DATETIME") << QStringLiteral("LastTime DATETIME");
    // A savepoint rather than a transaction: it nests inside one the caller may have open.
    run(q, QStringLiteral("SAVEPOINT event_summary"), QStringLiteral("cannot create the event summary"));
    // Every step from here to RELEASE is undone together if any step throws, so a file never keeps
    // a half-built or half-filled table.
    try {
        run(q,
            QStringLiteral("CREATE TABLE %1 (%2)")
                .arg(QLatin1String(kSummaryTable), columns.join(QStringLiteral(", "))),
            QStringLiteral("cannot create the event summary"));
        // The (DownLoad, Day) index serves the per-download reads; the (Day, Events) index serves
        // the running totals by date.
        run(q,
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1_DownLoad_Day ON %1 (DownLoad, Day)")
                .arg(QLatin1String(kSummaryTable)),
            QStringLiteral("cannot create the event summary"));
        run(q, fileDayIndexStatement(), QStringLiteral("cannot create the event summary"));
        // Every event, also one without a download number (its rows count for the number of
        // stored events, never for a unit); a file without EventTable gets an empty summary.
        const bool hasEvents =
            q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'EventTable' "
                                  "COLLATE NOCASE")) &&
            q.next();
        // Frees the catalog query's statement before the same query object runs the fill.
        q.finish();
        // A failing catalog query counts as "no EventTable", so the table stays empty rather than
        // throwing.
        if (hasEvents)
            run(q, fillStatement(dbengine::Engine::SQLite), QStringLiteral("cannot fill the event summary"));
        run(q, QStringLiteral("RELEASE event_summary"), QStringLiteral("cannot create the event summary"));
    } catch (...) {
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE is still needed to
        // close it. Errors from these two calls are ignored so that the original exception is the
        // one rethrown.
        q.exec(QStringLiteral("ROLLBACK TO event_summary"));
        q.exec(QStringLiteral("RELEASE event_summary"));
        throw;
    }
    return true;
}

// Returns nullopt only for a file without the table; this function never creates it.
std::optional<qint64> storedEventCount(const QSqlDatabase& db) {
    // A server database has the day rows from the start (its schema check makes them).
    if (!dbengine::isServer(db) && !summaryExists(db))
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // COALESCE turns the NULL that SUM gives on an empty table into 0.
    run(q, QStringLiteral("SELECT COALESCE(SUM(Events), 0) FROM %1").arg(QLatin1String(kSummaryTable)),
        QStringLiteral("cannot count the events"));
    if (!q.next())
        failed(QStringLiteral("cannot count the events"), q);
    return q.value(0).toLongLong();
}

// Mirrors fillStatement one event at a time, so the rows it stores match what a fill from the same
// events would produce.
void DaySummaries::add(int code, const std::optional<double>& dateTime, double limitValue,
                       double limitEngSet) {
    std::optional<qint64> day;
    // Undated events share the nullopt key, which std::map orders before every dated day. Flooring
    // means -0.5 goes to day -1.
    if (dateTime)
        day = qint64(std::floor(*dateTime));
    Day& d = m_days[day];
    ++d.events;
    const bool named = code >= 0 && code < kNamedKinds;
    // Slot kNamedKinds (index 12) is Other; for example code 15 or -1 counts there.
    ++d.kinds[size_t(named ? code : kNamedKinds)];
    // A peak counts only for code 9 with both limit values non-negative, and only if it is higher
    // than the peak kept so far.
    if (code == kPeakLoadCode && limitValue >= 0 && limitEngSet >= 0 &&
        (!d.maxPeak || limitValue > *d.maxPeak))
        d.maxPeak = limitValue;
    // First and last times come from dated events only; an undated day row keeps both empty and
    // stores NULLs.
    if (dateTime) {
        if (!d.first || *dateTime < *d.first)
            d.first = *dateTime;
        if (!d.last || *dateTime > *d.last)
            d.last = *dateTime;
    }
}

void DaySummaries::store(const QSqlDatabase& db, qint64 download) const {
    QSqlQuery q(db);
    // Gives "?" followed by 18 more placeholders, 19 in all: DownLoad, Day, Events, twelve kinds,
    // Other, MaxPeak, FirstTime, LastTime.
    const QString placeholders = QStringLiteral(", ?").repeated(kNamedKinds + 6);
    if (!q.prepare(
            QStringLiteral("INSERT INTO %1 (DownLoad, Day, Events, %2, Other, MaxPeak, FirstTime, LastTime) "
                           "VALUES (?%3)")
                .arg(QLatin1String(kSummaryTable), kindColumnList(), placeholders)))
        failed(QStringLiteral("cannot sum up the download's events"), q);
    // Typed null variants, so the driver binds a NULL of the column's kind rather than an untyped
    // value.
    const QVariant nullReal{QMetaType::fromType<double>()};
    const QVariant nullInteger{QMetaType::fromType<qint64>()};
    // The statement is prepared once and re-executed for each day; a failure on any day throws and
    // leaves the rows stored so far to the caller's transaction.
    for (const auto& [day, d] : m_days) {
        int i = 0;
        q.bindValue(i++, download);
        q.bindValue(i++, day ? QVariant(*day) : nullInteger);
        q.bindValue(i++, d.events);
        // Binds all thirteen slots: the twelve named kinds and then Other.
        for (const qint64 n : d.kinds)
            q.bindValue(i++, n);
        q.bindValue(i++, d.maxPeak ? QVariant(*d.maxPeak) : nullReal);
        q.bindValue(i++, d.first ? QVariant(*d.first) : nullReal);
        q.bindValue(i++, d.last ? QVariant(*d.last) : nullReal);
        if (!q.exec())
            failed(QStringLiteral("cannot sum up the download's events"), q);
    }
}

QString deleteDaysStatement() {
    // Callers bind the first day and the day after the last, so clearing days 100 to 102 binds 100
    // and 103.
    return QStringLiteral("DELETE FROM %1 WHERE Day >= ? AND Day < ?").arg(QLatin1String(kSummaryTable));
}

QList<UnitSummary> unitSummaries(const QSqlDatabase& db, const DayRange& range) {
    ensureEventSummary(db);
    // A file: the unit of every download, then the summary rows summed up per unit here (the
    // engine's own sums over sixteen columns take several times as long as reading the rows). A
    // server sums them up per unit itself: sending every day row to the program would take it
    // several times as long.
    const bool server = dbengine::isServer(db);
    // Only the file path uses this map, from download number to position in `units`; it is filled
    // in the first pass.
    QHash<qint64, int> unitOfDownload;
    QList<UnitSummary> units;
    QHash<QString, int> unitIndex;
    // Downloads by their own date; downloads without a date only without a range.
    QVariantList downloadDays;
    QString downloadsInRange;
    // Download counts follow the download's own DateTime, while event counts follow the summary's
    // Day; both use the same half-open day numbers.
    if (!range.allDates()) {
        downloadsInRange = QStringLiteral("DateTime >= ? AND DateTime < ?");
        downloadDays << oledate::dayNumber(range.from) << oledate::dayNumber(range.to) + 1;
    }
    {
        // A server gives every unit with its number of downloads in the range in one pass over the
        // downloads.
        Rows downloads(
            db,
            server ? QStringLiteral("SELECT COUNT(*)%1, CraneID FROM DownloadReqTable GROUP BY CraneID")
                         .arg(downloadsInRange.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" FILTER (WHERE %1)").arg(downloadsInRange))
                   : QStringLiteral("SELECT DownLoad, CraneID FROM DownloadReqTable"),
            server ? downloadDays : QVariantList());
        // Creates one UnitSummary for each distinct CraneID, even for units without events; those
        // are removed at the end.
        while (downloads.next()) {
            const QString plantId = downloads.text(1);
            auto it = unitIndex.find(plantId);
            if (it == unitIndex.end()) {
                it = unitIndex.insert(plantId, int(units.size()));
                units.append(UnitSummary{});
                units.last().plantId = plantId;
            }
            if (server)
                units[*it].downloads = downloads.integer(0);
            else
                unitOfDownload.insert(downloads.integer(0), *it);
        }
    }
    // Sentinels of +∞ and -∞, so any real time replaces them; a unit whose value stays infinite
    // had no dated row.
    std::vector<double> first(size_t(units.size()), std::numeric_limits<double>::infinity());
    std::vector<double> last(size_t(units.size()), -std::numeric_limits<double>::infinity());
    {
        QVariantList values;
        const QString where = dayCondition(range, QStringLiteral(" WHERE "), values);
        // Events without a download, or of a download that is gone, belong to no unit.
        QString sql;
        // Both paths produce the same columns: 0 is the unit key, 1 Events, 2 to 13 the kinds, 14
        // Other, 15 MaxPeak, 16 FirstTime, 17 LastTime.
        if (server) {
            // A day row counts the events of one download on one day, far below 2^31: summed as
            // 32-bit numbers the server adds up in 64 bits, where its sums of 64-bit numbers are
            // of arbitrary precision and a quarter slower (an impossible count would be refused,
            // never summed wrongly).
            QStringList sums{QStringLiteral("SUM(CAST(s.Events AS INTEGER))")};
            for (const char* name : kKindColumns)
                sums << QStringLiteral("SUM(CAST(s.%1 AS INTEGER))").arg(QLatin1String(name));
            sums << QStringLiteral("SUM(CAST(s.Other AS INTEGER))");
            // The inner join drops rows with a NULL or unknown download, which the file path skips
            // by hand below.
            sql = QStringLiteral(
                      "SELECT d.CraneID, %1, MAX(s.MaxPeak), MIN(s.FirstTime), MAX(s.LastTime) "
                      "FROM %2 s JOIN DownloadReqTable d ON d.DownLoad = s.DownLoad%3 GROUP BY d.CraneID")
                      .arg(sums.join(QStringLiteral(", ")), QLatin1String(kSummaryTable), where);
        } else {
            sql = QStringLiteral("SELECT s.DownLoad, s.Events, %1, s.Other, s.MaxPeak, s.FirstTime, "
                                 "s.LastTime FROM %2 s%3")
                      .arg(kindColumnList(QStringLiteral("s.")), QLatin1String(kSummaryTable), where);
        }
        Rows rows(db, sql, values);
        // Column 14, right after the twelve kind columns that start at 2; MaxPeak, FirstTime and
        // LastTime follow at 15, 16 and 17.
        constexpr int kOther = 2 + kNamedKinds;
        while (rows.next()) {
            int index = -1;
            if (server) {
                const auto it = unitIndex.constFind(rows.text(0));
                if (it == unitIndex.constEnd())
                    continue;
                index = *it;
            } else {
                if (rows.isNull(0))
                    continue; // events without a download belong to no unit
                const auto it = unitOfDownload.constFind(rows.integer(0));
                if (it == unitOfDownload.constEnd())
                    continue; // events of a download that is gone
                index = *it;
            }
            UnitSummary& u = units[index];
            u.events += rows.integer(1);
            for (int k = 0; k < kNamedKinds; ++k)
                u.kinds.named[size_t(k)] += rows.integer(2 + k);
            u.kinds.other += rows.integer(kOther);
            if (!rows.isNull(kOther + 1)) {
                const double peak = rows.real(kOther + 1);
                if (!u.maxPeak || peak > *u.maxPeak)
                    u.maxPeak = peak;
            }
            // MIN and MAX come from the same set of times, so a non-null first time implies a
            // non-null last time.
            if (!rows.isNull(kOther + 2)) {
                first[size_t(index)] = std::min(first[size_t(index)], rows.real(kOther + 2));
                last[size_t(index)] = std::max(last[size_t(index)], rows.real(kOther + 3));
            }
        }
    }
    for (qsizetype i = 0; i < units.size(); ++i) {
        // Units with only undated events keep invalid dates, which the CSV export writes as empty
        // fields.
        if (std::isfinite(first[size_t(i)])) {
            units[i].firstDate = dateOfTime(first[size_t(i)]);
            units[i].lastDate = dateOfTime(last[size_t(i)]);
        }
    }

    // The file path did not count downloads in its first pass, so it counts them here, per unit
    // and limited to the range.
    if (!server) {
        const QString where =
            downloadsInRange.isEmpty() ? QString() : QStringLiteral(" WHERE ") + downloadsInRange;
        Rows downloads(
            db,
            QStringLiteral("SELECT CraneID, COUNT(*) FROM DownloadReqTable%1 GROUP BY CraneID").arg(where),
            downloadDays);
        while (downloads.next()) {
            const auto it = unitIndex.constFind(downloads.text(0));
            if (it != unitIndex.constEnd())
                units[*it].downloads = downloads.integer(1);
        }
    }
    {
        // MIN(Description) picks a single description when one serial number is registered several
        // times; units not found in the register keep registered false and an empty description.
        Rows equipment(
            db,
            QStringLiteral("SELECT SerialNumber, MIN(Description) FROM EquipmentTable GROUP BY SerialNumber"),
            {});
        while (equipment.next()) {
            const auto it = unitIndex.constFind(equipment.text(0));
            if (it != unitIndex.constEnd()) {
                units[*it].registered = true;
                units[*it].description = equipment.text(1);
            }
        }
    }
    // Units with events in the range, by plant id.
    units.removeIf([](const UnitSummary& u) { return u.events == 0; });
    // Applied after removeIf, so the result holds only units with events, ordered by plant id.
    std::sort(units.begin(), units.end(),
              [](const UnitSummary& a, const UnitSummary& b) { return a.plantId < b.plantId; });
    return units;
}

QList<UnitSummary> rankedByOverloads(QList<UnitSummary> units) {
    // stable_sort together with the full tie-break makes the order deterministic: rate descending,
    // then events descending, then plant id ascending.
    std::stable_sort(units.begin(), units.end(), [](const UnitSummary& a, const UnitSummary& b) {
        const double ra = a.overloadsPerThousand();
        const double rb = b.overloadsPerThousand();
        if (ra != rb)
            return ra > rb;
        if (a.events != b.events)
            return a.events > b.events;
        return a.plantId < b.plantId;
    });
    return units;
}

namespace {
// The day rows of one unit's downloads in the range, with the given further columns.
QSqlQuery unitDays(const QSqlDatabase& db, const QString& plantId, const DayRange& range,
                   const QString& columns, const QString& condition) {
    // The plant id is bound first, then the day values from dayCondition, matching the placeholder
    // order in the query.
    QVariantList values{plantId};
    const QString where = dayCondition(range, QStringLiteral(" AND "), values);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Undated day rows are always excluded, even for all dates, because they cannot be placed on a
    // week, month or chart day.
    if (!q.prepare(
            QStringLiteral("SELECT s.Day, %1 FROM DownloadReqTable d JOIN %2 s ON s.DownLoad = d.DownLoad "
                           "WHERE d.CraneID = ? AND s.Day IS NOT NULL%3%4")
                .arg(columns, QLatin1String(kSummaryTable), where, condition)))
        failed(QStringLiteral("cannot read the unit's events"), q);
    bindAll(q, values);
    if (!q.exec())
        failed(QStringLiteral("cannot read the unit's events"), q);
    return q;
}

QDate periodStart(const QDate& day, Period period) {
    // Qt numbers weekdays Monday = 1 to Sunday = 7, so a Wednesday (3) steps back 2 days to its
    // Monday.
    return period == Period::Week ? day.addDays(1 - day.dayOfWeek()) : QDate(day.year(), day.month(), 1);
}
// addMonths from the first of a month always lands on the first of the next month.
QDate nextPeriod(const QDate& start, Period period) {
    return period == Period::Week ? start.addDays(7) : start.addMonths(1);
}
} // namespace

QList<PeriodCounts> unitPeriods(const QSqlDatabase& db, const QString& plantId, const DayRange& range,
                                Period period) {
    ensureEventSummary(db);
    QStringList kinds;
    for (const char* name : kKindColumns)
        kinds << QStringLiteral("s.") + QLatin1String(name);
    kinds << QStringLiteral("s.Other");
    QSqlQuery q = unitDays(db, plantId, range, kinds.join(QStringLiteral(", ")), QString());
    QMap<QDate, KindCounts> byPeriod;
    // Several downloads can share a day and several days a period; all of them add into one entry
    // keyed by the period start.
    while (q.next())
        byPeriod[periodStart(dateOfDay(q.value(0).toLongLong()), period)] += kindsAt(q, 1);
    QList<PeriodCounts> result;
    if (byPeriod.isEmpty())
        return result;
    // Walks every period from the first to the last, so gaps appear with zero counts. For example,
    // events in weeks 1 and 3 yield three rows, with week 2 empty.
    const QDate last = byPeriod.lastKey();
    for (QDate start = byPeriod.firstKey(); start <= last; start = nextPeriod(start, period))
        result.append({start, nextPeriod(start, period).addDays(-1), byPeriod.value(start)});
    return result;
}

QList<PeakPoint> unitPeaks(const QSqlDatabase& db, const QString& plantId, const DayRange& range) {
    ensureEventSummary(db);
    // Column 1 is the day's highest peak and column 2 the count of peak-load events; rows without
    // a peak are excluded in SQL.
    QSqlQuery q = unitDays(db, plantId, range, QStringLiteral("s.MaxPeak, s.Peak"),
                           QStringLiteral(" AND s.MaxPeak IS NOT NULL"));
    QMap<qint64, PeakPoint> byDay;
    while (q.next()) {
        const qint64 day = q.value(0).toLongLong();
        const double peak = q.value(1).toDouble();
        // A day can have rows from several downloads: their peaks are merged by maximum and their
        // peak counts by sum.
        auto it = byDay.find(day);
        if (it == byDay.end())
            it = byDay.insert(day, PeakPoint{dateOfDay(day), peak, 0});
        it->maxPeak = std::max(it->maxPeak, peak);
        it->peakEvents += q.value(2).toLongLong();
    }
    // QMap iterates in ascending key order, so the points come out in day order.
    return byDay.values();
}

QString peakText(const std::optional<double>& peak) {
    // A missing peak gives an empty field rather than 0.
    return peak ? events::limitText(*peak, 0) : QString();
}

void writeCsv(const QList<UnitSummary>& units, QIODevice& out) {
    // The whole file is built in memory and written with a single call, so a short write is the
    // only failure check needed.
    QByteArray text = QByteArray(kCsvHeader) + "\r\n";
    for (const UnitSummary& u : units) {
        // Field order must match kCsvHeader: identity, counts, dates, peak, then the twelve kinds
        // and Other. An invalid QDate gives an empty string.
        QByteArrayList fields{events::csvField(u.plantId),
                              events::csvField(u.description),
                              QByteArray::number(u.downloads),
                              QByteArray::number(u.events),
                              u.firstDate.toString(Qt::ISODate).toLatin1(),
                              u.lastDate.toString(Qt::ISODate).toLatin1(),
                              peakText(u.maxPeak).toLatin1()};
        for (const qint64 c : u.kinds.named)
            fields << QByteArray::number(c);
        fields << QByteArray::number(u.kinds.other);
        text += fields.join(',') + "\r\n";
    }
    // A short write throws, using the device's own message or a fixed text when that message is
    // empty.
    if (out.write(text) != text.size())
        throw EInOutError(out.errorString().isEmpty() ? QStringLiteral("cannot write the file")
                                                      : out.errorString());
}

QString exportCsvFile(const QList<UnitSummary>& units, const QString& path) {
    QSaveFile file(path);
    // An open failure is returned as text and never thrown.
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    try {
        writeCsv(units, file);
    } catch (const std::exception& e) {
        // cancelWriting makes the following return leave any existing file at `path` unchanged;
        // the temporary file is discarded.
        file.cancelWriting();
        return errorMessage(e);
    }
    // Only a successful commit replaces the target; an empty return means success.
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace overview
