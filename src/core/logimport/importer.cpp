/*
 * Imports logger log files into the event database one file at a time. importFile first refuses
 * what cannot be a log file. It then surveys the file (size, SHA-256, record counts, date span) to
 * find an earlier import of the same bytes. storeRecords reads every frame in one transaction,
 * skips events the unit has stored already, and writes new ones through a Qt-query, SQLite-handle
 * or COPY writer. Day rows and the file's fingerprint are added before the commit. After the
 * commit the views are refreshed, a closing message is given, and the file is backed up, deleted
 * or kept.
 */
#include "importer.h"

#include "core/database/datamodule.h"
#include "core/database/engine.h"
#include "core/database/pgcopy.h"
#include "core/database/schema.h"
#include "core/database/sqliteengine.h"
#include "core/overview/fleetsummary.h"
#include "core/shell/appfolders.h"
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "core/shell/oledate.h"
#include "core/shell/prompts.h"
#include "logformat.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <QTemporaryFile>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <unordered_map>

namespace logimport {

namespace {

using sqliteengine::ownEngineHandle;

// At most one progress report per 100 ms, and the clock is looked at only on the 256-record steps
// below.
constexpr qint64 kProgressIntervalMs = 100;
// The clock is looked at once every 256 records.
constexpr qint64 kProgressCheckMask = 0xFF;

// An empty engine text becomes a fixed phrase, so no message ends in a bare colon.
QString sqlReason(const QSqlError& error) {
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// Always throws; the message reads as the action, a colon and the engine's reason, e.g. "cannot
// commit: <reason>".
[[noreturn]] void databaseFailed(const QString& what, const QSqlError& error) {
    throw EDatabaseError(what + QStringLiteral(": ") + sqlReason(error));
}

// The file name with its last extension replaced (or added).
QString withBackupExtension(const QString& fileName) {
    // Only the last dot counts: "a.b.fls" becomes "a.b" plus the backup extension, and a name
    // without a dot just gets the extension added.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? fileName : fileName.left(dot)) + QLatin1String(kBackupExtension);
}

// Typed nulls, so the engine stores NULL whatever the driver makes of an empty value.
const QVariant kNullText{QMetaType::fromType<QString>()};
// Bound for an undated record's DateTime and for a file fingerprint without a first or last event.
const QVariant kNullReal{QMetaType::fromType<double>()};

// Each writer fills the six places by position. DownLoad is bound once per download, and the code,
// text, date-time, limit value and scale are bound per record.
QString eventInsertStatement() {
    return QStringLiteral(
               "INSERT INTO %1 (DownLoad, LogEvent, EventString, DateTime, LimitValue, LimitEngSet) "
               "VALUES (?, ?, ?, ?, ?, ?)")
        .arg(QLatin1String(schema::kEventTable));
}

// Writes the event rows of one download through one prepared statement. Throws EDatabaseError.
class EventWriter {
public:
    // storeRecords makes one writer per download on its first new event. It calls write for each
    // new event and finish once before the day rows, the fingerprint and the commit.
    virtual ~EventWriter() = default;
    // recordNumber only goes into the refusal message; the COPY writer ignores it.
    virtual void write(const logformat::EventRecord& rec, qsizetype recordNumber) = 0;
    // Every row written is with the database (in the open transaction).
    virtual void finish() {}
};

// Through Qt's bound queries: works with any build of the engine, but binding a value costs
// Qt more than the engine needs to store the whole row.
class QueryEventWriter : public EventWriter {
public:
    QueryEventWriter(const QSqlDatabase& db, qint64 download) : m_query(db) {
        if (!m_query.prepare(eventInsertStatement()))
            databaseFailed(QStringLiteral("cannot store events"), m_query.lastError());
        // Position 0 is never rebound by write, so the download stays bound across every exec.
        m_query.bindValue(0, download);
    }
    void write(const logformat::EventRecord& rec, qsizetype recordNumber) override {
        m_query.bindValue(1, rec.LogEvent);
        m_query.bindValue(2, rec.EventString.isNull() ? kNullText : QVariant(rec.EventString));
        // An undated record stores NULL in DateTime rather than some day count.
        m_query.bindValue(3, rec.DateTime ? QVariant(*rec.DateTime) : kNullReal);
        m_query.bindValue(4, rec.LimitValue);
        // The scale is stored as a real, as the other two writers store it.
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
    // Prepared with the statement's byte length. A failure throws before the object exists, so the
    // destructor does not run for it.
    EngineEventWriter(sqlite3* db, qint64 download) : m_db(db) {
        const QByteArray sql = eventInsertStatement().toUtf8();
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            failed(QStringLiteral("cannot store events"));
        // The engine counts parameters from 1, where Qt's bindValue positions start at 0.
        sqlite3_bind_int64(m_stmt, 1, download);
    }
    // Finalizing a null statement is a no-op in SQLite.
    ~EngineEventWriter() override { sqlite3_finalize(m_stmt); }
    // A copy would finalize the same statement twice.
    EngineEventWriter(const EngineEventWriter&) = delete;
    EngineEventWriter& operator=(const EngineEventWriter&) = delete;

    void write(const logformat::EventRecord& rec, qsizetype recordNumber) override {
        sqlite3_bind_int(m_stmt, 2, rec.LogEvent);
        if (rec.EventString.isNull()) {
            sqlite3_bind_null(m_stmt, 3);
        } else if (rec.LogEvent >= 0 && rec.LogEvent < int(logformat::kEventNames.size())) {
            // A code with a name stores the name from the static table (no copy made), not the
            // record's own text.
            sqlite3_bind_text(m_stmt, 3, logformat::kEventNames[size_t(rec.LogEvent)], -1, SQLITE_STATIC);
        } else {
            const QByteArray text = rec.EventString.toUtf8();
            // SQLITE_TRANSIENT makes the engine copy the text, since `text` is gone at the end of
            // this block.
            sqlite3_bind_text(m_stmt, 3, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        if (rec.DateTime)
            sqlite3_bind_double(m_stmt, 4, *rec.DateTime);
        else
            sqlite3_bind_null(m_stmt, 4);
        sqlite3_bind_double(m_stmt, 5, rec.LimitValue);
        sqlite3_bind_double(m_stmt, 6, double(rec.LimitEngSet));
        const int rc = sqlite3_step(m_stmt);
        // Reset before the check, so the statement is ready for the next record whatever the step
        // returned.
        sqlite3_reset(m_stmt);
        if (rc != SQLITE_DONE)
            failed(QStringLiteral("record %1 was refused").arg(recordNumber));
    }

private:
    // Reads the connection's latest message, so it must run before another statement replaces it.
    [[noreturn]] void failed(const QString& what) const {
        throw EDatabaseError(what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// To a database server: the rows go with COPY, a block at a time.
class ServerEventWriter : public EventWriter {
public:
    // Columns listed in the same order as the insert statement of the other writers, and in the
    // order write adds the fields.
    ServerEventWriter(pg_conn* connection, qint64 download)
        : m_copy(connection, QStringLiteral("COPY %1 (DownLoad, LogEvent, EventString, DateTime, LimitValue, "
                                            "LimitEngSet) FROM STDIN")
                                 .arg(QLatin1String(schema::kEventTable))),
          m_download(download) {}

    void write(const logformat::EventRecord& rec, qsizetype) override {
        // COPY has no bound values, so the download is written in every row.
        m_copy.addInteger(m_download);
        m_copy.addInteger(rec.LogEvent);
        if (rec.EventString.isNull())
            m_copy.addNull();
        else if (rec.LogEvent >= 0 && rec.LogEvent < int(logformat::kEventNames.size()))
            m_copy.addText(QByteArray(logformat::kEventNames[size_t(rec.LogEvent)]));
        else
            m_copy.addText(rec.EventString);
        if (rec.DateTime)
            m_copy.addDouble(*rec.DateTime);
        else
            m_copy.addNull();
        m_copy.addDouble(rec.LimitValue);
        m_copy.addDouble(double(rec.LimitEngSet));
        m_copy.endRow();
    }
    // storeRecords calls this before its next statement on the same connection, the day rows.
    void finish() override { m_copy.finish(); }

private:
    pgcopy::CopyIn m_copy;
    qint64 m_download;
};

// What makes two events the same, apart from the unit: code, date-time, limit value and scale.
struct EventKey {
    // No unit field: the unit is fixed by which downloads storedEventsOfUnit looked up.
    int code;
    bool dated;
    double dateTime;
    double limitValue;
    double limitEngSet;
    // An undated key ignores dateTime, and keyOf sets it to 0 for undated records anyway. Doubles
    // compare with ==, so -0 and 0 are equal, which the hash has to match.
    bool operator==(const EventKey& o) const {
        return code == o.code && dated == o.dated && (!dated || dateTime == o.dateTime) &&
               limitValue == o.limitValue && limitEngSet == o.limitEngSet;
    }
};
struct EventKeyHash {
    size_t operator()(const EventKey& k) const {
        // The code is multiplied by a 64-bit constant, then each double's bit pattern is folded in
        // by xor and multiply. The final shift mixes high bits into the low ones.
        quint64 h = quint64(k.code) * 0x9E3779B97F4A7C15ull;
        // An undated key hashes 0.0 in place of its date-time, matching operator==, which ignores
        // it.
        for (const double v : {k.dated ? k.dateTime : 0.0, k.limitValue, k.limitEngSet})
            h = (h ^ std::bit_cast<quint64>(v + 0.0)) * 0x100000001B3ull; // +0.0: -0 and 0 hash alike
        return size_t(h ^ (h >> 29));
    }
};
// The key a file record is matched by against the stored counts.
EventKey keyOf(const logformat::EventRecord& rec) {
    return {rec.LogEvent, rec.DateTime.has_value(), rec.DateTime.value_or(0.0), rec.LimitValue,
            double(rec.LimitEngSet)};
}

using EventCounts = std::unordered_map<EventKey, qint64, EventKeyHash>;

// The events a unit has stored within a span of date-times (and its undated ones when asked),
// counted. Throws EDatabaseError.
EventCounts storedEventsOfUnit(const QSqlDatabase& db, const QString& serial, std::optional<double> first,
                               std::optional<double> last, bool undated) {
    // A multiset: each key maps to how many stored events have it, so a record is skipped only
    // while copies remain. With two stored and three in the file, two are skipped and the third is
    // stored.
    EventCounts counts;
    QSqlQuery downloads(db);
    downloads.setForwardOnly(true);
    // Every download of the unit by its serial; a serial with none gives an empty result and no
    // skipping.
    if (!downloads.prepare(QStringLiteral("SELECT DownLoad FROM %1 WHERE CraneID = ?")
                               .arg(QLatin1String(schema::kDownloadTable))))
        databaseFailed(QStringLiteral("cannot look for stored events"), downloads.lastError());
    downloads.addBindValue(serial);
    if (!downloads.exec())
        databaseFailed(QStringLiteral("cannot look for stored events"), downloads.lastError());
    QList<qint64> ids;
    while (downloads.next())
        ids << downloads.value(0).toLongLong();
    // Releases the result set before the event statements use the connection.
    downloads.finish();
    if (ids.isEmpty())
        return counts;

    // Per download one range of the (DownLoad, DateTime) index, however many events other units hold.
    QStringList statements;
    // Named, since the planner may otherwise take the date-time index, whose range holds the events
    // of every unit at those times.
    const QString select =
        QStringLiteral(
            "SELECT LogEvent, DateTime, LimitValue, LimitEngSet FROM %1 %2 WHERE DownLoad = ? AND ")
            .arg(QLatin1String(schema::kEventTable),
                 dbengine::isServer(db) ? QString()
                                        : QStringLiteral("INDEXED BY EventTable_DownLoad_DateTime"));
    // The survey sets first and last together. A file with only undated sound records gets just
    // the IS NULL statement; with no statement the counts stay empty.
    if (first && last)
        statements << select + QStringLiteral("DateTime >= ? AND DateTime <= ?");
    if (undated)
        statements << select + QStringLiteral("DateTime IS NULL");

    if (sqlite3* engine = sqliteengine::ownEngineHandle(db)) {
        // Straight from the engine: a file that overlaps much reads as many rows as it has.
        for (const QString& statement : statements) {
            const QByteArray sql = statement.toUtf8();
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(engine, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
                throw EDatabaseError(QStringLiteral("cannot look for stored events: ") +
                                     QString::fromUtf8(sqlite3_errmsg(engine)));
            // The two statements share their start, so the ranged one is told by its end.
            const bool ranged = statement.endsWith(QLatin1String("<= ?"));
            if (ranged) {
                // The range stays bound across resets; only the download at parameter 1 changes
                // per id.
                sqlite3_bind_double(stmt, 2, *first);
                sqlite3_bind_double(stmt, 3, *last);
            }
            int rc = SQLITE_DONE;
            for (const qint64 id : ids) {
                sqlite3_bind_int64(stmt, 1, id);
                while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                    // A row without a code, limit value or scale is no event a log file holds.
                    if (sqlite3_column_type(stmt, 0) == SQLITE_NULL ||
                        sqlite3_column_type(stmt, 2) == SQLITE_NULL ||
                        sqlite3_column_type(stmt, 3) == SQLITE_NULL)
                        continue;
                    // An undated row gets 0.0 as its date-time, as keyOf gives file records, so
                    // the keys compare and hash alike.
                    const bool dated = sqlite3_column_type(stmt, 1) != SQLITE_NULL;
                    ++counts[EventKey{sqlite3_column_int(stmt, 0), dated,
                                      dated ? sqlite3_column_double(stmt, 1) : 0.0,
                                      sqlite3_column_double(stmt, 2), sqlite3_column_double(stmt, 3)}];
                }
                // Reset before the check so the statement can take the next id; a failed step
                // stops the loop over ids and is thrown below.
                sqlite3_reset(stmt);
                if (rc != SQLITE_DONE)
                    break;
            }
            // Taken before finalize, which can replace the connection's message.
            const QString why = QString::fromUtf8(sqlite3_errmsg(engine));
            sqlite3_finalize(stmt);
            if (rc != SQLITE_DONE)
                throw EDatabaseError(QStringLiteral("cannot look for stored events: ") + why);
        }
        return counts;
    }

    // Without a handle of its own (a server or another driver), the same statements are run
    // through Qt.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    for (const QString& statement : statements) {
        if (!q.prepare(statement))
            databaseFailed(QStringLiteral("cannot look for stored events"), q.lastError());
        const bool ranged = statement.endsWith(QLatin1String("<= ?"));
        for (const qint64 id : ids) {
            // Qt positions start at 0, so the download is 0 and the range 1 and 2.
            q.bindValue(0, id);
            if (ranged) {
                q.bindValue(1, *first);
                q.bindValue(2, *last);
            }
            if (!q.exec())
                databaseFailed(QStringLiteral("cannot look for stored events"), q.lastError());
            while (q.next()) {
                // The same filter as the engine path: rows lacking a code, limit value or scale
                // are not counted.
                if (q.isNull(0) || q.isNull(2) || q.isNull(3))
                    continue;
                const bool dated = !q.isNull(1);
                ++counts[EventKey{q.value(0).toInt(), dated, dated ? q.value(1).toDouble() : 0.0,
                                  q.value(2).toDouble(), q.value(3).toDouble()}];
            }
        }
    }
    return counts;
}

} // namespace

QString outcomeText(FileOutcome outcome) {
    switch (outcome) {
    case FileOutcome::Kept:
        return QStringLiteral("kept");
    case FileOutcome::BackedUp:
        return QStringLiteral("backed up");
    case FileOutcome::Deleted:
        return QStringLiteral("deleted");
    }
    // Reached only by a value outside the three listed, which gets an empty text.
    return {};
}

// What one reading of the whole file tells before anything is stored.
struct LogImporter::FileSurvey {
    qint64 size = 0;
    QString sha256; // lower-case hex
    // Every frame read: sound plus damaged.
    qint64 records = 0;
    qint64 sound = 0;
    qint64 damaged = 0;
    std::optional<double> firstEvent; // earliest and latest date-time of its sound records
    std::optional<double> lastEvent;
    bool undated = false; // some sound record's stamped day does not exist
};

// Reads the file twice: the hash reads from the start to the end, then the reader goes frame by
// frame. A seek back to 0 after each pass lets the next reader start at the beginning. A read
// error throws EInOutError and gives no survey.
LogImporter::FileSurvey LogImporter::surveyFile(QFile& file) {
    FileSurvey s;
    s.size = file.size();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads from the current position, which is 0 for a file just opened.
    if (!hash.addData(&file))
        throw EInOutError(file.errorString());
    s.sha256 = QString::fromLatin1(hash.result().toHex());
    if (!file.seek(0))
        throw EInOutError(file.errorString());
    logformat::LogReader reader(&file);
    while (const std::optional<logformat::LogFrame> frame = reader.next()) {
        ++s.records;
        if (frame->kind != logformat::FrameKind::Sound) {
            ++s.damaged;
            continue;
        }
        ++s.sound;
        const std::optional<double>& at = frame->record->DateTime;
        if (!at) {
            s.undated = true;
        } else {
            // Running minimum and maximum over dated sound records only; both stay empty when none
            // is dated.
            s.firstEvent = s.firstEvent ? qMin(*s.firstEvent, *at) : *at;
            s.lastEvent = s.lastEvent ? qMax(*s.lastEvent, *at) : *at;
        }
    }
    if (!reader.readError().isEmpty())
        throw EInOutError(reader.readError());
    if (!file.seek(0))
        throw EInOutError(file.errorString());
    return s;
}

// Returns -1 when no match. importedAt is written only when a match is found.
qint64 LogImporter::earlierImport(const FileSurvey& survey, double* importedAt) const {
    QSqlQuery q(QSqlDatabase::database(m_dm->connectionName(), false));
    q.setForwardOnly(true);
    // Only a download that is still there counts: one cleared away takes its file with it.
    if (!q.prepare(
            QStringLiteral("SELECT f.DownLoad, f.ImportedAt FROM %1 f JOIN %2 d ON d.DownLoad = f.DownLoad "
                           "WHERE f.SHA256 = ? AND f.FileSize = ? ORDER BY f.DownLoad LIMIT 1")
                .arg(QLatin1String(schema::kImportedFileTable), QLatin1String(schema::kDownloadTable))))
        databaseFailed(QStringLiteral("cannot look for an earlier import"), q.lastError());
    q.addBindValue(survey.sha256);
    q.addBindValue(survey.size);
    if (!q.exec())
        databaseFailed(QStringLiteral("cannot look for an earlier import"), q.lastError());
    // A match needs both hash and size. Of several, the lowest download number is taken.
    if (!q.next())
        return -1;
    *importedAt = q.value(1).toDouble();
    return q.value(0).toLongLong();
}

// Every sound record counts as already there, and the download stays unset. duplicateOf lets
// disposeOfFile back the file up or delete it.
void LogImporter::skipDuplicate(FileImportResult& result, const FileSurvey& survey, qint64 earlier) {
    result.duplicateOf = earlier;
    result.recordsRead = survey.records;
    result.recordsDamaged = survey.damaged;
    result.recordsAlready = survey.sound;
    result.clean = survey.damaged == 0;
    disposeOfFile(result);
}

LogImporter::LogImporter(TdmDataBase* dataModule, QObject* parent) : QObject(parent), m_dm(dataModule) {}

// True only for a connected database whose connection exposes its own SQLite handle.
bool LogImporter::canWriteDirectly(const TdmDataBase& dataModule) {
    return dataModule.connected() &&
           sqliteengine::ownEngineHandle(QSqlDatabase::database(dataModule.connectionName(), false));
}

// An option set for this importer wins over the stored setting. A failure here is caught by
// importFile and refuses the file.
void LogImporter::readOptions() {
    m_suppress = m_options.suppressWarnings ? *m_options.suppressWarnings
                                            : Info().ReturnVariable(ivSUPPRESSWARNINGS).toBool();
    m_backup = m_options.backupOnRead ? *m_options.backupOnRead
                                      : Info().ReturnVariable(ivBACKUPONREADLOGFILE).toBool();
    m_delete = m_options.deleteOnRead ? *m_options.deleteOnRead
                                      : Info().ReturnVariable(ivDELETEONREADLOGFILE).toBool();
}

// The message is unchanged without a data module, on a file database, or while the server
// connection is still open. After a lost server connection only its first line is kept inside a
// sentence of ours.
QString LogImporter::failureReason(const std::exception& e) const {
    const QString why = errorMessage(e);
    if (!m_dm)
        return why;
    // A server that went away is said in a sentence of ours, with the first line of its own words.
    const QSqlDatabase db = QSqlDatabase::database(m_dm->connectionName(), false);
    if (!dbengine::isServer(db) || db.isOpen())
        return why;
    return QStringLiteral("the connection to the database server was lost (%1)")
        .arg(why.section(QLatin1Char('\n'), 0, 0).simplified());
}

void LogImporter::reportProgress(const ImportProgress& progress) {
    if (m_progress)
        m_progress(progress);
}

// stored picks the wording for a file whose rows were committed before the failure, and nothing is
// said of the file's place then.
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
    tell(Prompts::Kind::Error, result.error);
}

// With someone there, every kind is shown with an OK button. Unattended, only warnings and errors
// reach the report, on one line (line breaks become blanks), and plain messages are dropped.
void LogImporter::tell(Prompts::Kind kind, const QString& text) {
    if (!unattended()) {
        Prompts::instance().ask(kind, text, Prompts::Buttons::Ok, Prompts::Answer::Ok);
        return;
    }
    if (kind == Prompts::Kind::Warning || kind == Prompts::Kind::Error)
        m_options.report(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

// The first failed file ends the run. Its result is the last in the list, and the later paths are
// not tried.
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
    // A name without a serial gets an empty, non-null text, so the result and what is bound from
    // it never hold a null string.
    if (result.serialNumber.isNull())
        result.serialNumber = QStringLiteral("");
    result.finalPath = path;

    // Everything that can refuse the file comes before its first row: the options, the file itself.
    QFile file(path);
    // Checked in order and the first reason wins: the options, existence, being a file, not being
    // a database, then opening it.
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
    // A refused file: nothing stored, the file left in place, the result still signalled.
    if (!why.isEmpty()) {
        fail(result, why, false);
        emit fileImported(result);
        return result;
    }

    // A file imported before, or events stored before: looked for before anything is stored.
    std::optional<FileSurvey> survey;
    bool skipStoredEvents = false;
    // Without a connected database there is no survey and no duplicate check. storeRecords then
    // reads every record and warns for each.
    if (m_dm && m_dm->connected()) {
        try {
            survey = surveyFile(file);
            QSqlQuery q(QSqlDatabase::database(m_dm->connectionName(), false));
            // (A server database has them from the start.)
            const QStringList checks =
                dbengine::isServer(QSqlDatabase::database(m_dm->connectionName(), false))
                    ? QStringList()
                    : schema::duplicateCheckStatements();
            for (const QString& sql : checks)
                if (!q.exec(sql))
                    databaseFailed(QStringLiteral("cannot prepare the duplicate check"), q.lastError());
            q.finish();
            // Set only once the check statements ran, so a failure there leaves nothing skipped
            // (and the file refused).
            skipStoredEvents = true;
            double importedAt = 0;
            const qint64 earlier = earlierImport(*survey, &importedAt);
            if (earlier >= 0) {
                // Import always stores again. Ask asks only when warnings are not suppressed and
                // someone is there, defaulting to No. Every other case skips the file.
                bool again = m_options.duplicateFiles == DuplicateFiles::Import;
                if (m_options.duplicateFiles == DuplicateFiles::Ask && !suppressWarnings() && !unattended())
                    again = Prompts::instance().yesNo(
                        QStringLiteral("%1 was already imported on %2 as download %3. Import it again?")
                            .arg(result.fileName,
                                 QLocale().toString(oledate::toDateTime(importedAt), QLocale::ShortFormat))
                            .arg(earlier),
                        Prompts::Answer::No);
                if (!again) {
                    // Closed first, since skipDuplicate may move or delete the file.
                    file.close();
                    skipDuplicate(result, *survey, earlier);
                    emit fileImported(result);
                    return result;
                }
                // Asked for again: stored whole as a download of its own, as any new file.
                skipStoredEvents = false;
            }
        } catch (const std::exception& e) {
            fail(result, failureReason(e), false);
            emit fileImported(result);
            return result;
        }
    }

    try {
        storeRecords(file, result, survey ? &*survey : nullptr, skipStoredEvents);
    } catch (const EAbort&) {
        result.stopped = true;
        emit fileImported(result);
        return result;
    } catch (const std::exception& e) {
        fail(result, failureReason(e), false);
        emit fileImported(result);
        return result;
    }
    // Closed before the views are refreshed and the file is moved or deleted.
    file.close();

    // From here on the file's rows are committed (or there were none to commit).
    QString afterCommitError;
    // download is set only when the transaction committed a download row. A failure from here on
    // cannot undo the stored rows.
    if (result.download >= 0 && m_options.refreshViews) {
        try {
            refreshViews(result.download, result.recordsStored > 0);
        } catch (const std::exception& e) {
            afterCommitError = errorMessage(e);
        }
    }
    // A file stopped at a damaged record gets its closing text as a warning.
    try {
        if (result.cancelled)
            tell(Prompts::Kind::Warning, closingText(result));
        else
            tell(Prompts::Kind::Plain, closingText(result));
        // A stopped file holds records that were not read: it stays where it is.
        if (!result.cancelled)
            disposeOfFile(result);
    } catch (const std::exception& e) {
        // Only the first error after the commit is kept.
        if (afterCommitError.isEmpty())
            afterCommitError = errorMessage(e);
    }
    // With a committed download the message says the file was imported. Without one (all events
    // already there), it says nothing was stored.
    if (!afterCommitError.isEmpty())
        fail(result, afterCommitError, result.download >= 0);
    emit fileImported(result);
    return result;
}

void LogImporter::storeRecords(QIODevice& file, FileImportResult& result, const FileSurvey* survey,
                               bool skipStoredEvents) {
    const bool canStore = m_dm && m_dm->connected();
    // m_dwnldRecrd counts sound records over the importer's life. It is set back on failure, so a
    // file that stored nothing adds nothing.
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
            // A file made before the fleet overview kept its summary gets it first.
            overview::ensureEventSummary(db);
            // One transaction for the download, its events, its day rows and its fingerprint: a
            // failure anywhere leaves none of them.
            if (!db.transaction())
                databaseFailed(QStringLiteral("cannot begin a transaction"), db.lastError());
            inTransaction = true;
            if (dbengine::isServer(db)) {
                // Workstations importing files of the same unit take turns, so each sees what the
                // other stored before it looks for stored events.
                // Clearing waits for the imports under way, and they for it (see recordclearing).
                QSqlQuery turn(db);
                // Transaction-scoped advisory locks, released by the commit or rollback at the
                // end. Many imports can share the first, and clearing holds it alone.
                if (!turn.exec(QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1)")
                                   .arg(dbengine::kClearingLock)))
                    databaseFailed(QStringLiteral("cannot wait for another workstation"), turn.lastError());
                // One lock per serial through hashtext: imports of the same unit wait for each
                // other, and those of other units do not.
                if (!turn.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))")))
                    databaseFailed(QStringLiteral("cannot wait for another workstation"), turn.lastError());
                turn.addBindValue(QStringLiteral("quenvara unit ") + result.serialNumber);
                if (!turn.exec())
                    databaseFailed(QStringLiteral("cannot wait for another workstation"), turn.lastError());
            }
        }
        EventCounts stored;
        // Stored events are read only when the duplicate check ran and the file has sound records.
        if (canStore && skipStoredEvents && survey && survey->sound > 0)
            stored = storedEventsOfUnit(db, result.serialNumber, survey->firstEvent, survey->lastEvent,
                                        survey->undated);
        // The download row goes in with the first new event (or at the end): a file whose events
        // are all stored already gets none.
        const auto startDownload = [&] {
            const bool server = dbengine::isServer(db);
            {
                // Gone before the rows are sent: a server connection has one statement at a time.
                QSqlQuery download(db);
                // A server hands the new key back through RETURNING; a file reads it from
                // lastInsertId.
                if (!download.prepare(QStringLiteral("INSERT INTO %1 (CraneID, DateTime) VALUES (?, ?)%2")
                                          .arg(QLatin1String(schema::kDownloadTable),
                                               server ? QStringLiteral(" RETURNING DownLoad") : QString())))
                    databaseFailed(QStringLiteral("cannot add the download"), download.lastError());
                download.addBindValue(result.serialNumber);
                // The download's DateTime is the moment of import as a day count, not a time from
                // the log.
                download.addBindValue(oledate::fromDateTime(QDateTime::currentDateTime()));
                if (!download.exec())
                    databaseFailed(QStringLiteral("cannot add the download"), download.lastError());
                // A server insert that returns no row gives -1, which fails below.
                result.download = server ? (download.next() ? download.value(0).toLongLong() : -1)
                                         : download.lastInsertId().toLongLong();
                if (result.download < 0)
                    databaseFailed(QStringLiteral("cannot add the download"), download.lastError());
            }

            // A server with direct writes uses COPY. A file whose connection has its own handle
            // uses the engine writer, and every other case uses Qt queries.
            sqlite3* engine = m_options.directEngineWrites ? ownEngineHandle(db) : nullptr;
            if (server && m_options.directEngineWrites)
                writer = std::make_unique<ServerEventWriter>(pgcopy::serverHandle(db), result.download);
            else if (engine)
                writer = std::make_unique<EngineEventWriter>(engine, result.download);
            else
                writer = std::make_unique<QueryEventWriter>(db, result.download);
        };

        bool clean = true;
        // Only stored events are added, so the day rows describe this download's own rows.
        overview::DaySummaries daySummaries;
        QElapsedTimer sinceReport;
        sinceReport.start();
        // In blocks: memory stays the same whatever the file's size.
        logformat::LogReader reader(&file);
        while (const std::optional<logformat::LogFrame> frame = reader.next()) {
            ++result.recordsRead;
            switch (frame->kind) {
            case logformat::FrameKind::Sound: {
                ++m_dwnldRecrd;
                // Counted in m_dwnldRecrd but not stored. closingText later reports these as
                // records read minus stored, already there and damaged.
                if (!canStore) {
                    // Every record that can't be stored gets a warning of its own.
                    clean = false;
                    tell(Prompts::Kind::Warning, QStringLiteral("Connection to DataBase Failed"));
                    break;
                }
                if (!stored.empty()) {
                    const auto it = stored.find(keyOf(*frame->record));
                    // Each stored copy cancels one file record, so a count at 0 no longer skips.
                    if (it != stored.end() && it->second > 0) {
                        --it->second;
                        ++result.recordsAlready;
                        break;
                    }
                }
                // The download row is made only here or at the end, so a file whose events were
                // all stored already gets no download.
                if (!writer)
                    startDownload();
                writer->write(*frame->record, frame->recordNumber);
                daySummaries.add(frame->record->LogEvent, frame->record->DateTime, frame->record->LimitValue,
                                 double(frame->record->LimitEngSet));
                ++result.recordsStored;
                break;
            }
            case logformat::FrameKind::DamagedResync: {
                ++result.recordsDamaged;
                clean = false;
                // Reading goes on past the damaged record unless someone there answers Cancel.
                // With warnings suppressed and someone there, it goes on without a word.
                const QString question = QStringLiteral("Found Termination in Record ") +
                                         QString::number(frame->recordNumber) +
                                         QStringLiteral(" But record discarded");
                // Unattended, the record is skipped and reading goes on.
                if (unattended())
                    tell(Prompts::Kind::Error, question);
                else if (!suppressWarnings() &&
                         !Prompts::instance().confirm(Prompts::Kind::Error, question, Prompts::Answer::Ok)) {
                    // Only this path stops the read. The events written so far are still committed
                    // below.
                    result.cancelled = true;
                    result.stoppedAtRecord = frame->recordNumber;
                }
                break;
            }
            case logformat::FrameKind::DamagedToEnd:
                ++result.recordsDamaged;
                clean = false;
                // Unattended the error is always reported; with someone there, only when warnings
                // are not suppressed. No question is asked.
                if (!suppressWarnings() || unattended())
                    tell(Prompts::Kind::Error, QStringLiteral("Error Reading Data in Record ") +
                                                   QString::number(frame->recordNumber));
                break;
            }
            // A stop ends the loop before the progress and cancel checks.
            if (result.cancelled)
                break;
            // A cancel throws EAbort on a 256-record step, and the catch below rolls the whole
            // file back.
            if ((result.recordsRead & kProgressCheckMask) == 0 && m_cancel &&
                m_cancel->load(std::memory_order_relaxed))
                throw EAbort(QStringLiteral("the import was cancelled"));
            if ((result.recordsRead & kProgressCheckMask) == 0 && m_progress &&
                sinceReport.elapsed() >= kProgressIntervalMs) {
                progress.recordsRead = result.recordsRead;
                progress.recordsStored = result.recordsStored;
                progress.DwnldRecrd = m_dwnldRecrd;
                // bytesRead comes from the reader's position, for a progress bar against
                // bytesTotal.
                progress.bytesRead = reader.position();
                reportProgress(progress);
                sinceReport.restart();
            }
        }
        // A file that could not be read to its end is not stored at all.
        if (!reader.readError().isEmpty())
            throw EInOutError(reader.readError());

        progress.bytesRead = reader.position();
        // A cancel after the last 256-record step still rolls the file back.
        if (m_cancel && m_cancel->load(std::memory_order_relaxed))
            throw EAbort(QStringLiteral("the import was cancelled"));
        // Only with a database: without one, nothing is written and nothing committed.
        if (inTransaction) {
            // This download row has no events. A stopped file with nothing stored and nothing
            // already there also gets one here.
            if (result.download < 0 && result.recordsAlready == 0)
                startDownload(); // a new file without events is a download all the same
            if (writer)
                writer->finish();
            // The writer's statement or copy is released before the following statements and the
            // commit.
            writer.reset();
            // The download's day rows of the fleet overview, in the same transaction as its events.
            if (result.download >= 0 && !daySummaries.isEmpty())
                daySummaries.store(db, result.download);
            // A file whose events were all stored already has no download and so no fingerprint.
            if (result.download >= 0 && survey && !result.cancelled) {
                // A stopped file was not read to its end: it leaves no fingerprint.
                QSqlQuery fingerprint(db);
                if (!fingerprint.prepare(
                        QStringLiteral(
                            "INSERT INTO %1 (DownLoad, FileName, FileSize, SHA256, Records, FirstEvent, "
                            "LastEvent, ImportedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                            .arg(QLatin1String(schema::kImportedFileTable))))
                    databaseFailed(QStringLiteral("cannot record the file"), fingerprint.lastError());
                fingerprint.addBindValue(result.download);
                fingerprint.addBindValue(result.fileName);
                fingerprint.addBindValue(survey->size);
                fingerprint.addBindValue(survey->sha256);
                // Records counts every frame, the damaged ones included.
                fingerprint.addBindValue(survey->records);
                fingerprint.addBindValue(survey->firstEvent ? QVariant(*survey->firstEvent) : kNullReal);
                fingerprint.addBindValue(survey->lastEvent ? QVariant(*survey->lastEvent) : kNullReal);
                fingerprint.addBindValue(oledate::fromDateTime(QDateTime::currentDateTime()));
                if (!fingerprint.exec())
                    databaseFailed(QStringLiteral("cannot record the file"), fingerprint.lastError());
                fingerprint.finish();
            }
            if (!db.commit())
                databaseFailed(QStringLiteral("cannot commit"), db.lastError());
            inTransaction = false;
        }
        result.clean = clean;
    } catch (...) {
        // The writer goes before the rollback, so its statement is released first.
        writer.reset();
        if (inTransaction)
            db.rollback(); // fails harmlessly when the engine has rolled back already
        m_dwnldRecrd = counterBefore;
        result.download = -1;
        result.recordsStored = 0;
        result.recordsAlready = 0;
        result.clean = false;
        result.cancelled = false;
        result.stoppedAtRecord = 0;
        throw;
    }

    // The final progress report is given only after a successful store.
    progress.recordsRead = result.recordsRead;
    progress.recordsStored = result.recordsStored;
    progress.DwnldRecrd = m_dwnldRecrd;
    reportProgress(progress);
}

// Needs the data module, which a committed download implies. Each view is re-read if open, else
// opened, and the downloads view moves to the new download.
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

    // eventPosted only when rows were added; databaseChanged for every committed download.
    if (eventsAdded)
        emit m_dm->eventPosted();
    emit databaseChanged(download);
}

void LogImporter::disposeOfFile(FileImportResult& result) {
    // Only a file whose events are in the database may leave its place: stored now, or before.
    if (result.download < 0 && result.duplicateOf < 0 && result.recordsAlready == 0)
        return;
    const QString& path = result.filePath;
    const QString file = QDir::toNativeSeparators(path);
    // Backing up takes precedence when both backing up and deleting are set.
    if (backupOnRead()) {
        const QFileInfo info(path);
        const QString renamedName = withBackupExtension(info.fileName());
        const QString folder =
            m_options.backupFolder.isEmpty() ? appfolders::backupFolder() : m_options.backupFolder;
        QString why;
        if (!QDir().mkpath(folder)) {
            why = QStringLiteral("the backup folder \"%1\" cannot be created")
                      .arg(QDir::toNativeSeparators(folder));
        } else {
            // A name the backup folder holds already gets a number: no backup is ever replaced.
            const QString stem =
                renamedName.left(renamedName.size() - qsizetype(std::strlen(kBackupExtension)));
            // The reason kept when every numbered name from 1 to 9999 is taken.
            why = QStringLiteral("the backup folder holds every numbered name of it");
            for (int n = 1; n <= 9999; ++n) {
                const QString target = QDir(folder).filePath(
                    n == 1
                        ? renamedName
                        : QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(QLatin1String(kBackupExtension)));
                if (QFileInfo::exists(target))
                    continue;
                why = moveFileSafely(path, target);
                if (why.isEmpty()) {
                    result.finalPath = target;
                    result.outcome = FileOutcome::BackedUp;
                    break;
                }
                // The move refuses an existing target. If the target exists now, another process
                // took the name, so the next number is tried; otherwise the move failed and trying
                // stops.
                if (!QFileInfo::exists(target))
                    break; // a real failure; a name taken meanwhile tries the next number
            }
        }
        if (result.outcome != FileOutcome::BackedUp)
            result.disposalProblem =
                QStringLiteral("%1 could not be backed up: %2. It was left where it was.").arg(file, why);
    } else if (deleteOnRead()) {
        const QString question = QStringLiteral("Some Records Corrupt - Continue with Delete?");
        // A clean file is deleted without a question. A damaged one is deleted unattended only
        // when deleteDamagedFiles is set (and that is reported), and with someone there only after
        // a confirmation that defaults to Cancel.
        bool go = result.clean;
        if (!go && unattended()) {
            go = m_options.deleteDamagedFiles;
            m_options.report(question + (go ? QStringLiteral(" Yes, deleted as asked.")
                                            : QStringLiteral(" No, the file was kept.")));
        } else if (!go) {
            go = Prompts::instance().confirm(Prompts::Kind::Confirmation, question, Prompts::Answer::Cancel);
        }
        if (go) {
            QFile doomed(path);
            if (doomed.remove()) {
                // A deleted file has no place left to report.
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
        tell(Prompts::Kind::Warning, result.disposalProblem);
}

namespace {

QString plural(qint64 n, const char* one, const char* many) {
    // Only exactly 1 takes the singular: 0 gives "0 events".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

QString systemError(int error) {
    // strerror's text is in the locale's encoding.
    return QString::fromLocal8Bit(std::strerror(error));
}

// Renames without ever replacing an existing target. Returns 0 or an errno value.
int renameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    // renameat2 with RENAME_NOREPLACE renames and refuses an existing target in one step. EINVAL
    // or ENOSYS means the kernel or file system lacks the flag and the fallback below is used. Any
    // other errno, such as EEXIST or EXDEV, is returned.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // A file system without the flag: look first, the small gap is all we can do there.
    if (QFileInfo::exists(to))
        return EEXIST;
    // Plain rename replaces an existing target, so the check above is the only guard on this path.
    return ::rename(a.constData(), b.constData()) == 0 ? 0 : errno;
}

// Name of the temporary copy of a file on its way to the given name: hidden, never the name itself.
constexpr int kCopyTagLength = 6; // the XXXXXX of the template
// QTemporaryFile replaces the XXXXXX with a unique tag. The leading dot hides the copy, and
// ".part" keeps it from ever having the target's own name.
QString copyTemplate(const QString& name) {
    return QStringLiteral(".%1.XXXXXX.part").arg(name);
}
bool isCopyOf(const QString& entry, const QString& name) {
    // The length is the dot, the name, the dot, the 6-character tag and ".part" (5). For "a.fls"
    // that is 1 + 5 + 1 + 6 + 5 = 18.
    return entry.size() == name.size() + 2 + kCopyTagLength + 5 &&
           entry.startsWith(QLatin1Char('.') + name + QLatin1Char('.')) &&
           entry.endsWith(QLatin1String(".part"));
}

// Copies cut short by a crash, a kill or a power cut. One that has not been written to for ten
// minutes is no copy in progress.
void removeStaleCopies(const QString& folder, const QString& name) {
    // Ten minutes back, compared in UTC so a time zone change does not count.
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-600);
    // Hidden is needed because every copy's name starts with a dot.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
        if (isCopyOf(entry.fileName(), name) && entry.lastModified().toUTC() < stale)
            QFile::remove(entry.filePath());
}

// Flushes a folder's entries (a rename into it) to the disk.
void syncFolder(const QString& folder) {
    // fsync on the folder itself makes the rename durable. A folder that cannot be opened is
    // passed over without an error.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString closingText(const FileImportResult& r) {
    // The records neither stored, already there nor damaged: those read without a connection. 10
    // read, 6 stored, 0 already and 1 damaged leave 3.
    const qint64 refused = r.recordsRead - r.recordsStored - r.recordsAlready - r.recordsDamaged;
    const QString already = QString::number(r.recordsAlready) +
                            QLatin1String(r.recordsAlready == 1 ? " was" : " were") +
                            QStringLiteral(" already there and not stored again");
    if (r.cancelled)
        return QStringLiteral(
                   "%1: stopped at record %2; %3 stored%4, the rest not read; the file was left in place")
            .arg(r.fileName)
            .arg(r.stoppedAtRecord)
            .arg(plural(r.recordsStored, "event", "events"))
            .arg(r.recordsAlready > 0 ? QStringLiteral(" (") + already + QLatin1Char(')') : QString());
    QString text;
    if (r.recordsAlready > 0) {
        text = plural(r.recordsStored, "new Record was", "new Records were") +
               QStringLiteral(" read into Database; ") + already;
    } else {
        // Nothing damaged, nothing refused and none already there means every record was stored,
        // so recordsRead is reported.
        if (r.recordsDamaged == 0 && refused == 0)
            return QString::number(r.recordsRead) + QStringLiteral(" Records were read into Database");
        text =
            plural(r.recordsStored, "Record was", "Records were") + QStringLiteral(" stored in the Database");
    }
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
    // Backslash is doubled first of all, so an escaped tab ("\t") cannot be confused with a real
    // backslash followed by t. No tab or line break stays in the line.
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
    // "backed up" becomes "backed-up", so the outcome stays one blank-free word.
    QString outcome = outcomeText(r.outcome);
    outcome.replace(QLatin1Char(' '), QLatin1Char('-'));
    // A duplicate has no download of its own, so the field reads "- duplicate-of=" and the earlier
    // download.
    const QString download = r.duplicateOf >= 0 ? QStringLiteral("- duplicate-of=%1").arg(r.duplicateOf)
                                                : QString::number(r.download);
    QString line = QStringLiteral("%1\tserial=%2 read=%3 stored=%4 already=%5 damaged=%6 download=%7 file=%8")
                       .arg(escapedForLine(r.filePath), escapedForLine(r.serialNumber))
                       .arg(r.recordsRead)
                       .arg(r.recordsStored)
                       .arg(r.recordsAlready)
                       .arg(r.recordsDamaged)
                       .arg(download, outcome);
    if (r.cancelled)
        line += QStringLiteral(" stopped-at=%1").arg(r.stoppedAtRecord);
    return line;
}

QStringList logFilesInFolder(const QString& folder) {
    QStringList files;
    // Only files, sorted by name ignoring case.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        // Any name ending in the letters fls, in any case.
        if (entry.fileName().endsWith(QLatin1String("fls"), Qt::CaseInsensitive))
            files << entry.absoluteFilePath();
    }
    return files;
}

// Empty when nothing speaks against the file.
QString whyNotALogFile(const QString& path, const QString& openDatabase) {
    const QFileInfo info(path);
    if (!openDatabase.isEmpty()) {
        const QFileInfo database(openDatabase);
        const QString canonical = info.canonicalFilePath();
        // canonicalFilePath is empty for a path that does not exist, so a missing file never
        // matches.
        if (!canonical.isEmpty() && canonical == database.canonicalFilePath())
            return QStringLiteral("it is not a log file but the open event database");
        // The engine's rollback journal, write-ahead log and shared-memory files beside the open
        // database.
        for (const char* companion : {"-journal", "-wal", "-shm"})
            if (!canonical.isEmpty() &&
                canonical ==
                    QFileInfo(database.absoluteFilePath() + QLatin1String(companion)).canonicalFilePath())
                return QStringLiteral("it is not a log file but part of the open event database");
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // The 16-byte header every SQLite database starts with, its closing zero included. A file
        // that cannot be opened passes here and fails when importFile opens it.
        static const QByteArray kSqliteHeader("SQLite format 3\0", 16);
        if (file.read(kSqliteHeader.size()) == kSqliteHeader)
            return QStringLiteral("it is not a log file but an SQLite database");
    }
    return {};
}

// Returns an empty text on success, else the reason. RenameOrCopy renames when it can and copies
// only across file systems; any other method always copies.
QString moveFileSafely(const QString& from, const QString& to, MoveMethod method) {
    // Only a first look: renameNoReplace is what keeps an existing target.
    if (QFileInfo::exists(to))
        return QStringLiteral("\"%1\" already exists").arg(QDir::toNativeSeparators(to));
    const QString folder = QFileInfo(to).absolutePath();
    if (method == MoveMethod::RenameOrCopy) {
        const int error = renameNoReplace(from, to);
        if (error == 0) {
            syncFolder(folder);
            return {};
        }
        // EXDEV means another file system, which only a copy can reach; any other error is final.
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
    // 1 MiB at a time, whatever the file's size.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(block.data(), block.size());
        // An early return leaves the temporary copy to remove itself.
        if (got < 0)
            return source.errorString();
        if (got == 0)
            break;
        if (copy.write(block.constData(), got) != got)
            return copy.errorString();
    }
    // The copy is on the disk before it takes the target's name, so the target never appears with
    // part of the file.
    if (!copy.flush() || ::fsync(copy.handle()) != 0)
        return copy.errorString().isEmpty() ? systemError(errno) : copy.errorString();
    // On failure the temporary file still removes itself.
    if (const int error = renameNoReplace(copy.fileName(), to); error != 0)
        return systemError(error);
    // After the rename the copy must not be removed on close.
    copy.setAutoRemove(false);
    copy.close();
    syncFolder(folder);
    source.close();
    QFile original(from);
    // The copy is complete before the original goes, so at every step one whole file exists.
    if (!original.remove()) {
        // The original can't go (a read-only stick): keep the one file rather than two.
        const QString why = original.errorString();
        // The original stays, so the copy is removed to leave one file.
        QFile::remove(to);
        return QStringLiteral("it could not be removed from its folder (%1)").arg(why);
    }
    return {};
}

} // namespace logimport
