#pragma once
// What the program asks of its update component: is the network there, is a newer version
// published, and a threaded update that reports its end on the user-interface thread.
#include <QObject>
#include <QString>

// The update server and the account the program logs in with.
struct UpdateAccount {
    QString host;
    QString user;
    QString password;
    QString url; // of the control file: host + "/systemfw/Quenvara.INF"
};

// How the last threaded update ended.
struct UpdateOutcome {
    enum class Result {
        None,            // no update has ended yet
        NoConnection,    // the server could not be reached or did not answer
        NoNewerVersion,  // the server answered; nothing newer is published
        PackageReady,    // a newer package was downloaded and verified
        PackageRejected, // a package arrived but failed its size or checksum test; deleted
        Failed,          // the server answered but the update could not be completed; nothing kept
    };
    Result result = Result::None;
    QString version;     // the newest published version, when the control file was read
    QString packagePath; // the verified package (PackageReady only)
    QString notes;       // release notes of the published version
    QString detail;      // what went wrong, for the user and the log

    // True when the server gave an answer that settles today's check.
    bool checked() const {
        return result == Result::NoNewerVersion || result == Result::PackageReady ||
               result == Result::PackageRejected;
    }
};

class UpdateService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Server and account; until this is called there is no server to ask.
    virtual void configure(const UpdateAccount& account) { Q_UNUSED(account); }
    // Both questions are answered within a few seconds, whatever the server does.
    virtual bool networkAvailable() = 0;
    virtual bool newerVersionAvailable() = 0;
    // Starts the update on a worker thread; threadUpdateDone comes on the user-interface thread,
    // with lastOutcome() telling how it ended.
    virtual void startThreadedUpdate() = 0;

    // Switches the update log; an empty file name keeps the one set before.
    void setLogging(bool on, const QString& logFile = QString()) {
        m_logging = on;
        if (!logFile.isEmpty())
            m_logFile = logFile;
        loggingChanged();
    }
    bool logging() const { return m_logging; }
    QString logFile() const { return m_logFile; }

    const UpdateOutcome& lastOutcome() const { return m_lastOutcome; }

signals:
    void threadUpdateDone();

protected:
    virtual void loggingChanged() {}
    // Records the outcome and signals the end; call on the user-interface thread.
    void finishThreadedUpdate(const UpdateOutcome& outcome) {
        m_lastOutcome = outcome;
        emit threadUpdateDone();
    }

private:
    bool m_logging = false;
    QString m_logFile = QStringLiteral("WUPDATE.LOG");
    UpdateOutcome m_lastOutcome;
};

// Used where no update server is configured: there is never a connection.
class OfflineUpdateService : public UpdateService {
    Q_OBJECT
public:
    using UpdateService::UpdateService;
    bool networkAvailable() override { return false; }
    bool newerVersionAvailable() override { return false; }
    void startThreadedUpdate() override {
        // Like a real update, the end is reported later, never from inside this call.
        QMetaObject::invokeMethod(
            this,
            [this] {
                finishThreadedUpdate({UpdateOutcome::Result::NoConnection, {}, {}, {}, {}});
            },
            Qt::QueuedConnection);
    }
};
