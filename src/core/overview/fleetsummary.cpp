#include "fleetsummary.h"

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

namespace overview {
namespace {

// The whole day of a stored day count (floor, also before 1899); null stays null.
const char* const kDayOf = "(CAST(DateTime AS INTEGER) - (DateTime < CAST(DateTime AS INTEGER)))";

[[noreturn]] void failed(const QString& what, const QSqlQuery& q) {
    const QString why = q.lastError().text().trimmed();
    throw EDatabaseError(what + QStringLiteral(": ") +
                         (why.isEmpty() ? QStringLiteral("unknown error") : why));
}

void run(QSqlQuery& q, const QString& sql, const QString& what) {
    if (!q.exec(sql))
        failed(what, q);
}

QString kindColumnList() {
    QStringList names;
    for (const char* name : kKindColumns)
        names << QLatin1String(name);
    return names.join(QStringLiteral(", "));
}

// The summary rows of the events `where` picks, one per download and day.
QString fillStatement(const QString& where) {
    QStringList counts;
    for (int code = 0; code < kNamedKinds; ++code)
        counts << QStringLiteral("SUM(LogEvent = %1)").arg(code);
    return QStringLiteral("INSERT INTO %1 (DownLoad, Day, Events, %2, Other, MaxPeak, FirstTime, LastTime) "
                          "SELECT DownLoad, %3, COUNT(*), %4, "
                          "SUM(LogEvent IS NULL OR LogEvent < 0 OR LogEvent > %5), "
                          "MAX(CASE WHEN LogEvent = %6 AND LimitValue >= 0 AND "
                          "(LimitEngSet IS NULL OR LimitEngSet >= 0) THEN LimitValue END), "
                          "MIN(DateTime), MAX(DateTime) FROM EventTable %7 GROUP BY DownLoad, %3")
        .arg(QLatin1String(kSummaryTable), kindColumnList(), QLatin1String(kDayOf),
             counts.join(QStringLiteral(", ")))
        .arg(kNamedKinds - 1)
        .arg(kPeakLoadCode)
        .arg(where);
}

QDate dateOfDay(qint64 day) {
    return QDate(1899, 12, 30).addDays(day);
}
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
    if (range.allDates())
        return {};
    values << oledate::dayNumber(range.from) << oledate::dayNumber(range.to) + 1;
    return prefix + QStringLiteral("s.Day >= ? AND s.Day < ?");
}

void bindAll(QSqlQuery& q, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
}

// The count columns of a summary row, starting at `column`.
KindCounts kindsAt(const QSqlQuery& q, int column) {
    KindCounts k;
    for (int i = 0; i < kNamedKinds; ++i)
        k.named[size_t(i)] = q.value(column + i).toLongLong();
    k.other = q.value(column + kNamedKinds).toLongLong();
    return k;
}

QString sumOfKinds() {
    QStringList sums;
    for (const char* name : kKindColumns)
        sums << QStringLiteral("SUM(s.%1)").arg(QLatin1String(name));
    sums << QStringLiteral("SUM(s.Other)");
    return sums.join(QStringLiteral(", "));
}

} // namespace

qint64 KindCounts::total() const {
    qint64 n = other;
    for (const qint64 c : named)
        n += c;
    return n;
}

qint64 KindCounts::overloads() const {
    qint64 n = 0;
    for (const int code : events::kOverloadCodes)
        n += named[size_t(code)];
    return n;
}

KindCounts& KindCounts::operator+=(const KindCounts& o) {
    for (size_t i = 0; i < named.size(); ++i)
        named[i] += o.named[i];
    other += o.other;
    return *this;
}

double UnitSummary::overloadsPerThousand() const {
    return events > 0 ? 1000.0 * double(kinds.overloads()) / double(events) : 0.0;
}

bool ensureEventSummary(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    run(q,
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '%1' COLLATE NOCASE")
            .arg(QLatin1String(kSummaryTable)),
        QStringLiteral("cannot look for the event summary"));
    if (q.next())
        return false;
    q.finish();
    QStringList columns{QStringLiteral("DownLoad INTEGER"), QStringLiteral("Day INTEGER"),
                        QStringLiteral("Events INTEGER")};
    for (const char* name : kKindColumns)
        columns << QLatin1String(name) + QStringLiteral(" INTEGER");
    columns << QStringLiteral("Other INTEGER") << QStringLiteral("MaxPeak DOUBLE")
            << QStringLiteral("FirstTime DATETIME") << QStringLiteral("LastTime DATETIME");
    // A savepoint rather than a transaction: it nests inside one the caller may have open.
    run(q, QStringLiteral("SAVEPOINT event_summary"), QStringLiteral("cannot create the event summary"));
    try {
        run(q,
            QStringLiteral("CREATE TABLE %1 (%2)")
                .arg(QLatin1String(kSummaryTable), columns.join(QStringLiteral(", "))),
            QStringLiteral("cannot create the event summary"));
        run(q,
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1_DownLoad_Day ON %1 (DownLoad, Day)")
                .arg(QLatin1String(kSummaryTable)),
            QStringLiteral("cannot create the event summary"));
        // Only events of a known download can be summed up; any table of an older file that
        // lacks EventTable simply gets an empty summary.
        const bool hasEvents =
            q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'EventTable' "
                                  "COLLATE NOCASE")) &&
            q.next();
        q.finish();
        if (hasEvents)
            run(q, fillStatement(QStringLiteral("WHERE DownLoad IS NOT NULL")),
                QStringLiteral("cannot fill the event summary"));
        run(q, QStringLiteral("RELEASE event_summary"), QStringLiteral("cannot create the event summary"));
    } catch (...) {
        q.exec(QStringLiteral("ROLLBACK TO event_summary"));
        q.exec(QStringLiteral("RELEASE event_summary"));
        throw;
    }
    return true;
}

void addDownloadToSummary(const QSqlDatabase& db, qint64 download) {
    QSqlQuery q(db);
    if (!q.prepare(fillStatement(QStringLiteral("WHERE DownLoad = ?"))))
        failed(QStringLiteral("cannot sum up the download's events"), q);
    q.bindValue(0, download);
    if (!q.exec())
        failed(QStringLiteral("cannot sum up the download's events"), q);
}

QString deleteDaysStatement() {
    return QStringLiteral("DELETE FROM %1 WHERE Day >= ? AND Day < ?").arg(QLatin1String(kSummaryTable));
}

QList<UnitSummary> unitSummaries(const QSqlDatabase& db, const DayRange& range) {
    ensureEventSummary(db);
    QVariantList values;
    const QString where = dayCondition(range, QStringLiteral(" WHERE "), values);
    // Per download first (the summary's index order), then per unit: one look-up per download.
    const QString sql =
        QStringLiteral(
            "SELECT d.CraneID, SUM(x.Events), %1, MAX(x.MaxPeak), MIN(x.FirstTime), MAX(x.LastTime) "
            "FROM (SELECT s.DownLoad, SUM(s.Events) AS Events, %2, MAX(s.MaxPeak) AS MaxPeak, "
            "MIN(s.FirstTime) AS FirstTime, MAX(s.LastTime) AS LastTime FROM %3 s%4 "
            "GROUP BY s.DownLoad) x JOIN DownloadReqTable d ON d.DownLoad = x.DownLoad "
            "GROUP BY d.CraneID HAVING SUM(x.Events) > 0")
            .arg(
                QString(sumOfKinds()).replace(QStringLiteral("s."), QStringLiteral("x.")),
                [] {
                    QStringList named;
                    for (const char* name : kKindColumns)
                        named << QStringLiteral("SUM(s.%1) AS %1").arg(QLatin1String(name));
                    named << QStringLiteral("SUM(s.Other) AS Other");
                    return named.join(QStringLiteral(", "));
                }(),
                QLatin1String(kSummaryTable), where);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        failed(QStringLiteral("cannot sum up the events"), q);
    bindAll(q, values);
    if (!q.exec())
        failed(QStringLiteral("cannot sum up the events"), q);
    QMap<QString, UnitSummary> units; // ordered by plant id
    while (q.next()) {
        UnitSummary u;
        u.plantId = q.value(0).toString();
        u.events = q.value(1).toLongLong();
        u.kinds = kindsAt(q, 2);
        const int after = 2 + kNamedKinds + 1;
        if (!q.value(after).isNull())
            u.maxPeak = q.value(after).toDouble();
        u.firstDate = dateOfTime(q.value(after + 1));
        u.lastDate = dateOfTime(q.value(after + 2));
        units.insert(u.plantId, u);
    }
    q.finish();

    // Downloads by their own date; downloads without a date only without a range.
    QVariantList downloadValues;
    QString downloadWhere;
    if (!range.allDates()) {
        downloadWhere = QStringLiteral(" WHERE DateTime >= ? AND DateTime < ?");
        downloadValues << oledate::dayNumber(range.from) << oledate::dayNumber(range.to) + 1;
    }
    if (!q.prepare(QStringLiteral("SELECT CraneID, COUNT(*) FROM DownloadReqTable%1 GROUP BY CraneID")
                       .arg(downloadWhere)))
        failed(QStringLiteral("cannot count the downloads"), q);
    bindAll(q, downloadValues);
    if (!q.exec())
        failed(QStringLiteral("cannot count the downloads"), q);
    while (q.next()) {
        const auto it = units.find(q.value(0).toString());
        if (it != units.end())
            it->downloads = q.value(1).toLongLong();
    }
    q.finish();

    if (!q.exec(QStringLiteral(
            "SELECT SerialNumber, MIN(Description) FROM EquipmentTable GROUP BY SerialNumber")))
        failed(QStringLiteral("cannot read the unit register"), q);
    while (q.next()) {
        const auto it = units.find(q.value(0).toString());
        if (it != units.end()) {
            it->registered = true;
            it->description = q.value(1).toString();
        }
    }
    return units.values();
}

QList<UnitSummary> rankedByOverloads(QList<UnitSummary> units) {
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
    QVariantList values{plantId};
    const QString where = dayCondition(range, QStringLiteral(" AND "), values);
    QSqlQuery q(db);
    q.setForwardOnly(true);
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
    return period == Period::Week ? day.addDays(1 - day.dayOfWeek()) : QDate(day.year(), day.month(), 1);
}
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
    while (q.next())
        byPeriod[periodStart(dateOfDay(q.value(0).toLongLong()), period)] += kindsAt(q, 1);
    QList<PeriodCounts> result;
    if (byPeriod.isEmpty())
        return result;
    const QDate last = byPeriod.lastKey();
    for (QDate start = byPeriod.firstKey(); start <= last; start = nextPeriod(start, period))
        result.append({start, nextPeriod(start, period).addDays(-1), byPeriod.value(start)});
    return result;
}

QList<PeakPoint> unitPeaks(const QSqlDatabase& db, const QString& plantId, const DayRange& range) {
    ensureEventSummary(db);
    QSqlQuery q = unitDays(db, plantId, range, QStringLiteral("s.MaxPeak, s.Peak"),
                           QStringLiteral(" AND s.MaxPeak IS NOT NULL"));
    QMap<qint64, PeakPoint> byDay;
    while (q.next()) {
        const qint64 day = q.value(0).toLongLong();
        const double peak = q.value(1).toDouble();
        auto it = byDay.find(day);
        if (it == byDay.end())
            it = byDay.insert(day, PeakPoint{dateOfDay(day), peak, 0});
        it->maxPeak = std::max(it->maxPeak, peak);
        it->peakEvents += q.value(2).toLongLong();
    }
    return byDay.values();
}

QString peakText(const std::optional<double>& peak) {
    return peak ? events::limitText(*peak, 0) : QString();
}

void writeCsv(const QList<UnitSummary>& units, QIODevice& out) {
    QByteArray text = QByteArray(kCsvHeader) + "\r\n";
    for (const UnitSummary& u : units) {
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
    if (out.write(text) != text.size())
        throw EInOutError(out.errorString().isEmpty() ? QStringLiteral("cannot write the file")
                                                      : out.errorString());
}

QString exportCsvFile(const QList<UnitSummary>& units, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    try {
        writeCsv(units, file);
    } catch (const std::exception& e) {
        file.cancelWriting();
        return errorMessage(e);
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace overview
