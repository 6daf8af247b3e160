#pragma once
// Where the event database lives: a file (the embedded engine, SQLite) or a PostgreSQL server that
// several workstations share, named by a libpq connection URI
// (postgresql://user@host:5432/dbname?sslmode=require). Passwords are never kept by the program:
// they come from the URI given on a command line, from ~/.pgpass or from libpq's other sources, and
// never appear in a message.
#include <QSqlDatabase>
#include <QString>

namespace dbengine {

enum class Engine { SQLite, PostgreSQL };

// On a server, record clearing holds this advisory lock alone and imports hold it shared, so a
// clearing never runs between an import's events and its summary rows ("QVCL").
inline constexpr qint64 kClearingLock = 0x5156434C;

// A connection URI of a database server rather than a file name.
bool isServerUri(const QString& database);
// The engine behind an open connection.
Engine engineOf(const QSqlDatabase& db);
inline bool isServer(const QSqlDatabase& db) {
    return engineOf(db) == Engine::PostgreSQL;
}
// An ORDER BY term that sorts the same on both engines: NULL before every value (after, descending)
// as a file sorts it, and text by its bytes whatever the server's locale.
QString sortKey(Engine engine, const QString& expression, Qt::SortOrder order, bool text = false);

// The Qt SQL driver for a database name or URI.
QString driverFor(const QString& database);

// How a database is named to the user: a file as a native path; a server URI without its password.
QString displayName(const QString& database);

// A server database as the connection dialog shows it. host may be a Unix socket folder.
struct ServerAddress {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString sslMode =
        QStringLiteral("prefer"); // libpq's: disable, allow, prefer, require, verify-ca, verify-full
};
// The URI of an address; with a password only when one is given (kept in memory, never stored).
QString serverUri(const ServerAddress& address, const QString& password = QString());
// The address a URI names (what it does not say keeps its default).
ServerAddress serverAddress(const QString& uri);
// Keeps the password in libpq's password file (~/.pgpass unless given another), replacing the line
// of the same server, port, database and user; the file is readable by its owner only, as libpq
// requires. Throws EInOutError when it cannot be written.
void rememberPassword(const ServerAddress& address, const QString& password,
                      const QString& passFile = QString());

// Seconds a connection waits for a server that does not answer, unless the URI names its own
// (connect_timeout=...).
inline constexpr int kConnectTimeoutSeconds = 15;
// Sets the connection's server, port, database, user, password and options from a URI. Throws
// EDatabaseError for a URI that is not one.
void configureServer(QSqlDatabase& db, const QString& uri);

// Creates the program's tables and indexes on a server database where they are missing, in one
// transaction under an advisory lock, so that workstations starting at the same time do it once.
// Throws EDatabaseError when the server refuses.
void ensureServerSchema(QSqlDatabase& db);

} // namespace dbengine
