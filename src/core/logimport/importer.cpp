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

#include <memory>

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

bool LogImporter::suppressWarnings() {
    return m_options.suppressWarnings ? *m_options.suppressWarnings
                                      : Info().ReturnVariable(ivSUPPRESSWARNINGS).toBool();
}
bool LogImporter::backupOnRead() {
    return m_options.backupOnRead ? *m_options.backupOnRead
                                  : Info().ReturnVariable(ivBACKUPONREADLOGFILE).toBool();
}
bool LogImporter::deleteOnRead() {
    return m_options.deleteOnRead ? *m_options.deleteOnRead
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

    // The whole file first: a file that can't be read leaves the database untouched.
    QByteArray bytes;
    {
        QFile file(path);
        QString why;
        if (!QFileInfo::exists(path))
            why = QStringLiteral("the file does not exist");
        else if (!QFileInfo(path).isFile())
            why = QStringLiteral("it is not a file");
        else if (!file.open(QIODevice::ReadOnly))
            why = file.errorString();
        else {
            bytes = file.readAll();
            if (file.error() != QFileDevice::NoError || bytes.size() != file.size())
                why = file.errorString().isEmpty() ? QStringLiteral("the file could not be read whole")
                                                   : file.errorString();
        }
        if (!why.isEmpty()) {
            fail(result, why, false);
            emit fileImported(result);
            return result;
        }
    }

    try {
        storeRecords(bytes, result);
    } catch (const EAbort&) {
        result.stopped = true;
        emit fileImported(result);
        return result;
    } catch (const std::exception& e) {
        fail(result, errorMessage(e), false);
        emit fileImported(result);
        return result;
    }
    bytes.clear();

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
        if (!result.cancelled)
            Prompts::instance().message(QString::number(result.recordsRead) +
                                        QStringLiteral(" Records were read into Database"));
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

void LogImporter::storeRecords(const QByteArray& bytes, FileImportResult& result) {
    const bool canStore = m_dm && m_dm->connected();
    const quint64 counterBefore = m_dwnldRecrd;
    ImportProgress progress;
    progress.fileName = result.fileName;
    progress.DwnldRecrd = m_dwnldRecrd;
    progress.bytesTotal = bytes.size();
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
        logformat::LogReader reader(bytes);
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
                                                 Prompts::Answer::Ok))
                    result.cancelled = true;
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
    if (backupOnRead()) {
        const QFileInfo info(path);
        const QString renamedName = withBackupExtension(info.fileName());
        const QString renamed = info.dir().filePath(renamedName);
        if (renamed != path && !QFile::rename(path, renamed))
            return;
        result.finalPath = renamed;
        result.outcome = FileOutcome::LeftRenamed;
        QString folder =
            m_options.backupFolder.isEmpty() ? appfolders::backupFolder() : m_options.backupFolder;
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(renamedName);
        // An older backup of the same name is never replaced; the renamed file then stays put.
        if (!QFileInfo::exists(target) && QFile::rename(renamed, target)) {
            result.finalPath = target;
            result.outcome = FileOutcome::BackedUp;
        }
    } else if (deleteOnRead()) {
        const bool go = result.clean || Prompts::instance().confirm(
                                            Prompts::Kind::Confirmation,
                                            QStringLiteral("Some Records Corrupt - Continue with Delete?"),
                                            Prompts::Answer::Cancel);
        if (go && QFile::remove(path)) {
            result.finalPath.clear();
            result.outcome = FileOutcome::Deleted;
        }
    }
}

} // namespace logimport
