// The window on a shared server database: "Connect to Database Server..." with its connection test,
// what another workstation stored showing in the viewer, the choice kept for the next start without
// the password, a server that cannot be reached, and log files imported through the window onto the
// server (another workstation sees them, a second import of a file stores nothing twice, a server
// that goes away during an import leaves nothing of the file).
#include "core/database/datamodule.h"
#include "core/database/engine.h"
#include "core/shell/info.h"
#include "gui/events/eventsmodel.h"
#include "gui/events/eventspage.h"
#include "pgserver.h"
#include "settings/serverdialog.h"
#include "shell/mainwindow.h"
#include "shell/modal.h"
#include "shell/programentry.h"
#include "windowtestsupport.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

namespace {

template <typename T> T* in(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no %s in %s", name, qPrintable(parent->objectName()));
    return w;
}

QStringList cranes() {
    QStringList ids;
    QAbstractItemModel* m = child<QTableView>("EventDBGrid")->model();
    for (int row = 0; row < m->rowCount(); ++row)
        ids << m->index(row, 2).data().toString();
    return ids;
}

QString fixture(const char* name) {
    return QStringLiteral(QUENVARA_TEST_DATA "/") + QLatin1String(name);
}

// A copy of a fixture log in a folder of its own (made when missing); its path.
QString copyOfLog(const QString& folder, const char* name) {
    const QString to = folder + QLatin1Char('/') + QLatin1String(name);
    if (!QDir().mkpath(folder) || !QFile::copy(fixture(name), to))
        qFatal("cannot copy %s to %s", name, qPrintable(folder));
    return to;
}

// What another workstation reads from the server: numbers of the downloads, events, day rows of
// the fleet overview and file fingerprints, through a connection of its own.
struct Stored {
    qint64 downloads = -1, events = -1, dayRows = -1, files = -1;
    bool operator==(const Stored&) const = default;
};
Stored storedOnTheServer(const QString& uri) {
    Stored s;
    TdmDataBase other;
    other.OpenDBConnection(uri);
    QSqlQuery q(QSqlDatabase::database(other.connectionName()));
    if (q.exec(QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM DownloadReqTable), (SELECT COUNT(*) FROM EventTable), "
            "(SELECT COUNT(*) FROM EventSummaryTable), (SELECT COUNT(*) FROM ImportedFileTable)")) &&
        q.next())
        s = {q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(),
             q.value(3).toLongLong()};
    return s;
}

} // namespace

namespace QTest {
template <> char* toString(const Stored& s) {
    return qstrdup(QStringLiteral("downloads=%1 events=%2 day rows=%3 files=%4")
                       .arg(s.downloads)
                       .arg(s.events)
                       .arg(s.dayRows)
                       .arg(s.files)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TestServerWindow : public WindowTest {
    Q_OBJECT
    std::unique_ptr<PgServer> m_server;
    int m_databases = 0;

    // Fills the dialog as the user types it, presses "Test connection", and answers with the button.
    void connectThroughTheMenu(const QString& database, const QString& password, QString* testResult,
                               int answer = QDialog::Accepted) {
        setModalRunner([&](QDialog& d) {
            d.show();
            in<QLineEdit>(&d, "ServerHostEdit")->setText(m_server->socketFolder());
            in<QSpinBox>(&d, "ServerPortSpin")->setValue(5432);
            in<QLineEdit>(&d, "ServerDatabaseEdit")->setText(database);
            in<QLineEdit>(&d, "ServerUserEdit")->setText(PgServer::user());
            in<QLineEdit>(&d, "ServerPasswordEdit")->setText(password);
            in<QComboBox>(&d, "ServerTlsCombo")->setCurrentText(QStringLiteral("disable"));
            in<QPushButton>(&d, "TestConnectionBtn")->click();
            *testResult = in<QLabel>(&d, "TestResultLabel")->text();
            if (answer == QDialog::Accepted)
                static_cast<ServerDialog&>(d).accept();
            d.hide();
            return answer;
        });
        mainWindow()->findChild<QAction*>(QStringLiteral("ConnectDatabaseServer1"))->trigger();
        setModalRunner(nullptr);
    }

    // A new database on the server, named in the settings: the next start of the window opens it.
    QString useNewServerDatabase() {
        const QString name = QStringLiteral("shared%1").arg(++m_databases);
        const QString uri = m_server->createDatabase(name);
        Info().SetVariable(ivDATABASESERVER, uri);
        return uri;
    }
    // "Import Log Files..." with these files picked.
    void pickInTheMenu(const QStringList& picked) {
        setLogFilesPicker([picked](const QString&) { return picked; });
        child<QAction>("ImportLogFiles1")->trigger();
        setLogFilesPicker(nullptr);
    }
    // The same, to the end of the import.
    void importFromMenu(const QStringList& picked) {
        QSignalSpy done(mainWindow(), &TMainFrm::importDone);
        pickInTheMenu(picked);
        QVERIFY(logFileGroup()->importRunning());
        QVERIFY(done.wait(60000));
    }
    // Waits for the server session sleeping in the held statement; its process id.
    void waitForSleepingSession(const QString& database, QString* pid) {
        QTRY_VERIFY_WITH_TIMEOUT(
            !(*pid = m_server->psql(database, QStringLiteral("SELECT pid FROM pg_stat_activity WHERE "
                                                             "wait_event = 'PgSleep'")))
                 .isEmpty(),
            30000);
    }

private slots:
    void initTestCase() {
        m_server = std::make_unique<PgServer>();
        QVERIFY2(m_server->started(), qPrintable(m_server->error()));
    }
    void cleanupTestCase() { m_server.reset(); }
    void init() {
        setUpWindowTest();
        programentry::firstRunSetup();
    }
    void cleanup() {
        setModalRunner(nullptr);
        setLogFilesPicker(nullptr);
        tearDownWindowTest();
        // A test that stopped the server leaves it running for the next.
        if (!m_server->running())
            QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    }

    void whatAnotherWorkstationStoredShows() {
        const QString name = QStringLiteral("shared%1").arg(++m_databases);
        const QString uri = m_server->createDatabase(name);
        // The other workstation imports first.
        {
            TdmDataBase other;
            other.OpenDBConnection(uri);
            QSqlQuery q(QSqlDatabase::database(other.connectionName()));
            QVERIFY(q.exec(
                QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('4711', 42000.5), "
                               "('0815', 42001.5)")));
        }
        startWindows();
        QCOMPARE(cranes(), QStringList());
        QString tested;
        connectThroughTheMenu(name, QStringLiteral("unused-pw"), &tested);
        QVERIFY2(tested.startsWith(QLatin1String("Connected to PostgreSQL")), qPrintable(tested));
        QVERIFY2(tested.contains(QLatin1String("The event tables are there.")), qPrintable(tested));
        QCOMPARE(m_prompts->texts(), QStringList());
        QCOMPARE(cranes(), QStringList({QStringLiteral("4711"), QStringLiteral("0815")}));
        QVERIFY(dbengine::isServerUri(dataModule()->databaseFile()));
        QVERIFY(child<QStatusBar>("StatusBar")
                    ->findChild<QLabel*>(QStringLiteral("StatusPanel3"))
                    ->text()
                    .contains(name));
        // Kept for the next start, without the password (which went to ~/.pgpass).
        const QString kept = Info().ReturnVariable(ivDATABASESERVER).toString();
        QCOMPARE(dbengine::serverAddress(kept).database, name);
        QVERIFY(!kept.contains(QLatin1String("unused-pw")));
        QVERIFY(!readFile(m_sandbox->settingsFile()).contains("unused-pw"));
        QVERIFY(readFile(m_sandbox->root() + QStringLiteral("/.pgpass")).contains("unused-pw"));

        // The next start opens the server again.
        g_windows.reset();
        startWindows();
        QCOMPARE(cranes(), QStringList({QStringLiteral("4711"), QStringLiteral("0815")}));
        QCOMPARE(m_prompts->texts(), QStringList());
    }

    void aServerThatCannotBeUsedLeavesTheFileOpen() {
        startWindows();
        const QString file = dataModule()->databaseFile();
        QString tested;
        connectThroughTheMenu(QStringLiteral("nosuchdb"), QString(), &tested);
        QVERIFY2(tested.startsWith(QLatin1String("Not connected:")), qPrintable(tested));
        QVERIFY2(tested.contains(QLatin1String("nosuchdb")), qPrintable(tested));
        const QStringList texts = m_prompts->texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().contains(QLatin1String("cannot be used as the event database")),
                 qPrintable(texts.first()));
        QVERIFY2(texts.first().contains(QLatin1String("The program goes on with")),
                 qPrintable(texts.first()));
        QCOMPARE(dataModule()->databaseFile(), file);
        QVERIFY(dataModule()->connected());
        QCOMPARE(Info().ReturnVariable(ivDATABASESERVER).toString(), QString());
    }

    // A log file imported through the window goes to the server: the viewer and the Events page
    // show it, another workstation reads it, and the same file again stores nothing twice.
    // A workstation that works on the server alone (its own database file gone, or never made)
    // starts without a word about a missing file and imports onto the server.
    void aWorkstationWithoutADatabaseFile() {
        useNewServerDatabase();
        const QString file = Info().ReturnVariable(ivDATABASEPATH).toString() +
                             Info().ReturnVariable(ivDATABASENAME).toString();
        QVERIFY2(QFile::remove(file), qPrintable(file));
        startWindows();
        QCOMPARE(m_prompts->texts(), QStringList());
        QVERIFY(dbengine::isServerUri(dataModule()->databaseFile()));
        importFromMenu({copyOfLog(m_sandbox->root() + QStringLiteral("/mail"), "ABCDE1234_160315.fls")});
        QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("3 Records were read into Database")});
        QCOMPARE(cranes(), QStringList{QStringLiteral("1234")});
    }

    void importThroughTheWindow() {
        const QString uri = useNewServerDatabase();
        startWindows();
        QVERIFY(dbengine::isServerUri(dataModule()->databaseFile()));
        QVERIFY(viewerPage()->emptyStateShown());
        const QString mail = m_sandbox->root() + QStringLiteral("/mail");
        const QString log = copyOfLog(mail, "ABCDE1234_160315.fls");
        importFromMenu({log});
        QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("3 Records were read into Database")});
        // The viewer: the new download, its unit and the number of stored events.
        QCOMPARE(cranes(), QStringList{QStringLiteral("1234")});
        QVERIFY(!viewerPage()->emptyStateShown());
        QCOMPARE(child<QLabel>("NumEvents")->text(), QStringLiteral("3"));
        // Backed up by default, as from a file.
        QVERIFY(!QFile::exists(log));
        QVERIFY(QFile::exists(m_sandbox->dataFolder() + QStringLiteral("__backup/ABCDE1234_160315.f~s")));
        // Its events on the Events page, opened from the download as the user does.
        auto* grid = child<QTableView>("EventDBGrid");
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                           grid->visualRect(grid->model()->index(0, 2)).center());
        auto* events = page<EventsPage>("EventsPage");
        QCOMPARE(child<QTabWidget>("PageCtrl")->currentWidget(), events);
        QCOMPARE(events->model()->matchCount(), qint64(3));
        QAbstractItemModel* shown = child<QTableView>("EventGrid")->model();
        QCOMPARE(shown->rowCount(), 3);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(shown->index(row, int(events::Column::DownLoad)).data().toString(), QStringLiteral("1"));
        const QString header = child<QLabel>("EventsHeader")->text();
        QVERIFY2(header.contains(QLatin1String("Download 1")) && header.contains(QLatin1String("3 events")),
                 qPrintable(header));
        // Another workstation reads what was stored: the download, its events, its day rows for
        // the fleet overview and the file's fingerprint.
        const Stored once = storedOnTheServer(uri);
        QCOMPARE(once.downloads, qint64(1));
        QCOMPARE(once.events, qint64(3));
        QVERIFY(once.dayRows > 0);
        QCOMPARE(once.files, qint64(1));

        // The same file again (a copy kept elsewhere): asked about as on a file, No by default, and
        // nothing is stored a second time.
        m_prompts->asked.clear();
        const QString again = copyOfLog(mail + QStringLiteral("/copy"), "ABCDE1234_160315.fls");
        importFromMenu({again});
        const QStringList texts = m_prompts->texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(QLatin1String("ABCDE1234_160315.fls was already imported on")) &&
                     texts.first().endsWith(QLatin1String("as download 1. Import it again?")),
                 qPrintable(texts.first()));
        QCOMPARE(storedOnTheServer(uri), once);
        QCOMPARE(cranes(), QStringList{QStringLiteral("1234")});

        // The next start reads the count from the server.
        g_windows.reset();
        startWindows();
        QCOMPARE(cranes(), QStringList{QStringLiteral("1234")});
        QCOMPARE(child<QLabel>("NumEvents")->text(), QStringLiteral("3"));
    }

    // The server goes away before or in the middle of an import: the user is told, nothing of the
    // file is stored, the file stays where it was, and once the server is back the file imports.
    void serverGoneDuringAnImport_data() {
        QTest::addColumn<bool>("duringTheImport"); // else before it starts
        QTest::addColumn<bool>("serverStops");     // else only the import's session is ended
        QTest::newRow("server stopped before the import") << false << true;
        QTest::newRow("server stopped during the import") << true << true;
        QTest::newRow("session ended during the import") << true << false;
    }
    void serverGoneDuringAnImport() {
        QFETCH(bool, duringTheImport);
        QFETCH(bool, serverStops);
        const QString uri = useNewServerDatabase();
        const QString database = dbengine::serverAddress(uri).database;
        startWindows();
        const QString log = copyOfLog(m_sandbox->root() + QStringLiteral("/mail"), "ABCDE1234_160315.fls");
        if (duringTheImport) {
            // The file's fingerprint, the last row the import writes after its download, events and
            // day rows, is held up on the server until the test ends the session or the server.
            QVERIFY2(!m_server
                          ->psql(database,
                                 QStringLiteral(
                                     "CREATE FUNCTION hold() RETURNS trigger LANGUAGE plpgsql AS "
                                     "$$ BEGIN PERFORM pg_sleep(120); RETURN NEW; END $$; "
                                     "CREATE TRIGGER hold BEFORE INSERT ON ImportedFileTable FOR EACH ROW "
                                     "EXECUTE FUNCTION hold()"))
                          .isNull(),
                     qPrintable(m_server->error()));
            QSignalSpy done(mainWindow(), &TMainFrm::importDone);
            pickInTheMenu({log});
            QVERIFY(logFileGroup()->importRunning());
            QString pid;
            waitForSleepingSession(database, &pid);
            QVERIFY(!pid.isEmpty());
            if (serverStops)
                QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
            else
                QVERIFY(!m_server->psql(database, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid))
                             .isNull());
            QVERIFY(done.wait(60000));
        } else {
            QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
            pickInTheMenu({log});
        }
        // One clear message: nothing was stored, and why.
        const QStringList texts = m_prompts->texts();
        QVERIFY2(texts.size() == 1, qPrintable(texts.join(QLatin1Char('|'))));
        const QString& said = texts.first();
        if (duringTheImport)
            QVERIFY2(
                said.startsWith(QLatin1String("The log file \"")) &&
                    said.contains(QLatin1String("ABCDE1234_160315.fls\" could not be imported: the "
                                                "connection to the database server was lost (")) &&
                    said.contains(QLatin1String("Nothing from it was stored, the file was left where it is")),
                qPrintable(said));
        else
            QVERIFY2(
                said.startsWith(
                    QLatin1String("The log files could not be imported: The database server \"")) &&
                    said.contains(QLatin1String("cannot be reached")) &&
                    said.contains(QLatin1String("Nothing was stored and the files were left where they are")),
                qPrintable(said));
        QVERIFY(QFile::exists(log));
        QVERIFY(!QFile::exists(m_sandbox->dataFolder() + QStringLiteral("__backup/ABCDE1234_160315.f~s")));
        QVERIFY(!logFileGroup()->importRunning());
        QVERIFY(child<QPushButton>("ReadLogFileBTN")->isEnabled());

        // Back again: nothing of the file is there, and it imports whole.
        if (!m_server->running())
            QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        QVERIFY(!m_server->psql(database, QStringLiteral("DROP TRIGGER IF EXISTS hold ON ImportedFileTable"))
                     .isNull());
        QCOMPARE(storedOnTheServer(uri), (Stored{0, 0, 0, 0}));
        m_prompts->asked.clear();
        importFromMenu({log});
        QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("3 Records were read into Database")});
        QCOMPARE(storedOnTheServer(uri).events, qint64(3));
        QCOMPARE(cranes(), QStringList{QStringLiteral("1234")});
        QCOMPARE(child<QLabel>("NumEvents")->text(), QStringLiteral("3"));
    }
};

QTEST_MAIN(TestServerWindow)
#include "tst_serverwindow.moc"
