#include "schema.h"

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
