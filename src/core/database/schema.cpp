#include "schema.h"

#include "core/overview/fleetsummary.h"

#include <QRegularExpression>

namespace schema {

QStringList columnDefinitions(int index) {
    switch (index) {
    case 0:
        return {QStringLiteral("DownLoad INTEGER PRIMARY KEY AUTOINCREMENT"),
                QStringLiteral("CraneID VARCHAR(30)"), QStringLiteral("DateTime DATETIME"),
                QStringLiteral("FromDate DATETIME"), QStringLiteral("ToDate DATETIME")};
    case 1:
        return {QStringLiteral("SerialNumber VARCHAR(15)"), QStringLiteral("Description VARCHAR(50)")};
    case 2:
        return {QStringLiteral("DownLoad INTEGER"),        QStringLiteral("LogEvent SMALLINT"),
                QStringLiteral("EventString VARCHAR(30)"), QStringLiteral("EventState BOOLEAN"),
                QStringLiteral("DateTime DATETIME"),       QStringLiteral("LimitValue DOUBLE"),
                QStringLiteral("LimitEngSet DOUBLE")};
    case 3:
        return {QStringLiteral("DownLoad INTEGER"),   QStringLiteral("FileName VARCHAR(255)"),
                QStringLiteral("FileSize INTEGER"),   QStringLiteral("SHA256 VARCHAR(64)"),
                QStringLiteral("Records INTEGER"),    QStringLiteral("FirstEvent DATETIME"),
                QStringLiteral("LastEvent DATETIME"), QStringLiteral("ImportedAt DATETIME")};
    default:
        return {};
    }
}

QStringList createTableLines(int index) {
    const QStringList defs = columnDefinitions(index);
    if (defs.isEmpty())
        return {};
    QStringList lines{QStringLiteral("CREATE TABLE ") + DBTableNames().at(index) + QStringLiteral(" (")};
    for (int i = 0; i < defs.size(); ++i)
        lines << defs.at(i) + (i + 1 < defs.size() ? QStringLiteral(",") : QString());
    lines << QStringLiteral(" ) ");
    return lines;
}

namespace {
QStringList indexNames(const QStringList& statements) {
    static const QRegularExpression name(QStringLiteral("IF NOT EXISTS (\\w+) ON"));
    QStringList names;
    for (const QString& sql : statements)
        names << name.match(sql).captured(1);
    return names;
}
} // namespace

QStringList indexStatements(int index) {
    switch (index) {
    case 0:
        return {QStringLiteral(
                    "CREATE INDEX IF NOT EXISTS DownloadReqTable_CraneID ON DownloadReqTable (CraneID)"),
                QStringLiteral(
                    "CREATE INDEX IF NOT EXISTS DownloadReqTable_DateTime ON DownloadReqTable (DateTime)")};
    case 1:
        return {QStringLiteral(
            "CREATE INDEX IF NOT EXISTS EquipmentTable_SerialNumber ON EquipmentTable (SerialNumber)")};
    case 2:
        // Download and date-time together: a download's events and the events of a unit within a
        // time span (the overlap check of an import) are both one range of it.
        return {
            QStringLiteral(
                "CREATE INDEX IF NOT EXISTS EventTable_DownLoad_DateTime ON EventTable (DownLoad, DateTime)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS EventTable_DateTime ON EventTable (DateTime)")};
    case 3:
        return {QStringLiteral(
                    "CREATE INDEX IF NOT EXISTS ImportedFileTable_SHA256 ON ImportedFileTable (SHA256)"),
                QStringLiteral(
                    "CREATE INDEX IF NOT EXISTS ImportedFileTable_DownLoad ON ImportedFileTable (DownLoad)")};
    default:
        return {};
    }
}

QStringList serverSortIndexStatements() {
    // The Events page's sort orders as a server spells them (missing values first, ties in logged
    // order): read forwards an index gives the ascending order, read backwards the descending one,
    // so a page of a large database never waits for all of its events to be sorted.
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS EventTable_DateTime_Order ON EventTable "
                           "(DateTime NULLS FIRST, DownLoad, rowid)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS EventTable_TimeOfDay_Order ON EventTable "
                           "((DateTime - floor(DateTime)) NULLS FIRST, DownLoad, rowid)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS EventTable_LogEvent_Order ON EventTable "
                           "(LogEvent NULLS FIRST, DownLoad, rowid)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS EventTable_LimitValue_Order ON EventTable "
                           "(LimitValue NULLS FIRST, DownLoad, rowid)"),
            // Downloads by plant id (the viewer's sort, and the order the Events page reads the
            // events of each download in when it sorts by plant id).
            QStringLiteral("CREATE INDEX IF NOT EXISTS DownloadReqTable_CraneID_Order ON DownloadReqTable "
                           "(CraneID COLLATE \"C\" NULLS FIRST, rowid)")};
}

QStringList serverSortIndexNames() {
    return indexNames(serverSortIndexStatements());
}

QStringList fileSortIndexStatements() {
    // The download number second: an import adds downloads with higher numbers, so most of its
    // events land at the end of their code's or limit's part of the index.
    return {QStringLiteral(
                "CREATE INDEX IF NOT EXISTS EventTable_LogEvent_DownLoad ON EventTable (LogEvent, DownLoad)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS EventTable_LimitValue_DownLoad ON EventTable "
                           "(LimitValue, DownLoad)")};
}

QStringList fileSortIndexNames() {
    return indexNames(fileSortIndexStatements());
}

QStringList serverSchemaStatements() {
    // Date-times are day counts, as in a file; the domain's name tells the program which columns
    // hold them (other tools see double precision).
    QStringList statements{QStringLiteral("DO $$ BEGIN CREATE DOMAIN DATETIME AS DOUBLE PRECISION; "
                                          "EXCEPTION WHEN duplicate_object THEN NULL; END $$")};
    for (int i = 0; i < DBTableNames().size(); ++i) {
        QStringList defs = columnDefinitions(i);
        for (QString& d : defs) {
            d.replace(QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"),
                      QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
            if (d.endsWith(QLatin1String(" DOUBLE")))
                d += QStringLiteral(" PRECISION");
            if (d == QLatin1String("FileSize INTEGER") || d == QLatin1String("Records INTEGER"))
                d.replace(QStringLiteral("INTEGER"), QStringLiteral("BIGINT"));
        }
        // Every row is numbered in the order it was added, as a file numbers its rows: the same
        // statements read and address rows on both (a download's row number is its number).
        defs << (i == 0 ? QStringLiteral("rowid BIGINT GENERATED ALWAYS AS (DownLoad) STORED UNIQUE")
                        : QStringLiteral("rowid BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"));
        statements << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                          .arg(DBTableNames().at(i), defs.join(QStringLiteral(", ")));
        statements += indexStatements(i);
    }
    // A download's events in the order they were logged: the order the Events page and the
    // exports read them in (a file's own index carries its row ids already).
    statements << QStringLiteral(
        "CREATE INDEX IF NOT EXISTS EventTable_DownLoad_rowid ON EventTable (DownLoad, rowid)");
    statements += serverSortIndexStatements();
    // The fleet overview's day rows (see core/overview/fleetsummary.h).
    QStringList summary{QStringLiteral("DownLoad INTEGER"), QStringLiteral("Day BIGINT"),
                        QStringLiteral("Events BIGINT")};
    for (const char* name : overview::kKindColumns)
        summary << QLatin1String(name) + QStringLiteral(" BIGINT");
    summary << QStringLiteral("Other BIGINT") << QStringLiteral("MaxPeak DOUBLE PRECISION")
            << QStringLiteral("FirstTime DATETIME") << QStringLiteral("LastTime DATETIME")
            << QStringLiteral("rowid BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    statements << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                      .arg(QLatin1String(overview::kSummaryTable), summary.join(QStringLiteral(", ")))
               << QStringLiteral("CREATE INDEX IF NOT EXISTS %1_DownLoad_Day ON %1 (DownLoad, Day)")
                      .arg(QLatin1String(overview::kSummaryTable))
               // The number of stored events (of a range of days), which the viewer and the Events
               // page show, from a fifth of the bytes of the day rows.
               << QStringLiteral("CREATE INDEX IF NOT EXISTS %1_Day_Events ON %1 (Day) INCLUDE (Events)")
                      .arg(QLatin1String(overview::kSummaryTable));
    return statements;
}

QStringList duplicateCheckStatements() {
    QStringList lines = createTableLines(3);
    lines.first().replace(QStringLiteral("CREATE TABLE "), QStringLiteral("CREATE TABLE IF NOT EXISTS "));
    return QStringList{lines.join(QLatin1Char(' '))} + indexStatements(3) + indexStatements(2).mid(0, 1);
}

QStringList eventFields() {
    return {QStringLiteral("DownLoad"),   QStringLiteral("LogEvent"), QStringLiteral("EventString"),
            QStringLiteral("EventState"), QStringLiteral("DateTime"), QStringLiteral("LimitValue"),
            QStringLiteral("LimitEngSet")};
}
QStringList downloadFields() {
    return {QStringLiteral("DownLoad"), QStringLiteral("CraneID"), QStringLiteral("DateTime"),
            QStringLiteral("FromDate"), QStringLiteral("ToDate")};
}
QStringList equipmentFields() {
    return {QStringLiteral("SerialNumber"), QStringLiteral("Description")};
}

} // namespace schema
