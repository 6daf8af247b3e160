#pragma once
// One copy of the program per user session: a lock file named after the program in the
// user's runtime folder. A lock left behind by a copy that crashed is taken over.
#include <QLockFile>
#include <QString>
#include <memory>

class InstanceLock {
public:
    explicit InstanceLock(const QString& name, const QString& folder = defaultFolder());
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process now owns the lock; false when another live copy holds it.
    bool tryAcquire();
    void release();
    bool isHeld() const { return m_held; }
    QString filePath() const { return m_path; }

    static QString defaultFolder();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
};
