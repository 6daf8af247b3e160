// Pages on their own, without a main window: each is built on a scratch database with the prompts
// answered from a script, as the main window builds it on the program's.
#include "core/database/datamodule.h"
#include "core/shell/info.h"
#include "gui/logfiles/checkfilemodel.h"
#include "gui/logfiles/logfilegroup.h"
#include "gui/logfiles/logfilepage.h"
#include "gui/settings/settingspage.h"
#include "gui/units/serialnumberdialog.h"
#include "gui/units/unitregisterpage.h"
#include "shell/modal.h"
#include "testsupport.h"
#include "widgets/dbnavigator.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

class TestPages : public QObject {
    Q_OBJECT

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<TdmDataBase> m_dm;
    QString m_db;
    QString m_folder;

    qint64 count(const char* table) {
        return queryScalar(m_db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
    }
    void tickAll(LogFilePage& files) {
        files.showLogFilesOnly();
        files.showFolder(m_folder);
        for (int i = 0; i < files.fileList()->count(); ++i)
            files.fileList()->setChecked(i, true);
    }

private slots:
    void init() {
        m_sandbox = std::make_unique<Sandbox>();
        m_prompts = std::make_unique<ScriptedPrompts>();
        m_db = m_sandbox->root() + QStringLiteral("/scratch.vuz");
        TdmDataBase::createDatabase(m_db);
        m_dm = std::make_unique<TdmDataBase>();
        m_dm->OpenDBConnection(m_db);
        m_dm->L3DownLoadTbl->open();
        m_dm->L3ForkLiftEventTbl->open();
        m_folder = m_sandbox->root() + QStringLiteral("/stick/FORKLIFT");
        QVERIFY(QDir().mkpath(m_folder));
        Info().SetVariable(ivBACKUPONREADLOGFILE, false);
        Info().SetVariable(ivDELETEONREADLOGFILE, false);
    }
    void cleanup() {
        setModalRunner(nullptr);
        m_dm.reset();
        m_prompts.reset();
        m_sandbox.reset();
    }

    void logFileGroupImportsTheTickedFiles() {
        for (const char* name : {"ABCDE1234_160315.fls", "ABCDE2222_160401.fls"})
            QVERIFY(QFile::copy(QStringLiteral(QUENVARA_TEST_DATA "/") + QLatin1String(name),
                                m_folder + QLatin1Char('/') + QLatin1String(name)));
        LogFilePage files;
        LogFileGroup group(*m_dm, files);
        group.setDatabaseAvailable(true);
        tickAll(files);
        QCOMPARE(files.checkedFiles().size(), 2);
        QSignalSpy counts(&group, &LogFileGroup::eventCountChanged);
        QSignalSpy done(&group, &LogFileGroup::importDone);
        QSignalSpy posted(m_dm.get(), &TdmDataBase::eventPosted);
        auto* read = group.findChild<QPushButton*>(QStringLiteral("ReadLogFileBTN"));

        read->click();
        QVERIFY(group.importRunning());
        QVERIFY(!read->isEnabled());
        group.ReadLogFileBTNClick(); // no second import while one runs
        QVERIFY(done.wait(60000));
        QTest::qWait(50);

        QCOMPARE(done.count(), 1);
        QCOMPARE(count("DownloadReqTable"), qint64(2));
        QCOMPARE(count("EventTable"), qint64(group.DwnldRecrd));
        QVERIFY(group.DwnldRecrd > 0);
        QCOMPARE(counts.last().first().toULongLong(), group.DwnldRecrd);
        QCOMPARE(posted.count(), 2);
        // The window's own views show the rows the worker stored.
        QCOMPARE(m_dm->L3DownLoadTbl->recordCount(), 2);
        QCOMPARE(m_dm->L3ForkLiftEventTbl->recordCount(), int(group.DwnldRecrd));
        QVERIFY(read->isEnabled());
        QCOMPARE(read->text(), QStringLiteral("Read Log File"));
        QCOMPARE(m_prompts->texts().filter(QStringLiteral(" Records were read into Database")).size(), 2);
    }

    void cancelStoresNothingOfTheFileBeingRead() {
        const QString big = m_folder + QStringLiteral("/ABCDE4242_160301.fls");
        writeFile(big, makeSoundLog(2000000));
        LogFilePage files;
        LogFileGroup group(*m_dm, files);
        group.setDatabaseAvailable(true);
        tickAll(files);
        QSignalSpy done(&group, &LogFileGroup::importDone);
        auto* cancel = group.findChild<QPushButton*>(QStringLiteral("CancelReadBTN"));
        connect(&group, &LogFileGroup::eventCountChanged, this, [&](quint64 n) {
            if (n > 0 && cancel->isEnabled())
                cancel->click();
        });
        group.findChild<QPushButton*>(QStringLiteral("ReadLogFileBTN"))->click();
        QVERIFY(!cancel->isHidden());
        QVERIFY(done.wait(120000));

        QCOMPARE(count("DownloadReqTable"), qint64(0));
        QCOMPARE(count("EventTable"), qint64(0));
        QCOMPARE(group.DwnldRecrd, quint64(0));
        QCOMPARE(QFileInfo(big).size(), qint64(2000000) * 12); // untouched, where it was
        QVERIFY(cancel->isHidden());
        QVERIFY(m_prompts->texts().filter(QStringLiteral("Records were read")).isEmpty());
    }

    void closingDuringAnImportStoresNothingOfTheFileBeingRead() {
        const QString big = m_folder + QStringLiteral("/ABCDE4242_160301.fls");
        writeFile(big, makeSoundLog(2000000));
        LogFilePage files;
        auto group = std::make_unique<LogFileGroup>(*m_dm, files);
        group->setDatabaseAvailable(true);
        tickAll(files);
        QSignalSpy counts(group.get(), &LogFileGroup::eventCountChanged);
        group->ReadLogFileBTNClick();
        QVERIFY(counts.wait(60000)); // under way
        group.reset();               // the window closes: the worker is cancelled and waited for
        QCOMPARE(count("DownloadReqTable"), qint64(0));
        QCOMPARE(count("EventTable"), qint64(0));
        QVERIFY(QFile::exists(big));
    }

    void noDatabaseNoImport() {
        QVERIFY(QFile::copy(QStringLiteral(QUENVARA_TEST_DATA "/ABCDE1234_160315.fls"),
                            m_folder + QStringLiteral("/ABCDE1234_160315.fls")));
        LogFilePage files;
        LogFileGroup group(*m_dm, files); // start-up found no database
        tickAll(files);
        group.ReadLogFileBTNClick();
        QVERIFY(!group.importRunning());
        QVERIFY(m_prompts->texts().first().startsWith(QStringLiteral("No event database is open")));
        QCOMPARE(count("DownloadReqTable"), qint64(0));
    }

    void settingsPageUnlocksForTheSupervisor() {
        SettingsPage page(*m_dm);
        auto* password = page.findChild<QLineEdit*>(QStringLiteral("PasswordEDT"));
        auto* login = page.findChild<QPushButton*>(QStringLiteral("SetPswrdBtn"));
        auto* grid = page.findChild<QTableWidget*>(QStringLiteral("RegisterStrGrid"));
        page.pageEntered();
        QVERIFY(!grid->isEnabled());
        QCOMPARE(grid->item(kInfoVariableCount, 1)->text().isEmpty(), false);
        password->setText(QStringLiteral("wrong"));
        QVERIFY(!login->isEnabled());
        password->setText(QStringLiteral("barko7"));
        QVERIFY(login->isEnabled());
        login->click();
        QCOMPARE(page.LoginLevel, quint8(2));
        QVERIFY(grid->isEnabled());
        // Leaving for another page with a password typed logs the supervisor out.
        password->setText(QStringLiteral("x"));
        page.otherPageEntered();
        QCOMPARE(page.LoginLevel, quint8(0));
    }

    void unitRegisterPageAddsUnitsOnce() {
        UnitRegisterPage page(*m_dm);
        page.showRegister();
        QSignalSpy navigated(&page, &UnitRegisterPage::navigated);
        setModalRunner([](QDialog& d) {
            static_cast<TSerialNumberFRM&>(d).serialNumberEdit()->setText(QStringLiteral("4711"));
            return int(QDialog::Accepted);
        });
        auto* nav = page.findChild<DBNavigator*>(QStringLiteral("UnitRegisterNavigator"));
        nav->press(DBNavigator::Insert);
        QCOMPARE(count("EquipmentTable"), qint64(1));
        QCOMPARE(navigated.count(), 1); // the viewer follows every button of this navigator
        // The same serial number again is refused.
        nav->press(DBNavigator::Insert);
        QCOMPARE(count("EquipmentTable"), qint64(1));
        QCOMPARE(m_prompts->texts().last(), QStringLiteral("Duplicate Unit Serial Number"));
        // The description typed in goes in with Post.
        auto* edit = page.findChild<QLineEdit*>(QStringLiteral("DBAdvEdit1"));
        QVERIFY(edit->isEnabled());
        QTest::keyClicks(edit, QStringLiteral("Reach truck"));
        nav->press(DBNavigator::Post);
        QCOMPARE(queryScalar(m_db, QStringLiteral("SELECT COUNT(*) FROM EquipmentTable WHERE Description = "
                                                  "'Reach truck' AND SerialNumber = '4711'")),
                 qint64(1));
    }
};

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
