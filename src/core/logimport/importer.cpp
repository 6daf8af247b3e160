#include "importer.h"

#include "core/database/datamodule.h"
#include "core/database/schema.h"
#include "core/shell/appfolders.h"
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "core/shell/oledate.h"
#include "core/shell/prompts.h"
#include "logformat.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace logimport {

namespace {

constexpr qint64 kProgressIntervalMs = 100;
// The clock is looked at once every 256 records.
constexpr qint64 kProgressCheckMask = 0xFF;

QString sqlReason(const QSqlError& error) {
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

[[noreturn]] void databaseFailed(const QString& what, const QSqlError& error) {
    throw EDatabaseError(what + QStringLiteral(": ") + sqlReason(error));
}

// The file name with its last extension replaced (or added).
QString withBackupExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? fileName : fileName.left(dot)) + QLatin1String(kBackupExtension);
}

// Typed nulls, so the engine stores NULL whatever the driver makes of an empty value.
const QVariant kNullText{QMetaType::fromType<QString>()};
const QVariant kNullReal{QMetaType::fromType<double>()};

QString eventInsertStatement() {
    return QStringLiteral(
               "INSERT INTO %1 (DownLoad, LogEvent, EventString, DateTime, LimitValue, LimitEngSet) "
               "VALUES (?, ?, ?, ?, ?, ?)")
        .arg(QLatin1String(schema::kEventTable));
}

// Writes the event rows of one download through one prepared statement. Throws EDatabaseError.
class EventWriter {
public:
    virtual ~EventWriter() = default;
    virtual void write(const logformat::EventRecord& rec, qsizetype recordNumber) = 0;
};

// Through Qt's bound queries: works with any build of the engine, but binding a value costs
// Qt more than the engine needs to store the whole row.
class QueryEventWriter : public EventWriter {
public:
    QueryEventWriter(const QSqlDatabase& db, qint64 download) : m_query(db) {
        if (!m_query.prepare(eventInsertStatement()))
            databaseFailed(QStringLiteral("cannot store events"), m_query.lastError());
        m_query.bindValue(0, download);
    }
    void write(const logformat::EventRecord& rec, qsizetype recordNumber) override {
        m_query.bindValue(1, rec.LogEvent);
        m_query.bindValue(2, rec.EventString.isNull() ? kNullText : QVariant(rec.EventString));
        m_query.bindValue(3, rec.DateTime ? QVariant(*rec.DateTime) : kNullReal);
        m_query.bindValue(4, rec.LimitValue);
        m_query.bindValue(5, double(rec.LimitEngSet));
        if (!m_query.exec())
            databaseFailed(QStringLiteral("record %1 was refused").arg(recordNumber), m_query.lastError());
    }

private:
    QSqlQuery m_query;
};

// Straight through the engine's interface on the connection's own handle.
class EngineEventWriter : public EventWriter {
public:
    EngineEventWriter(sqlite3* db, qint64 download) : m_db(db) {
        const QByteArray sql = eventInsertStatement().toUtf8();
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            failed(QStringLiteral("cannot store events"));
        sqlite3_bind_int64(m_stmt, 1, download);
    }
    ~EngineEventWriter() override { sqlite3_finalize(m_stmt); }
    EngineEventWriter(const EngineEventWriter&) = delete;
    EngineEventWriter& operator=(const EngineEventWriter&) = delete;

    void write(const logformat::EventRecord& rec, qsizetype recordNumber) override {
        sqlite3_bind_int(m_stmt, 2, rec.LogEvent);
        if (rec.EventString.isNull()) {
            sqlite3_bind_null(m_stmt, 3);
        } else if (rec.LogEvent >= 0 && rec.LogEvent < int(logformat::kEventNames.size())) {
            sqlite3_bind_text(m_stmt, 3, logformat::kEventNames[size_t(rec.LogEvent)], -1, SQLITE_STATIC);
        } else {
            const QByteArray text = rec.EventString.toUtf8();
            sqlite3_bind_text(m_stmt, 3, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        if (rec.DateTime)
            sqlite3_bind_double(m_stmt, 4, *rec.DateTime);
        else
            sqlite3_bind_null(m_stmt, 4);
        sqlite3_bind_double(m_stmt, 5, rec.LimitValue);
        sqlite3_bind_double(m_stmt, 6, double(rec.LimitEngSet));
        const int rc = sqlite3_step(m_stmt);
        sqlite3_reset(m_stmt);
        if (rc != SQLITE_DONE)
            failed(QStringLiteral("record %1 was refused").arg(recordNumber));
    }

private:
    [[noreturn]] void failed(const QString& what) const {
        throw EDatabaseError(what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// The engine handle of a Qt connection, when the connection was opened by the very engine library
// we are linked with. A Qt build may carry a private copy of the engine, whose handles must never
// reach ours: null then.
sqlite3* ownEngineHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    sqlite3* engine = *static_cast<sqlite3* const*>(handle.constData());
    if (!engine)
        return nullptr;
    // Built from other sources: the layouts may differ, so nothing more is asked of the handle.
    QSqlQuery source(db);
    if (!source.exec(QStringLiteral("SELECT sqlite_source_id()")) || !source.next() ||
        source.value(0).toString() != QLatin1String(sqlite3_sourceid()))
        return nullptr;
    // The same sources: the connection's file layer is one of our library's exactly when the
    // connection was opened by our library (a second copy has file layers of its own).
    sqlite3_vfs* vfs = nullptr;
    if (sqlite3_file_control(engine, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !vfs ||
        sqlite3_vfs_find(vfs->zName) != vfs)
        return nullptr;
    return engine;
}

} // namespace

QString outcomeText(FileOutcome outcome) {
    switch (outcome) {
    case FileOutcome::Kept:
        return QStringLiteral("kept");
    case FileOutcome::BackedUp:
        return QStringLiteral("backed up");
    case FileOutcome::LeftRenamed:
        return QStringLiteral("left renamed");
    case FileOutcome::Deleted:
        return QStringLiteral("deleted");
    }
    return {};
}

LogImporter::LogImporter(TdmDataBase* dataModule, QObject* parent) : QObject(parent), m_dm(dataModule) {}

bool LogImporter::canWriteDirectly(const TdmDataBase& dataModule) {
    return dataModule.connected() &&
           ownEngineHandle(QSqlDatabase::database(dataModule.connectionName(), false));
}

void LogImporter::readOptions() {
    m_suppress = m_options.suppressWarnings ? *m_options.suppressWarnings
                                            : Info().ReturnVariable(ivSUPPRESSWARNINGS).toBool();
    m_backup = m_options.backupOnRead ? *m_options.backupOnRead
                                      : Info().ReturnVariable(ivBACKUPONREADLOGFILE).toBool();
    m_delete = m_options.deleteOnRead ? *m_options.deleteOnRead
                                      : Info().ReturnVariable(ivDELETEONREADLOGFILE).toBool();
}

void LogImporter::reportProgress(const ImportProgress& progress) {
    if (m_progress)
        m_progress(progress);
}

void LogImporter::fail(FileImportResult& result, const QString& reason, bool stored) {
    const QString file = QDir::toNativeSeparators(result.filePath);
    if (stored)
        result.error =
            QStringLiteral("The log file \"%1\" was imported, but then: %2\nThe import was stopped.")
                .arg(file, reason);
    else
        result.error =
            QStringLiteral("The log file \"%1\" could not be imported: %2\nNothing from it was stored, the "
                           "file was left where it is, and the import was stopped.")
                .arg(file, reason);
    Prompts::instance().error(result.error);
}

QList<FileImportResult> LogImporter::importFiles(const QStringList& paths) {
    QList<FileImportResult> results;
    for (const QString& path : paths) {
        results.append(importFile(path));
        if (results.last().failed())
            break;
    }
    return results;
}

FileImportResult LogImporter::importFile(const QString& path) {
    FileImportResult result;
    result.filePath = path;
    result.fileName = QFileInfo(path).fileName();
    result.serialNumber = logformat::serialFromFileName(result.fileName);
    if (result.serialNumber.isNull())
        result.serialNumber = QStringLiteral("");
    result.finalPath = path;

    // Everything that can refuse the file comes before its first row: the options, the file itself.
    QFile file(path);
    QString why;
    try {
        readOptions();
    } catch (const std::exception& e) {
        why = errorMessage(e);
    }
    if (why.isEmpty()) {
        if (!QFileInfo::exists(path))
            why = QStringLiteral("the file does not exist");
        else if (!QFileInfo(path).isFile())
            why = QStringLiteral("it is not a file");
        else
            why = whyNotALogFile(path, m_dm ? m_dm->databaseFile() : QString());
    }
    if (why.isEmpty() && !file.open(QIODevice::ReadOnly))
        why = file.errorString();
    if (!why.isEmpty()) {
        fail(result, why, false);
        emit fileImported(result);
        return result;
    }

    try {
        storeRecords(file, result);
    } catch (const EAbort&) {
        result.stopped = true;
        emit fileImported(result);
        return result;
    } catch (const std::exception& e) {
        fail(result, errorMessage(e), false);
        emit fileImported(result);
        return result;
    }
    file.close();

    // From here on the file's rows are committed (or there were none to commit).
    QString afterCommitError;
    if (result.download >= 0 && m_options.refreshViews) {
        try {
            refreshViews(result.download, result.recordsStored > 0);
        } catch (const std::exception& e) {
            afterCommitError = errorMessage(e);
        }
    }
    try {
        if (result.cancelled)
            Prompts::instance().warning(closingText(result));
        else
            Prompts::instance().message(closingText(result));
        // A stopped file holds records that were not read: it stays where it is.
        if (!result.cancelled)
            disposeOfFile(result);
    } catch (const std::exception& e) {
        if (afterCommitError.isEmpty())
            afterCommitError = errorMessage(e);
    }
    if (!afterCommitError.isEmpty())
        fail(result, afterCommitError, result.download >= 0);
    emit fileImported(result);
    return result;
}

void LogImporter::storeRecords(QIODevice& file, FileImportResult& result) {
    const bool canStore = m_dm && m_dm->connected();
    const quint64 counterBefore = m_dwnldRecrd;
    ImportProgress progress;
    progress.fileName = result.fileName;
    progress.DwnldRecrd = m_dwnldRecrd;
    progress.bytesTotal = file.size();
    reportProgress(progress);

    QSqlDatabase db;
    bool inTransaction = false;
    std::unique_ptr<EventWriter> writer;

    try {
        if (canStore) {
            db = QSqlDatabase::database(m_dm->connectionName(), false);
            if (!db.transaction())
                databaseFailed(QStringLiteral("cannot begin a transaction"), db.lastError());
            inTransaction = true;

            QSqlQuery download(db);
            if (!download.prepare(QStringLiteral("INSERT INTO %1 (CraneID, DateTime) VALUES (?, ?)")
                                      .arg(QLatin1String(schema::kDownloadTable))))
                databaseFailed(QStringLiteral("cannot add the download"), download.lastError());
            download.addBindValue(result.serialNumber);
            download.addBindValue(oledate::fromDateTime(QDateTime::currentDateTime()));
            if (!download.exec())
                databaseFailed(QStringLiteral("cannot add the download"), download.lastError());
            result.download = download.lastInsertId().toLongLong();
            download.finish();

            sqlite3* engine = m_options.directEngineWrites ? ownEngineHandle(db) : nullptr;
            if (engine)
                writer = std::make_unique<EngineEventWriter>(engine, result.download);
            else
                writer = std::make_unique<QueryEventWriter>(db, result.download);
        }

        bool clean = true;
        QElapsedTimer sinceReport;
        sinceReport.start();
        // In blocks: memory stays the same whatever the file's size.
        logformat::LogReader reader(&file);
        while (const std::optional<logformat::LogFrame> frame = reader.next()) {
            ++result.recordsRead;
            switch (frame->kind) {
            case logformat::FrameKind::Sound: {
                ++m_dwnldRecrd;
                if (!canStore) {
                    // Every record that can't be stored gets a warning of its own.
                    clean = false;
                    Prompts::instance().warning(QStringLiteral("Connection to DataBase Failed"));
                    break;
                }
                writer->write(*frame->record, frame->recordNumber);
                ++result.recordsStored;
                break;
            }
            case logformat::FrameKind::DamagedResync:
                ++result.recordsDamaged;
                clean = false;
                if (!suppressWarnings() &&
                    !Prompts::instance().confirm(Prompts::Kind::Error,
                                                 QStringLiteral("Found Termination in Record ") +
                                                     QString::number(frame->recordNumber) +
                                                     QStringLiteral(" But record discarded"),
                                                 Prompts::Answer::Ok)) {
                    result.cancelled = true;
                    result.stoppedAtRecord = frame->recordNumber;
                }
                break;
            case logformat::FrameKind::DamagedToEnd:
                ++result.recordsDamaged;
                clean = false;
                if (!suppressWarnings())
                    Prompts::instance().error(QStringLiteral("Error Reading Data in Record ") +
                                              QString::number(frame->recordNumber));
                break;
            }
            if (result.cancelled)
                break;
            if ((result.recordsRead & kProgressCheckMask) == 0 && m_cancel &&
                m_cancel->load(std::memory_order_relaxed))
                throw EAbort(QStringLiteral("the import was cancelled"));
            if ((result.recordsRead & kProgressCheckMask) == 0 && m_progress &&
                sinceReport.elapsed() >= kProgressIntervalMs) {
                progress.recordsRead = result.recordsRead;
                progress.recordsStored = result.recordsStored;
                progress.DwnldRecrd = m_dwnldRecrd;
                progress.bytesRead = reader.position();
                reportProgress(progress);
                sinceReport.restart();
            }
        }
        // A file that could not be read to its end is not stored at all.
        if (!reader.readError().isEmpty())
            throw EInOutError(reader.readError());

        progress.bytesRead = reader.position();
        if (m_cancel && m_cancel->load(std::memory_order_relaxed))
            throw EAbort(QStringLiteral("the import was cancelled"));
        if (inTransaction) {
            writer.reset();
            if (!db.commit())
                databaseFailed(QStringLiteral("cannot commit"), db.lastError());
            inTransaction = false;
        }
        result.clean = clean;
    } catch (...) {
        writer.reset();
        if (inTransaction)
            db.rollback(); // fails harmlessly when the engine has rolled back already
        m_dwnldRecrd = counterBefore;
        result.download = -1;
        result.recordsStored = 0;
        result.clean = false;
        result.cancelled = false;
        result.stoppedAtRecord = 0;
        throw;
    }

    progress.recordsRead = result.recordsRead;
    progress.recordsStored = result.recordsStored;
    progress.DwnldRecrd = m_dwnldRecrd;
    reportProgress(progress);
}

void LogImporter::refreshViews(qint64 download, bool eventsAdded) {
    TableView* downloads = m_dm->L3DownLoadTbl;
    if (downloads->isActive())
        downloads->refresh();
    else
        downloads->open();
    downloads->locate(QStringLiteral("DownLoad"), download);

    // Opening is cheap (the count is asked for, no rows are read); a view in use re-reads its rows.
    TableView* events = m_dm->L3ForkLiftEventTbl;
    if (events->isActive())
        events->refresh();
    else
        events->open();

    if (eventsAdded)
        emit m_dm->eventPosted();
    emit databaseChanged(download);
}

void LogImporter::disposeOfFile(FileImportResult& result) {
    // Only a file whose rows are in the database may leave its place.
    if (result.download < 0)
        return;
    const QString& path = result.filePath;
    const QString file = QDir::toNativeSeparators(path);
    if (backupOnRead()) {
        const QFileInfo info(path);
        const QString renamedName = withBackupExtension(info.fileName());
        const QString folder =
            m_options.backupFolder.isEmpty() ? appfolders::backupFolder() : m_options.backupFolder;
        const QString target = QDir(folder).filePath(renamedName);
        if (QFileInfo::exists(target)) {
            // An older backup of the same name is never replaced; the file is renamed in its own folder.
            const QString renamed = info.dir().filePath(renamedName);
            const QString why = renamed == path ? QString() : moveFileSafely(path, renamed);
            if (why.isEmpty()) {
                result.finalPath = renamed;
                result.outcome = FileOutcome::LeftRenamed;
                result.disposalProblem =
                    QStringLiteral("%1 was not backed up: the backup folder already holds \"%2\". The file "
                                   "was renamed to \"%3\" in its own folder.")
                        .arg(file, QDir::toNativeSeparators(target), QDir::toNativeSeparators(renamed));
            } else {
                result.disposalProblem =
                    QStringLiteral("%1 was not backed up: the backup folder already holds \"%2\", and the "
                                   "file could not be renamed (%3). It was left where it was.")
                        .arg(file, QDir::toNativeSeparators(target), why);
            }
        } else {
            QString why;
            if (!QDir().mkpath(folder))
                why = QStringLiteral("the backup folder \"%1\" cannot be created")
                          .arg(QDir::toNativeSeparators(folder));
            else
                why = moveFileSafely(path, target);
            if (why.isEmpty()) {
                result.finalPath = target;
                result.outcome = FileOutcome::BackedUp;
            } else {
                result.disposalProblem =
                    QStringLiteral("%1 could not be backed up: %2. It was left where it was.").arg(file, why);
            }
        }
    } else if (deleteOnRead()) {
        const bool go = result.clean || Prompts::instance().confirm(
                                            Prompts::Kind::Confirmation,
                                            QStringLiteral("Some Records Corrupt - Continue with Delete?"),
                                            Prompts::Answer::Cancel);
        if (go) {
            QFile doomed(path);
            if (doomed.remove()) {
                result.finalPath.clear();
                result.outcome = FileOutcome::Deleted;
            } else {
                result.disposalProblem =
                    QStringLiteral("%1 could not be deleted: %2. It was left where it was.")
                        .arg(file, doomed.errorString());
            }
        }
    }
    if (!result.disposalProblem.isEmpty())
        Prompts::instance().warning(result.disposalProblem);
}

namespace {

QString plural(qint64 n, const char* one, const char* many) {
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Renames without ever replacing an existing target. Returns 0 or an errno value.
int renameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // A file system without the flag: look first, the small gap is all we can do there.
    if (QFileInfo::exists(to))
        return EEXIST;
    return ::rename(a.constData(), b.constData()) == 0 ? 0 : errno;
}

// Name of the temporary copy of a file on its way to the given name: hidden, never the name itself.
constexpr int kCopyTagLength = 6; // the XXXXXX of the template
QString copyTemplate(const QString& name) {
    return QStringLiteral(".%1.XXXXXX.part").arg(name);
}
bool isCopyOf(const QString& entry, const QString& name) {
    return entry.size() == name.size() + 2 + kCopyTagLength + 5 &&
           entry.startsWith(QLatin1Char('.') + name + QLatin1Char('.')) &&
           entry.endsWith(QLatin1String(".part"));
}

// Copies cut short by a crash, a kill or a power cut. One that has not been written to for ten
// minutes is no copy in progress.
void removeStaleCopies(const QString& folder, const QString& name) {
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-600);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
        if (isCopyOf(entry.fileName(), name) && entry.lastModified().toUTC() < stale)
            QFile::remove(entry.filePath());
}

// Flushes a folder's entries (a rename into it) to the disk.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString closingText(const FileImportResult& r) {
    const qint64 refused = r.recordsRead - r.recordsStored - r.recordsDamaged;
    if (r.cancelled)
        return QStringLiteral(
                   "%1: stopped at record %2; %3 stored, the rest not read; the file was left in place")
            .arg(r.fileName)
            .arg(r.stoppedAtRecord)
            .arg(plural(r.recordsStored, "event", "events"));
    if (r.recordsDamaged == 0 && refused == 0)
        return QString::number(r.recordsRead) + QStringLiteral(" Records were read into Database");
    QString text =
        plural(r.recordsStored, "Record was", "Records were") + QStringLiteral(" stored in the Database");
    if (r.recordsDamaged > 0)
        text += QStringLiteral("; ") +
                plural(r.recordsDamaged, "damaged record was", "damaged records were") +
                QStringLiteral(" skipped");
    if (refused > 0)
        text += QStringLiteral("; ") + plural(refused, "record was", "records were") +
                QStringLiteral(" not stored: no connection to the database");
    return text;
}

QString escapedForLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString summaryLine(const FileImportResult& r) {
    QString outcome = outcomeText(r.outcome);
    outcome.replace(QLatin1Char(' '), QLatin1Char('-'));
    QString line = QStringLiteral("%1\tserial=%2 read=%3 stored=%4 damaged=%5 download=%6 file=%7")
                       .arg(escapedForLine(r.filePath), escapedForLine(r.serialNumber))
                       .arg(r.recordsRead)
                       .arg(r.recordsStored)
                       .arg(r.recordsDamaged)
                       .arg(r.download)
                       .arg(outcome);
    if (r.cancelled)
        line += QStringLiteral(" stopped-at=%1").arg(r.stoppedAtRecord);
    return line;
}

QString whyNotALogFile(const QString& path, const QString& openDatabase) {
    const QFileInfo info(path);
    if (!openDatabase.isEmpty()) {
        const QFileInfo database(openDatabase);
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty() && canonical == database.canonicalFilePath())
            return QStringLiteral("it is not a log file but the open event database");
        for (const char* companion : {"-journal", "-wal", "-shm"})
            if (!canonical.isEmpty() &&
                canonical ==
                    QFileInfo(database.absoluteFilePath() + QLatin1String(companion)).canonicalFilePath())
                return QStringLiteral("it is not a log file but part of the open event database");
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        static const QByteArray kSqliteHeader("SQLite format 3\0", 16);
        if (file.read(kSqliteHeader.size()) == kSqliteHeader)
            return QStringLiteral("it is not a log file but an SQLite database");
    }
    return {};
}

QString moveFileSafely(const QString& from, const QString& to, MoveMethod method) {
    if (QFileInfo::exists(to))
        return QStringLiteral("\"%1\" already exists").arg(QDir::toNativeSeparators(to));
    const QString folder = QFileInfo(to).absolutePath();
    if (method == MoveMethod::RenameOrCopy) {
        const int error = renameNoReplace(from, to);
        if (error == 0) {
            syncFolder(folder);
            return {};
        }
        if (error != EXDEV)
            return systemError(error);
    }

    // Another file system: copy under a temporary name, which removes itself unless it is renamed.
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    removeStaleCopies(folder, QFileInfo(to).fileName());
    QTemporaryFile copy(QDir(folder).filePath(copyTemplate(QFileInfo(to).fileName())));
    if (!copy.open())
        return QStringLiteral("cannot write in \"%1\": %2")
            .arg(QDir::toNativeSeparators(folder), copy.errorString());
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(block.data(), block.size());
        if (got < 0)
            return source.errorString();
        if (got == 0)
            break;
        if (copy.write(block.constData(), got) != got)
            return copy.errorString();
    }
    if (!copy.flush() || ::fsync(copy.handle()) != 0)
        return copy.errorString().isEmpty() ? systemError(errno) : copy.errorString();
    if (const int error = renameNoReplace(copy.fileName(), to); error != 0)
        return systemError(error);
    copy.setAutoRemove(false);
    copy.close();
    syncFolder(folder);
    source.close();
    QFile original(from);
    if (!original.remove()) {
        // The original can't go (a read-only stick): keep the one file rather than two.
        const QString why = original.errorString();
        QFile::remove(to);
        return QStringLiteral("it could not be removed from its folder (%1)").arg(why);
    }
    return {};
}

} // namespace logimport
