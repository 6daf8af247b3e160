#include "query.h"

#include "engine.h"

#include "core/shell/errors.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

Query::Query(const QString& objectName, QObject* parent) : DataSet(parent) {
    setObjectName(objectName);
}

void Query::setStatement(const QString& sql) {
    close();
    m_sql = QStringList{sql};
    m_params.clear();
}

namespace {
QSqlQuery prepared(const QString& connection, const QString& objectName, const QString& sql,
                   const QVariantList& params) {
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen())
        throw EDatabaseError(QStringLiteral("%1: the database is not open").arg(objectName));
    QSqlQuery q(db);
    // A server connection streams one forward-only result at a time, and a report reads several
    // at once: there the rows are fetched whole.
    q.setForwardOnly(!dbengine::isServer(db));
    if (!q.prepare(sql))
        throw EDatabaseError(QStringLiteral("%1: %2").arg(objectName, q.lastError().text()));
    for (const QVariant& v : params)
        q.addBindValue(v);
    if (!q.exec())
        throw EDatabaseError(QStringLiteral("%1: %2").arg(objectName, q.lastError().text()));
    return q;
}
} // namespace

void Query::doOpen() {
    QSqlQuery q = prepared(m_connection, objectName(), statement(), m_params);
    const QSqlRecord rec = q.record();
    QStringList names;
    QList<FieldKind> kinds;
    for (int i = 0; i < rec.count(); ++i) {
        names << rec.fieldName(i);
        switch (rec.field(i).metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            kinds << FieldKind::Integer;
            break;
        case QMetaType::Double:
            kinds << FieldKind::Float;
            break;
        default:
            kinds << FieldKind::Text;
        }
    }
    m_rows.clear();
    while (q.next()) {
        QVariantList values;
        values.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            values << q.value(i);
        m_rows.append(values);
    }
    setFields(names, kinds);
}

void Query::doClose() {
    m_rows.clear();
}

QVariant Query::valueAt(int row, int field) {
    if (row < 0 || row >= m_rows.size())
        return {};
    return m_rows.at(row).value(field);
}

qint64 Query::execSQL() {
    close();
    QSqlQuery q = prepared(m_connection, objectName(), statement(), m_params);
    return q.numRowsAffected();
}

QSqlQuery Query::openForwardOnly() const {
    return prepared(m_connection, objectName(), statement(), m_params);
}
