#include "pgcopy.h"

#include "core/shell/errors.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <charconv>
#include <cmath>

namespace pgcopy {

namespace {
// 65536 bytes. The constructor reserves 4096 more, so a row that crosses the threshold seldom
// reallocates the buffer.
constexpr qsizetype kFlushAt = 1 << 16;
}

// Returns null for a connection whose driver handle is not a libpq connection, for example a file
// database. The CopyIn constructor turns that into an EDatabaseError.
pg_conn* serverHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

// Opens a COPY ... FROM STDIN. Rows are then built with the add calls and endRow, and finish ends
// the copy. A CopyIn destroyed before finish tells the server to abandon every row.
CopyIn::CopyIn(pg_conn* connection, const QString& statement) : m_connection(connection) {
    if (!m_connection)
        throw EDatabaseError(QStringLiteral("not connected to a database server"));
    PGresult* result = PQexec(m_connection, statement.toUtf8().constData());
    const bool started = PQresultStatus(result) == PGRES_COPY_IN;
    const QString why = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    PQclear(result);
    if (!started)
        throw EDatabaseError(QStringLiteral("cannot send the rows: ") + why);
    m_open = true;
    m_buffer.reserve(kFlushAt + 4096);
}

CopyIn::~CopyIn() {
    // finish clears m_open before ending the copy, so once finish has begun, even if it then
    // throws, the destructor does nothing.
    if (!m_open)
        return;
    // Abandoned (an error or a cancel on our side): the server drops every row of this COPY.
    PQputCopyEnd(m_connection, "abandoned");
    // Every pending result is read, so the connection is ready for the next command.
    while (PGresult* result = PQgetResult(m_connection))
        PQclear(result);
}

void CopyIn::separate() {
    // A tab goes before every field except the first of a row, as COPY's text format needs.
    if (m_rowStarted)
        m_buffer += '\t';
    m_rowStarted = true;
}

void CopyIn::addText(const QString& text) {
    addText(text.toUtf8());
}

void CopyIn::addText(const QByteArray& utf8) {
    separate();
    // Bytes are written as UTF-8, with only backslash, tab, newline and carriage return escaped.
    // For example, a tab becomes the two characters backslash and t, so it cannot be read as a
    // field separator.
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            m_buffer += "\\\\";
            break;
        case '\t':
            m_buffer += "\\t";
            break;
        case '\n':
            m_buffer += "\\n";
            break;
        case '\r':
            m_buffer += "\\r";
            break;
        default:
            m_buffer += c;
        }
    }
}

void CopyIn::addInteger(qint64 value) {
    separate();
    char text[24];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    m_buffer.append(text, end - text);
}

void CopyIn::addDouble(double value) {
    separate();
    // NaN and the infinities are written in the spellings PostgreSQL accepts as input.
    if (std::isnan(value)) {
        m_buffer += "NaN";
        return;
    }
    if (std::isinf(value)) {
        m_buffer += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    m_buffer.append(text, end - text);
}

void CopyIn::addNull() {
    separate();
    // \N is the null marker of COPY's text format.
    m_buffer += "\\N";
}

void CopyIn::endRow() {
    m_buffer += '\n';
    m_rowStarted = false;
    if (m_buffer.size() >= kFlushAt)
        flush();
}

void CopyIn::flush() {
    if (m_buffer.isEmpty())
        return;
    if (PQputCopyData(m_connection, m_buffer.constData(), int(m_buffer.size())) != 1)
        failed(QStringLiteral("cannot send the rows"));
    m_buffer.clear();
}

void CopyIn::finish() {
    flush();
    m_open = false;
    if (PQputCopyEnd(m_connection, nullptr) != 1)
        failed(QStringLiteral("cannot end the rows"));
    QString why;
    // Every result is drained; the first error message is kept and reported.
    while (PGresult* result = PQgetResult(m_connection)) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && why.isEmpty())
            why = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
    }
    if (!why.isEmpty())
        throw EDatabaseError(QStringLiteral("the server refused the rows: ") + why);
}

void CopyIn::failed(const QString& what) {
    throw EDatabaseError(what + QStringLiteral(": ") +
                         QString::fromUtf8(PQerrorMessage(m_connection)).trimmed());
}

} // namespace pgcopy
