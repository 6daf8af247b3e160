/*
 * Runs a private PostgreSQL cluster for the tests by driving the server programs found under
 * /usr/lib/postgresql. The constructor picks the newest installed bin folder, lays out the data
 * and socket folders inside the temporary folder, hands them to the postgres account when running
 * as root, then runs initdb and start(); the first failure is kept in m_error and skips the
 * remaining steps. Every server program (initdb and each pg_ctl call from start(), stop(),
 * requirePasswords() and the destructor) goes through run(), while psql() and createDatabase()
 * launch psql directly against the socket folder.
 */
#include "pgserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The server programs of the newest PostgreSQL installed (Debian keeps them off PATH).
QString serverBinFolder() {
    // Each subfolder is named after a version; they are sorted numerically, newest first, so "16",
    // "13", "9.6" come in that order where a string sort would put "9.6" first; a name that is no
    // number reads as 0 and goes last.
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toDouble() > b.toDouble(); });
    for (const QString& v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        // Only a version whose bin folder holds initdb counts, so a folder with client programs
        // alone is passed over.
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    // The empty result is what tells the constructor the server programs are missing.
    return {};
}

} // namespace

PgServer::PgServer() {
    m_bin = serverBinFolder();
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("PostgreSQL's server programs are not installed (package postgresql)");
        return;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    m_data = m_dir.path() + QStringLiteral("/data");
    m_socket = m_dir.path() + QStringLiteral("/socket");
    QDir().mkpath(m_socket);
    // Root is judged by the effective user id; every later call of run() follows this flag.
    m_asPostgres = ::geteuid() == 0;
    if (m_asPostgres) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) {
            m_error =
                QStringLiteral("running as root, and there is no \"postgres\" account to run the server");
            return;
        }
        // The account must reach its folders; our own files stay ours.
        const QByteArray top = QFile::encodeName(m_dir.path());
        const QByteArray socket = QFile::encodeName(m_socket);
        // The top folder is opened to others so the postgres account can reach the socket and data
        // folders beneath it; the socket folder is given to that account so the server can create
        // its socket there.
        if (::chmod(top.constData(), 0755) != 0 || ::chown(socket.constData(), pw->pw_uid, pw->pw_gid) != 0) {
            m_error = QStringLiteral("cannot hand the server's folders to the postgres account");
            return;
        }
        QDir().mkpath(m_data);
        const QByteArray data = QFile::encodeName(m_data);
        // PostgreSQL accepts a data folder only when its owner runs the server and others have no
        // access, hence the chown before the 0700.
        if (::chown(data.constData(), pw->pw_uid, pw->pw_gid) != 0 || ::chmod(data.constData(), 0700) != 0) {
            m_error = QStringLiteral("cannot hand the data folder to the postgres account");
            return;
        }
    }
    QString out;
    // The cluster's superuser is named user() and trusts every local connection; --no-sync skips
    // flushing to disk, which a throwaway cluster does not need.
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), m_data, QStringLiteral("-U"), user(), QStringLiteral("--auth=trust"),
              QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
              QStringLiteral("--no-sync")},
             &out)) {
        m_error = QStringLiteral("initdb failed: ") + out;
        return;
    }
    m_started = start();
}

bool PgServer::start() {
    QString out;
    // An empty listen_addresses turns TCP off, -k puts the socket in the socket folder, and -F
    // turns off fsync.
    const QString options =
        QStringLiteral("-c listen_addresses='' -k %1 -F -c max_connections=40").arg(m_socket);
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), m_data, QStringLiteral("-o"), options, QStringLiteral("-l"),
              m_data + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
              QStringLiteral("60"), QStringLiteral("start")},
             &out)) {
        // The server log often explains a failed start better than pg_ctl's own output, so it is
        // appended to the error.
        QFile log(m_data + QStringLiteral("/server.log"));
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("the server did not start: ") + out + QString::fromUtf8(log.readAll());
        return false;
    }
    m_running = true;
    return true;
}

bool PgServer::stop() {
    if (!m_running)
        return true;
    // "fast": every session is ended at once (its transaction rolled back), as when the server
    // machine shuts down.
    QString out;
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("fast"),
              QStringLiteral("-w"), QStringLiteral("stop")},
             &out)) {
        m_error = QStringLiteral("the server did not stop: ") + out;
        return false;
    }
    m_running = false;
    return true;
}

// Immediate mode stops without a clean shutdown; the temporary folder, data included, is removed
// afterwards when m_dir is destroyed.
PgServer::~PgServer() {
    if (m_running)
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"),
             QStringLiteral("-w"), QStringLiteral("stop")});
}

// Output holds stdout and stderr merged; it is read before a timed-out process is killed, so a
// hang still leaves what was printed.
bool PgServer::run(const QString& program, const QStringList& arguments, QString* output, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_dir.path());
    const QString path = m_bin + QLatin1Char('/') + program;
    if (m_asPostgres)
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), path} +
                    arguments);
    else
        p.start(path, arguments);
    const bool ended = p.waitForFinished(timeoutMs);
    if (output)
        *output = QString::fromUtf8(p.readAll());
    if (!ended)
        p.kill();
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The socket path goes into the host= parameter percent-encoded, so "/tmp/x/socket" becomes
// "%2Ftmp%2Fx%2Fsocket" and its slashes do not end the URI's path.
QString PgServer::uri(const QString& database) const {
    return QStringLiteral("postgresql://%1@/%2?host=%3")
        .arg(user(), database, QString::fromLatin1(QUrl::toPercentEncoding(m_socket)));
}

QString PgServer::psql(const QString& database, const QString& sql) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // -X skips any psqlrc, -A and -t print bare unaligned rows, and ON_ERROR_STOP makes a failing
    // statement give a nonzero exit code.
    p.start(m_bin + QStringLiteral("/psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_socket,
             QStringLiteral("-U"), user(), QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QString::fromUtf8(p.readAll());
        return {};
    }
    const QString out = QString::fromUtf8(p.readAll()).trimmed();
    // Callers such as createDatabase() tell success from failure by isNull(), so a command that
    // prints nothing must still give a non-null string.
    return out.isNull() ? QStringLiteral("") : out; // empty, not null: it worked
}

QString PgServer::createDatabase(const QString& name) {
    if (psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name)).isNull())
        return {};
    return uri(name);
}

// Rewrites pg_hba.conf whole: with on, user() is still trusted and every other role must log in
// with scram-sha-256; with off, everyone is trusted. The state changes only when the file could be
// written, and the earlier state is returned so a test can put it back.
bool PgServer::requirePasswords(bool on) {
    const bool before = m_passwords;
    QFile hba(m_data + QStringLiteral("/pg_hba.conf"));
    if (hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        hba.write(on ? QByteArray("local all ") + user().toUtf8() + " trust\nlocal all all scram-sha-256\n"
                     : QByteArray("local all all trust\n"));
        hba.close();
        run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_data, QStringLiteral("reload")});
        m_passwords = on;
    }
    return before;
}
