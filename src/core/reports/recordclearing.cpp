#include "recordclearing.h"

#include "core/database/engine.h"

#include "core/database/datamodule.h"
#include "core/overview/fleetsummary.h"
#include "core/shell/errors.h"
#include "core/shell/oledate.h"

#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace recordclearing {

namespace {

constexpr qint64 kSlices = 100;
// A large deletion touches more pages than the engine keeps by default; letting it keep them spares
// writing them out twice before the commit. The usual size comes back afterwards.
constexpr int kDeletionCacheKiB = 128 * 1024;

const char* const kInRange = "DateTime >= ? AND DateTime < ?";

ClearResult failed(QSqlDatabase& db, Outcome outcome, const QString& why) {
    db.rollback();
    ClearResult r;
    r.outcome = outcome;
    r.error = why;
    return r;
}

} // namespace

QString eventsDeletedMessage(qint64 count) {
    return QString::number(count) + QStringLiteral(" Event Records Deleted!");
}

QString downloadsDeletedMessage(qint64 count) {
    return QString::number(count) + QStringLiteral(" Downloads Records Deleted!");
}

namespace {
// Gives the connection a larger page cache while it lives.
class LargerCache {
public:
    explicit LargerCache(QSqlDatabase& db) : m_db(db) {
        if (dbengine::isServer(m_db))
            return; // the server's own
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("PRAGMA cache_size")) && q.next())
            m_saved = q.value(0).toString();
        q.finish();
        if (!m_saved.isEmpty())
            q.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kDeletionCacheKiB));
    }
    ~LargerCache() {
        if (m_saved.isEmpty())
            return;
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_saved.toLongLong()));
    }

private:
    QSqlDatabase& m_db;
    QString m_saved;
};
} // namespace

ClearCounts countRange(TdmDataBase& dm, const QDate& from, const QDate& to) {
    ClearCounts counts;
    QSqlDatabase db = QSqlDatabase::database(dm.connectionName(), false);
    if (!db.isOpen() || !from.isValid() || !to.isValid()) {
        counts.ok = false;
        counts.error =
            db.isOpen() ? QStringLiteral("not a date") : QStringLiteral("the database is not open");
        return counts;
    }
    const double first = oledate::dayNumber(from);
    const double end = oledate::dayNumber(to) + 1;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM EventTable WHERE ") + QLatin1String(kInRange))) {
        counts.ok = false;
        counts.error = q.lastError().text();
        return counts;
    }
    q.addBindValue(first);
    q.addBindValue(end);
    if (!q.exec() || !q.next()) {
        counts.ok = false;
        counts.error = q.lastError().text();
        return counts;
    }
    counts.events = q.value(0).toLongLong();
    q.finish();
    if (counts.events == 0)
        return counts; // nothing is deleted, not even downloads
    // Downloads that keep no event once the range is gone (events without a time stay).
    if (!q.prepare(
            QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable WHERE NOT EXISTS (SELECT 1 FROM EventTable"
                           " WHERE EventTable.DownLoad = DownloadReqTable.DownLoad AND"
                           " (EventTable.DateTime IS NULL OR EventTable.DateTime < ? OR"
                           " EventTable.DateTime >= ?))"))) {
        counts.ok = false;
        counts.error = q.lastError().text();
        return counts;
    }
    q.addBindValue(first);
    q.addBindValue(end);
    if (!q.exec() || !q.next()) {
        counts.ok = false;
        counts.error = q.lastError().text();
        return counts;
    }
    counts.downloads = q.value(0).toLongLong();
    return counts;
}

QString confirmDeletionMessage(const ClearCounts& counts, const QDate& from, const QDate& to) {
    const QLocale locale;
    return QStringLiteral("Delete %1 events (and the %2 downloads left without events) from %3 to %4?")
        .arg(counts.events)
        .arg(counts.downloads)
        .arg(locale.toString(from, QLocale::ShortFormat), locale.toString(to, QLocale::ShortFormat));
}

ClearResult deleteRange(TdmDataBase& dm, const QDate& from, const QDate& to, const Progress& progress) {
    QSqlDatabase db = QSqlDatabase::database(dm.connectionName(), false);
    if (!db.isOpen()) {
        ClearResult r;
        r.outcome = Outcome::EventsFailed;
        r.error = QStringLiteral("the database is not open");
        return r;
    }
    if (!from.isValid() || !to.isValid()) {
        ClearResult r;
        r.outcome = Outcome::EventsFailed;
        r.error = QStringLiteral("not a date");
        return r;
    }
    LargerCache cache(db);
    const double first = oledate::dayNumber(from);
    const double end = oledate::dayNumber(to) + 1;
    try {
        overview::ensureEventSummary(db);
    } catch (const std::exception& e) {
        ClearResult r;
        r.outcome = Outcome::EventsFailed;
        r.error = errorMessage(e);
        return r;
    }

    if (!db.transaction()) {
        ClearResult r;
        r.outcome = Outcome::EventsFailed;
        r.error = db.lastError().text();
        return r;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (dbengine::isServer(db) &&
        !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(dbengine::kClearingLock)))
        return failed(db, Outcome::EventsFailed, q.lastError().text());
    qint64 total = 0;
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM EventTable WHERE ") + QLatin1String(kInRange)))
        return failed(db, Outcome::EventsFailed, q.lastError().text());
    q.addBindValue(first);
    q.addBindValue(end);
    if (!q.exec() || !q.next())
        return failed(db, Outcome::EventsFailed, q.lastError().text());
    total = q.value(0).toLongLong();
    q.finish();

    ClearResult result;
    if (total == 0) {
        // Nothing in the range: nothing else is touched either.
        db.rollback();
        return result;
    }
    if (progress && !progress(0, total))
        return failed(db, Outcome::Cancelled, QString());

    // The range is deleted in slices of whole days, so a long deletion shows progress and can be
    // cancelled between two slices; the transaction makes the slices one deletion.
    const qint64 days = qint64(end - first);
    const qint64 slices = qMin<qint64>(days, kSlices);
    const qint64 daysPerSlice = (days + slices - 1) / slices;
    if (!q.prepare(QStringLiteral("DELETE FROM EventTable WHERE ") + QLatin1String(kInRange)))
        return failed(db, Outcome::EventsFailed, q.lastError().text());
    qint64 done = 0;
    for (double slice = first; slice < end; slice += double(daysPerSlice)) {
        q.bindValue(0, slice);
        q.bindValue(1, qMin(end, slice + double(daysPerSlice)));
        if (!q.exec())
            return failed(db, Outcome::EventsFailed, q.lastError().text());
        done += q.numRowsAffected();
        if (progress && !progress(done, qMax(total, done)))
            return failed(db, Outcome::Cancelled, QString());
    }
    q.finish();
    result.events = done;
    // The fleet overview's day rows of the cleared days go with their events.
    if (!q.prepare(overview::deleteDaysStatement()))
        return failed(db, Outcome::EventsFailed, q.lastError().text());
    q.addBindValue(first);
    q.addBindValue(end);
    if (!q.exec())
        return failed(db, Outcome::EventsFailed, q.lastError().text());
    q.finish();

    if (done > 0) {
        // Downloads without events, of any date. NOT EXISTS rather than NOT IN: an event row without
        // a download number must not make every download look referenced.
        if (!q.exec(QStringLiteral("DELETE FROM DownloadReqTable WHERE NOT EXISTS (SELECT 1 FROM EventTable"
                                   " WHERE EventTable.DownLoad = DownloadReqTable.DownLoad)")))
            return failed(db, Outcome::DownloadsFailed, q.lastError().text());
        result.downloads = q.numRowsAffected();
        result.cleanupRan = true;
        q.finish();
        // The fingerprints of files whose downloads went: such a file may be imported again. A file
        // made before fingerprints were kept has no table for them.
        if (dbengine::isServer(db) ||
            (q.exec(QStringLiteral(
                 "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'ImportedFileTable'")) &&
             q.next())) {
            q.finish();
            if (!q.exec(QStringLiteral(
                    "DELETE FROM ImportedFileTable WHERE NOT EXISTS (SELECT 1 FROM DownloadReqTable"
                    " WHERE DownloadReqTable.DownLoad = ImportedFileTable.DownLoad)")))
                return failed(db, Outcome::DownloadsFailed, q.lastError().text());
        }
        q.finish();
    }
    if (!db.commit())
        return failed(db, Outcome::DownloadsFailed, db.lastError().text());
    return result;
}

} // namespace recordclearing
