// The window on a shared server database: "Connect to Database Server..." with its connection test,
// what another workstation stored showing in the viewer, the choice kept for the next start without
// the password, and a server that cannot be reached.
#include "core/database/datamodule.h"
#include "core/database/engine.h"
#include "core/shell/info.h"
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
#include <QSpinBox>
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

} // namespace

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
        tearDownWindowTest();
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
};

QTEST_MAIN(TestServerWindow)
#include "tst_serverwindow.moc"
