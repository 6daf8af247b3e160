#pragma once
// A query object: a statement (one or more lines; line breaks count as blanks) with bound
// values, either opened as a read-only result held in memory or executed for its row count.
// User text always travels as a bound value, never inside the statement.
#include "dataset.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVector>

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
    QSqlQuery openForwardOnly() const;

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
