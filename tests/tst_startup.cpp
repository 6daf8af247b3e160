// Start-up: the single-copy lock, the first run, the database search and the main window as
// the user first sees it.
#include "core/database/datamodule.h"
#include "core/shell/appfolders.h"
#include "core/shell/info.h"
#include "core/shell/updateservice.h"
#include "platform/instancelock.h"
#include "platform/paths.h"
#include "platform/volumes.h"
#include "shell/mainwindow.h"
#include "shell/programentry.h"
#include "shell/splashscreen.h"
#include "testsupport.h"
#include "windowtestsupport.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QtTest>
#include <sys/wait.h>
#include <unistd.h>

// Each test works in its own Sandbox. Tests that build windows do so through
// programentry::createWindows into g_windows and reset it with a scope guard, so each test's
// windows are gone before the next test starts.
class TestStartup : public QObject {
    Q_OBJECT

    // No removable volume in sight: an empty mount table.
    std::unique_ptr<DefaultVolumeQueryOverride> m_noSticks;
    // Holds the fake mount table and sys folder, and lives as long as the test object.
    QTemporaryDir m_fakeSystem;

    // Returns the main window's PageCtrl tab widget.
    static QTabWidget* pages() { return mainWindow()->findChild<QTabWidget*>(QStringLiteral("PageCtrl")); }
    // Tells whether the tab holding the named page is visible.
    static bool tabShown(const char* page) {
        QWidget* w = mainWindow()->findChild<QWidget*>(QString::fromLatin1(page));
        return pages()->isTabVisible(pages()->indexOf(w));
    }

private slots:
    // Runs once. With only the root device in the mount table, no test sees a stick.
    void initTestCase() {
        writeFile(m_fakeSystem.filePath(QStringLiteral("mounts")), "/dev/vda / ext4 rw 0 0\n");
        m_noSticks = std::make_unique<DefaultVolumeQueryOverride>(VolumeQuery(
            m_fakeSystem.filePath(QStringLiteral("mounts")), m_fakeSystem.filePath(QStringLiteral("sys"))));
    }

    // While the first lock is held, acquireSingleInstance on a second lock fails, shows one
    // warning and leaves the settings untouched. Once the first lock is released, the same second
    // lock succeeds.
    void secondCopyIsRefused() {
        Sandbox sandbox;
        ScriptedPrompts prompts;
        InstanceLock first(QStringLiteral("Quenvara"));
        QVERIFY(first.tryAcquire());
        InstanceLock second(QStringLiteral("Quenvara"));
        QVERIFY(!programentry::acquireSingleInstance(second));
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked.first().text, QStringLiteral("Program already running"));
        QCOMPARE(prompts.asked.first().caption, QStringLiteral("Doviz Uror Izazov"));
        QCOMPARE(prompts.asked.first().kind, Prompts::Kind::Warning);
        QVERIFY(!QFile::exists(sandbox.settingsFile())); // nothing touched on this path
        first.release();
        QVERIFY(programentry::acquireSingleInstance(second));
    }

    void lockOfACrashedCopyIsTakenOver() {
        Sandbox sandbox;
        const QString folder = InstanceLock::defaultFolder();
        // The child leaves through _exit without calling release, so the lock file stays behind
        // exactly as a dead copy would leave it. Exit code 0 tells the parent the child really
        // held the lock.
        const pid_t child = fork();
        if (child == 0) {
            // A copy that takes the lock and dies without releasing it.
            InstanceLock lock(QStringLiteral("Quenvara"), folder);
            _exit(lock.tryAcquire() ? 0 : 1);
        }
        int status = 0;
        // waitpid returns the child's pid once the child has ended.
        QCOMPARE(waitpid(child, &status, 0), child);
        QCOMPARE(WEXITSTATUS(status), 0);
        InstanceLock next(QStringLiteral("Quenvara"), folder);
        QVERIFY(QFile::exists(next.filePath()));
        // The lock file is still there, yet a new lock on it succeeds.
        QVERIFY(next.tryAcquire());
    }

    // With the settings key missing, the first-run setup creates the database in the data folder
    // and a __backup folder, and stores the data folder as "DataBase Path". Once the key exists, a
    // second run recreates nothing.
    void firstRunCreatesAnEmptyDatabase() {
        Sandbox sandbox;
        QVERIFY(Info().keyMissing());
        programentry::firstRunSetup();
        const QString db = sandbox.dataFolder() + QStringLiteral("RedeDuvaVudazoRA.vuz");
        QVERIFY(QFileInfo(db).isFile());
        QVERIFY(QFileInfo(sandbox.dataFolder() + QStringLiteral("__backup")).isDir());
        QCOMPARE(Info().ReturnVariable(ivDATABASEPATH).toString(), sandbox.dataFolder());
        // A later start leaves everything as it is, even when the database went missing.
        QFile::remove(db);
        programentry::firstRunSetup();
        QVERIFY(!QFile::exists(db));
    }

    void damagedSettingsAreSetAside() {
        Sandbox sandbox;
        ScriptedPrompts prompts;
        writeFile(sandbox.settingsFile(), "REGEDIT4\n[HKEY_CURRENT_USER\\x]\nnot a value\n");
        QVERIFY(programentry::setAsideDamagedSettings());
        QVERIFY(!QFile::exists(sandbox.settingsFile()));
        const QStringList kept = QDir(QFileInfo(sandbox.settingsFile()).absolutePath())
                                     .entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(prompts.asked.size(), 1);
        QVERIFY(prompts.asked.first().text.contains(QStringLiteral("line 3")));
        QVERIFY(!programentry::setAsideDamagedSettings()); // a sound (or absent) file is left alone
    }

    // Placeholders are expanded in the test: @stored, @data and @program are folders, and @x@name
    // is that folder plus the database name. Cancel on the data folder keeps the stored path,
    // after which the module reports the file missing there. Nowhere reports the program folder,
    // then the stored folder.
    void databaseSearch_data() {
        QTest::addColumn<QString>("where"); // stored, data, program, nowhere
        QTest::addColumn<QList<Prompts::Answer>>("answers");
        QTest::addColumn<QStringList>("expectedPrompts");
        QTest::addColumn<QString>("expectedPath"); // "DataBase Path" afterwards
        QTest::addColumn<bool>("connected");
        const QString found = QStringLiteral("Database Found in :- %1 Update Registry?");
        const QString missing = QStringLiteral("Database Filename doesn't exist :- %1");
        QTest::newRow("stored path") << "stored" << QList<Prompts::Answer>{} << QStringList{} << "@stored"
                                     << true;
        QTest::newRow("data folder, OK")
            << "data" << QList<Prompts::Answer>{Prompts::Answer::Ok}
            << QStringList{found.arg(QStringLiteral("@data@name"))} << "@data" << true;
        QTest::newRow("data folder, Cancel") << "data" << QList<Prompts::Answer>{Prompts::Answer::Cancel}
                                             << QStringList{found.arg(QStringLiteral("@data@name")),
                                                            missing.arg(QStringLiteral("@stored@name"))}
                                             << "@stored" << false;
        QTest::newRow("program folder, OK")
            << "program" << QList<Prompts::Answer>{Prompts::Answer::Ok}
            << QStringList{found.arg(QStringLiteral("@program@name"))} << "@program" << true;
        QTest::newRow("nowhere") << "nowhere" << QList<Prompts::Answer>{}
                                 << QStringList{missing.arg(QStringLiteral("@program@name")),
                                                missing.arg(QStringLiteral("@stored@name"))}
                                 << "@stored" << false;
    }
    void databaseSearch() {
        QFETCH(QString, where);
        QFETCH(QList<Prompts::Answer>, answers);
        QFETCH(QStringList, expectedPrompts);
        QFETCH(QString, expectedPath);
        QFETCH(bool, connected);
        Sandbox sandbox;
        ScriptedPrompts prompts;
        prompts.script = answers;
        // A name of its own, since the program folder is the build folder.
        const QString name = QStringLiteral("tst_startup_%1.vuz").arg(QCoreApplication::applicationPid());
        const QString stored = sandbox.root() + QStringLiteral("/stored/");
        const QString data = sandbox.dataFolder();
        const QString program = platformpaths::programFolder();
        QDir().mkpath(stored);
        QDir().mkpath(data);
        Info().SetVariable(ivDATABASEPATH, stored);
        Info().SetVariable(ivDATABASENAME, name);
        // The folder is chosen by where. "nowhere" gives an empty folder, so no database is
        // created.
        const QString folder = where == QLatin1String("stored")    ? stored
                               : where == QLatin1String("data")    ? data
                               : where == QLatin1String("program") ? program
                                                                   : QString();
        if (!folder.isEmpty())
            TdmDataBase::createDatabase(folder + name);
        // Only the program-folder copy is removed here. stored lies under sandbox.root().
        auto cleanup = qScopeGuard([&] { QFile::remove(program + name); });

        OfflineUpdateService updates;
        g_windows = programentry::createWindows(&updates);
        auto destroy = qScopeGuard([] { g_windows.reset(); });

        // The longer @x@name tokens are replaced before the bare @x. Otherwise "@stored@name"
        // would become the stored path followed by "@name".
        auto expand = [&](QString s) {
            return s.replace(QLatin1String("@stored@name"), stored + name)
                .replace(QLatin1String("@data@name"), data + name)
                .replace(QLatin1String("@program@name"), program + name)
                .replace(QLatin1String("@stored"), stored)
                .replace(QLatin1String("@data"), data)
                .replace(QLatin1String("@program"), program);
        };
        QStringList expected;
        for (const QString& e : expectedPrompts)
            expected << expand(e);
        // Prompts are compared in the order they were asked.
        QCOMPARE(prompts.texts(), expected);
        QCOMPARE(Info().ReturnVariable(ivDATABASEPATH).toString(), expand(expectedPath));
        QCOMPARE(dataModule()->connected(), connected);
        QCOMPARE(mainWindow()->databaseFound(), where != QLatin1String("nowhere"));
        // "Version Check" is written only when a file was found.
        QCOMPARE(Info().ReturnVariable(ivLASTVERSIONCHECK).toString().isEmpty(),
                 where == QLatin1String("nowhere"));
    }

    // After first-run setup no prompt appears, and the window fits the screen's work area at most
    // its height less 5. The database viewer page is current, and the settings, calibration and
    // log list pages are hidden. With no stick, USBDrv is "-".
    void mainWindowAtFirstSight() {
        Sandbox sandbox;
        ScriptedPrompts prompts;
        programentry::firstRunSetup();
        OfflineUpdateService updates;
        g_windows = programentry::createWindows(&updates);
        auto destroy = qScopeGuard([] { g_windows.reset(); });
        mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
        QVERIFY(prompts.asked.isEmpty());
        // The work area's height less 5, and the window fits the screen.
        const QRect area = mainWindow()->screen()->availableGeometry();
        QVERIFY(area.contains(mainWindow()->frameGeometry()));
        QVERIFY(mainWindow()->frameGeometry().height() <= area.height() - 5);
        QCOMPARE(mainWindow()->windowTitle(), QStringLiteral("ZedaZori Rive Vadovu (USB Stick)"));
        QCOMPARE(pages()->currentWidget()->objectName(), QStringLiteral("DBViewerSHT"));
        QVERIFY(tabShown("DBViewerSHT"));
        QVERIFY(tabShown("UnitRegisterSHT"));
        QVERIFY(!tabShown("SettingsSHT"));
        QVERIFY(!tabShown("CalDataSHT"));
        QVERIFY(!tabShown("LogFileListSHT")); // no stick
        QCOMPARE(mainWindow()->USBDrv, QStringLiteral("-"));
        QCOMPARE(mainWindow()->findChild<QLabel*>(QStringLiteral("NumEvents"))->text(), QStringLiteral("0"));
        QCOMPARE(mainWindow()->findChild<QLabel*>(QStringLiteral("Title2"))->text(),
                 QStringLiteral("Ruvirovo Zivudu (USB)"));
        QVERIFY(mainWindow()->statusPanel(2)->text().startsWith(QStringLiteral("V1.")));
        QVERIFY(mainWindow()->statusPanel(4)->text().startsWith(QStringLiteral("Ver: ")));
        QCOMPARE(mainWindow()->statusPanel(0)->text(), QString()); // all tables there
        // LogFileGB is hidden and DownloadGB is shown, since no stick is present.
        QVERIFY(!mainWindow()->findChild<QWidget*>(QStringLiteral("LogFileGB"))->isVisible());
        QVERIFY(mainWindow()->findChild<QWidget*>(QStringLiteral("DownloadGB"))->isVisible());
        QVERIFY(mainWindow()->findChild<QObject*>(QStringLiteral("FUsb")));
        // First-run setup found a database, so "Version Check" was written, as databaseSearch also
        // requires.
        QVERIFY(!Info().ReturnVariable(ivLASTVERSIONCHECK).toString().isEmpty());
        // On the day of installation the splash counts down without asking the server.
        QVERIFY(TfSplashScreen::checkedRecently(QDate::currentDate()));

        // Closing shows the shut-down notice and frees the watcher.
        mainWindow()->close();
        QVERIFY(!mainWindow()->findChild<QObject*>(QStringLiteral("FUsb")));
    }

    void missingEquipmentTableIsCreated() {
        Sandbox sandbox;
        ScriptedPrompts prompts;
        programentry::firstRunSetup();
        // Dropping EquipmentTable from the fresh database makes the window recreate it empty when
        // shown, saying so in one prompt.
        execSql(sandbox.dataFolder() + QStringLiteral("RedeDuvaVudazoRA.vuz"),
                {QStringLiteral("DROP TABLE EquipmentTable")});
        OfflineUpdateService updates;
        g_windows = programentry::createWindows(&updates);
        auto destroy = qScopeGuard([] { g_windows.reset(); });
        mainWindow()->show();
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("Created table :-  EquipmentTable")});
        QCOMPARE(mainWindow()->statusPanel(0)->text(), QString());
        dataModule()->L3EquipmentTbl->open();
        QCOMPARE(dataModule()->L3EquipmentTbl->recordCount(), 0);
    }

    void firstStartAsksAboutADatabaseInTheDataFolder_data() {
        QTest::addColumn<Prompts::Answer>("answer");
        QTest::addColumn<bool>("stored");
        QTest::newRow("OK") << Prompts::Answer::Ok << true;
        QTest::newRow("Cancel") << Prompts::Answer::Cancel << false;
    }
    void firstStartAsksAboutADatabaseInTheDataFolder() {
        QFETCH(Prompts::Answer, answer);
        QFETCH(bool, stored);
        Sandbox sandbox;
        ScriptedPrompts prompts;
        prompts.script = {answer};
        const QString db = sandbox.dataFolder() + QStringLiteral("RedeDuvaVudazoRA.vuz");
        // The database is made in the data folder before any settings exist. The one row lets the
        // count below show that the file was kept and not replaced.
        TdmDataBase::createDatabase(db);
        execSql(db, {QStringLiteral("INSERT INTO EquipmentTable VALUES ('0100', 'The user''s unit')")});
        QVERIFY(Info().keyMissing());
        programentry::firstRunSetup();
        OfflineUpdateService updates;
        g_windows = programentry::createWindows(&updates);
        auto destroy = qScopeGuard([] { g_windows.reset(); });
        QVERIFY(!prompts.texts().isEmpty());
        QCOMPARE(
            prompts.texts().first(),
            QStringLiteral("Database Found in :- %1 Update Registry?").arg(QDir::toNativeSeparators(db)));
        // The default answer to the question about the found database is Cancel.
        QCOMPARE(prompts.asked.first().defaultAnswer, Prompts::Answer::Cancel);
        // Cancel leaves "DataBase Path" empty, and OK stores the data folder.
        QCOMPARE(Info().ReturnVariable(ivDATABASEPATH).toString(), stored ? sandbox.dataFolder() : QString());
        QCOMPARE(dataModule()->connected(), stored);
        if (stored)
            QCOMPARE(queryScalar(db, QStringLiteral("SELECT COUNT(*) FROM EquipmentTable")), qint64(1));
        else // the module reports the file missing where the settings say; nothing new was made
            QCOMPARE(prompts.texts().size(), 2);
    }

    // With no database anywhere, the first-run setup makes one in the data folder, and the window
    // connects to it without a prompt.
    void firstStartWithNoDatabaseAnywhereMakesOneSilently() {
        Sandbox sandbox;
        ScriptedPrompts prompts;
        programentry::firstRunSetup();
        OfflineUpdateService updates;
        g_windows = programentry::createWindows(&updates);
        auto destroy = qScopeGuard([] { g_windows.reset(); });
        QCOMPARE(prompts.texts(), QStringList{});
        QVERIFY(dataModule()->connected());
        QCOMPARE(dataModule()->databaseFile(), sandbox.dataFolder() + QStringLiteral("RedeDuvaVudazoRA.vuz"));
    }

    // Another program holds the database locked while the window starts.
    void busyDatabaseAtStart_data() {
        // Without retry, Cancel is answered to the "in use" prompt. With retry, the other
        // connection is let go first and then Retry is answered.
        QTest::addColumn<bool>("retry");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Retry after the other program has finished") << true;
    }
    void busyDatabaseAtStart() {
        QFETCH(bool, retry);
        Sandbox sandbox;
        programentry::firstRunSetup();
        const QString db = sandbox.dataFolder() + QStringLiteral("RedeDuvaVudazoRA.vuz");
        execSql(db, {QStringLiteral("INSERT INTO EquipmentTable VALUES ('0100', 'x')")});
        {
            // The inner block ends the local QSqlDatabase handle, so only the connection
            // registered as "other" keeps the file. BEGIN EXCLUSIVE takes SQLite's exclusive lock,
            // so the program's open finds the database busy.
            QSqlDatabase other =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(db);
            QVERIFY(other.open());
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        }
        // The handle is destroyed in its own block before removeDatabase, since Qt warns when a
        // copy of a removed connection is still alive.
        auto closeOther = qScopeGuard([] {
            {
                QSqlDatabase other = QSqlDatabase::database(QStringLiteral("other"), false);
                QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
                other.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        });
        // Answers "in use" with Retry once the other program is done, or with Cancel.
        struct BusyPrompts : ScriptedPrompts {
            bool retry = false;
            // Every prompt is recorded through the base class. Prompts other than Retry/Cancel get
            // their default answer. Before answering Retry, the other connection's transaction is
            // rolled back, which frees the database.
            Answer ask(Kind kind, const QString& text, Buttons buttons, Answer defaultAnswer,
                       const QString& caption) override {
                ScriptedPrompts::ask(kind, text, buttons, defaultAnswer, caption);
                if (buttons != Buttons::RetryCancel)
                    return defaultAnswer;
                if (!retry)
                    return Answer::Cancel;
                QSqlQuery(QSqlDatabase::database(QStringLiteral("other"), false))
                    .exec(QStringLiteral("ROLLBACK"));
                return Answer::Retry;
            }
        } prompts;
        prompts.retry = retry;
        OfflineUpdateService updates;
        g_windows = programentry::createWindows(&updates);
        auto destroy = qScopeGuard([] { g_windows.reset(); });
        QVERIFY(!prompts.asked.isEmpty());
        QCOMPARE(prompts.asked.first().buttons, Prompts::Buttons::RetryCancel);
        QVERIFY(prompts.asked.first().text.contains(QStringLiteral("in use by another program")));
        // A busy database must not be reported as a file of the wrong kind.
        for (const QString& t : prompts.texts())
            QVERIFY2(!t.contains(QStringLiteral("not an event database")), qPrintable(t));
        QCOMPARE(dataModule()->connected(), retry);
        mainWindow()->show();
        // After a retry, the equipment row inserted before the lock is visible, and the event
        // count is still 0.
        if (retry) {
            QCOMPARE(mainWindow()->findChild<QLabel*>(QStringLiteral("NumEvents"))->text(),
                     QStringLiteral("0"));
            QCOMPARE(dataModule()->L3EquipmentTbl->recordCount(), 1);
        } else {
            // No empty database in its place: the status bar says none is open.
            QCOMPARE(mainWindow()->statusPanel(3)->text(), QStringLiteral("No database open"));
        }
    }

    void readOnlyDatabaseIsSaidAndMarked() {
        Sandbox sandbox;
        programentry::firstRunSetup();
        const QString db = sandbox.dataFolder() + QStringLiteral("RedeDuvaVudazoRA.vuz");
        // Unwritable keeps the file unwritable for its own lifetime. The test is skipped where the
        // file system cannot do that.
        Unwritable locked(db);
        if (!locked.active())
            QSKIP("the file system cannot make the file unwritable");
        ScriptedPrompts prompts;
        OfflineUpdateService updates;
        g_windows = programentry::createWindows(&updates);
        auto destroy = qScopeGuard([] { g_windows.reset(); });
        mainWindow()->show();
        // The database still opens, but marked read-only. The first prompt is readOnlyMessage, and
        // status panel 3 shows the mark.
        QVERIFY(dataModule()->connected());
        QVERIFY(dataModule()->readOnly());
        QVERIFY(!prompts.texts().isEmpty());
        QCOMPARE(prompts.texts().first(), TdmDataBase::readOnlyMessage(db));
        QCOMPARE(mainWindow()->statusPanel(3)->text(), QStringLiteral("READ-ONLY database"));
        QCOMPARE(mainWindow()->findChild<QLabel*>(QStringLiteral("NumEvents"))->text(), QStringLiteral("0"));
    }
};

// A full application is used, since these tests build and show real windows.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
