#pragma once
// A query object: a statement (one or more lines; line breaks count as blanks) with bound
// values, either opened as a read-only result held in memory or executed for its row count.
// User text always travels as a bound value, never inside the statement.
#include "dataset.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVector>

#include <memory>

class Query : public DataSet {
    Q_OBJECT
public:
    explicit Query(const QString& objectName, QObject* parent = nullptr);

    void setConnectionName(const QString& name) { m_connection = name; }

    // The statement's lines (bound values stay until setStatement or clearBindings).
    QStringList& SQL() { return m_sql; }
    QString statement() const { return m_sql.join(QLatin1Char(' ')); }
    // Sets the statement to one line and drops earlier bound values; closes the query first.
    void setStatement(const QString& sql);
    void bindValue(const QVariant& value) { m_params.append(value); }
    void clearBindings() { m_params.clear(); }

    // Runs a statement that returns no rows; the number of rows it changed.
    qint64 execSQL();

    // Runs the statement with its bound values once more and hands over the executed, forward-only
    // result without keeping a row here: for readers of many rows (reports), whose memory must not
    // grow with the result. The query's own rows and state stay as they are.
    // Throws EDatabaseError like open().
    std::unique_ptr<class QueryReader> openForwardOnly() const;

    int recordCount() override { return int(m_rows.size()); }
    QVariant valueAt(int row, int field) override;

protected:
    void doOpen() override;
    void doClose() override;

private:
    QString m_connection;
    QStringList m_sql;
    QVariantList m_params;
    QVector<QVariantList> m_rows;
};

// The rows of a statement, read forward once. A file's come straight from its result. A server's
// come through a cursor the server holds, a block of rows at a time: a server connection can read
// only one result row by row at once, and a report reads several at once; fetching each whole would
// make the program's memory grow with the result.
class QueryReader {
public:
    // Runs the statement; throws EDatabaseError, the message starting with `objectName`.
    QueryReader(const QSqlDatabase& db, const QString& objectName, const QString& sql,
                const QVariantList& params);
    ~QueryReader();
    QueryReader(const QueryReader&) = delete;
    QueryReader& operator=(const QueryReader&) = delete;

    // The next row; false at the end. Throws EDatabaseError when the server fails on the way.
    bool next();
    QVariant value(int field) const { return m_rows.value(field); }
    QSqlRecord record() const { return m_rows.record(); }

private:
    void fetch();

    QSqlDatabase m_db;
    QString m_objectName;
    QSqlQuery m_rows; // the result, or the block of a server's rows fetched last
    QString m_cursor; // a server's cursor; empty for a file
    bool m_lastBlock = false;
};
