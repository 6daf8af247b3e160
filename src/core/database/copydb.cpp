/*
 * Copies the four tables of an event database into a new file or an empty database, on a file or a
 * server engine. copyDatabase opens both ends through TdmDataBase and reads the source inside one
 * transaction. It refuses a target that already holds rows and writes the target inside one
 * transaction too. copyTable streams each table from a forward-only SELECT into a RowSink: an
 * InsertSink for a file target, a CopySink for a server. The sort indexes are dropped before the
 * rows go in and rebuilt after, and the source, target and loop counts must agree before commit.
 */
#include "copydb.h"

#include "core/overview/fleetsummary.h"
#include "core/shell/errors.h"
#include "datamodule.h"
#include "engine.h"
#include "pgcopy.h"
#include "schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <memory>

namespace copydb {

namespace {

// Progress is reported after every 10000th row of a table and once more at its end: a table of
// 25000 rows reports 10000, 20000 and then 25000.
constexpr qint64 kProgressEvery = 10000;

// The columns of table `index`, as the schema declares them (the row number is not one of them).
QStringList columnsOf(int index) {
    QStringList names;
    // Only the first space-separated word of each definition is kept, so a definition such as
    // "Name TEXT NOT NULL" gives Name.
    for (const QString& definition : schema::columnDefinitions(index))
        names << definition.section(QLatin1Char(' '), 0, 0);
    return names;
}

QSqlDatabase connectionOf(const TdmDataBase& dm) {
    // The false argument looks the connection up without opening it; copyDatabase has its
    // TdmDataBase objects open it first.
    return QSqlDatabase::database(dm.connectionName(), false);
}

qint64 countRows(QSqlDatabase db, const QString& table) {
    QSqlQuery q(db);
    // A failed query and a result without a row both throw, so a missing count is never read as
    // zero.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) || !q.next())
        throw EDatabaseError(
            QStringLiteral("cannot count the rows of %1: %2").arg(table, q.lastError().text()));
    return q.value(0).toLongLong();
}

// Counts the same four tables that copyDatabase copies, one SELECT COUNT(*) each; any failure
// throws through countRows.
Counts countAll(QSqlDatabase db) {
    Counts c;
    c.units = countRows(db, QLatin1String(schema::kEquipmentTable));
    c.downloads = countRows(db, QLatin1String(schema::kDownloadTable));
    c.events = countRows(db, QLatin1String(schema::kEventTable));
    c.files = countRows(db, QLatin1String(schema::kImportedFileTable));
    return c;
}

// Used in the mismatch message, where the target's counts and the source's are set side by side.
QString countsText(const Counts& c) {
    return QStringLiteral("%1 units, %2 downloads, %3 events, %4 files")
        .arg(c.units)
        .arg(c.downloads)
        .arg(c.events)
        .arg(c.files);
}

// Rows go into the target through one prepared statement (a file) or COPY (a server).
class RowSink {
public:
    // A sink takes each row through add and must get finish after the last one; the default finish
    // does nothing, which suits single INSERTs.
    virtual ~RowSink() = default;
    virtual void add(const QSqlRecord& row) = 0;
    virtual void finish() {}
};

class InsertSink : public RowSink {
public:
    // One INSERT with a ? per column is prepared once and executed for each row; a preparation
    // failure throws before any row is read.
    InsertSink(QSqlDatabase db, const QString& table, const QStringList& columns) : m_query(db) {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        if (!m_query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))))
            throw EDatabaseError(
                QStringLiteral("cannot write %1: %2").arg(table, m_query.lastError().text()));
        m_table = table;
    }
    void add(const QSqlRecord& row) override {
        // Values are bound by position, which matches because the rows come from a SELECT that
        // names the same columns in the same order.
        for (int i = 0; i < row.count(); ++i)
            m_query.bindValue(i, row.value(i));
        if (!m_query.exec())
            throw EDatabaseError(
                QStringLiteral("cannot write %1: %2").arg(m_table, m_query.lastError().text()));
    }

private:
    QSqlQuery m_query;
    QString m_table;
};

class CopySink : public RowSink {
public:
    // The COPY statement names the columns, so each row must add one field per column, in the
    // SELECT's column order, before endRow.
    CopySink(QSqlDatabase db, const QString& table, const QStringList& columns)
        : m_copy(pgcopy::serverHandle(db),
                 QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(QLatin1Char(',')))) {}
    void add(const QSqlRecord& row) override {
        for (int i = 0; i < row.count(); ++i) {
            const QVariant v = row.value(i);
            // A null is written as a COPY null whatever its type, so it never reaches the type
            // switch.
            if (v.isNull()) {
                m_copy.addNull();
                continue;
            }
            // Values are sent by their Qt type: floating point as doubles, every integer type
            // widened through toLongLong, Bool as 1 or 0, and anything else as its toString text.
            switch (v.typeId()) {
            case QMetaType::Double:
            case QMetaType::Float:
                m_copy.addDouble(v.toDouble());
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                m_copy.addInteger(v.toLongLong());
                break;
            case QMetaType::Bool:
                m_copy.addInteger(v.toBool() ? 1 : 0);
                break;
            default:
                m_copy.addText(v.toString());
            }
        }
        m_copy.endRow();
    }
    // Passes the end of the stream to the CopyIn; copyTable calls it only after the read loop
    // ended without error.
    void finish() override { m_copy.finish(); }

private:
    pgcopy::CopyIn m_copy;
};

// A table's rows from the source into the target, in the order they were added.
qint64 copyTable(QSqlDatabase source, QSqlDatabase target, int index, const Progress& progress) {
    // index selects the table both in DBTableNames and in the column definitions, so the two lists
    // must share their order.
    const QString table = schema::DBTableNames().at(index);
    const QStringList columns = columnsOf(index);
    qint64 rows = 0;
    {
        QSqlQuery read(source);
        // A forward-only query lets the driver step through rows without keeping the ones already
        // read, which matters for a large event table.
        read.setForwardOnly(true);
        if (!read.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                           .arg(columns.join(QLatin1Char(',')), table)))
            throw EDatabaseError(QStringLiteral("cannot read %1: %2").arg(table, read.lastError().text()));
        std::unique_ptr<RowSink> sink;
        // The sink is chosen by the target's engine, not the source's, so any pairing of file and
        // server works.
        if (dbengine::isServer(target))
            sink = std::make_unique<CopySink>(target, table, columns);
        else
            sink = std::make_unique<InsertSink>(target, table, columns);
        while (read.next()) {
            sink->add(read.record());
            // The counter is bumped before the test, so the first report comes at row 10000, not
            // row 0; without a callback no report is made and nothing can cancel.
            if (++rows % kProgressEvery == 0 && progress && !progress(table, rows))
                throw EAbort(QStringLiteral("cancelled"));
        }
        // next() returns false both at the end and on an error, so the error is checked before the
        // sink is finished.
        if (read.lastError().isValid())
            throw EDatabaseError(QStringLiteral("cannot read %1: %2").arg(table, read.lastError().text()));
        sink->finish();
    }
    // This final report, made after the inner scope has destroyed the query and sink, gives the
    // table's full count even when it is not a multiple of 10000.
    if (progress && !progress(table, rows))
        throw EAbort(QStringLiteral("cancelled"));
    return rows;
}

} // namespace

Counts copyDatabase(const QString& from, const QString& to, const Progress& progress) {
    // Only the strings are compared; two spellings of one file are not caught here.
    if (from == to)
        throw EDatabaseError(QStringLiteral("the source and the target are the same database"));
    // Anything that is not a server URI is treated as a file path.
    const bool toServer = dbengine::isServerUri(to);
    // A new file is made under a name of its own and appears only when complete.
    QString targetName = to;
    bool newFile = false;
    // An existing file is written in place; only a missing one takes the temporary-name route.
    if (!toServer && !QFileInfo::exists(to)) {
        newFile = true;
        const QFileInfo info(to);
        if (!QDir().mkpath(info.absolutePath()))
            throw EInOutError(QStringLiteral("cannot make the folder \"%1\"")
                                  .arg(QDir::toNativeSeparators(info.absolutePath())));
        // The temporary file sits in the target's own folder, e.g. "/data/.events.db.copying-"
        // plus eight characters of a fresh UUID for "/data/events.db", so the final rename stays
        // within that folder.
        targetName = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                     QStringLiteral(".copying-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        // createDatabase builds the full schema, so the copy starts from empty tables with their
        // indexes.
        TdmDataBase::createDatabase(targetName);
    }
    // Deletes the unfinished file and its journal however copyDatabase leaves, exception included.
    // An empty name, as for an existing file or a server, removes nothing, and clearing it after
    // the rename keeps the result.
    struct RemoveUnfinished {
        QString file;
        ~RemoveUnfinished() {
            if (!file.isEmpty()) {
                QFile::remove(file);
                QFile::remove(file + QStringLiteral("-journal"));
            }
        }
    } unfinished{newFile ? targetName : QString()};

    Counts copied;
    {
        // The two TdmDataBase objects close their connections when this scope ends, before the
        // rename below.
        TdmDataBase source;
        source.OpenDBConnection(from);
        TdmDataBase target;
        target.OpenDBConnection(targetName);
        // readOnly is set only for files whose file or folder cannot be written; such a target is
        // refused before any transaction starts.
        if (target.readOnly())
            throw EDatabaseError(QStringLiteral("\"%1\" cannot be written").arg(dbengine::displayName(to)));
        QSqlDatabase in = connectionOf(source);
        QSqlDatabase out = connectionOf(target);

        // One consistent view of the source while it is read.
        if (!in.transaction())
            throw EDatabaseError(QStringLiteral("cannot read the source: ") + in.lastError().text());
        // SET TRANSACTION must come before any other statement of the transaction, so it directly
        // follows the BEGIN; its snapshot then holds for every read below.
        if (dbengine::isServer(in)) {
            QSqlQuery snapshot(in);
            if (!snapshot.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY")))
                throw EDatabaseError(QStringLiteral("cannot read the source: ") +
                                     snapshot.lastError().text());
        }
        // The expected counts come from the same view the tables are read from, so rows added to
        // the source meanwhile cannot cause a mismatch.
        const Counts expected = countAll(in);

        if (!out.transaction())
            throw EDatabaseError(QStringLiteral("cannot write the target: ") + out.lastError().text());
        try {
            if (dbengine::isServer(out)) {
                // Two copies into the same server database take turns; the second finds events.
                QSqlQuery turn(out);
                // The advisory lock lasts until this transaction commits or rolls back, so the
                // second copy waits until the first is fully done.
                turn.exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('quenvara copy-db'))"));
            }
            const Counts there = countAll(out);
            // Downloads and events are checked first so their counts can be named; units or file
            // records alone still refuse the target.
            if (there.events > 0 || there.downloads > 0)
                throw EDatabaseError(
                    QStringLiteral("\"%1\" already holds %2 downloads and %3 events; copy-db "
                                   "only fills a new file or an empty database")
                        .arg(dbengine::displayName(to), QString::number(there.downloads),
                             QString::number(there.events)));
            if (there.units > 0 || there.files > 0)
                throw EDatabaseError(
                    QStringLiteral("\"%1\" already holds units or file records; copy-db only "
                                   "fills a new file or an empty database")
                        .arg(dbengine::displayName(to)));
            // The indexes for the Events page's sort orders are made after the rows are in: kept
            // up to date row by row they would make the copy several times as long.
            const bool server = dbengine::isServer(out);
            {
                // Dropping inside the transaction means a rollback brings the indexes back; IF
                // EXISTS lets a target without them pass.
                QSqlQuery drop(out);
                for (const QString& name :
                     server ? schema::serverSortIndexNames() : schema::fileSortIndexNames())
                    if (!drop.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(name)))
                        throw EDatabaseError(QStringLiteral("cannot write the target: ") +
                                             drop.lastError().text());
            }
            // Units first, then downloads before the events and files that name them.
            const int order[] = {1, 0, 2, 3};
            // The switch maps each table index back to its field in copied: 0 downloads, 1 units,
            // 2 events, 3 files.
            for (const int index : order) {
                const qint64 rows = copyTable(in, out, index, progress);
                switch (index) {
                case 0:
                    copied.downloads = rows;
                    break;
                case 1:
                    copied.units = rows;
                    break;
                case 2:
                    copied.events = rows;
                    break;
                default:
                    copied.files = rows;
                }
            }
            {
                // The index statements run in the same transaction, so a failure here rolls back
                // the copied rows too.
                QSqlQuery make(out);
                for (const QString& sql :
                     server ? schema::serverSortIndexStatements() : schema::fileSortIndexStatements())
                    if (!make.exec(sql))
                        throw EDatabaseError(QStringLiteral("cannot index the copied events: ") +
                                             make.lastError().text());
            }
            // The fleet overview's day rows, summed up from the copied events.
            overview::refillEventSummary(out);
            if (dbengine::isServer(out)) {
                // New downloads go on after the copied numbers.
                QSqlQuery next(out);
                // With false as the third argument the sequence's next value is exactly the one
                // given: a highest copied download of 41 makes the next new download 42, and an
                // empty table makes it 1.
                if (!next.exec(QStringLiteral(
                        "SELECT setval(pg_get_serial_sequence('downloadreqtable', 'download'), "
                        "COALESCE((SELECT MAX(DownLoad) FROM DownloadReqTable), 0) + 1, false)")))
                    throw EDatabaseError(QStringLiteral("cannot continue the download numbers: ") +
                                         next.lastError().text());
            }
            // written is counted afresh in the target and copied is what the loop passed through;
            // both must match the source.
            const Counts written = countAll(out);
            if (!(written == expected) || !(copied == expected))
                throw EDatabaseError(QStringLiteral("the copy holds %1, the source %2; nothing was kept")
                                         .arg(countsText(written), countsText(expected)));
            if (!out.commit())
                throw EDatabaseError(QStringLiteral("cannot commit the copy: ") + out.lastError().text());
        } catch (...) {
            out.rollback();
            in.rollback();
            throw;
        }
        // Ending the source transaction releases its snapshot or lock; nothing was written there.
        in.rollback(); // read only
    }
    if (newFile) {
        // QFile::rename does not overwrite, so a file that appeared at the target's path meanwhile
        // makes this fail, and the temporary copy is then deleted.
        if (!QFile::rename(targetName, to))
            throw EInOutError(
                QStringLiteral("cannot rename the copy to \"%1\"").arg(QDir::toNativeSeparators(to)));
        unfinished.file.clear();
    }
    // copied equals the source counts here, since a mismatch would have thrown above.
    return copied;
}

} // namespace copydb
