// The same commands against a database file and against a PostgreSQL server database, as one table
// of cases, so the two engines cannot drift apart; and what only a shared server has to stand:
// several workstations at once, a killed import. The server is the test's own (see pgserver.h).
#include "core/database/copydb.h"
#include "core/database/datamodule.h"
#include "core/database/engine.h"
#include "core/database/query.h"
#include "core/events/eventquery.h"
#include "core/overview/fleetsummary.h"
#include "core/shell/errors.h"
#include "eventsfixture.h"
#include "pgserver.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>

namespace {

// Runs the program at QUENVARA_CLI with the given arguments and returns its run; the tests read
// exitCode, out and err from it.
ProgramRun cli(const QStringList& arguments) {
    return runProgram(QStringLiteral(QUENVARA_CLI), arguments);
}

// Path of a log in the folder QUENVARA_TEST_DATA.
QString fixture(const char* name) {
    return QStringLiteral(QUENVARA_TEST_DATA "/") + QLatin1String(name);
}

} // namespace

// Most tests run twice through bothEngines, first on a file and then on a server database. The
// server row compares its result with what the file row stored in m_fromFile, so the file row must
// run first in the same run. One server serves every test.
class TestEngines : public QObject {
    Q_OBJECT

    std::unique_ptr<PgServer> m_server;
    // A new sandbox is made in init and dropped in cleanup. File databases, stick folders and the
    // PDF all live in it.
    std::unique_ptr<Sandbox> m_sandbox;
    // Never reset, because the one server outlives every test. Each database made on it therefore
    // gets a name not used before in the run: fleet1, fleet2 and so on.
    int m_databases = 0;
    // Reset in init together with the new sandbox, so stick folders count from stick1 again in
    // each test.
    int m_sticks = 0; // in this test's sandbox
    // What the file engine gave, by test: the server must give the same.
    QHash<QString, QString> m_fromFile;

    // A new, empty database of the engine: a file with the program's tables, or a server database
    // without any (the first command makes them).
    QString newDatabase(const QString& engine) {
        // One counter names both kinds, so a file and a server database never share a name within
        // a run.
        const QString name = QStringLiteral("fleet%1").arg(++m_databases);
        if (engine == QLatin1String("file")) {
            // A file database gets the program's tables at once.
            const QString file = m_sandbox->root() + QLatin1Char('/') + name + QStringLiteral(".vuz");
            TdmDataBase::createDatabase(file);
            return file;
        }
        const QString uri = m_server->createDatabase(name);
        // With no server database there is nothing to test, so qFatal ends the whole run.
        if (uri.isEmpty())
            qFatal("cannot make a server database: %s", qPrintable(m_server->error()));
        return uri;
    }
    // Copies of fixture logs in a folder of their own, as on a stick.
    QStringList logs(std::initializer_list<const char*> names) {
        // Each call gets a folder of its own. The same fixture can then be copied twice (as two
        // sticks do below) without QFile::copy refusing a target that exists.
        const QString folder = m_sandbox->root() + QStringLiteral("/stick%1").arg(++m_sticks);
        QDir().mkpath(folder);
        QStringList paths;
        for (const char* name : names) {
            const QString path = folder + QLatin1Char('/') + QLatin1String(name);
            QFile::copy(fixture(name), path);
            paths << path;
        }
        return paths;
    }
    qint64 scalar(const QString& database, const QString& sql) {
        if (!dbengine::isServerUri(database))
            return queryScalar(database, sql);
        const QString out =
            m_server->psql(database.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0), sql);
        return out.isNull() ? -1 : out.toLongLong();
    }
    // The file engine's result of this test row is kept; the server's is compared with it.
    void sameOnBothEngines(const QString& engine, QString result) {
        // The sandbox differs between the two rows, so its path is replaced by SANDBOX before the
        // results are compared.
        result.replace(m_sandbox->root(), QStringLiteral("SANDBOX"));
        // Results are kept per test function, so each test compares only its own two rows. A
        // server row run without its file row compares with an empty string and fails.
        const QString test = QString::fromLatin1(QTest::currentTestFunction());
        if (engine == QLatin1String("file"))
            m_fromFile.insert(test, result);
        else
            QCOMPARE(result, m_fromFile.value(test));
    }
    // The file row is added first, which sameOnBothEngines depends on.
    static void bothEngines() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("file") << QStringLiteral("file");
        QTest::newRow("server") << QStringLiteral("server");
    }

private slots:
    // Starts one server for the whole run. If it does not start, the failure here stops every
    // test.
    void initTestCase() {
        m_server = std::make_unique<PgServer>();
        QVERIFY2(m_server->started(), qPrintable(m_server->error()));
    }
    // Stops the server after the last test.
    void cleanupTestCase() { m_server.reset(); }
    void init() {
        m_sandbox = std::make_unique<Sandbox>();
        m_sticks = 0;
    }
    void cleanup() { m_sandbox.reset(); }

    void importThenExport_data() { bothEngines(); }
    void importThenExport() {
        QFETCH(QString, engine);
        const QString db = newDatabase(engine);
        const QStringList files =
            logs({"ABCDE1234_160315.fls", "ABCDE2222_160401.fls", "ABCDE0000_160318.fls"});
        // All three logs go into one import run; an exit code of 0 or 1 is accepted.
        const ProgramRun import =
            cli(QStringList{QStringLiteral("import"), QStringLiteral("--db"), db, QStringLiteral("--keep")} +
                files);
        QVERIFY2(import.exitCode == 0 || import.exitCode == 1, qPrintable(import.err));
        // The three records of the 1234 log are all stored.
        QVERIFY2(import.out.contains(QLatin1String("serial=1234 read=3 stored=3 already=0")),
                 qPrintable(import.out));
        const ProgramRun csv = cli({QStringLiteral("export"), QStringLiteral("--db"), db,
                                    QStringLiteral("--csv"), QStringLiteral("-")});
        QCOMPARE(csv.exitCode, 0);
        // The export begins with the header and then the first event: download 1 of unit 1234 at
        // 14:30:05, limit 12.34 with scale 2. Lines end in CR LF.
        QVERIFY(csv.out.startsWith(QLatin1String("DownLoad,PlantID,Description,Date,Time,LogEvent,Event,"
                                                 "LimitValue,LimitEngSet\r\n1,1234,,2016-03-15,14:30:05,2,"
                                                 "Over 100% Limit,12.34,2\r\n")));
        // The fleet overview's numbers, all dates and one month.
        const ProgramRun summary = cli({QStringLiteral("summary"), QStringLiteral("--db"), db,
                                        QStringLiteral("--csv"), QStringLiteral("-")});
        QCOMPARE(summary.exitCode, 0);
        const ProgramRun march =
            cli({QStringLiteral("summary"), QStringLiteral("--db"), db, QStringLiteral("--from"),
                 QStringLiteral("2016-03-01"), QStringLiteral("--to"), QStringLiteral("2016-03-31"),
                 QStringLiteral("--csv"), QStringLiteral("-")});
        QCOMPARE(march.exitCode, 0);
        // The March summary must have fewer lines than the one over all dates, which shows that
        // the range filters.
        QVERIFY(summary.out.count(QLatin1String("\r\n")) > march.out.count(QLatin1String("\r\n")));
        // Import output, export and both summaries are compared together between the engines.
        sameOnBothEngines(engine, import.out + csv.out + summary.out + march.out);
    }

    void secondImportOfAFileIsADuplicate_data() { bothEngines(); }
    void secondImportOfAFileIsADuplicate() {
        QFETCH(QString, engine);
        const QString db = newDatabase(engine);
        const QStringList files = logs({"ABCDE1234_160315.fls"});
        const QStringList args{QStringLiteral("import"), QStringLiteral("--db"), db, QStringLiteral("--keep"),
                               files.first()};
        // The first run stores the log.
        QCOMPARE(cli(args).exitCode, 0);
        // The second run with the same arguments finds the file imported before and skips it:
        // duplicate-of=1 names the first download, and EventTable still holds three events.
        const ProgramRun again = cli(args);
        QVERIFY2(again.out.contains(QLatin1String("read=3 stored=0 already=3")),
                 qPrintable(again.out + again.err));
        QVERIFY2(again.out.contains(QLatin1String("duplicate-of=1")), qPrintable(again.out));
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM EventTable")), 3);
        sameOnBothEngines(engine, again.out);
    }

    void unitsReportsAndClearing_data() { bothEngines(); }
    void unitsReportsAndClearing() {
        QFETCH(QString, engine);
        const QString db = newDatabase(engine);
        const QStringList files = logs({"ABCDE1234_160315.fls", "ABCDE2222_160401.fls"});
        QVERIFY(
            cli(QStringList{QStringLiteral("import"), QStringLiteral("--db"), db, QStringLiteral("--keep")} +
                files)
                .exitCode <= 1);
        // The description contains double quotes and a space and is passed as one argument.
        QCOMPARE(cli({QStringLiteral("units"), QStringLiteral("--db"), db, QStringLiteral("add"),
                      QStringLiteral("1234"), QStringLiteral("Reach truck \"Big\"")})
                     .exitCode,
                 0);
        const ProgramRun units =
            cli({QStringLiteral("units"), QStringLiteral("--db"), db, QStringLiteral("list")});
        QCOMPARE(units.exitCode, 0);
        const QString pdf = m_sandbox->root() + QStringLiteral("/unit.pdf");
        // The PDF report for unit 1234 counts that unit's three events.
        const ProgramRun report =
            cli({QStringLiteral("report"), QStringLiteral("--db"), db, QStringLiteral("--unit"),
                 QStringLiteral("1234"), QStringLiteral("--pdf"), pdf});
        QCOMPARE(report.exitCode, 0);
        QVERIFY2(report.out.contains(QLatin1String("events=3")), qPrintable(report.out + report.err));
        // Clearing March takes the 1234 download of 15 March, so one download remains.
        const ProgramRun clear =
            cli({QStringLiteral("clear"), QStringLiteral("--db"), db, QStringLiteral("--from"),
                 QStringLiteral("2016-03-01"), QStringLiteral("--to"), QStringLiteral("2016-03-31")});
        QCOMPARE(clear.exitCode, 0);
        const ProgramRun csv = cli({QStringLiteral("export"), QStringLiteral("--db"), db,
                                    QStringLiteral("--csv"), QStringLiteral("-")});
        QVERIFY(!csv.out.contains(QLatin1String("2016-03-15")));
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), 1);
        // The overview follows the clearing.
        const ProgramRun summary = cli({QStringLiteral("summary"), QStringLiteral("--db"), db,
                                        QStringLiteral("--csv"), QStringLiteral("-")});
        // After clearing, the summary has no line that starts with 1234.
        QVERIFY2(!summary.out.contains(QLatin1String("\r\n1234,")), qPrintable(summary.out));
        sameOnBothEngines(engine, units.out + report.out + clear.out + csv.out + summary.out);
    }

    void reportsReadSeveralLongResultsAtOnce_data() { bothEngines(); }
    void reportsReadSeveralLongResultsAtOnce() {
        QFETCH(QString, engine);
        // 2,500 events (more than one block of a server's cursor), every fifth of code 9; the
        // text of each names its place, and some hold a quote and a question mark.
        const QString file = m_sandbox->root() + QStringLiteral("/long.vuz");
        TdmDataBase::createDatabase(file);
        // The rows are made in the file with a recursive CTE and copied to the server for that
        // row, so both engines read the same 2500 rows. i runs from 0 to 2499; the code is 9 where
        // i is a multiple of 5 (500 rows); the text is "it's ? i" where i is a multiple of 7 and
        // "event i" otherwise.
        execSql(file, {QStringLiteral(
                          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2499) "
                          "INSERT INTO EventTable (DownLoad, LogEvent, EventString) SELECT 1, "
                          "CASE WHEN i % 5 = 0 THEN 9 ELSE 7 END, "
                          "CASE WHEN i % 7 = 0 THEN 'it''s ? ' || i ELSE 'event ' || i END FROM n")});
        QString db = file;
        if (engine == QLatin1String("server")) {
            db = newDatabase(engine);
            // For the server row, the filled file is copied into a new server database.
            copydb::copyDatabase(file, db);
        }
        TdmDataBase dm;
        dm.OpenDBConnection(db);
        // Only the row with text "it's ? 7" is left out. Its quote and question mark must reach
        // the engine as a bound value, not as part of the statement.
        Query all(QStringLiteral("AllEvents"));
        all.setConnectionName(dm.connectionName());
        all.setStatement(
            QStringLiteral("SELECT EventString FROM EventTable WHERE EventString <> ? ORDER BY rowid"));
        all.bindValue(QStringLiteral("it's ? 7"));
        Query peaks(QStringLiteral("Peaks"));
        peaks.setConnectionName(dm.connectionName());
        peaks.setStatement(
            QStringLiteral("SELECT EventString FROM EventTable WHERE LogEvent = ? ORDER BY rowid"));
        peaks.bindValue(9);
        // read[0] collects the rows of all, read[1] those of peaks.
        QStringList read[2];
        {
            // Read side by side, as a report reads a band and the band inside it.
            const std::unique_ptr<QueryReader> a = all.openForwardOnly();
            const std::unique_ptr<QueryReader> b = peaks.openForwardOnly();
            // Two forward-only readers are open at once on one connection, and the loop steps each
            // until both are done. The enclosing scope destroys them before the checks, so on a
            // server their cursors must be closed by then.
            for (bool more = true; more;) {
                more = false;
                if (a->next()) {
                    read[0] << a->value(0).toString();
                    more = true;
                }
                if (b->next()) {
                    read[1] << b->value(0).toString();
                    more = true;
                }
            }
        }
        // 2500 rows less the one bound away leaves 2499. Index 7 holds "event 8" because 7 is
        // gone, and since 2499 = 7 × 357, the last text is a quoted one.
        QCOMPARE(read[0].size(), 2499);
        QCOMPARE(read[0].first(), QStringLiteral("it's ? 0"));
        QCOMPARE(read[0].at(6), QStringLiteral("event 6"));
        QCOMPARE(read[0].at(7), QStringLiteral("event 8")); // the one bound away is left out
        QCOMPARE(read[0].last(), QStringLiteral("it's ? 2499"));
        // Every fifth of 2500 rows gives 500. Index 1 is i = 5 and the last is i = 2495; neither
        // is a multiple of 7.
        QCOMPARE(read[1].size(), 500);
        QCOMPARE(read[1].at(1), QStringLiteral("event 5"));
        QCOMPARE(read[1].last(), QStringLiteral("event 2495"));
        QSqlQuery q(QSqlDatabase::database(dm.connectionName()));
        if (engine == QLatin1String("server")) {
            // Nothing is left open on the server.
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_cursors")) && q.next());
            QCOMPARE(q.value(0).toInt(), 0);
        }
        // A statement the engine refuses is reported with the query's name.
        Query wrong(QStringLiteral("WrongQuery"));
        wrong.setConnectionName(dm.connectionName());
        wrong.setStatement(QStringLiteral("SELECT NoSuchColumn FROM EventTable"));
        // Opening the statement throws EDatabaseError; reaching QFAIL means no error was raised.
        try {
            wrong.openForwardOnly();
            QFAIL("no error");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("WrongQuery: ")), qPrintable(e.message()));
        }
        // The connection goes on working.
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM EventTable")) && q.next());
        // The count of 2500 includes the row that was bound away.
        QCOMPARE(q.value(0).toInt(), 2500);
    }

    void theViewerReadsTheTables_data() { bothEngines(); }
    void theViewerReadsTheTables() {
        QFETCH(QString, engine);
        const QString db = newDatabase(engine);
        QVERIFY(
            cli(QStringList{QStringLiteral("import"), QStringLiteral("--db"), db, QStringLiteral("--keep")} +
                logs({"ABCDE1234_160315.fls", "ABCDE2222_160401.fls"}))
                .exitCode <= 1);
        // Opens the data module on the imported database; its table views read and write the
        // tables directly.
        TdmDataBase dm;
        dm.OpenDBConnection(db);
        TableView* downloads = dm.L3DownLoadTbl;
        downloads->open();
        // Two logs give two downloads.
        QCOMPARE(downloads->recordCount(), 2);
        const int crane = downloads->fieldIndex(QStringLiteral("CraneID"));
        const int when = downloads->fieldIndex(QStringLiteral("DateTime"));
        QVERIFY(crane >= 0 && when >= 0);
        // DateTime must be reported as a date-time field on both engines.
        QCOMPARE(downloads->fieldKind(when), DataSet::FieldKind::DateTime);
        // Sorting CraneID in descending order puts 2222 before 1234.
        downloads->setSort(QStringLiteral("CraneID"), Qt::DescendingOrder);
        QCOMPARE(downloads->valueAt(0, crane).toString(), QStringLiteral("2222"));
        TableView* events = dm.L3ForkLiftEventTbl;
        events->open();
        // The two logs hold five events in all.
        QCOMPARE(events->recordCount(), 5);
        // locate moves to an event of code 9, whose LimitValue text must be 250.
        QVERIFY(events->locate(QStringLiteral("LogEvent"), 9));
        QCOMPARE(events->fieldText(QStringLiteral("LimitValue")), QStringLiteral("250"));
        // A unit added through the register, edited and deleted again.
        TableView* units = dm.L3EquipmentTbl;
        // Appending, posting, editing, posting again and deleting on the equipment view must each
        // reach the table, as the record counts and the edited text show.
        units->open();
        units->append();
        units->setFieldValue(QStringLiteral("SerialNumber"), QStringLiteral("1234"));
        units->setFieldValue(QStringLiteral("Description"), QStringLiteral("Yard tug"));
        units->post();
        QCOMPARE(units->recordCount(), 1);
        units->edit();
        units->setFieldValue(QStringLiteral("Description"), QStringLiteral("Yard tug 2"));
        units->post();
        QCOMPARE(units->fieldText(QStringLiteral("Description")), QStringLiteral("Yard tug 2"));
        units->deleteRecord();
        QCOMPARE(units->recordCount(), 0);
        // The version text starts with the engine's name.
        QCOMPARE(dm.versionText().section(QLatin1Char(' '), 0, 0),
                 engine == QLatin1String("file") ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"));
    }

    // The download list in the order the downloads were added, whatever was deleted before: on a
    // server the numbers of a list without gaps are not read one by one, so both kinds are tried.
    void theDownloadListKeepsItsOrderAcrossGaps_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("deleted"); // the downloads deleted before the list is opened
        QTest::addColumn<QString>("listed");
        // Each case names the downloads deleted before the list opens and the numbers the list
        // must then show.
        const struct {
            const char* what;
            const char* deleted;
            const char* listed;
        } cases[] = {{"none deleted", "", "1 2 3 4 5"},
                     {"the oldest deleted", "1 2", "3 4 5"},
                     {"one in the middle deleted", "3", "1 2 4 5"},
                     {"the newest deleted", "5", "1 2 3 4"},
                     {"all deleted", "1 2 3 4 5", ""}};
        // Every case runs on both engines, giving ten rows named "engine, case".
        for (const char* engine : {"file", "server"})
            for (const auto& c : cases)
                QTest::addRow("%s, %s", engine, c.what)
                    << QString::fromLatin1(engine) << QString::fromLatin1(c.deleted)
                    << QString::fromLatin1(c.listed);
    }
    void theDownloadListKeepsItsOrderAcrossGaps() {
        QFETCH(QString, engine);
        QFETCH(QString, deleted);
        QFETCH(QString, listed);
        const QString db = newDatabase(engine);
        TdmDataBase dm;
        dm.OpenDBConnection(db);
        {
            QSqlQuery q(QSqlDatabase::database(dm.connectionName()));
            // On a fresh database the five downloads get numbers 1 to 5 with CraneID 1001 to 1005,
            // so each row's CraneID tells its number.
            for (int i = 1; i <= 5; ++i)
                QVERIFY(q.exec(
                    QStringLiteral("INSERT INTO DownloadReqTable (CraneID) VALUES ('%1')").arg(1000 + i)));
            // The space-separated numbers become a comma list, so "1 2" gives IN (1,2).
            if (!deleted.isEmpty())
                QVERIFY(q.exec(QStringLiteral("DELETE FROM DownloadReqTable WHERE DownLoad IN (%1)")
                                   .arg(deleted.split(QLatin1Char(' ')).join(QLatin1Char(',')))));
        }
        TableView* downloads = dm.L3DownLoadTbl;
        downloads->open();
        const int number = downloads->fieldIndex(QStringLiteral("DownLoad"));
        const int crane = downloads->fieldIndex(QStringLiteral("CraneID"));
        QStringList shown;
        // Each row's CraneID must be 1000 plus its number, so a row's fields stay together where
        // the list skips gaps.
        for (int row = 0; row < downloads->recordCount(); ++row) {
            shown << downloads->valueAt(row, number).toString();
            QCOMPARE(downloads->valueAt(row, crane).toString(), QString::number(1000 + shown.last().toInt()));
        }
        QCOMPARE(shown.join(QLatin1Char(' ')), listed);
        // The newest is the last row, and a new download goes after it.
        downloads->last();
        QCOMPARE(downloads->fieldText(QStringLiteral("DownLoad")), listed.section(QLatin1Char(' '), -1));
        // A new download with CraneID 2000 must show in the open list as its last row, one row
        // more than before.
        dm.DownloadTableUpdateFileSerialNum(QStringLiteral("2000"));
        QCOMPARE(downloads->recordCount(), int(shown.size()) + 1);
        QCOMPARE(downloads->valueAt(downloads->recordCount() - 1, crane).toString(), QStringLiteral("2000"));
    }

    void theEventsListSortsAndFiltersAlike_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("overloads");
        QTest::addColumn<bool>("range");
        // One row per column and sort order with no filter, so every column's sort is tried both
        // ways; four more rows add filters.
        for (int c = 0; c < int(events::Column::Count); ++c)
            for (const Qt::SortOrder o : {Qt::AscendingOrder, Qt::DescendingOrder})
                QTest::addRow("%s %s", qPrintable(events::columnTitle(events::Column(c))),
                              o == Qt::AscendingOrder ? "up" : "down")
                    << c << int(o) << QString() << false << false;
        // "bIG" must match descriptions that hold Big, so the unit match ignores case.
        QTest::newRow("unit by description")
            << int(events::Column::Time) << 0 << QStringLiteral("bIG") << false << false;
        // Sort order 1 is Qt::DescendingOrder. This row keeps only overloads with dates in March.
        QTest::newRow("overloads in March") << int(events::Column::Limit) << 1 << QString() << true << true;
        QTest::newRow("unit by description, by plant id")
            << int(events::Column::PlantID) << 1 << QStringLiteral("bIG") << false << false;
        QTest::newRow("overloads in March by description")
            << int(events::Column::Description) << 0 << QString() << true << true;
    }
    void theEventsListSortsAndFiltersAlike() {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QString, unit);
        QFETCH(bool, overloads);
        QFETCH(bool, range);
        // The file is filled and changed first and then copied to a server, so both engines hold
        // the same rows.
        const QString file = m_sandbox->root() + QStringLiteral("/events.vuz");
        eventsfixture::fill(file);
        // Events whose download is gone (a number below the first download, one between two and
        // one after the last), a download without a plant id, one of a unit not in the register
        // and two units of the same description: the rows sorted by plant id or description that
        // a server reads download by download must still all be there, in order.
        execSql(file,
                {QStringLiteral("UPDATE DownloadReqTable SET CraneID = '2222' WHERE DownLoad = 2"),
                 QStringLiteral("INSERT INTO EquipmentTable VALUES ('2222', 'Reach truck, \"Big\" one')"),
                 QStringLiteral("DELETE FROM DownloadReqTable WHERE DownLoad = 4"),
                 QStringLiteral("INSERT INTO DownloadReqTable (CraneID) VALUES (NULL), ('7777')"),
                 QStringLiteral("INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, "
                                "LimitValue, LimitEngSet) VALUES (5, 0, 'Over 90% Limit', 42445.25, 7, 0), "
                                "(9, 9, 'Peak Load', 42445.5, 8, 0), (0, 2, 'Over 100% Limit', 42446, 9, 0), "
                                "(5, 7, 'Powerup Forklift', NULL, -1, -1), "
                                "(6, 2, 'Over 100% Limit', 42447, 10, 0)")});
        const QString server = newDatabase(QStringLiteral("server"));
        copydb::copyDatabase(file, server);
        // A given unit is always searched for in the descriptions.
        events::EventFilter filter;
        filter.unit = unit;
        filter.unitInDescription = !unit.isEmpty();
        filter.overloadsOnly = overloads;
        if (range) {
            filter.from = QDate(2016, 3, 1);
            filter.to = QDate(2016, 3, 31);
        }
        const events::Sort sort{events::Column(column), Qt::SortOrder(order)};
        QStringList lists[2];
        qint64 counts[2] = {0, 0};
        int i = 0;
        // Index 0 is the file and index 1 the server.
        for (const QString& db : {file, server}) {
            TdmDataBase dm;
            dm.OpenDBConnection(db);
            const QSqlDatabase connection = QSqlDatabase::database(dm.connectionName());
            // The statements below are built for the engine of each connection.
            const dbengine::Engine engine = dbengine::engineOf(connection);
            // Prepares the statement, binds its values by position and runs it; any SQL error ends
            // the whole run through qFatal. Each row becomes download, date, time, limit and
            // description text, so the lists compare what is shown rather than raw values.
            const auto rowsOf = [&](const events::Statement& s) {
                QStringList rows;
                QSqlQuery q(connection);
                if (!q.prepare(s.sql))
                    qFatal("%s", qPrintable(q.lastError().text()));
                for (int v = 0; v < s.values.size(); ++v)
                    q.bindValue(v, s.values.at(v));
                if (!q.exec())
                    qFatal("%s", qPrintable(q.lastError().text()));
                while (q.next())
                    rows << q.value(events::fDownLoad).toString() + QLatin1Char(' ') +
                                events::dateText(q.value(events::fDateTime)) + QLatin1Char(' ') +
                                events::timeText(q.value(events::fDateTime)) + QLatin1Char(' ') +
                                events::limitText(q.value(events::fLimitValue),
                                                  q.value(events::fLimitEngSet)) +
                                QLatin1Char(' ') + q.value(events::fDescription).toString();
                return rows;
            };
            // With -1 and 0 the statement returns every matching row, as the comparison with
            // countEvents below requires.
            lists[i] = rowsOf(events::rowStatement(filter, sort, -1, 0, engine));
            counts[i] = events::countEvents(connection, filter);
            // For the date sort only, seekInDateOrder finds each offset through the day rows built
            // by ensureEventSummary. The single row read from there (from the found day, when
            // there is one) must equal the row at that offset in the full list. Offsets with no
            // result are skipped.
            if (sort.column == events::Column::Date) {
                // Deep in the list by date, a row found through the day rows is the same row.
                overview::ensureEventSummary(connection);
                for (qint64 offset = 0; offset < lists[i].size(); ++offset) {
                    const auto seek = events::seekInDateOrder(connection, filter, sort.order, offset, 1);
                    if (!seek)
                        continue;
                    const QStringList row = rowsOf(
                        seek->day ? events::rowStatementFrom(filter, sort, seek->day, 1, seek->within, engine)
                                  : events::rowStatement(filter, sort, 1, seek->within, engine));
                    QCOMPARE(row, QStringList{lists[i].at(offset)});
                }
            }
            ++i;
        }
        // Every row must list something. The count must match the list, and the server must give
        // the same rows in the same order, with the same count.
        QVERIFY(!lists[0].isEmpty());
        QCOMPARE(counts[0], qint64(lists[0].size()));
        QCOMPARE(lists[1], lists[0]);
        QCOMPARE(counts[1], counts[0]);
    }

    void eventsWithoutADownloadNumberKeepTheirPlaceOnAServer_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("downloads"); // of the rows, in order
        // No plant id and no description: before every plant id, after the numbered downloads of
        // that group (a server puts a missing number last), and the other way round.
        QTest::newRow("plant id up") << int(events::Column::PlantID) << int(Qt::AscendingOrder)
                                     << QStringList{QString(), QStringLiteral("4"), QStringLiteral("1"),
                                                    QStringLiteral("3"), QStringLiteral("2")};
        QTest::newRow("plant id down") << int(events::Column::PlantID) << int(Qt::DescendingOrder)
                                       << QStringList{QStringLiteral("2"), QStringLiteral("3"),
                                                      QStringLiteral("1"), QStringLiteral("4"), QString()};
        QTest::newRow("description up") << int(events::Column::Description) << int(Qt::AscendingOrder)
                                        << QStringList{QStringLiteral("4"), QString(), QStringLiteral("1"),
                                                       QStringLiteral("3"), QStringLiteral("2")};
        QTest::newRow("description down") << int(events::Column::Description) << int(Qt::DescendingOrder)
                                          << QStringList{QStringLiteral("2"), QStringLiteral("3"),
                                                         QStringLiteral("1"), QString(), QStringLiteral("4")};
    }
    void eventsWithoutADownloadNumberKeepTheirPlaceOnAServer() {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, downloads);
        const QString file = m_sandbox->root() + QStringLiteral("/events.vuz");
        eventsfixture::fill(file);
        const QString server = newDatabase(QStringLiteral("server"));
        copydb::copyDatabase(file, server);
        const QString name = server.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
        // The event without a download number is added to the server copy only, through psql.
        QVERIFY(!m_server
                     ->psql(name, QStringLiteral("INSERT INTO EventTable (DownLoad, LogEvent, DateTime) "
                                                 "VALUES (NULL, 7, 42445.5)"))
                     .isNull());
        TdmDataBase dm;
        dm.OpenDBConnection(server);
        const QSqlDatabase connection = QSqlDatabase::database(dm.connectionName());
        // No filter, every row, and a statement built for PostgreSQL.
        const events::Statement s = events::rowStatement({}, {events::Column(column), Qt::SortOrder(order)},
                                                         -1, 0, dbengine::Engine::PostgreSQL);
        QSqlQuery q(connection);
        QVERIFY2(q.prepare(s.sql), qPrintable(q.lastError().text()));
        for (int v = 0; v < s.values.size(); ++v)
            q.bindValue(v, s.values.at(v));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QStringList seen;
        while (q.next()) {
            // A null download reads as an empty string, as in the expected lists.
            const QString download =
                q.value(events::fDownLoad).isNull() ? QString() : q.value(events::fDownLoad).toString();
            // A download whose rows came apart would show twice, which fails the comparison.
            if (seen.isEmpty() || seen.last() != download)
                seen << download; // one entry per run of rows of the same download
        }
        QCOMPARE(seen, downloads);
    }

    void anOlderServerDatabaseGetsTheNewIndexes() {
        const QString db = newDatabase(QStringLiteral("server"));
        // The first command on the empty server database makes the tables and both indexes.
        QCOMPARE(cli({QStringLiteral("units"), QStringLiteral("--db"), db, QStringLiteral("list")}).exitCode,
                 0);
        const QString name = db.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
        // pg_indexes holds the names in lower case because unquoted names are folded, which is why
        // the mixed-case DROP below finds them.
        const QString indexes = QStringLiteral(
            "SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND indexname IN "
            "('eventtable_datetime_order', 'downloadreqtable_craneid_order')");
        QCOMPARE(scalar(db, indexes), 2);
        QVERIFY(!m_server
                     ->psql(name, QStringLiteral("DROP INDEX EventTable_DateTime_Order; "
                                                 "DROP INDEX DownloadReqTable_CraneID_Order"))
                     .isNull());
        QCOMPARE(scalar(db, indexes), 0);
        QCOMPARE(cli({QStringLiteral("units"), QStringLiteral("--db"), db, QStringLiteral("list")}).exitCode,
                 0);
        // The next command makes both indexes again.
        QCOMPARE(scalar(db, indexes), 2);
    }

    void aServerDatabaseGetsItsTablesOnce() {
        const QString db = newDatabase(QStringLiteral("server"));
        // Several workstations start at the same moment on an empty database.
        QList<QProcess*> starts;
        // Four processes start on the same empty database at once. Each must exit with 0 and write
        // nothing to standard error, so making the tables must not clash.
        for (int i = 0; i < 4; ++i) {
            auto* p = new QProcess(this);
            p->start(QStringLiteral(QUENVARA_CLI),
                     {QStringLiteral("units"), QStringLiteral("--db"), db, QStringLiteral("list")});
            starts << p;
        }
        for (QProcess* p : starts) {
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitCode(), 0);
            QCOMPARE(QString::fromUtf8(p->readAllStandardError()), QString());
            delete p;
        }
        QCOMPARE(
            scalar(db, QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                                      "current_schema()")),
            5); // the four tables and the day rows of the fleet overview
        // A password given in the address never shows in a message.
        QString withPassword = db;
        // replace edits withPassword in place: first a password goes into the user part, then the
        // database becomes one that does not exist.
        withPassword.replace(QStringLiteral("quenvara_test@"), QStringLiteral("quenvara_test:Secret99@"));
        const ProgramRun wrong =
            cli({QStringLiteral("units"), QStringLiteral("--db"),
                 withPassword.replace(QStringLiteral("/fleet"), QStringLiteral("/nosuchdb")),
                 QStringLiteral("list")});
        // The command ends with 2; its message names the database but not the password.
        QCOMPARE(wrong.exitCode, 2);
        QVERIFY2(wrong.err.contains(QLatin1String("nosuchdb")), qPrintable(wrong.err));
        QVERIFY2(!wrong.err.contains(QLatin1String("Secret99")), qPrintable(wrong.err));
        // A missing file is still never made.
        const QString missing = m_sandbox->root() + QStringLiteral("/missing.vuz");
        // A path to a missing file ends with 2, and the file is still missing afterwards.
        QCOMPARE(
            cli({QStringLiteral("units"), QStringLiteral("--db"), missing, QStringLiteral("list")}).exitCode,
            2);
        QVERIFY(!QFile::exists(missing));
    }

    void copyThereAndBack() {
        const QString file = newDatabase(QStringLiteral("file"));
        QVERIFY(cli(QStringList{QStringLiteral("import"), QStringLiteral("--db"), file,
                                QStringLiteral("--keep")} +
                    logs({"ABCDE1234_160315.fls", "ABCDE2222_160401.fls", "ABCDE0000_160318.fls"}))
                    .exitCode <= 1);
        QCOMPARE(cli({QStringLiteral("units"), QStringLiteral("--db"), file, QStringLiteral("add"),
                      QStringLiteral("2222"), QStringLiteral("Yard tug")})
                     .exitCode,
                 0);
        // A download cleared away leaves a gap in the numbers, which the copies keep.
        execSql(file, {QStringLiteral("DELETE FROM EventTable WHERE DownLoad = 1"),
                       QStringLiteral("DELETE FROM DownloadReqTable WHERE DownLoad = 1")});
        // Makes a new, empty database on the server as the target.
        const QString server = m_server->createDatabase(QStringLiteral("copied"));
        const ProgramRun there =
            cli({QStringLiteral("copy-db"), QStringLiteral("--from"), file, QStringLiteral("--to"), server});
        QCOMPARE(there.exitCode, 0);
        // Two downloads remain of three. files=3 because the download and its events were deleted
        // with plain SQL, which left its fingerprint row in place.
        QCOMPARE(there.out, QStringLiteral("units=1 downloads=2 events=%1 files=3\n")
                                .arg(scalar(file, QStringLiteral("SELECT COUNT(*) FROM EventTable"))));
        // The indexes for the Events page's sorts, made after the rows went in, are all there.
        QCOMPARE(scalar(server, QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE schemaname = "
                                               "current_schema() AND indexname LIKE '%\\_order'")),
                 5);
        // The folder back does not exist yet; the check at the end finds the copy in it.
        const QString back = m_sandbox->root() + QStringLiteral("/back/again.vuz");
        QCOMPARE(
            cli({QStringLiteral("copy-db"), QStringLiteral("--from"), server, QStringLiteral("--to"), back})
                .exitCode,
            0);
        // The file copy has its sort indexes too.
        QCOMPARE(scalar(back,
                        QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                       "('EventTable_LogEvent_DownLoad', 'EventTable_LimitValue_DownLoad')")),
                 2);
        // The exports of all three databases must be the same. The gap stays: download 2 keeps its
        // number together with unit 2222 and its description.
        QStringList exports;
        for (const QString& db : {file, server, back})
            exports << cli({QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--csv"),
                            QStringLiteral("-")})
                           .out;
        QVERIFY(exports.first().contains(QLatin1String("\r\n2,2222,Yard tug,")));
        QCOMPARE(exports.at(1), exports.first());
        QCOMPARE(exports.at(2), exports.first());
        // The overview's numbers are summed up again in each copy.
        QStringList summaries;
        for (const QString& db : {file, server, back})
            summaries << cli({QStringLiteral("summary"), QStringLiteral("--db"), db, QStringLiteral("--csv"),
                              QStringLiteral("-")})
                             .out;
        QVERIFY(summaries.first().contains(QLatin1String("\r\n2222,Yard tug,")));
        QCOMPARE(summaries.at(1), summaries.first());
        QCOMPARE(summaries.at(2), summaries.first());
        // New downloads on the server go on after the copied numbers.
        QVERIFY(cli({QStringLiteral("import"), QStringLiteral("--db"), server, QStringLiteral("--keep"),
                     logs({"ABCDE5678_160316.fls"}).first()})
                    .out.contains(QLatin1String("download=4")));

        // A target that holds events is refused and left as it was; so is a file that exists.
        const ProgramRun again =
            cli({QStringLiteral("copy-db"), QStringLiteral("--from"), file, QStringLiteral("--to"), server});
        // By now the server holds three downloads, one of them imported after the copy, so a
        // second copy into it is refused with exit code 2.
        QCOMPARE(again.exitCode, 2);
        QVERIFY2(again.err.contains(QLatin1String("already holds 3 downloads")), qPrintable(again.err));
        // The refused copy leaves the server's three downloads in place.
        QCOMPARE(scalar(server, QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), 3);
        // back already exists, so this copy is refused as well.
        QCOMPARE(
            cli({QStringLiteral("copy-db"), QStringLiteral("--from"), server, QStringLiteral("--to"), back})
                .exitCode,
            2);
        // Hidden files are listed too, so nothing left behind by the refused copy can sit next to
        // again.vuz.
        QCOMPARE(QDir(m_sandbox->root() + QStringLiteral("/back")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("again.vuz")});
    }

    void aBrokenConnectionLeavesTheCopyUntouched() {
        const QString file = newDatabase(QStringLiteral("file"));
        const QString big = m_sandbox->root() + QStringLiteral("/big/ABCDE4242_160301.fls");
        // A sound log of 1,000,000 records, large enough for the copy to be caught while it runs.
        writeFile(big, makeSoundLog(1000000));
        QCOMPARE(cli({QStringLiteral("import"), QStringLiteral("--db"), file, QStringLiteral("--keep"), big})
                     .exitCode,
                 0);
        const QString server = m_server->createDatabase(QStringLiteral("broken"));
        QProcess copy;
        copy.start(QStringLiteral(QUENVARA_CLI), {QStringLiteral("copy-db"), QStringLiteral("--from"), file,
                                                  QStringLiteral("--to"), server});
        // Polls for up to 60 seconds until a session running COPY shows up. The polling query
        // itself begins with SELECT, so it never counts itself.
        QTRY_VERIFY_WITH_TIMEOUT(
            scalar(server, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE query LIKE 'COPY%'")) >
                0,
            60000);
        // After a short wait, exactly one session, the copying one, is ended from the server side.
        QTest::qWait(200);
        // The server goes away under the copy (as a network cable pulled out would end it).
        QCOMPARE(scalar(server, QStringLiteral("SELECT COUNT(*) FROM (SELECT pg_terminate_backend(pid) FROM "
                                               "pg_stat_activity WHERE query LIKE 'COPY%') t")),
                 1);
        QVERIFY(copy.waitForFinished(60000));
        // The copy reports the break with exit code 2 and says the target was left as it was.
        QCOMPARE(copy.exitCode(), 2);
        QVERIFY(copy.readAllStandardError().contains("the target was left as it was"));
        // Nothing of the broken copy remains in any of the four tables.
        for (const char* table : {"EquipmentTable", "DownloadReqTable", "EventTable", "ImportedFileTable"})
            QCOMPARE(scalar(server, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 0);
        // Started again, it makes the whole copy.
        const ProgramRun again =
            cli({QStringLiteral("copy-db"), QStringLiteral("--from"), file, QStringLiteral("--to"), server});
        // Run again, the copy goes through and brings all 1,000,000 events.
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(scalar(server, QStringLiteral("SELECT COUNT(*) FROM EventTable")), 1000000);
    }

    void serverAddresses_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("sslMode");
        QTest::addColumn<QString>("uri");
        // The default port 5432 and sslmode prefer are left out of the URI. Another port and
        // sslmode appear in it. A socket folder as host goes into a percent-encoded host
        // parameter, with the host part left empty.
        QTest::newRow("defaults") << "fleet.example.com" << 5432 << "quenvara"
                                  << "workshop"
                                  << "prefer"
                                  << "postgresql://workshop@fleet.example.com/quenvara";
        QTest::newRow("port and TLS") << "10.0.0.5" << 6543 << "events"
                                      << "anna"
                                      << "verify-full"
                                      << "postgresql://anna@10.0.0.5:6543/events?sslmode=verify-full";
        QTest::newRow("socket folder") << "/run/postgresql" << 5432 << "fleet"
                                       << "pg"
                                       << "prefer"
                                       << "postgresql://pg@/fleet?host=%2Frun%2Fpostgresql";
    }
    // A server that does not answer is given up after a while, or after the address's own time.
    void serverThatDoesNotAnswer_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("option");
        QTest::newRow("no time of its own") << "postgresql://anna@10.0.0.5/events"
                                            << "connect_timeout=15";
        QTest::newRow("its own time") << "postgresql://anna@10.0.0.5/events?connect_timeout=3&sslmode=require"
                                      << "connect_timeout=3";
    }
    void serverThatDoesNotAnswer() {
        QFETCH(QString, uri);
        QFETCH(QString, option);
        // The connection is only configured, never opened, so the address is never contacted.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("unanswered"));
        dbengine::configureServer(db, uri);
        // Connect options are separated by ';'. Exactly one connect_timeout must be present: 15
        // when the URI sets none, otherwise the URI's own value.
        const QStringList options = db.connectOptions().split(QLatin1Char(';'));
        QCOMPARE(options.filter(QStringLiteral("connect_timeout=")), QStringList{option});
        // The handle is dropped before removeDatabase, which needs no copy of the connection to be
        // still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("unanswered"));
    }
    void serverAddresses() {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, sslMode);
        QFETCH(QString, uri);
        const dbengine::ServerAddress a{host, port, database, user, sslMode};
        // Going from address to URI and back again must give the same fields.
        QCOMPARE(dbengine::serverUri(a), uri);
        const dbengine::ServerAddress back = dbengine::serverAddress(uri);
        QCOMPARE(back.host, host);
        QCOMPARE(back.port, port);
        QCOMPARE(back.database, database);
        QCOMPARE(back.user, user);
        QCOMPARE(back.sslMode, sslMode);
        // A password goes into the URI used to connect, never into what is shown.
        const QString withPassword = dbengine::serverUri(a, QStringLiteral("s3cr:t@x"));
        QVERIFY(withPassword != uri);
        QVERIFY(!dbengine::displayName(withPassword).contains(QLatin1String("s3cr")));
    }

    void passwordsGoToThePasswordFile() {
        const QString pass = m_sandbox->root() + QStringLiteral("/.pgpass");
        // Two entries: one for another server, and an old password for the very address below.
        writeFile(pass, "other.example.com:5432:*:bob:keep\nfleet.example.com:5432:quenvara:anna:old\n");
        const dbengine::ServerAddress a{QStringLiteral("fleet.example.com"), 5432, QStringLiteral("quenvara"),
                                        QStringLiteral("anna"), QStringLiteral("prefer")};
        // rememberPassword replaces the matching line and keeps the other one first. ':' and '\'
        // are escaped with '\', so n:e\w is written as n\:e\\w.
        dbengine::rememberPassword(a, QStringLiteral("n:e\\w"), pass);
        QCOMPARE(readFile(pass), QByteArray("other.example.com:5432:*:bob:keep\n"
                                            "fleet.example.com:5432:quenvara:anna:n\\:e\\\\w\n"));
        // No group or other access: libpq ignores a password file that others can read.
        QCOMPARE(QFile(pass).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                              QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        // libpq reads it: a server that asks for the password gets it from there.
        m_server->psql(QStringLiteral("postgres"),
                       QStringLiteral("CREATE ROLE anna LOGIN PASSWORD 'n:e\\w'"));
        m_server->psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE quenvara OWNER anna"));
        // The test server reached through its socket folder is the address whose password the
        // server will check.
        const dbengine::ServerAddress local{m_server->socketFolder(), 5432, QStringLiteral("quenvara"),
                                            QStringLiteral("anna"), QStringLiteral("prefer")};
        dbengine::rememberPassword(local, QStringLiteral("n:e\\w"), pass);
        // requirePasswords returns the former setting, which is put back at the end.
        const bool wasRequired = m_server->requirePasswords(true);
        // An empty password file with owner-only rights, named by PGPASSFILE, gives libpq no
        // password. Connecting must then throw EDatabaseError, and QTRY_VERIFY retries until the
        // server enforces passwords.
        const QString none = m_sandbox->root() + QStringLiteral("/empty.pgpass");
        writeFile(none, QByteArray());
        QFile(none).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        qputenv("PGPASSFILE", QFile::encodeName(none));
        const auto refused = [&] {
            try {
                TdmDataBase dm;
                dm.OpenDBConnection(dbengine::serverUri(local));
                return false;
            } catch (const EDatabaseError&) {
                return true;
            }
        };
        QTRY_VERIFY(refused()); // once the server asks for passwords
        // With the real file, libpq finds the password and the connection succeeds.
        qputenv("PGPASSFILE", QFile::encodeName(pass));
        TdmDataBase dm;
        dm.OpenDBConnection(dbengine::serverUri(local));
        QVERIFY(dm.connected());
        m_server->requirePasswords(wasRequired);
        qunsetenv("PGPASSFILE");
    }

    void workstationsImportingTheSameFilesAtOnce() {
        const QString db = newDatabase(QStringLiteral("server"));
        // Two stick copies of the same files, and a file each of their own.
        const QStringList first =
            logs({"ABCDE1234_160315.fls", "ABCDE5678_160316.fls", "ABCDE4321_160317.fls"});
        const QStringList second =
            logs({"ABCDE1234_160315.fls", "ABCDE5678_160316.fls", "ABCDE8765_160319.fls"});
        // Two import processes run on the same server database at once.
        QProcess a, b;
        a.start(QStringLiteral(QUENVARA_CLI),
                QStringList{QStringLiteral("import"), QStringLiteral("--db"), db, QStringLiteral("--keep")} +
                    first);
        b.start(QStringLiteral(QUENVARA_CLI),
                QStringList{QStringLiteral("import"), QStringLiteral("--db"), db, QStringLiteral("--keep")} +
                    second);
        QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
        QVERIFY2(a.exitCode() <= 1, a.readAllStandardError().constData());
        QVERIFY2(b.exitCode() <= 1, b.readAllStandardError().constData());

        // Each distinct file once: what importing them one after the other into a file gives.
        const QString reference = newDatabase(QStringLiteral("file"));
        // The three files of the first stick plus only the one file of the second that is its own:
        // four distinct files, each once.
        QVERIFY(cli(QStringList{QStringLiteral("import"), QStringLiteral("--db"), reference,
                                QStringLiteral("--keep")} +
                    first + second.mid(2))
                    .exitCode <= 1);
        // Events, downloads and fingerprints must equal the reference, so no file is stored twice
        // and none is lost.
        for (const char* sql : {"SELECT COUNT(*) FROM EventTable", "SELECT COUNT(*) FROM DownloadReqTable",
                                "SELECT COUNT(*) FROM ImportedFileTable"})
            QCOMPARE(scalar(db, QLatin1String(sql)), scalar(reference, QLatin1String(sql)));
        const QString out = QString::fromUtf8(a.readAllStandardOutput() + b.readAllStandardOutput());
        // The shared files: stored by one workstation, found already there by the other.
        QCOMPARE(out.count(QLatin1String("ABCDE1234_160315.fls")), 2);
        // Only one of the two outputs finds all three records of the shared 1234 log already
        // there; the other process stored them.
        QCOMPARE(out.count(QLatin1String("read=3 stored=0 already=3")), 1);
    }

    void aKilledImportLeavesNothingHalfStored() {
        const QString db = newDatabase(QStringLiteral("server"));
        const QString big = m_sandbox->root() + QStringLiteral("/big/ABCDE4242_200101.fls");
        // A sound log of 1.5 million records, so the import is still sending rows when it is
        // killed.
        writeFile(big, makeSoundLog(1500000));
        QProcess import;
        import.start(QStringLiteral(QUENVARA_CLI),
                     {QStringLiteral("import"), QStringLiteral("--db"), db, QStringLiteral("--keep"), big});
        // The process must be running before the server is polled for its COPY.
        QVERIFY(import.waitForStarted());
        // Killed while its rows are on their way.
        QTRY_VERIFY_WITH_TIMEOUT(
            scalar(db, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE query LIKE 'COPY%'")) > 0,
            60000);
        // A short wait, so that rows are already on their way when SIGKILL arrives.
        QTest::qWait(300);
        ::kill(pid_t(import.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the import has no chance to clean up; only the server can
        // end its transaction.
        QVERIFY(import.waitForFinished(10000));
        // The server ends the dead session's transaction: nothing of the file is there.
        QTRY_COMPARE_WITH_TIMEOUT(
            scalar(db, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE query LIKE 'COPY%'")), 0,
            30000);
        // No events, no download and no fingerprint of the file are left.
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM EventTable")), 0);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), 0);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM ImportedFileTable")), 0);
        // The same file again goes in whole.
        const ProgramRun again =
            cli({QStringLiteral("import"), QStringLiteral("--db"), db, QStringLiteral("--keep"), big});
        // With no fingerprint, the file is not a duplicate and goes in whole.
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM EventTable")), 1500000);
    }

    void clearingWhileAnotherWorkstationImports() {
        const QString db = newDatabase(QStringLiteral("server"));
        // The two logs become downloads 1 and 2.
        QVERIFY(
            cli(QStringList{QStringLiteral("import"), QStringLiteral("--db"), db, QStringLiteral("--keep")} +
                logs({"ABCDE1234_160315.fls", "ABCDE2222_160401.fls"}))
                .exitCode <= 1);
        // 1 March 2016 onwards, a second apart: outside the range cleared below.
        const QString big = m_sandbox->root() + QStringLiteral("/big/ABCDE4242_160301.fls");
        // 400,000 records a second apart span about 4.6 days, so they all fall before 15 March.
        writeFile(big, makeSoundLog(400000));
        QProcess import;
        import.start(QStringLiteral(QUENVARA_CLI),
                     {QStringLiteral("import"), QStringLiteral("--db"), db, QStringLiteral("--keep"), big});
        QTRY_VERIFY_WITH_TIMEOUT(
            scalar(db, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE query LIKE 'COPY%'")) > 0,
            60000);
        // The clearing runs while the other import's COPY is active and must end with 0 without
        // spoiling that import.
        const ProgramRun clear =
            cli({QStringLiteral("clear"), QStringLiteral("--db"), db, QStringLiteral("--from"),
                 QStringLiteral("2016-03-15"), QStringLiteral("--to"), QStringLiteral("2016-03-15")});
        QCOMPARE(clear.exitCode, 0);
        QVERIFY(import.waitForFinished(120000));
        QCOMPARE(import.exitCode(), 0);
        // The big file became download 3 with all its events. Download 1 was cleared, and download
        // 2 keeps its two events.
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM EventTable WHERE DownLoad = 3")), 400000);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM EventTable WHERE DownLoad = 1")), 0);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM EventTable WHERE DownLoad = 2")), 2);
    }
};

QTEST_MAIN(TestEngines)
#include "tst_engines.moc"
