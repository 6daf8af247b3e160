#pragma once
// A PostgreSQL server of the test's own: a cluster made by initdb in a temporary folder, listening
// on a Unix socket in that folder only (no TCP port), trusting local connections, stopped and
// removed when the object goes. initdb refuses to run as root, so under root the cluster belongs
// to the unprivileged "postgres" account (made by Debian's postgresql package) and its programs run
// as that account through runuser.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PgServer {
public:
    PgServer();
    ~PgServer();

    // False when the server could not be started; error() says why.
    bool started() const { return m_started; }
    QString error() const { return m_error; }

    // Stops the server (its sessions end, their open transactions are rolled back) and starts it
    // again on the same data; false when that failed (error() says why).
    bool stop();
    bool start();
    bool running() const { return m_running; }

    // Makes an empty database; its connection URI, or empty on failure (error() says why).
    QString createDatabase(const QString& name);
    // The URI of a database on this server (made or not).
    QString uri(const QString& database) const;
    // Runs SQL through psql on a database; the output, or a null string on failure.
    QString psql(const QString& database, const QString& sql);
    // The socket folder (for libpq's host=).
    QString socketFolder() const { return m_socket; }
    static QString user() { return QStringLiteral("quenvara_test"); }
    // Other roles than user() must give their password (or not); answers the state before.
    bool requirePasswords(bool on);

private:
    // Runs a server program (as the cluster's owner when we are root).
    bool run(const QString& program, const QStringList& arguments, QString* output = nullptr,
             int timeoutMs = 60000);

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_data;
    QString m_socket;
    QString m_error;
    bool m_asPostgres = false;
    bool m_started = false;
    bool m_running = false;
    bool m_passwords = false;
};
