#include "eventquery.h"

#include "core/overview/fleetsummary.h"

#include "core/shell/errors.h"

#include <QSqlError>

#include <QSqlQuery>
#include <algorithm>

#include <charconv>
#include <cmath>

namespace events {

namespace {

const char* const kRowColumns =
    "SELECT e.DownLoad, d.CraneID,"
    " (SELECT u.Description FROM EquipmentTable u WHERE u.SerialNumber = d.CraneID LIMIT 1) AS Description,"
    " e.DateTime, e.LogEvent, e.EventString, e.LimitValue, e.LimitEngSet";
const char* const kRowTables = " FROM EventTable e LEFT JOIN DownloadReqTable d ON d.DownLoad = e.DownLoad";
// Through the downloads in the order of their key: each download's events are one range of the
// (DownLoad, DateTime) index, so only one download's events at a time are put in logged order.
const char* const kOrderedRowTables =
    " FROM quenvara_sort.DownloadOrder o CROSS JOIN EventTable e ON e.DownLoad = o.DownLoad"
    " LEFT JOIN DownloadReqTable d ON d.DownLoad = e.DownLoad";

// Day count of the first instant of a date (day counts start on 30 December 1899).
double dayCount(const QDate& date) {
    return double(QDate(1899, 12, 30).daysTo(date));
}

QString likePattern(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QString codeList(const QList<int>& codes) {
    QStringList parts;
    for (const int code : codes)
        parts << QString::number(code);
    return parts.join(QLatin1Char(','));
}

// "download IN (the downloads of the filter's unit)", with its values appended.
QString unitTerm(const QString& download, const EventFilter& f, dbengine::Engine engine,
                 QVariantList& values) {
    values << f.unit;
    if (!f.unitInDescription)
        return download + QStringLiteral(" IN (SELECT DownLoad FROM DownloadReqTable WHERE CraneID = ?)");
    values << likePattern(f.unit);
    if (engine == dbengine::Engine::SQLite) {
        // A file's LIKE ignores the case of ASCII letters.
        return download +
               QStringLiteral(" IN (SELECT DownLoad FROM DownloadReqTable WHERE CraneID = ? OR "
                              "CraneID IN (SELECT SerialNumber FROM EquipmentTable WHERE Description "
                              "LIKE ? ESCAPE '\\'))");
    }
    // A server's ILIKE does that; the plant ids as one list, so that the server looks the
    // downloads up by plant id rather than testing every download.
    return download + QStringLiteral(" IN (SELECT DownLoad FROM DownloadReqTable WHERE CraneID IN "
                                     "(SELECT CAST(? AS VARCHAR) UNION ALL SELECT SerialNumber FROM "
                                     "EquipmentTable WHERE Description ILIKE ? ESCAPE '\\'))");
}

// The conditions of the filter on EventTable aliased e (none when nothing is filtered), to be
// joined by AND, with their values in order.
struct Conditions {
    QStringList terms;
    QVariantList values;
};

// unindexed: on a file, every condition is tested on the events read rather than used to look
// them up (the unary plus), so that the engine reads them in the order of a sort index.
Conditions conditions(const EventFilter& f, dbengine::Engine engine, bool unindexed = false) {
    QStringList terms;
    Conditions s;
    const bool plus = unindexed && engine == dbengine::Engine::SQLite;
    const QString download = plus ? QStringLiteral("+e.DownLoad") : QStringLiteral("e.DownLoad");
    const QString dateTime = plus ? QStringLiteral("+e.DateTime") : QStringLiteral("e.DateTime");
    if (!f.unit.isEmpty()) {
        // Through the downloads of the unit: each is one range of the (DownLoad, DateTime) index.
        terms << unitTerm(download, f, engine, s.values);
    }
    if (f.download) {
        terms << download + QStringLiteral(" = ?");
        s.values << *f.download;
    }
    if (f.hasDateRange()) {
        terms << QStringLiteral("%1 >= ? AND %1 < ?").arg(dateTime);
        s.values << dayCount(f.from) << dayCount(f.to) + 1;
    }
    // On a file the codes are tested on the rows read (the unary plus), never looked up in the
    // event-code index: that index serves the sort by event, and reading the kinds of a whole fleet
    // through it would make the engine sort millions of events for any other order.
    const QString code =
        engine == dbengine::Engine::SQLite ? QStringLiteral("+e.LogEvent") : QStringLiteral("e.LogEvent");
    if (f.codes) {
        QStringList kinds;
        if (!f.codes->isEmpty())
            kinds << QStringLiteral("%1 IN (%2)").arg(code, codeList(*f.codes));
        if (f.otherCodes)
            kinds << QStringLiteral("%1 < 0 OR %1 >= %2").arg(code).arg(kNamedCodes);
        terms << (kinds.isEmpty() ? QStringLiteral("1 = 0")
                                  : QLatin1Char('(') + kinds.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
    }
    if (f.overloadsOnly)
        terms << QStringLiteral("%1 IN (%2)")
                     .arg(code, codeList(QList<int>(std::begin(kOverloadCodes), std::end(kOverloadCodes))));
    s.terms = terms;
    return s;
}

// The WHERE clause (empty when nothing is filtered) on EventTable aliased e.
Statement whereClause(const EventFilter& f, dbengine::Engine engine, bool unindexed = false) {
    const Conditions c = conditions(f, engine, unindexed);
    if (c.terms.isEmpty())
        return {QString(), c.values};
    return {QStringLiteral(" WHERE ") + c.terms.join(QStringLiteral(" AND ")), c.values};
}

QString sortExpression(Column column, dbengine::Engine engine) {
    switch (column) {
    case Column::PlantID:
        return QStringLiteral("d.CraneID");
    case Column::Description:
        // A server sorts by an output column's name only when it stands alone.
        return engine == dbengine::Engine::SQLite
                   ? QStringLiteral("Description")
                   : QStringLiteral(
                         "(SELECT u.Description FROM EquipmentTable u WHERE u.SerialNumber = d.CraneID "
                         "LIMIT 1)");
    case Column::Date:
        return QStringLiteral("e.DateTime");
    case Column::Time:
        // The fraction of the day (a file's CAST truncates; a server's would round).
        return engine == dbengine::Engine::SQLite
                   ? QStringLiteral("(e.DateTime - CAST(e.DateTime AS INTEGER))")
                   : QStringLiteral("(e.DateTime - floor(e.DateTime))");
    case Column::Event:
        return QStringLiteral("e.LogEvent");
    case Column::Limit:
        return QStringLiteral("e.LimitValue");
    case Column::DownLoad:
    case Column::Count:
        break;
    }
    return {};
}

void runOrThrow(QSqlQuery& q, const Statement& s) {
    q.setForwardOnly(true);
    if (!q.prepare(s.sql))
        throw EDatabaseError(q.lastError().text());
    for (int i = 0; i < s.values.size(); ++i)
        q.bindValue(i, s.values.at(i));
    if (!q.exec())
        throw EDatabaseError(q.lastError().text());
}

// Seconds since the start of 30 December 1899, to the nearest second; empty for null or not a number.
std::optional<qint64> roundedSeconds(const QVariant& dayCountValue) {
    if (dayCountValue.isNull())
        return std::nullopt;
    bool ok = false;
    const double days = dayCountValue.toDouble(&ok);
    if (!ok || !std::isfinite(days) || std::fabs(days) > 3.0e6)
        return std::nullopt;
    return std::llround(days * 86400.0);
}

} // namespace

QString columnTitle(Column column) {
    switch (column) {
    case Column::DownLoad:
        return QStringLiteral("DownLoad");
    case Column::PlantID:
        return QStringLiteral("Plant ID");
    case Column::Description:
        return QStringLiteral("Description");
    case Column::Date:
        return QStringLiteral("Date");
    case Column::Time:
        return QStringLiteral("Time");
    case Column::Event:
        return QStringLiteral("Event");
    case Column::Limit:
        return QStringLiteral("Limit");
    case Column::Count:
        break;
    }
    return {};
}

namespace {

// A server's rows sorted by plant id or description: both belong to the download, so the events
// are read download by download in the order of the key (the downloads by plant id come from an
// index), each download's events in logged order from the (DownLoad, rowid) index; sorting every
// event of a large database would take the server many seconds. Events whose download is gone
// (their number lies between or after the numbers of the stored downloads) and events without a
// download number have no plant id either: they are read by the ranges of numbers between the
// downloads and by one key of their own. The rows and their order are those of the plain join.
Statement serverRowsByDownloadKey(const EventFilter& filter, const Sort& sort, qint64 limit, qint64 offset) {
    const Conditions c = conditions(filter, dbengine::Engine::PostgreSQL);
    const QString dir = sort.order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QString();
    const QString more =
        c.terms.isEmpty() ? QString() : QStringLiteral(" AND ") + c.terms.join(QStringLiteral(" AND "));
    const QString eventColumns = QStringLiteral(
        "e.DownLoad, e.DateTime, e.LogEvent, e.EventString, e.LimitValue, e.LimitEngSet, e.rowid");
    const bool byPlantId = sort.column == Column::PlantID;
    // Keys: First..Last, the download numbers a key stands for (one download; a range of numbers
    // without a download; null for events without a number), its plant id and what it sorts by.
    // By plant id the keys come in order from the index. By description each download gets the
    // place of its unit's description among all descriptions (sorting 200,000 numbers is much
    // quicker than sorting as many texts). Either way the description is looked up for the rows
    // shown only.
    const QString downloads =
        byPlantId
            ? QStringLiteral("SELECT d.rowid AS First, d.rowid AS Last, d.CraneID, d.CraneID AS SortKey"
                             " FROM DownloadReqTable d")
            : QStringLiteral(
                  "SELECT d.rowid AS First, d.rowid AS Last, d.CraneID, u.Place AS SortKey"
                  " FROM DownloadReqTable d LEFT JOIN (SELECT SerialNumber, dense_rank() OVER"
                  " (ORDER BY Description COLLATE \"C\") AS Place FROM (SELECT DISTINCT ON (SerialNumber)"
                  " SerialNumber, Description FROM EquipmentTable ORDER BY SerialNumber, rowid) m"
                  " WHERE Description IS NOT NULL) u ON u.SerialNumber = d.CraneID");
    const QString noKey =
        byPlantId ? QStringLiteral("CAST(NULL AS VARCHAR)") : QStringLiteral("CAST(NULL AS BIGINT)");
    QString sql =
        QStringLiteral(
            "SELECT e.DownLoad, k.CraneID,"
            " (SELECT u.Description FROM EquipmentTable u WHERE u.SerialNumber = k.CraneID LIMIT 1),"
            " e.DateTime, e.LogEvent, e.EventString, e.LimitValue, e.LimitEngSet FROM (SELECT * FROM (%2"
            " UNION ALL SELECT g.First, g.Last, CAST(NULL AS VARCHAR), %1 FROM ("
            "SELECT CAST(-2147483648 AS BIGINT) AS First,"
            " COALESCE(CAST(MIN(DownLoad) AS BIGINT) - 1, 2147483647) AS Last FROM DownloadReqTable"
            " UNION ALL SELECT CAST(MAX(DownLoad) AS BIGINT) + 1, 2147483647 FROM DownloadReqTable"
            " HAVING MAX(DownLoad) IS NOT NULL"
            // The numbers between downloads only when there are any: counting the downloads is
            // quicker than going through them.
            " UNION ALL SELECT w.Previous + 1, CAST(w.DownLoad AS BIGINT) - 1 FROM ("
            "SELECT CAST(lag(DownLoad) OVER (ORDER BY DownLoad) AS BIGINT) AS Previous, DownLoad"
            " FROM DownloadReqTable) w WHERE w.Previous + 1 < w.DownLoad AND"
            " (SELECT COUNT(*) FROM DownloadReqTable) <>"
            " (SELECT CAST(MAX(DownLoad) AS BIGINT) - MIN(DownLoad) + 1 FROM DownloadReqTable)) g"
            " WHERE g.First <= g.Last"
            " UNION ALL SELECT CAST(NULL AS BIGINT), CAST(NULL AS BIGINT), CAST(NULL AS VARCHAR), %1)"
            " keys ORDER BY %3, First%4) k"
            " CROSS JOIN LATERAL ("
            "SELECT %5 FROM EventTable e WHERE e.DownLoad >= k.First AND e.DownLoad <= k.Last%6"
            " UNION ALL SELECT %5 FROM EventTable e WHERE k.First IS NULL AND e.DownLoad IS NULL%6) e"
            " ORDER BY %7, k.First%4, e.DownLoad%4, e.rowid%4")
            .arg(noKey, downloads,
                 dbengine::sortKey(dbengine::Engine::PostgreSQL, QStringLiteral("SortKey"), sort.order,
                                   byPlantId),
                 dir, eventColumns, more,
                 dbengine::sortKey(dbengine::Engine::PostgreSQL, QStringLiteral("k.SortKey"), sort.order,
                                   byPlantId));
    // The conditions stand twice.
    Statement s{sql, c.values + c.values};
    if (limit >= 0) {
        s.sql += QStringLiteral(" LIMIT ? OFFSET ?");
        s.values << limit << offset;
    }
    return s;
}

// The events that can come first by time of day (see timeOfDayWindow), as rowids r, in parts that
// do not overlap: those without a date and those before 30 December 1899 (their time of day counts
// back from midnight) when ascending, then of every day with events those within the window of its
// start (ascending) or end (descending).
Statement timeCandidates(Qt::SortOrder order, double window) {
    if (order == Qt::DescendingOrder)
        return {QStringLiteral("SELECT x.rowid AS r FROM quenvara_sort.Days k CROSS JOIN EventTable x"
                               " WHERE x.DateTime >= k.Day + ? AND x.DateTime < k.Day + 1"),
                {1.0 - window}};
    return {QStringLiteral("SELECT rowid AS r FROM EventTable WHERE DateTime IS NULL"
                           " UNION ALL SELECT rowid FROM EventTable WHERE DateTime < 0"
                           " UNION ALL SELECT x.rowid FROM quenvara_sort.Days k CROSS JOIN EventTable x"
                           " WHERE x.DateTime >= k.Day AND x.DateTime < k.Day + ?"),
            {window}};
}

// From the candidates of a window only; the rowid join keeps each event once.
const char* const kWindowRowTables = " FROM (%1) c CROSS JOIN EventTable e ON e.rowid = c.r LEFT JOIN "
                                     "DownloadReqTable d ON d.DownLoad = e.DownLoad";

} // namespace

Statement rowStatement(const EventFilter& filter, const Sort& sort, qint64 limit, qint64 offset,
                       dbengine::Engine engine, bool throughDownloadOrder, std::optional<double> timeWindow) {
    return rowStatementFrom(filter, sort, std::nullopt, limit, offset, engine, throughDownloadOrder,
                            timeWindow);
}

Statement rowStatementFrom(const EventFilter& filter, const Sort& sort, std::optional<qint64> start,
                           qint64 limit, qint64 offset, dbengine::Engine engine, bool throughDownloadOrder,
                           std::optional<double> timeWindow) {
    if (engine == dbengine::Engine::PostgreSQL && sortsByDownload(sort.column))
        return serverRowsByDownloadKey(filter, sort, limit, offset);
    Statement where = whereClause(filter, engine, sort.scanSortIndex && hasSortIndex(sort.column));
    const QString dir = sort.order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QString();
    const auto from = [&](const QString& column) {
        // From this place on in the list's direction: one range of an index.
        where.sql += (where.sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + column +
                     (sort.order == Qt::DescendingOrder ? QStringLiteral(" <= ?") : QStringLiteral(" >= ?"));
        where.values << *start;
    };
    QString tables = QLatin1String(kRowTables);
    QVariantList tableValues;
    if (timeWindow && sort.column == Column::Time && engine == dbengine::Engine::SQLite) {
        const Statement c = timeCandidates(sort.order, *timeWindow);
        tables = QString::fromLatin1(kWindowRowTables).arg(c.sql);
        tableValues = c.values;
    }
    QString order = QStringLiteral(" ORDER BY ");
    if (throughDownloadOrder && sortsByDownload(sort.column) && engine == dbengine::Engine::SQLite) {
        // The order table lists every download once, keys and ties already in order.
        if (start)
            from(QStringLiteral("o.Pos"));
        tables = QLatin1String(kOrderedRowTables);
        order += QStringLiteral("o.Pos") + dir + QStringLiteral(", e.rowid") + dir;
    } else {
        if (start && sort.column == Column::DownLoad)
            from(QStringLiteral("e.DownLoad"));
        if (start && sort.column == Column::Date) {
            // From the start of the day on, or back from its end.
            where.sql += (where.sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
                         (sort.order == Qt::DescendingOrder ? QStringLiteral("e.DateTime < ?")
                                                            : QStringLiteral("e.DateTime >= ?"));
            where.values << double(*start + (sort.order == Qt::DescendingOrder ? 1 : 0));
        }
        if (const QString key = sortExpression(sort.column, engine); !key.isEmpty())
            order += dbengine::sortKey(engine, key, sort.order, sortsByDownload(sort.column)) +
                     QStringLiteral(", ");
        // Events of equal keys in the order they were logged: download, then place in the file.
        order += QStringLiteral("e.DownLoad") + dir + QStringLiteral(", e.rowid") + dir;
    }
    Statement s{QLatin1String(kRowColumns) + tables + where.sql + order, tableValues + where.values};
    if (limit >= 0) {
        s.sql += QStringLiteral(" LIMIT ? OFFSET ?");
        s.values << limit << offset;
    }
    return s;
}

Statement countStatement(const EventFilter& filter, dbengine::Engine engine) {
    Statement where = whereClause(filter, engine);
    return {QStringLiteral("SELECT COUNT(*) FROM EventTable e") + where.sql, where.values};
}

namespace {

// The count from the fleet overview's day rows, when the filter can be told from them: whole days,
// downloads, units and the named kinds (an "other" code of its own cannot).
// Empty when it cannot, or when the database has no summary yet.
// The sum of the summary's columns that counts the filter's events, and the WHERE clause (on the
// summary aliased s, empty when nothing is filtered) that picks its rows.
std::optional<std::pair<QString, Statement>> summaryParts(const QSqlDatabase& db, const EventFilter& f) {
    QStringList kinds;
    if (f.codes) {
        for (const int code : *f.codes) {
            if (code < 0 || code >= overview::kNamedKinds)
                return std::nullopt;
            if (f.overloadsOnly && !std::count(std::begin(kOverloadCodes), std::end(kOverloadCodes), code))
                continue;
            kinds << QLatin1String(overview::kKindColumns[size_t(code)]);
        }
        if (f.otherCodes && !f.overloadsOnly)
            kinds << QStringLiteral("Other");
        if (kinds.isEmpty())
            kinds << QStringLiteral("0");
    } else if (f.overloadsOnly) {
        for (const int code : kOverloadCodes)
            kinds << QLatin1String(overview::kKindColumns[size_t(code)]);
    } else {
        kinds << QStringLiteral("Events");
    }
    if (!overview::summaryExists(db))
        return std::nullopt; // no summary: counted from the events
    Statement where;
    QStringList terms;
    if (!f.unit.isEmpty())
        terms << unitTerm(QStringLiteral("s.DownLoad"), f, dbengine::engineOf(db), where.values);
    if (f.download) {
        terms << QStringLiteral("s.DownLoad = ?");
        where.values << *f.download;
    }
    if (f.hasDateRange()) {
        terms << QStringLiteral("s.Day >= ? AND s.Day < ?");
        where.values << qint64(dayCount(f.from)) << qint64(dayCount(f.to)) + 1;
    }
    if (!terms.isEmpty())
        where.sql = QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    return std::make_pair(kinds.join(QStringLiteral(" + ")), where);
}

// The count from the fleet overview's day rows, when the filter can be told from them: whole days,
// downloads, units and the named kinds (an "other" code of its own cannot).
// Empty when it cannot, or when the database has no summary yet.
std::optional<Statement> summaryCount(const QSqlDatabase& db, const EventFilter& f) {
    const auto parts = summaryParts(db, f);
    if (!parts)
        return std::nullopt;
    return Statement{QStringLiteral("SELECT COALESCE(SUM(%1), 0) FROM %2 s")
                             .arg(parts->first, QLatin1String(overview::kSummaryTable)) +
                         parts->second.sql,
                     parts->second.values};
}

} // namespace

bool hasSortIndex(Column column) {
    return column == Column::Event || column == Column::Limit;
}

bool sortsByDownload(Column column) {
    return column == Column::PlantID || column == Column::Description;
}

namespace {
// The connection's in-memory database for the orders it keeps: nothing of them reaches the file.
bool attachSortDatabase(QSqlQuery& q) {
    bool attached = false;
    if (!q.exec(QStringLiteral("PRAGMA database_list")))
        return false;
    while (q.next())
        attached = attached || q.value(1).toString() == QLatin1String("quenvara_sort");
    q.finish();
    return attached || q.exec(QStringLiteral("ATTACH DATABASE ':memory:' AS quenvara_sort"));
}
} // namespace

bool buildDownloadOrder(const QSqlDatabase& db, Column column) {
    if (!sortsByDownload(column) || dbengine::engineOf(db) != dbengine::Engine::SQLite ||
        !overview::summaryExists(db))
        return false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!attachSortDatabase(q) ||
        !q.exec(QStringLiteral("DROP TABLE IF EXISTS quenvara_sort.DownloadOrder")) ||
        !q.exec(QStringLiteral(
            "CREATE TABLE quenvara_sort.DownloadOrder (Pos INTEGER PRIMARY KEY, DownLoad INTEGER)")))
        return false;
    // Events whose download row was deleted have no key; the overview's day rows know their
    // downloads without a pass over the events. There are seldom any, and the order is made faster
    // without them.
    const QString keyless =
        QStringLiteral("SELECT s.DownLoad, NULL FROM (SELECT DISTINCT DownLoad FROM %1) s"
                       " LEFT JOIN DownloadReqTable d ON d.DownLoad = s.DownLoad WHERE d.DownLoad IS NULL")
            .arg(QLatin1String(overview::kSummaryTable));
    if (!q.exec(keyless + QStringLiteral(" LIMIT 1")))
        return false;
    const bool anyKeyless = q.next();
    q.finish();
    if (column == Column::Description) {
        // The units' places among the descriptions first (a few thousand texts sorted), then the
        // downloads by place, each unit's in number order from the plant-id index: quicker than
        // sorting 200,000 downloads by their texts. Downloads without a description come first, as
        // the row statement puts them.
        return q.exec(QStringLiteral("DROP TABLE IF EXISTS quenvara_sort.Places")) &&
               q.exec(QStringLiteral("CREATE TABLE quenvara_sort.Places (Place INTEGER, SerialNumber TEXT,"
                                     " PRIMARY KEY (Place, SerialNumber)) WITHOUT ROWID")) &&
               q.exec(QStringLiteral(
                   "CREATE INDEX quenvara_sort.Places_SerialNumber ON Places (SerialNumber)")) &&
               q.exec(QStringLiteral(
                   "INSERT INTO quenvara_sort.Places SELECT dense_rank() OVER (ORDER BY Description),"
                   " SerialNumber FROM (SELECT SerialNumber, Description, MIN(rowid) FROM EquipmentTable"
                   " GROUP BY SerialNumber) WHERE Description IS NOT NULL")) &&
               q.exec(QStringLiteral(
                          "INSERT INTO quenvara_sort.DownloadOrder (DownLoad) SELECT DownLoad FROM ("
                          "SELECT d.DownLoad AS DownLoad FROM DownloadReqTable d WHERE NOT EXISTS"
                          " (SELECT 1 FROM quenvara_sort.Places p WHERE p.SerialNumber = d.CraneID)") +
                      (anyKeyless ? QStringLiteral(" UNION ALL SELECT k.DownLoad FROM (") + keyless +
                                        QStringLiteral(") k")
                                  : QString()) +
                      QStringLiteral(") ORDER BY DownLoad")) &&
               q.exec(QStringLiteral("INSERT INTO quenvara_sort.DownloadOrder (DownLoad) SELECT d.DownLoad "
                                     "FROM quenvara_sort.Places p"
                                     " CROSS JOIN DownloadReqTable d ON d.CraneID = p.SerialNumber ORDER BY "
                                     "p.Place, d.DownLoad"));
    }
    // By plant id: the unit's serial number, the key the row statement sorts by.
    const QString keyed =
        QStringLiteral("SELECT d.DownLoad AS DownLoad, d.CraneID AS k FROM DownloadReqTable d");
    return q.exec(
        QStringLiteral("INSERT INTO quenvara_sort.DownloadOrder (DownLoad) SELECT DownLoad FROM (") + keyed +
        (anyKeyless ? QStringLiteral(" UNION ALL ") + keyless : QString()) +
        QStringLiteral(") ORDER BY k, DownLoad"));
}

bool buildDayList(const QSqlDatabase& db) {
    if (dbengine::engineOf(db) != dbengine::Engine::SQLite)
        return false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // From day to day through the date-time index: one look-up per day with events. Days before
    // 30 December 1899 are left to the candidates' own part (see timeCandidates).
    return attachSortDatabase(q) && q.exec(QStringLiteral("DROP TABLE IF EXISTS quenvara_sort.Days")) &&
           q.exec(QStringLiteral("CREATE TABLE quenvara_sort.Days (Day INTEGER PRIMARY KEY)")) &&
           q.exec(QStringLiteral(
               "WITH RECURSIVE days(Day) AS ("
               "SELECT (SELECT CAST(MIN(DateTime) AS INTEGER) FROM EventTable WHERE DateTime >= 0)"
               " UNION ALL SELECT (SELECT CAST(MIN(DateTime) AS INTEGER) FROM EventTable"
               " WHERE DateTime >= days.Day + 1) FROM days WHERE days.Day IS NOT NULL)"
               " INSERT INTO quenvara_sort.Days SELECT Day FROM days WHERE Day IS NOT NULL"));
}

std::optional<double> timeOfDayWindow(const QSqlDatabase& db, const EventFilter& filter, Qt::SortOrder order,
                                      qint64 rows, qint64 matching) {
    if (dbengine::engineOf(db) != dbengine::Engine::SQLite || rows <= 0 || matching <= rows)
        return std::nullopt;
    // Beyond a quarter of each day, reading the candidates costs about what sorting them all does.
    constexpr double kMostOfADay = 0.25;
    const Statement where = whereClause(filter, dbengine::Engine::SQLite);
    // Events spread over the day: twice the share of the rows wanted is usually enough at once. Each
    // candidate costs a read of its event, so a part holding far more than wanted is narrowed again
    // (without a filter, counting the candidates reads the date-time index only).
    double window = std::max(2.0 * double(rows) / double(matching), 1.0 / 86400.0);
    double tooSmall = 0.0;
    std::optional<double> enough;
    for (int attempt = 0; attempt < 12; ++attempt) {
        if (window >= kMostOfADay)
            break;
        const Statement c = timeCandidates(order, window);
        const Statement count =
            where.sql.isEmpty()
                ? Statement{QStringLiteral("SELECT COUNT(*) FROM (%1)").arg(c.sql), c.values}
                : Statement{
                      QStringLiteral("SELECT COUNT(*) FROM (%1) c CROSS JOIN EventTable e ON e.rowid = c.r")
                              .arg(c.sql) +
                          where.sql,
                      c.values + where.values};
        QSqlQuery q(db);
        runOrThrow(q, count);
        const qint64 found = q.next() ? q.value(0).toLongLong() : 0;
        double next = 0.0;
        if (found >= rows) {
            enough = window;
            if (found <= 8 * rows)
                return window;
            next = window * 2.0 * double(rows) / double(found);
            if (next <= tooSmall)
                next = (tooSmall + window) / 2.0;
        } else {
            tooSmall = window;
            next = found > 0 ? window * 2.0 * double(rows) / double(found) : window * 4.0;
            if (enough && next >= *enough)
                next = (window + *enough) / 2.0;
        }
        window = next;
    }
    return enough;
}

std::optional<DownloadSeek> seekInDownloadOrder(const QSqlDatabase& db, const EventFilter& filter,
                                                Qt::SortOrder order, qint64 offset,
                                                bool throughDownloadOrder) {
    const auto parts = summaryParts(db, filter);
    if (!parts)
        return std::nullopt;
    const QString dir = order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QString();
    if (!throughDownloadOrder && dbengine::engineOf(db) == dbengine::Engine::SQLite) {
        // The matching events per download, streamed in the list's order from the day rows' index
        // and added up here until they pass the offset: nothing is sorted, and at most half of the
        // day rows are read (the page reads the second half of a list from its end).
        Statement perDownload{
            QStringLiteral("SELECT s.DownLoad, SUM(%1) FROM %2 s%3"
                           " GROUP BY s.DownLoad ORDER BY s.DownLoad%4")
                .arg(parts->first, QLatin1String(overview::kSummaryTable), parts->second.sql, dir),
            parts->second.values};
        QSqlQuery q(db);
        runOrThrow(q, perDownload);
        qint64 before = 0;
        while (q.next()) {
            const qint64 n = q.value(1).toLongLong();
            if (before + n > offset)
                return DownloadSeek{q.value(0).toLongLong(), offset - before};
            before += n;
        }
        return std::nullopt;
    }
    // Running totals of the matching events per download, in the list's order (the downloads', or
    // their places in the order table); the first whose total passes the offset holds the row.
    const QString perDownload =
        QStringLiteral("SELECT s.DownLoad AS DownLoad, SUM(%1) AS N FROM %2 s%3"
                       " GROUP BY s.DownLoad")
            .arg(parts->first, QLatin1String(overview::kSummaryTable), parts->second.sql);
    const QString totals =
        throughDownloadOrder
            ? QStringLiteral("SELECT o.Pos AS Place, t.N AS N, SUM(t.N) OVER (ORDER BY o.Pos%1) AS Total"
                             " FROM quenvara_sort.DownloadOrder o JOIN (%2) t ON t.DownLoad = o.DownLoad")
                  .arg(dir, perDownload)
            : QStringLiteral(
                  "SELECT t.DownLoad AS Place, t.N AS N, SUM(t.N) OVER (ORDER BY t.DownLoad%1) AS Total"
                  " FROM (%2) t")
                  .arg(dir, perDownload);
    Statement s{QStringLiteral("SELECT Place, Total - N FROM (%1) x WHERE Total > ? ORDER BY Place%2 LIMIT 1")
                    .arg(totals, dir),
                parts->second.values};
    s.values << offset;
    QSqlQuery q(db);
    runOrThrow(q, s);
    if (!q.next())
        return std::nullopt;
    return DownloadSeek{q.value(0).toLongLong(), offset - q.value(1).toLongLong()};
}

std::optional<DaySeek> seekInDateOrder(const QSqlDatabase& db, const EventFilter& filter, Qt::SortOrder order,
                                       qint64 offset, qint64 rows) {
    const auto parts = summaryParts(db, filter);
    if (!parts)
        return std::nullopt;
    const bool descending = order == Qt::DescendingOrder;
    const QString dir = descending ? QStringLiteral(" DESC") : QString();
    // Running totals of the matching events per day in the list's order (the day rows of events
    // without a date stand first ascending, as the events do); the first day whose total passes
    // the offset holds the row. The dated events' total tells whether a descending block reaches
    // the undated ones.
    const QString perDay = QStringLiteral("SELECT s.Day AS Day, SUM(%1) AS N FROM %2 s%3 GROUP BY s.Day")
                               .arg(parts->first, QLatin1String(overview::kSummaryTable), parts->second.sql);
    const QString nullsFirst =
        dbengine::engineOf(db) == dbengine::Engine::SQLite
            ? QString()
            : (descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST"));
    Statement s{
        QStringLiteral("SELECT Day, Total - N, Dated FROM (SELECT t.Day AS Day, t.N AS N,"
                       " SUM(t.N) OVER (ORDER BY t.Day%1%2) AS Total,"
                       " SUM(CASE WHEN t.Day IS NULL THEN 0 ELSE t.N END) OVER () AS Dated FROM (%3) t) x"
                       " WHERE Total > ? ORDER BY Day%1%2 LIMIT 1")
            .arg(dir, nullsFirst, perDay),
        parts->second.values};
    s.values << offset;
    QSqlQuery q(db);
    runOrThrow(q, s);
    if (!q.next())
        return std::nullopt;
    if (descending && offset + rows > q.value(2).toLongLong())
        return std::nullopt;
    DaySeek seek;
    if (!q.value(0).isNull())
        seek.day = q.value(0).toLongLong();
    seek.within = offset - q.value(1).toLongLong();
    return seek;
}

qint64 countEvents(const QSqlDatabase& db, const EventFilter& filter) {
    QSqlQuery q(db);
    const std::optional<Statement> fromSummary = summaryCount(db, filter);
    runOrThrow(q, fromSummary ? *fromSummary : countStatement(filter, dbengine::engineOf(db)));
    return q.next() ? q.value(0).toLongLong() : 0;
}

DownloadSummary downloadSummary(const QSqlDatabase& db, qint64 download) {
    QSqlQuery q(db);
    runOrThrow(q,
               {QStringLiteral("SELECT d.CraneID,"
                               " (SELECT u.Description FROM EquipmentTable u WHERE u.SerialNumber = d.CraneID"
                               " LIMIT 1),"
                               " (SELECT COUNT(*) FROM EventTable e WHERE e.DownLoad = d.DownLoad),"
                               " (SELECT MIN(e.DateTime) FROM EventTable e WHERE e.DownLoad = d.DownLoad),"
                               " (SELECT MAX(e.DateTime) FROM EventTable e WHERE e.DownLoad = d.DownLoad)"
                               " FROM DownloadReqTable d WHERE d.DownLoad = ?"),
                {download}});
    DownloadSummary s;
    if (!q.next())
        return s;
    s.exists = true;
    s.serialNumber = q.value(0).toString();
    s.description = q.value(1).toString();
    s.events = q.value(2).toLongLong();
    s.firstEvent = q.value(3);
    s.lastEvent = q.value(4);
    return s;
}

QString dateText(const QVariant& dayCountValue) {
    const std::optional<qint64> seconds = roundedSeconds(dayCountValue);
    if (!seconds)
        return {};
    const qint64 days = *seconds >= 0 ? *seconds / 86400 : -((-*seconds + 86399) / 86400);
    return QDate(1899, 12, 30).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
}

QString timeText(const QVariant& dayCountValue) {
    const std::optional<qint64> seconds = roundedSeconds(dayCountValue);
    if (!seconds)
        return {};
    const qint64 ofDay = ((*seconds % 86400) + 86400) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(ofDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(ofDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(ofDay % 60, 2, 10, QLatin1Char('0'));
}

QString limitText(const QVariant& limitValue, const QVariant& limitEngSet) {
    if (limitValue.isNull() || (!limitEngSet.isNull() && limitEngSet.toDouble() < 0))
        return {};
    const double value = limitValue.toDouble();
    if (value < 0 || !std::isfinite(value))
        return {};
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, float(value), std::chars_format::fixed);
    if (result.ec != std::errc())
        return {};
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString engSetText(const QVariant& limitEngSet) {
    if (limitEngSet.isNull())
        return {};
    const double value = limitEngSet.toDouble();
    if (value < 0 || !std::isfinite(value))
        return {};
    return QString::number(qint64(std::llround(value)));
}

} // namespace events
