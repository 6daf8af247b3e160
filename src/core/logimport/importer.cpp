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

namespace logimport {

namespace {

constexpr qint64 kProgressIntervalMs = 100;
// The clock is looked at only every this many records.
constexpr qint64 kProgressCheckMask = 0xFF;

// Page cache for the file's transaction: large enough that the two event indexes of a big file
// are built in memory rather than re-read page by page. Negative: kibibytes.
constexpr int kImportCacheKiB = 32 * 1024;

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

bool LogImporter::suppressWarnings() {
    return m_options.suppressWarnings ? *m_options.suppressWarnings
                                      : Info().ReturnVariable(ivSUPPRESSWARNINGS).toBool();
}
bool LogImporter::backupOnRead() {
    return m_options.backupOnRead ? *m_options.backupOnRead : Info().ReturnVariable(ivBACKUPONREADLOGFILE).toBool();
}
bool LogImporter::deleteOnRead() {
    return m_options.deleteOnRead ? *m_options.deleteOnRead : Info().ReturnVariable(ivDELETEONREADLOGFILE).toBool();
}

void LogImporter::reportProgress(const ImportProgress& progress) {
    if (m_progress)
        m_progress(progress);
}

void LogImporter::fail(FileImportResult& result, const QString& reason, bool stored) {
    const QString file = QDir::toNativeSeparators(result.filePath);
    if (stored)
        result.error = QStringLiteral("The log file \"%1\" was imported, but then: %2\nThe import was stopped.")
                           .arg(file, reason);
    else
        result.error = QStringLiteral("The log file \"%1\" could not be imported: %2\nNothing from it was stored, the "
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
    } catch (const std::exception& e) {
        fail(result, errorMessage(e), false);
        emit fileImported(result);
        return result;
    }
    bytes.clear();

    // From here on the file's rows are committed (or there were none to commit).
    QString afterCommitError;
    if (result.download >= 0) {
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
    std::optional<QSqlQuery> insert;
    QVariant previousCacheSize;
    auto restoreCacheSize = [&] {
        if (previousCacheSize.isValid()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA cache_size = %1").arg(previousCacheSize.toLongLong()));
            previousCacheSize.clear();
        }
    };

    try {
        if (canStore) {
            db = QSqlDatabase::database(m_dm->connectionName(), false);
            if (!db.transaction())
                databaseFailed(QStringLiteral("cannot begin a transaction"), db.lastError());
            inTransaction = true;
            {
                QSqlQuery pragma(db);
                if (pragma.exec(QStringLiteral("PRAGMA cache_size")) && pragma.next()) {
                    const qint64 current = pragma.value(0).toLongLong();
                    // Only ever enlarge it (a positive value counts pages, a negative one KiB).
                    const qint64 pageSize = 4096;
                    const qint64 currentKiB = current < 0 ? -current : current * pageSize / 1024;
                    if (currentKiB < kImportCacheKiB) {
                        pragma.finish();
                        if (pragma.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kImportCacheKiB)))
                            previousCacheSize = current;
                    }
                }
            }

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

            insert.emplace(db);
            if (!insert->prepare(QStringLiteral("INSERT INTO %1 (DownLoad, LogEvent, EventString, DateTime, LimitValue, "
                                                "LimitEngSet) VALUES (?, ?, ?, ?, ?, ?)")
                                     .arg(QLatin1String(schema::kEventTable))))
                databaseFailed(QStringLiteral("cannot store events"), insert->lastError());
            insert->bindValue(0, result.download);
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
                    // Described behaviour: one warning for every record that can't be stored.
                    clean = false;
                    Prompts::instance().warning(QStringLiteral("Connection to DataBase Failed"));
                    break;
                }
                const logformat::EventRecord& rec = *frame->record;
                insert->bindValue(1, rec.LogEvent);
                insert->bindValue(2, rec.EventString.isNull() ? kNullText : QVariant(rec.EventString));
                insert->bindValue(3, rec.DateTime ? QVariant(*rec.DateTime) : kNullReal);
                insert->bindValue(4, rec.LimitValue);
                insert->bindValue(5, double(rec.LimitEngSet));
                if (!insert->exec())
                    databaseFailed(QStringLiteral("record %1 was refused").arg(frame->recordNumber),
                                   insert->lastError());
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

        if (inTransaction) {
            insert.reset();
            restoreCacheSize();
            if (!db.commit())
                databaseFailed(QStringLiteral("cannot commit"), db.lastError());
            inTransaction = false;
        }
        result.clean = clean;
    } catch (...) {
        insert.reset();
        if (inTransaction) {
            db.rollback(); // fails harmlessly when the engine has rolled back already
            restoreCacheSize();
        }
        m_dwnldRecrd = counterBefore;
        result.download = -1;
        result.recordsStored = 0;
        result.clean = false;
        throw;
    }

    progress.recordsRead = result.recordsRead;
    progress.recordsStored = result.recordsStored;
    progress.DwnldRecrd = m_dwnldRecrd;
    progress.bytesRead = bytes.size();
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
        QString folder = m_options.backupFolder.isEmpty() ? appfolders::backupFolder() : m_options.backupFolder;
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(renamedName);
        // An older backup of the same name is never replaced; the renamed file then stays put.
        if (!QFileInfo::exists(target) && QFile::rename(renamed, target)) {
            result.finalPath = target;
            result.outcome = FileOutcome::BackedUp;
        }
    } else if (deleteOnRead()) {
        const bool go = result.clean || Prompts::instance().confirm(Prompts::Kind::Confirmation,
                                                                    QStringLiteral("Some Records Corrupt - Continue with Delete?"),
                                                                    Prompts::Answer::Cancel);
        if (go && QFile::remove(path)) {
            result.finalPath.clear();
            result.outcome = FileOutcome::Deleted;
        }
    }
}

} // namespace logimport
