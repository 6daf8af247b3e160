/*
 * Reads and changes the rows of EquipmentTable through prepared statements with positional values.
 * Each change runs its text checks first, which throw EConvertError, then a lookup by serial
 * number that either throws ERangeError or lets it go on, and only then runs its single INSERT,
 * UPDATE or DELETE, so a refused change stops before any write. Every statement goes through run,
 * so an engine error surfaces as EDatabaseError carrying the driver's message.
 */
#include "unitregister.h"

#include "core/shell/errors.h"

#include <QSqlError>
#include <QSqlQuery>

namespace unitregister {

namespace {

// Prepares, binds by position (value i fills the i-th question mark) and executes; a failed
// prepare or execute throws EDatabaseError, so callers only ever get back an executed query.
// Forward-only because every result is read once from start to end.
QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw EDatabaseError(q.lastError().text());
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        throw EDatabaseError(q.lastError().text());
    return q;
}

// True when at least one row carries the serial number; LIMIT 1 ends the search at the first
// match.
bool exists(const QSqlDatabase& db, const QString& serialNumber) {
    QSqlQuery q = run(db, QStringLiteral("SELECT 1 FROM EquipmentTable WHERE SerialNumber = ? LIMIT 1"),
                      {serialNumber});
    return q.next();
}

// Tabs and line breaks would break the one-line-per-unit listing and the report's lines.
bool hasLineBreakOrTab(const QString& text) {
    return text.contains(QLatin1Char('\t')) || text.contains(QLatin1Char('\n')) ||
           text.contains(QLatin1Char('\r'));
}

// An empty text means the value passed; any other text becomes the EConvertError message.
void check(const QString& problem) {
    if (!problem.isEmpty())
        throw EConvertError(problem);
}

QString unknown(const QString& serialNumber) {
    return QStringLiteral("Unit Serial Number %1 is not in the unit register").arg(serialNumber);
}

} // namespace

QList<Unit> units(const QSqlDatabase& db) {
    // Rows that share a serial number keep their row id order, so the listing is the same from
    // call to call; a NULL description reads as an empty string.
    QSqlQuery q = run(db,
                      QStringLiteral("SELECT SerialNumber, Description FROM EquipmentTable"
                                     " ORDER BY SerialNumber, rowid"),
                      {});
    QList<Unit> list;
    while (q.next())
        list.append({q.value(0).toString(), q.value(1).toString()});
    return list;
}

QString serialProblem(const QString& serialNumber) {
    // Length counts QString UTF-16 units, so a 16-character serial fails with "a serial number has
    // 1 to 15 characters".
    if (serialNumber.isEmpty() || serialNumber.size() > kSerialMaxLength)
        return QStringLiteral("a serial number has 1 to %1 characters").arg(kSerialMaxLength);
    if (hasLineBreakOrTab(serialNumber))
        return QStringLiteral("a serial number holds no tab or line break");
    return {};
}

QString descriptionProblem(const QString& description) {
    // There is no lower bound: an empty description passes and is stored as NULL by add and
    // describe.
    if (description.size() > kDescriptionMaxLength)
        return QStringLiteral("a description has at most %1 characters").arg(kDescriptionMaxLength);
    if (hasLineBreakOrTab(description))
        return QStringLiteral("a description holds no tab or line break");
    return {};
}

void add(const QSqlDatabase& db, const QString& serialNumber, const QString& description) {
    check(serialProblem(serialNumber));
    check(descriptionProblem(description));
    if (exists(db, serialNumber))
        throw ERangeError(QStringLiteral("Duplicate Unit Serial Number"));
    // An empty description is stored as NULL rather than as an empty text.
    run(db, QStringLiteral("INSERT INTO EquipmentTable (SerialNumber, Description) VALUES (?, ?)"),
        {serialNumber, description.isEmpty() ? QVariant() : QVariant(description)});
}

void describe(const QSqlDatabase& db, const QString& serialNumber, const QString& description) {
    // Only the description is checked here; the serial number only has to exist.
    check(descriptionProblem(description));
    if (!exists(db, serialNumber))
        throw ERangeError(unknown(serialNumber));
    run(db, QStringLiteral("UPDATE EquipmentTable SET Description = ? WHERE SerialNumber = ?"),
        {description.isEmpty() ? QVariant() : QVariant(description), serialNumber});
}

void remove(const QSqlDatabase& db, const QString& serialNumber) {
    if (!exists(db, serialNumber))
        throw ERangeError(unknown(serialNumber));
    run(db, QStringLiteral("DELETE FROM EquipmentTable WHERE SerialNumber = ?"), {serialNumber});
}

} // namespace unitregister
