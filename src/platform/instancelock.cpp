#include "instancelock.h"

#include <QDir>
#include <QStandardPaths>

InstanceLock::InstanceLock(const QString& name, const QString& folder)
    : m_path(QDir(folder).filePath(name + QStringLiteral(".lock"))) {
    QDir().mkpath(folder);
    m_lock = std::make_unique<QLockFile>(m_path);
    // Age alone never makes a lock stale: only a lock whose owner is gone is taken over.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() {
    release();
}

bool InstanceLock::tryAcquire() {
    if (m_held)
        return true;
    m_held = m_lock->tryLock(0);
    return m_held;
}

void InstanceLock::release() {
    if (m_held)
        m_lock->unlock();
    m_held = false;
}

QString InstanceLock::defaultFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}
