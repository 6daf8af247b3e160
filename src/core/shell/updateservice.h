#pragma once
// What the program asks of its update component: is the network there, is a newer version
// published, and a threaded update that reports its end on the user-interface thread.
#include <QObject>

class UpdateService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool networkAvailable() = 0;
    virtual bool newerVersionAvailable() = 0;
    // Starts the update on a worker thread; threadUpdateDone comes on the user-interface thread.
    virtual void startThreadedUpdate() = 0;
    virtual void setLogging(bool on, const QString& logFile) = 0;

signals:
    void threadUpdateDone();
};

// Used where no update server is configured: there is never a connection.
class OfflineUpdateService : public UpdateService {
    Q_OBJECT
public:
    using UpdateService::UpdateService;
    bool networkAvailable() override { return false; }
    bool newerVersionAvailable() override { return false; }
    void startThreadedUpdate() override { emit threadUpdateDone(); }
    void setLogging(bool, const QString&) override {}
};
