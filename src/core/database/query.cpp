#include "query.h"

#include "engine.h"

#include "core/shell/errors.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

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

std::unique_ptr<QueryReader> Query::openForwardOnly() const {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen())
        throw EDatabaseError(QStringLiteral("%1: the database is not open").arg(objectName()));
    return std::make_unique<QueryReader>(db, objectName(), statement(), m_params);
}

namespace {

std::atomic<int> g_cursors{0};
constexpr int kCursorBlock = 1000;

// The statement with its values written in the way the driver writes them for a prepared
// statement (strings escaped by the server's own rules): a cursor cannot be declared with bound
// values. Placeholders inside quotes are text, not placeholders.
QString withValues(const QSqlDatabase& db, const QString& sql, const QVariantList& params) {
    QString out;
    out.reserve(sql.size());
    QChar quote;
    int next = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?') && next < params.size()) {
            const QVariant& v = params.at(next++);
            QSqlField field(QString(), v.metaType());
            field.setValue(v);
            out += db.driver()->formatValue(field);
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

QueryReader::QueryReader(const QSqlDatabase& db, const QString& objectName, const QString& sql,
                         const QVariantList& params)
    : m_db(db), m_objectName(objectName), m_rows(db) {
    if (!dbengine::isServer(db)) {
        m_rows = prepared(db.connectionName(), objectName, sql, params);
        return;
    }
    // Held past the end of the transaction it is made in: the connection need not stay in one
    // while a report is read (the server keeps the rows it has not sent yet).
    const QString name = QStringLiteral("quenvara_rows_%1").arg(++g_cursors);
    QSqlQuery declare(db);
    if (!declare.exec(QStringLiteral("DECLARE %1 NO SCROLL CURSOR WITH HOLD FOR %2")
                          .arg(name, withValues(db, sql, params))))
        throw EDatabaseError(QStringLiteral("%1: %2").arg(objectName, declare.lastError().text()));
    m_cursor = name;
    fetch();
}

QueryReader::~QueryReader() {
    if (!m_cursor.isEmpty() && m_db.isOpen()) {
        m_rows.finish();
        QSqlQuery(m_db).exec(QStringLiteral("CLOSE ") + m_cursor);
    }
}

void QueryReader::fetch() {
    // Each block is read whole (a server connection reads one result row by row at a time).
    m_rows.setForwardOnly(false);
    if (!m_rows.exec(QStringLiteral("FETCH %1 FROM %2").arg(kCursorBlock).arg(m_cursor)))
        throw EDatabaseError(QStringLiteral("%1: %2").arg(m_objectName, m_rows.lastError().text()));
    m_lastBlock = m_rows.size() < kCursorBlock;
}

bool QueryReader::next() {
    if (m_rows.next())
        return true;
    if (m_cursor.isEmpty()) {
        if (m_rows.lastError().isValid())
            throw EDatabaseError(QStringLiteral("%1: %2").arg(m_objectName, m_rows.lastError().text()));
        return false;
    }
    if (m_lastBlock)
        return false;
    fetch();
    return m_rows.next();
}
