#pragma once
// The update component: asks the update server over FTP (passive mode, libcurl) whether a newer
// version is published, and downloads and verifies its package on a worker thread.
//
// Threading: every public member runs on the user-interface thread. The worker gets plain copies
// of what it needs, shares no Qt object with this thread, and hands its outcome back through a
// queued call, after which threadUpdateDone is emitted here.
#include "updateservice.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

struct UpdateLog;

// The program's update account: the build's server host and user, the fixed password, and the
// control file "systemfw/Quenvara.INF" on that host.
UpdateAccount defaultUpdateAccount();

class FtpUpdateService : public UpdateService {
    Q_OBJECT
public:
    struct Limits {
        int connectMs = 3000;  // to open the connection
        int responseMs = 3000; // for each answer of the server
        int checkMs = 5000;    // for the whole question about the control file
        int stallSeconds = 30; // a package download that moves no byte for this long is given up
    };

    // runningVersion: the version this program is; the default is the build's.
    explicit FtpUpdateService(const QString& runningVersion = QString(), QObject* parent = nullptr);
    ~FtpUpdateService() override;

    void configure(const UpdateAccount& account) override;
    bool networkAvailable() override;
    bool newerVersionAvailable() override;
    void startThreadedUpdate() override;

    // The key that must have signed the control file; the built-in one unless set (tests set theirs).
    void setPublicKey(const QByteArray& key) { m_publicKey = key; }

    // True between startThreadedUpdate and threadUpdateDone.
    bool updateRunning() const { return m_running; }
    void setLimits(const Limits& limits) { m_limits = limits; }
    // Where verified packages are kept: the data folder's "update" folder.
    static QString updateFolder();

protected:
    void loggingChanged() override;

private:
    struct ControlAnswer {
        bool received = false;
        QByteArray text;
        qint64 atMs = 0;
    };
    const ControlAnswer& askControlFile();

    QString m_runningVersion;
    QByteArray m_publicKey;
    UpdateAccount m_account;
    Limits m_limits;
    std::optional<ControlAnswer> m_answer; // the last answer, reused for the second question
    std::shared_ptr<UpdateLog> m_log;
    std::shared_ptr<std::atomic_bool> m_cancel;
    std::thread m_worker;
    bool m_running = false;
};
