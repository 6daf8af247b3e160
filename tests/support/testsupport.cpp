/*
 * Shared helpers of the tests. Sandbox points HOME and the XDG folders at a temporary folder for
 * its lifetime and restores the saved values afterwards, and ScriptedPrompts stands in for the
 * program's prompts, recording each question and answering from a script. The rest are small
 * tools: writing and reading files, running SQL on an SQLite file, running a program, building a
 * log file of sound records of any length, and Unwritable, which removes write access from a file
 * or folder until it goes out of scope.
 */
#include "testsupport.h"

#include "core/shell/info.h"
#include "platform/keystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
const char* const kVars[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_DOCUMENTS_DIR"};
}

Sandbox::Sandbox() {
    QVERIFY2(m_dir.isValid(), "no temporary folder");
    // Values are saved before they are overwritten; a null value means the variable was unset, and
    // the destructor unsets it again rather than setting it empty.
    for (const char* v : kVars)
        m_saved.append({v, qgetenv(v)});
    const QByteArray root = QFile::encodeName(m_dir.path());
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/run");
    qputenv("XDG_DOCUMENTS_DIR", root + "/Documents");
    QDir().mkpath(m_dir.path() + QStringLiteral("/Documents"));
    QDir().mkpath(m_dir.path() + QStringLiteral("/config"));
    QDir().mkpath(m_dir.path() + QStringLiteral("/run"));
    // The runtime folder is kept private to its owner (0700), as the XDG runtime folder must be.
    QFile::setPermissions(m_dir.path() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Info() gets a fresh KeyStore here and again in the destructor, so values stored in one
    // sandbox do not reach the next through the shared store object.
    Info().setStore(std::make_shared<KeyStore>());
    Info().RegPath = QString::fromLatin1(kSettingsKeyPath);
}

Sandbox::~Sandbox() {
    for (const auto& [name, value] : m_saved) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    Info().setStore(std::make_shared<KeyStore>());
}

QString Sandbox::dataFolder() const {
    return documents() + QStringLiteral("/VoduveruDavora/");
}
QString Sandbox::settingsFile() const {
    return KeyStore::defaultFilePath();
}

ScriptedPrompts::ScriptedPrompts() {
    Prompts::setInstance(this);
}
ScriptedPrompts::~ScriptedPrompts() {
    Prompts::setInstance(nullptr);
}

// Every question is recorded, even when the script has run out; script answers are used front
// first, then the caller's default. With the script {Yes} and two questions, the answers are Yes
// and then defaultAnswer.
Prompts::Answer ScriptedPrompts::ask(Kind kind, const QString& text, Buttons buttons, Answer defaultAnswer,
                                     const QString& caption) {
    asked.append(Asked{kind, text, buttons, defaultAnswer, caption});
    if (script.isEmpty())
        return defaultAnswer;
    return script.takeFirst();
}

QStringList ScriptedPrompts::texts() const {
    QStringList out;
    for (const Asked& a : asked)
        out << a.text;
    return out;
}

// Missing parent folders are created first; a file that cannot be opened fails the running test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

// A missing or unreadable file gives the same empty result as an empty file.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The connection and query live in an inner scope so they are gone before removeDatabase(), which
// Qt warns about while a connection is still in use.
void execSql(const QString& file, const QStringList& statements) {
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-fixture"));
        db.setDatabaseName(file);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        for (const QString& s : statements)
            QVERIFY2(q.exec(s), qPrintable(s + QStringLiteral(": ") + q.lastError().text()));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-fixture"));
}

// Gives -1 when the file does not open, the query fails or it returns no row.
qint64 queryScalar(const QString& file, const QString& sql) {
    qint64 value = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-check"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                value = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-check"));
    return value;
}

ProgramRun runProgram(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess p;
    p.start(program, arguments);
    ProgramRun r;
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

namespace {
void put16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}
} // namespace

// Each record is 12 bytes: 1, then seconds, minutes and hours of the time, a 0, two 16-bit fields,
// a byte, and a closing 16-bit field, each 16-bit value low byte first. Record 3661 has the time
// 01:01:01, value 500 + 3661 = 4161, and byte 3661 % 3 = 1; the time wraps after 86400 records.
QByteArray makeSoundLog(qint64 records) {
    QByteArray out;
    out.reserve(records * 12);
    for (qint64 i = 0; i < records; ++i) {
        const qint64 s = i % 86400;
        out.append(char(1)); // an overload: a long record
        out.append(char(s % 60));
        out.append(char(s / 60 % 60));
        out.append(char(s / 3600));
        out.append(char(0));
        put16(out, quint16((16 << 9) | (3 << 5) | 1));
        put16(out, quint16(500 + i % 3000));
        out.append(char(i % 3));
        // The closing field alternates between two values from one record to the next.
        put16(out, (i & 1) ? 0xAA55 : 0x55AA);
    }
    return out;
}

namespace {
// Sets or clears only the immutable flag and keeps the others; false when the file cannot be
// opened, the file system keeps no such flags, or the caller may not change them.
bool setImmutable(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
} // namespace

// The old permissions are kept for the destructor. Write access goes for everyone, and a folder
// keeps its execute bits so it can still be entered and listed.
Unwritable::Unwritable(const QString& path) : m_path(path), m_permissions(QFile::permissions(path)) {
    const bool folder = QFileInfo(path).isDir();
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther |
                              (folder ? QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther
                                      : QFileDevice::Permissions()));
    // Root ignores permission bits, so under root the immutable flag is what blocks writes, and
    // m_active tells whether setting it worked.
    if (::geteuid() == 0) {
        m_immutable = setImmutable(path, true);
        m_active = m_immutable;
    } else {
        m_active = true;
    }
}

Unwritable::~Unwritable() {
    // The immutable flag is cleared first because the permissions of an immutable file cannot be
    // changed.
    if (m_immutable)
        setImmutable(m_path, false);
    QFile::setPermissions(m_path, m_permissions);
}
