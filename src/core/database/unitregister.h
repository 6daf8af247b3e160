#pragma once
// The unit register (EquipmentTable) for scripts: list, add, describe, remove. Values are checked
// before anything is stored; a refused change stores nothing.
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace unitregister {

inline constexpr int kSerialMaxLength = 15;
inline constexpr int kDescriptionMaxLength = 50;

struct Unit {
    QString serialNumber;
    QString description;
};

// Every unit, sorted by serial number. Throws EDatabaseError.
QList<Unit> units(const QSqlDatabase& db);

// Why a serial number or description cannot be stored; empty when it can.
QString serialProblem(const QString& serialNumber);
QString descriptionProblem(const QString& description);

// Each throws EConvertError for a value that cannot be stored, ERangeError for a serial number
// that is there already (add: "Duplicate Unit Serial Number") or not there (describe, remove),
// and EDatabaseError when the engine refuses.
void add(const QSqlDatabase& db, const QString& serialNumber, const QString& description);
void describe(const QSqlDatabase& db, const QString& serialNumber, const QString& description);
void remove(const QSqlDatabase& db, const QString& serialNumber);

} // namespace unitregister
