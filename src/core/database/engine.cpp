/*
 * Holds the helpers for both places the event database can live. They tell a server URI from a
 * file name and pick the Qt driver. They also build and parse libpq URIs and hide the password for
 * display. rememberPassword writes passwords into libpq's password file, and configureServer turns
 * a URI into QSqlDatabase settings. ensureServerSchema creates the tables on a server once, even
 * when several workstations start together.
 */
#include "engine.h"

#include "core/overview/fleetsummary.h"
#include "core/shell/errors.h"
#include "schema.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace dbengine {

namespace {

// The advisory lock that keeps schema creation to one workstation at a time ("QVSC").
constexpr qint64 kSchemaLock = 0x51565343;

} // namespace

// The prefix is compared without regard to case, and both scheme spellings count.
bool isServerUri(const QString& database) {
    return database.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           database.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

Engine engineOf(const QSqlDatabase& db) {
    // Every driver other than QPSQL is treated as SQLite.
    return db.driverName() == QLatin1String("QPSQL") ? Engine::PostgreSQL : Engine::SQLite;
}

// SQLite already puts NULL first when ascending, so only DESC is added there. For example,
// ("Name", descending) gives "Name DESC" on SQLite, while PostgreSQL text ascending gives `Name
// COLLATE "C" NULLS FIRST`.
QString sortKey(Engine engine, const QString& expression, Qt::SortOrder order, bool text) {
    const bool descending = order == Qt::DescendingOrder;
    if (engine == Engine::SQLite)
        return descending ? expression + QStringLiteral(" DESC") : expression;
    return expression + (text ? QStringLiteral(" COLLATE \"C\"") : QString()) +
           (descending ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" NULLS FIRST"));
}

QString driverFor(const QString& database) {
    return isServerUri(database) ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

QString displayName(const QString& database) {
    if (!isServerUri(database))
        return QDir::toNativeSeparators(database);
    // The password is dropped from both places a URI can carry it: the user info and a "password"
    // query item.
    QUrl url(database);
    url.setPassword(QString());
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("password"));
    url.setQuery(query);
    return url.toString(QUrl::RemovePassword);
}

QString serverUri(const ServerAddress& address, const QString& password) {
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(address.user);
    if (!password.isEmpty())
        url.setPassword(password);
    QUrlQuery query;
    // A socket folder goes as a parameter; a name or an address as the host.
    if (address.host.startsWith(QLatin1Char('/')))
        query.addQueryItem(QStringLiteral("host"),
                           QString::fromLatin1(QUrl::toPercentEncoding(address.host)));
    else
        url.setHost(address.host);
    // Port 5432 and sslmode "prefer" are the defaults, so they are left out to keep the URI short.
    if (address.port > 0 && address.port != 5432)
        url.setPort(address.port);
    url.setPath(QLatin1Char('/') + address.database);
    if (!address.sslMode.isEmpty() && address.sslMode != QLatin1String("prefer"))
        query.addQueryItem(QStringLiteral("sslmode"), address.sslMode);
    url.setQuery(query);
    QString text = url.toString(QUrl::FullyEncoded);
    // QUrl leaves "//" out without a host; libpq needs it.
    if (!text.startsWith(QLatin1String("postgresql://")))
        text.replace(0, int(qstrlen("postgresql:")), QStringLiteral("postgresql://"));
    return text;
}

ServerAddress serverAddress(const QString& uri) {
    ServerAddress a;
    const QUrl url(uri);
    a.host = url.host();
    a.port = url.port(5432);
    a.database = url.path().mid(1);
    a.user = url.userName();
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host"))
            a.host = value;
        else if (key == QLatin1String("port"))
            a.port = value.toInt();
        else if (key == QLatin1String("dbname"))
            a.database = value;
        else if (key == QLatin1String("user"))
            a.user = value;
        else if (key == QLatin1String("sslmode"))
            a.sslMode = value;
    }
    return a;
}

void rememberPassword(const ServerAddress& address, const QString& password, const QString& passFile) {
    // Backslash and colon are escaped because colon separates the fields of a pgpass line. An
    // empty host is written as localhost.
    const QString path = passFile.isEmpty() ? QDir::homePath() + QStringLiteral("/.pgpass") : passFile;
    auto field = [](QString v) {
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        v.replace(QLatin1Char(':'), QStringLiteral("\\:"));
        return v;
    };
    const QString host = address.host.isEmpty() ? QStringLiteral("localhost") : address.host;
    // The key ends with ':' so that a line for user "u2" does not start with the key for user "u".
    // Every line with this key is dropped, the others are kept, and the new line is appended.
    const QString key = field(host) + QLatin1Char(':') + QString::number(address.port) + QLatin1Char(':') +
                        field(address.database) + QLatin1Char(':') + field(address.user) + QLatin1Char(':');
    QStringList lines;
    QFile old(path);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly))
            throw EInOutError(QStringLiteral("Cannot read \"%1\": %2").arg(path, old.errorString()));
        for (const QString& line : QString::fromUtf8(old.readAll()).split(QLatin1Char('\n')))
            if (!line.isEmpty() && !line.startsWith(key))
                lines << line;
    }
    lines << key + field(password);
    // QSaveFile only replaces the old file on commit, so a failed write leaves it as it was.
    // Permissions are limited to owner read and write, as the header notes libpq requires.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0 || !file.commit())
        throw EInOutError(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
}

void configureServer(QSqlDatabase& db, const QString& uri) {
    // StrictMode makes a malformed URI invalid, so it is rejected here instead of being
    // half-parsed.
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !isServerUri(uri))
        throw EDatabaseError(QStringLiteral("\"%1\" is not a database server address "
                                            "(postgresql://user@host:port/database)")
                                 .arg(displayName(uri)));
    QString host = url.host();
    QString database = url.path().mid(1);
    QString user = url.userName();
    const QString password = url.password();
    // -1 means the URI names no port. setPort is then skipped and the driver's default applies.
    int port = url.port(-1);
    QStringList options;
    // libpq's parameters may come as query items too: host (a socket folder), port, dbname, user
    // and the connection options.
    const QUrlQuery query(url);
    // Query items override the URI's authority parts. A "password" query item is dropped, so only
    // the user-info password is used. Every other item, such as sslmode=require, passes through as
    // "key=value" in the ';'-joined connect options.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host"))
            host = value;
        else if (key == QLatin1String("port"))
            port = value.toInt();
        else if (key == QLatin1String("dbname"))
            database = value;
        else if (key == QLatin1String("user"))
            user = value;
        else if (key != QLatin1String("password"))
            options << key + QLatin1Char('=') + value;
    }
    if (database.isEmpty())
        throw EDatabaseError(QStringLiteral("\"%1\" names no database").arg(displayName(uri)));
    // A server that does not answer (switched off, or behind a firewall that drops the packets) is
    // given up after a while rather than after the system's own minutes of trying; an address may
    // name its own time.
    if (!std::any_of(options.cbegin(), options.cend(),
                     [](const QString& o) { return o.startsWith(QLatin1String("connect_timeout=")); }))
        options << QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutSeconds);
    db.setHostName(host);
    if (port > 0)
        db.setPort(port);
    db.setDatabaseName(database);
    db.setUserName(user);
    db.setPassword(password);
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

namespace {

// Whether the database has every table and index the statements make: then nothing is to be made,
// and a start does not wait for the schema lock (nor for an import's lock on the events).
bool serverSchemaComplete(QSqlDatabase& db, const QStringList& statements) {
    // Each statement's object name is lowercased, because PostgreSQL stores unquoted names in
    // lower case, and quoted as an SQL literal. The schema counts as complete when the number of
    // matching relations equals the number of names. A query that fails gives false, so the full
    // locked path runs.
    static const QRegularExpression made(QStringLiteral("^CREATE (?:TABLE|INDEX) IF NOT EXISTS (\\w+)"));
    QStringList names;
    for (const QString& sql : statements)
        if (const QRegularExpressionMatch m = made.match(sql); m.hasMatch())
            names << QLatin1Char('\'') + m.captured(1).toLower() + QLatin1Char('\'');
    QSqlQuery q(db);
    q.setForwardOnly(true);
    return q.exec(
               QStringLiteral("SELECT COUNT(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                              "WHERE n.nspname = current_schema() AND c.relname IN (%1)")
                   .arg(names.join(QLatin1Char(',')))) &&
           q.next() && q.value(0).toInt() == names.size();
}

} // namespace

void ensureServerSchema(QSqlDatabase& db) {
    const QStringList statements = schema::serverSchemaStatements();
    // The fast path needs no transaction or lock, so a start does not wait for another
    // workstation.
    if (serverSchemaComplete(db, statements))
        return;
    QSqlQuery q(db);
    // "already exists" is no news.
    q.exec(QStringLiteral("SET client_min_messages TO warning"));
    // The error text is read before finish and rollback, so the server's message for the failed
    // statement is the one reported.
    auto failed = [&](const QString& what) {
        const QString why = q.lastError().text();
        q.finish();
        db.rollback();
        throw EDatabaseError(what + QStringLiteral(": ") + why);
    };
    if (!db.transaction())
        throw EDatabaseError(QStringLiteral("Cannot begin a transaction: ") + db.lastError().text());
    // The transaction-scoped advisory lock makes a second workstation wait until the first commits
    // or rolls back. It is released with the transaction and needs no unlock.
    if (!q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock)))
        failed(QStringLiteral("Cannot lock the database's tables"));
    // A database made before the fleet overview's summary existed gets it filled once.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                               "current_schema() AND table_name = lower('%1')")
                    .arg(QLatin1String(overview::kSummaryTable))) ||
        !q.next())
        failed(QStringLiteral("Cannot look at the database's tables"));
    // This is read before the statements run, so a summary table that they create is still known
    // to be new and gets filled.
    const bool summaryMissing = q.value(0).toInt() == 0;
    for (const QString& sql : statements)
        if (!q.exec(sql))
            failed(QStringLiteral("Cannot create the database's tables"));
    if (summaryMissing && !q.exec(overview::fillStatement(Engine::PostgreSQL)))
        failed(QStringLiteral("Cannot sum up the stored events"));
    q.finish();
    if (!db.commit())
        throw EDatabaseError(QStringLiteral("Cannot create the database's tables: ") + db.lastError().text());
}

} // namespace dbengine
