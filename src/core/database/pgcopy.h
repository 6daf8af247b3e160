#pragma once
// Rows sent to a PostgreSQL server with COPY ... FROM STDIN, straight through libpq on the
// connection Qt opened: one round trip for a whole block of rows instead of one per row.
//
// Threading: the thread of the connection.
#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <optional>

struct pg_conn;

namespace pgcopy {

// libpq's connection under a Qt connection to a server; null for any other driver.
pg_conn* serverHandle(const QSqlDatabase& db);

// One COPY in progress. Rows are added as text lines; finish() ends the COPY and says whether the
// server took every row. Destroying an unfinished one abandons the COPY: the server refuses it, and
// the transaction around it must be rolled back. Throws EDatabaseError.
class CopyIn {
public:
    // statement: "COPY table (columns) FROM STDIN".
    CopyIn(pg_conn* connection, const QString& statement);
    ~CopyIn();
    CopyIn(const CopyIn&) = delete;
    CopyIn& operator=(const CopyIn&) = delete;

    // Field by field; endRow() after the last field of a row.
    void addText(const QString& text);
    void addText(const QByteArray& utf8);
    void addInteger(qint64 value);
    // The shortest text that reads back as the same double.
    void addDouble(double value);
    void addNull();
    void endRow();
    void finish();

private:
    void separate();
    void flush();
    [[noreturn]] void failed(const QString& what);

    pg_conn* m_connection;
    QByteArray m_buffer;
    bool m_rowStarted = false;
    bool m_open = false;
};

} // namespace pgcopy
