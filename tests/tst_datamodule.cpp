// The data module: opening files, the table views and their shared cursor, creating databases.
#include "core/database/datamodule.h"
#include "core/database/schema.h"
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {} // namespace

class TestDataModule : public QObject {
    Q_OBJECT
private slots:
    // No database name is set, so the module opens the file under the default name, the one the
    // missing-file test's message shows.
    void moduleOpensTheFileTheSettingsName() {
        Sandbox sandbox;
        ScriptedPrompts prompts;
        const QString file = sandbox.dataFolder() + QStringLiteral("RedeDuvaVudazoRA.vuz");
        TdmDataBase::createDatabase(file);
        // A path ending in a separator gives a doubled one, which opens normally.
        Info().SetVariable(ivDATABASEPATH, sandbox.dataFolder());
        TdmDataBase dm;
        dm.DataModuleCreate();
        // A successful open raises no prompt.
        QVERIFY(prompts.asked.isEmpty());
        QVERIFY(dm.connected());
        QVERIFY(dm.L3ForkLiftEventTbl->isActive());
        QVERIFY(dm.L3EquipmentTbl->isActive());
        QVERIFY(dm.L3DownLoadTbl->isActive());
        // Once connected, the shared event data source is bound to the forklift event view. When
        // the open fails, it stays on L3EventTblOrig.
        QCOMPARE(dm.EventDS->dataSet(), dm.L3ForkLiftEventTbl);
        QCOMPARE(dm.L3ForkLiftEventTbl->recordCount(), 0);
        // Reports look up data sets by name. A name the module does not offer gives nullptr rather
        // than some other view.
        QCOMPARE(dm.reportDataSet(QStringLiteral("EventQueryDataSet")), dm.L3EventQuery);
        QCOMPARE(dm.reportDataSet(QStringLiteral("EquipmentDataSet")), nullptr); // not offered to reports
    }

    void missingFileIsReportedAndNothingOpens() {
        Sandbox sandbox;
        ScriptedPrompts prompts;
        // The folder does not exist, so the file under it cannot either.
        Info().SetVariable(ivDATABASEPATH, sandbox.root() + QStringLiteral("/nowhere"));
        TdmDataBase dm;
        dm.DataModuleCreate();
        // Exactly one prompt is raised, of kind Error, and it carries the full path that was
        // tried.
        QCOMPARE(prompts.texts(),
                 QStringList{QStringLiteral("Database Filename doesn't exist :- ") + sandbox.root() +
                             QStringLiteral("/nowhere/RedeDuvaVudazoRA.vuz")});
        QCOMPARE(prompts.asked.first().kind, Prompts::Kind::Error);
        QVERIFY(!dm.connected());
        QCOMPARE(dm.EventDS->dataSet(), dm.L3EventTblOrig);
        QVERIFY(!QFile::exists(sandbox.root() + QStringLiteral("/nowhere/RedeDuvaVudazoRA.vuz")));
        // With no connection, activating the event data source throws instead of opening an empty
        // view.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, dm.ActivateDataSourceEventTable());
    }

    void openingNeverCreatesAFile() {
        Sandbox sandbox;
        TdmDataBase dm;
        const QString file = sandbox.root() + QStringLiteral("/absent.vuz");
        // A plain SQLite open would create the missing file. The module throws instead and leaves
        // nothing behind.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, dm.OpenDBConnection(file));
        QVERIFY(!QFile::exists(file));
    }

    void foreignFileIsRefused() {
        Sandbox sandbox;
        TdmDataBase dm;
        const QString file = sandbox.root() + QStringLiteral("/notes.vuz");
        // 50 copies of a text line give a file that is not a SQLite database.
        writeFile(file, QByteArray("This is a text file, not a database of ours.\n").repeated(50));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, dm.OpenDBConnection(file));
        QVERIFY(!dm.connected());
        // Refusing the file leaves its bytes untouched.
        QCOMPARE(readFile(file), QByteArray("This is a text file, not a database of ours.\n").repeated(50));
    }

    void viewLackingADeclaredFieldNamesIt() {
        Sandbox sandbox;
        const QString file = sandbox.root() + QStringLiteral("/old.vuz");
        execSql(file, {QStringLiteral(
                          "CREATE TABLE EventTable (DownLoad INTEGER, LogEvent SMALLINT, EventString TEXT, "
                          "DateTime REAL, LimitValue REAL, LimitEngSet REAL)")});
        TdmDataBase dm;
        // Connecting succeeds even though the table is missing a column. The missing field is only
        // found when the view itself is opened.
        dm.OpenDBConnection(file);
        try {
            dm.L3ForkLiftEventTbl->open();
            QFAIL("the view opened without its EventState field");
        } catch (const EDatabaseError& e) {
            // The error names both the view and the field it could not find.
            QCOMPARE(e.message(), QStringLiteral("L3ForkLiftEventTbl: Field 'EventState' not found"));
        }
        QVERIFY(!dm.L3ForkLiftEventTbl->isActive());
    }

    void tableNamesIgnoreLetterCase() {
        Sandbox sandbox;
        const QString file = sandbox.root() + QStringLiteral("/case.vuz");
        // The table and column names are all lower case.
        execSql(file,
                {QStringLiteral("CREATE TABLE downloadreqtable (download INTEGER PRIMARY KEY, craneid TEXT, "
                                "datetime REAL, fromdate REAL, todate REAL)")});
        TdmDataBase dm;
        dm.OpenDBConnection(file);
        dm.L3DownLoadTbl->open();
        QCOMPARE(dm.L3DownLoadTbl->fieldNames().first(), QStringLiteral("download"));
        // Field names keep the spelling stored in the file, but lookups by name match regardless
        // of case, so "CraneID" finds column 1.
        QCOMPARE(dm.L3DownLoadTbl->fieldIndex(QStringLiteral("CraneID")), 1);
    }

    void cursorSortLocateAndAppend() {
        Sandbox sandbox;
        const QString file = sandbox.root() + QStringLiteral("/db.vuz");
        TdmDataBase::createDatabase(file);
        TdmDataBase dm;
        dm.OpenDBConnection(file);
        TableView* t = dm.L3DownLoadTbl;
        t->open();
        // An empty view is at both the beginning and the end.
        QVERIFY(t->bof() && t->eof());
        QSignalSpy moved(t, &DataSet::currentRowChanged);
        // Each call appends a download row for the serial number. The rows get DownLoad 1, 2 and 3
        // in call order.
        for (const char* serial : {"0300", "0100", "0200"})
            dm.DownloadTableUpdateFileSerialNum(QString::fromLatin1(serial));
        QCOMPARE(t->recordCount(), 3);
        QCOMPARE(t->fieldText(QStringLiteral("CraneID")), QStringLiteral("0200")); // stays on the new row
        QCOMPARE(t->fieldByName(QStringLiteral("DownLoad")).toInt(), 3);
        QVERIFY(moved.count() >= 1);

        t->setSort(QStringLiteral("CraneID"));
        // Sorting by CraneID gives 0100, 0200, 0300. The cursor follows its row (0200) to its new
        // position, 1, counted from 0.
        QCOMPARE(t->fieldText(QStringLiteral("CraneID")), QStringLiteral("0200")); // same row, new position
        QCOMPARE(t->recNo(), 1);
        t->first();
        QCOMPARE(t->fieldText(QStringLiteral("CraneID")), QStringLiteral("0100"));
        QVERIFY(t->bof());
        t->last();
        // eof is already true on the last row, and next() there leaves the cursor in place, at
        // position 2.
        QVERIFY(t->eof());
        QCOMPARE(t->fieldText(QStringLiteral("CraneID")), QStringLiteral("0300"));
        t->next();
        QVERIFY(t->eof());
        QCOMPARE(t->recNo(), 2);

        // DownLoad 2 is the second row appended, serial 0100.
        QVERIFY(t->locate(QStringLiteral("DownLoad"), QStringLiteral("2")));
        QCOMPARE(t->fieldText(QStringLiteral("CraneID")), QStringLiteral("0100"));
        // Text that is not a number matches nothing, and a failed locate leaves the cursor where
        // it was.
        QVERIFY(
            !t->locate(QStringLiteral("DownLoad"), QStringLiteral("DownLoad"))); // a header text is no number
        QCOMPARE(t->fieldText(QStringLiteral("CraneID")), QStringLiteral("0100"));

        // A serial number with quotes is just text.
        dm.DownloadTableUpdateFileSerialNum(QStringLiteral("12\"3'4"));
        QVERIFY(t->locate(QStringLiteral("CraneID"), QStringLiteral("12\"3'4")));

        // The fourth row appended above is the current one. Deleting it brings the count back to
        // 3.
        t->deleteRecord();
        QCOMPARE(t->recordCount(), 3);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, t->post()); // nothing being edited
    }

    void eventCountWithoutBrowsing() {
        Sandbox sandbox;
        const QString file = sandbox.root() + QStringLiteral("/db.vuz");
        TdmDataBase::createDatabase(file);
        // This inserts 500 events, numbered 1 to 500, with LogEvent cycling through i % 12.
        execSql(file,
                {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 500) "
                                "INSERT INTO EventTable (DownLoad, LogEvent) SELECT 1, i % 12 FROM n")});
        TdmDataBase dm;
        dm.OpenDBConnection(file);
        dm.L3ForkLiftEventTbl->open();
        QCOMPARE(dm.L3ForkLiftEventTbl->recordCount(), 500);
        QSignalSpy posted(&dm, &TdmDataBase::eventPosted);
        // The event data source is pointed at this view before the post, and that post then emits
        // eventPosted once.
        dm.EventDS->setDataSet(dm.L3ForkLiftEventTbl);
        dm.L3ForkLiftEventTbl->append();
        dm.L3ForkLiftEventTbl->setFieldValue(QStringLiteral("LogEvent"), 7);
        dm.L3ForkLiftEventTbl->post();
        // The posted row is added to the count, and the cursor stays on it, so LogEvent reads back
        // as 7.
        QCOMPARE(dm.L3ForkLiftEventTbl->recordCount(), 501);
        QCOMPARE(dm.L3ForkLiftEventTbl->fieldByName(QStringLiteral("LogEvent")).toInt(), 7);
        QCOMPARE(posted.count(), 1);
    }

    void closingTheConnectionClosesEveryView() {
        Sandbox sandbox;
        const QString file = sandbox.root() + QStringLiteral("/db.vuz");
        TdmDataBase::createDatabase(file);
        TdmDataBase dm;
        dm.OpenDBConnection(file);
        dm.L3EquipmentTbl->open();
        dm.L3EquipmentQuery->setStatement(QStringLiteral("SELECT * FROM EquipmentTable"));
        dm.L3EquipmentQuery->open();
        // Reopening the same file closes every view and query opened on the previous connection.
        dm.OpenDBConnection(file);
        QVERIFY(!dm.L3EquipmentTbl->isActive());
        QVERIFY(!dm.L3EquipmentQuery->isActive());
        QVERIFY(dm.versionText().startsWith(QStringLiteral("SQLite 3.")));
    }

    void createRefusesAnExistingFile() {
        Sandbox sandbox;
        const QString file = sandbox.root() + QStringLiteral("/db.vuz");
        writeFile(file, "keep me");
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, TdmDataBase::createDatabase(file));
        // The refusal leaves the existing file's content unchanged.
        QCOMPARE(readFile(file), QByteArray("keep me"));
    }

    // A database that cannot be written opens all the same, and says so; an engine's lock held by
    // another connection that only writes does not make it read-only.
    void readOnlyIsFoundWhenOpening_data() {
        QTest::addColumn<QString>("locked"); // "", "file", "folder", "writer"
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable") << "" << false;
        QTest::newRow("read-only file") << "file" << true;
        QTest::newRow("read-only folder") << "folder" << true;
        QTest::newRow("another connection in a write") << "writer" << false;
    }
    void readOnlyIsFoundWhenOpening() {
        QFETCH(QString, locked);
        QFETCH(bool, readOnly);
        Sandbox sandbox;
        const QString folder = sandbox.root() + QStringLiteral("/db");
        const QString file = folder + QStringLiteral("/units.vuz");
        TdmDataBase::createDatabase(file);
        // Unwritable removes write access from the file or the folder while it exists. The test is
        // skipped when the file system cannot do that.
        std::unique_ptr<Unwritable> lock;
        const QString writer = QStringLiteral("writer");
        // The writer connection is rolled back and closed on every exit path. The inner block
        // destroys the QSqlDatabase handle before removeDatabase, so no copy of the connection is
        // still alive when it is removed.
        auto closeWriter = qScopeGuard([&] {
            if (QSqlDatabase::contains(writer)) {
                {
                    QSqlDatabase db = QSqlDatabase::database(writer, false);
                    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                    db.close();
                }
                QSqlDatabase::removeDatabase(writer);
            }
        });
        if (locked == QLatin1String("writer")) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), writer);
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // BEGIN IMMEDIATE takes the write lock straight away. The uncommitted insert keeps
            // that lock held while the module opens the file.
            QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO EquipmentTable VALUES ('1', 'x')")));
        } else if (!locked.isEmpty()) {
            lock = std::make_unique<Unwritable>(locked == QLatin1String("file") ? file : folder);
            if (!lock->active())
                QSKIP("the file system cannot make the file unwritable");
        }
        {
            // The module is destroyed at the end of this block, before the writer is rolled back
            // and before write access is restored.
            TdmDataBase dm;
            dm.OpenDBConnection(file);
            QVERIFY(dm.connected());
            QCOMPARE(dm.readOnly(), readOnly);
            dm.L3EquipmentTbl->open();
            // The table reads as empty in every row. In the writer case, the other connection's
            // insert is uncommitted, so it is not seen.
            QCOMPARE(dm.L3EquipmentTbl->recordCount(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_datamodule.moc"
