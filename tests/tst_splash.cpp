// The splash screen's update check tick by tick, and the main window's update menu and its
// handling of the end of a threaded update; the update component is a scripted stand-in.
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "core/shell/localdates.h"
#include "core/shell/updateservice.h"
#include "platform/keystore.h"
#include "platform/volumes.h"
#include "quenvara_version.h"
#include "shell/mainwindow.h"
#include "shell/programentry.h"
#include "shell/splashscreen.h"
#include "testsupport.h"
#include "windowtestsupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QtTest>

namespace {

// An UpdateService whose answers are set through public fields. It counts network questions in
// questions and update starts in starts. failCheck makes the network question throw QvError.
// finish hands a test-chosen outcome to finishThreadedUpdate, as a finished update thread would.
class ScriptedUpdates : public UpdateService {
public:
    bool network = false;
    bool newer = false;
    bool failCheck = false;
    // Counts every call to networkAvailable, including the calls that throw.
    int questions = 0;
    int starts = 0;
    UpdateAccount account;

    // Keeps the account it is given, so accountFromCreation can inspect it.
    void configure(const UpdateAccount& a) override { account = a; }
    bool networkAvailable() override {
        ++questions;
        if (failCheck)
            throw QvError(QStringLiteral("the server answered nonsense"));
        return network;
    }
    bool newerVersionAvailable() override { return newer; }
    void startThreadedUpdate() override { ++starts; }
    void finish(const UpdateOutcome& outcome) { finishThreadedUpdate(outcome); }
};

// These are the splash status lines that the timeline rows list tick by tick.
const QString kChecking = QStringLiteral("Checking for Updates - Please Wait");
const QString kRecent = QStringLiteral("Updates Checked Recently");
const QString kNoConnection = QStringLiteral("No WebConnection - No Version Checked");
const QString kNoNewVersion = QStringLiteral("No New Version Found");
const QString kNewVersion = QStringLiteral("New Version Found - Download");

// Reads the "Version Check" setting as text, which holds when updates were last checked.
QString versionCheck() {
    return Info().ReturnVariable(ivLASTVERSIONCHECK).toString();
}

// Turns a row's description into the stored text. Dates are taken relative to today, so the rows
// do not depend on the day the test runs. "yesterday 23:59:59" is the latest moment that is still
// due, and "today 00:00:01" the earliest that counts as recent.
QString lastCheckValue(const QString& kind) {
    const QDate today = QDate::currentDate();
    if (kind == QLatin1String("today 00:00:01"))
        return localdates::dateTimeToStr(QDateTime(today, QTime(0, 0, 1)));
    if (kind == QLatin1String("yesterday 23:59:59"))
        return localdates::dateTimeToStr(QDateTime(today.addDays(-1), QTime(23, 59, 59)));
    if (kind == QLatin1String("next month"))
        return localdates::dateTimeToStr(QDateTime(today.addMonths(1), QTime(12, 0)));
    if (kind == QLatin1String("today, written in another locale"))
        return localdates::dateTimeToStr(QDateTime(today, QTime(9, 30)),
                                         QLocale(QLocale::English, QLocale::UnitedStates));
    return kind; // taken as it is: empty or not a date at all
}

} // namespace

// Registers the enum as a metatype so it can serve as a QTest data column.
Q_DECLARE_METATYPE(UpdateOutcome::Result)

class TestSplash : public QObject {
    Q_OBJECT

    QTemporaryDir m_fakeSystem;
    // Points volume lookups at the fake mount table, so no removable volume is seen.
    std::unique_ptr<DefaultVolumeQueryOverride> m_noSticks;

    // The windows as the program entry makes them, on a fresh first-run database.
    static void createWindows(UpdateService* updates) {
        // The first-run setup comes before the windows, so that they find the fresh database. The
        // windows are kept in g_windows, which each caller resets through a scope guard.
        programentry::firstRunSetup();
        g_windows = programentry::createWindows(updates);
        splash()->timer()->stop(); // the test ticks by hand
    }

private slots:
    void initTestCase() {
        // The mount table lists only the root device.
        writeFile(m_fakeSystem.filePath(QStringLiteral("mounts")), "/dev/vda / ext4 rw 0 0\n");
        m_noSticks = std::make_unique<DefaultVolumeQueryOverride>(VolumeQuery(
            m_fakeSystem.filePath(QStringLiteral("mounts")), m_fakeSystem.filePath(QStringLiteral("sys"))));
        // A locale whose short date is day first, as the program's users mostly have.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // A fresh splash has a running 500 ms timer, the idle state and a close count of 3. Its labels
    // come from the build's version macros.
    void creation() {
        Sandbox sandbox;
        ScriptedUpdates updates;
        TfSplashScreen splash(&updates);
        QCOMPARE(splash.timer()->interval(), 500);
        QVERIFY(splash.timer()->isActive());
        QCOMPARE(splash.UpdateCheckState, tUpdateCheckState::usIdle);
        QCOMPARE(splash.SplashCloseCount, 3);
        QCOMPARE(splash.statusText(), QString());
        QCOMPARE(splash.findChild<QLabel*>(QStringLiteral("Line1Lbl"))->text(),
                 QStringLiteral("Ruvirovo Zivudu"));
        QCOMPARE(splash.findChild<QLabel*>(QStringLiteral("VersionLBL"))->text(),
                 QStringLiteral("Version : ") + QStringLiteral(QUENVARA_VERSION));
        QCOMPARE(splash.findChild<QLabel*>(QStringLiteral("DateLbl"))->text(),
                 QStringLiteral(QUENVARA_COMMENTS));
        QCOMPARE(splash.size(), QSize(357, 302));
    }

    // Each tick's status line, the tick on which the splash closes (0: still open after the
    // last tick listed) and what the check leaves in "Version Check".
    void timeline_data() {
        // A recent check shows kRecent for four ticks, closes on tick 4 and never asks about the
        // network. A due check adds a "checking" tick and a result tick, so it closes on tick 6. A
        // failing check stays on kChecking and closes on tick 5. With a newer version the splash
        // is still open after ten ticks, and the date is kept until the update ends.
        QTest::addColumn<QString>("lastCheck");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<bool>("failCheck");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("closesOnTick");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("dateWritten");
        const QStringList recent{kRecent, kRecent, kRecent, kRecent};
        QTest::newRow("today at 00:00:01 is recent")
            << "today 00:00:01" << true << true << false << recent << 4 << 0 << false;
        QTest::newRow("a later date is recent")
            << "next month" << true << true << false << recent << 4 << 0 << false;
        QTest::newRow("yesterday at 23:59:59 is due, no network")
            << "yesterday 23:59:59" << false << false << false
            << QStringList{kChecking,     kNoConnection, kNoConnection,
                           kNoConnection, kNoConnection, kNoConnection}
            << 6 << 1 << false;
        QTest::newRow("empty is due, no new version")
            << "" << true << false << false
            << QStringList{kChecking, kNoNewVersion, kRecent, kRecent, kRecent, kRecent} << 6 << 1 << true;
        QTest::newRow("unreadable is due")
            << "gestern Abend" << true << false << false
            << QStringList{kChecking, kNoNewVersion, kRecent, kRecent, kRecent, kRecent} << 6 << 1 << true;
        QTest::newRow("another locale's text is due")
            << "today, written in another locale" << true << false << false
            << QStringList{kChecking, kNoNewVersion, kRecent, kRecent, kRecent, kRecent} << 6 << 1 << true;
        QTest::newRow("a failing check still closes")
            << "" << true << false << true
            << QStringList{kChecking, kChecking, kChecking, kChecking, kChecking} << 5 << 1 << false;
        QTest::newRow("newer version: waits for the update")
            << "yesterday 23:59:59" << true << true << false
            << QStringList{kChecking,   kNewVersion, kNewVersion, kNewVersion, kNewVersion,
                           kNewVersion, kNewVersion, kNewVersion, kNewVersion, kNewVersion}
            << 0 << 1 << false;
    }
    void timeline() {
        QFETCH(QString, lastCheck);
        QFETCH(bool, network);
        QFETCH(bool, newer);
        QFETCH(bool, failCheck);
        QFETCH(QStringList, labels);
        QFETCH(int, closesOnTick);
        QFETCH(int, questions);
        QFETCH(bool, dateWritten);
        Sandbox sandbox;
        const QString before = lastCheckValue(lastCheck);
        // The last-check value is stored before the splash is made.
        Info().SetVariable(ivLASTVERSIONCHECK, before);
        ScriptedUpdates updates;
        updates.network = network;
        updates.newer = newer;
        updates.failCheck = failCheck;
        TfSplashScreen splash(&updates);
        // Stopping the timer leaves splash.tick() as the only thing that advances the check.
        splash.timer()->stop();
        int closedOnTick = 0;
        int tick = 0;
        // tick is captured by reference, so closedOnTick gets the loop counter of the tick on
        // which finished fired.
        connect(&splash, &QDialog::finished, &splash, [&] { closedOnTick = tick; });
        // The splash is shown first, so that isVisible at the end reflects whether it closed.
        splash.show();

        for (tick = 1; tick <= labels.size(); ++tick) {
            splash.tick();
            QCOMPARE(splash.statusText(), labels[tick - 1]);
            // The threaded update starts on the third tick, once.
            if (labels.contains(kNewVersion))
                QCOMPARE(updates.starts, tick >= 3 ? 1 : 0);
            // The loop stops at the first close, so no tick runs on a closed splash.
            if (closedOnTick)
                break;
        }
        QCOMPARE(closedOnTick, closesOnTick);
        QCOMPARE(splash.isVisible(), closesOnTick == 0);
        QCOMPARE(updates.questions, questions);
        // A written date must read back through strToDateTime and fall on today. Otherwise the
        // stored text must be unchanged character for character.
        if (dateWritten) {
            const auto written = localdates::strToDateTime(versionCheck());
            QVERIFY(written);
            QCOMPARE(written->date(), QDate::currentDate());
        } else {
            QCOMPARE(versionCheck(), before);
        }
    }

    // A settings file that cannot be read fails every tick; the splash still closes.
    void unreadableSettingsStillClose() {
        Sandbox sandbox;
        // A DWord 7 is stored where "Version Check" is kept as text, so each read of the setting
        // fails. The splash still closes on tick 4, like a recent check, and never asks about the
        // network. The loop is capped at 10 ticks, so a splash that never closes ends the test.
        Info().store().setValue(QString::fromLatin1(kSettingsKeyPath), QStringLiteral("Version Check"),
                                KeyStore::Value::dword(7));
        ScriptedUpdates updates;
        TfSplashScreen splash(&updates);
        splash.timer()->stop();
        splash.show();
        int ticks = 0;
        while (splash.isVisible() && ticks < 10) {
            splash.tick();
            ++ticks;
        }
        QCOMPARE(ticks, 4);
        QCOMPARE(updates.questions, 0);
    }

    // Creating the windows passes the update account to configure. The host, user and URL are
    // built from the build's macros.
    void accountFromCreation() {
        Sandbox sandbox;
        ScriptedPrompts prompts;
        ScriptedUpdates updates;
        createWindows(&updates);
        auto destroy = qScopeGuard([] { g_windows.reset(); });
        QCOMPARE(mainWindow()->WebUpdate1.data(), &updates);
        QCOMPARE(updates.account.host, QStringLiteral(QUENVARA_UPDATE_HOST));
        QCOMPARE(updates.account.user, QStringLiteral(QUENVARA_UPDATE_USER));
        QCOMPARE(updates.account.password, QStringLiteral("Hob3%Ky8=Rud"));
        QCOMPARE(updates.account.url, QStringLiteral(QUENVARA_UPDATE_HOST "/systemfw/Quenvara.INF"));
    }

    // "Due, newer version": the splash stays up until the update ends; its end closes it.
    void updateEndClosesTheSplash() {
        Sandbox sandbox;
        ScriptedPrompts prompts;
        ScriptedUpdates updates;
        updates.network = true;
        updates.newer = true;
        createWindows(&updates);
        auto destroy = qScopeGuard([] { g_windows.reset(); });
        // The setting is written after createWindows, whose first-run setup also writes it.
        Info().SetVariable(ivLASTVERSIONCHECK, lastCheckValue(QStringLiteral("yesterday 23:59:59")));
        splash()->show();
        // The third tick starts the threaded update, and by the fifth tick the splash is waiting
        // for the download.
        for (int tick = 1; tick <= 5; ++tick)
            splash()->tick();
        QCOMPARE(updates.starts, 1);
        QCOMPARE(splash()->UpdateCheckState, tUpdateCheckState::usWaitDownloadUpdate);
        QVERIFY(splash()->isVisible());

        const QString package = sandbox.dataFolder() + QStringLiteral("update/Quenvara-1.1.0.0.tar.gz");
        // The outcome carries the result, the version, the package path, the text shown with the
        // package and an empty last field. The prompt must show the path with native separators.
        updates.finish({UpdateOutcome::Result::PackageReady,
                        QStringLiteral("1.1.0.0"),
                        package,
                        QStringLiteral("Faster import."),
                        {}});
        QVERIFY(!splash()->isVisible());
        QCOMPARE(splash()->UpdateCheckState, tUpdateCheckState::usIdle);
        QVERIFY(!splash()->timer()->isActive());
        QCOMPARE(localdates::strToDateTime(versionCheck())->date(), QDate::currentDate());
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].kind, Prompts::Kind::Information);
        QVERIFY(prompts.asked[0].text.contains(QDir::toNativeSeparators(package)));
        QVERIFY(prompts.asked[0].text.contains(QStringLiteral("Faster import.")));
    }

    // For each result, the row says whether "Version Check" changes and which prompt kind follows,
    // with -1 meaning none. NoConnection and Failed leave the date alone, so the next start checks
    // again.
    void checkForUpdates_data() {
        using R = UpdateOutcome::Result;
        QTest::addColumn<UpdateOutcome::Result>("result");
        QTest::addColumn<bool>("dateWritten");
        QTest::addColumn<int>("promptKind"); // -1: nothing said
        QTest::newRow("no new version") << R::NoNewerVersion << true << -1;
        QTest::newRow("no connection: the next start asks again") << R::NoConnection << false << -1;
        QTest::newRow("package ready") << R::PackageReady << true << int(Prompts::Kind::Information);
        QTest::newRow("package rejected") << R::PackageRejected << true << int(Prompts::Kind::Warning);
        QTest::newRow("download failed") << R::Failed << false << int(Prompts::Kind::Warning);
    }
    void checkForUpdates() {
        QFETCH(UpdateOutcome::Result, result);
        QFETCH(bool, dateWritten);
        QFETCH(int, promptKind);
        Sandbox sandbox;
        ScriptedPrompts prompts;
        ScriptedUpdates updates;
        createWindows(&updates);
        auto destroy = qScopeGuard([] { g_windows.reset(); });
        const QString before = lastCheckValue(QStringLiteral("yesterday 23:59:59"));
        Info().SetVariable(ivLASTVERSIONCHECK, before);

        // The CheckVersion menu action starts one threaded update and shows its progress in status
        // panel 1. Ending the update clears that panel.
        mainWindow()->findChild<QAction*>(QStringLiteral("CheckVersion"))->trigger();
        QCOMPARE(mainWindow()->statusPanel(1)->text(), QStringLiteral("Checking for Updates"));
        QCOMPARE(updates.starts, 1);

        updates.finish({result,
                        QStringLiteral("1.1.0.0"),
                        QStringLiteral("/x/update/q.zip"),
                        {},
                        QStringLiteral("why")});
        QCOMPARE(mainWindow()->statusPanel(1)->text(), QString());
        // The stored text differs from before exactly when the row expects a new date.
        QCOMPARE(versionCheck() != before, dateWritten);
        QCOMPARE(prompts.asked.size(), promptKind < 0 ? 0 : 1);
        if (promptKind >= 0)
            QCOMPARE(int(prompts.asked[0].kind), promptKind);
    }

    // The DebugUpdate1 item toggles DebugLog and the update service's logging together. The log
    // file name starts as WUPDATE.LOG. The first toggle switches it to Quenvara.Log, and the
    // second turns logging off but keeps that name.
    void debugUpdateToggledTwice() {
        Sandbox sandbox;
        ScriptedPrompts prompts;
        ScriptedUpdates updates;
        createWindows(&updates);
        auto destroy = qScopeGuard([] { g_windows.reset(); });
        auto* item = mainWindow()->findChild<QAction*>(QStringLiteral("DebugUpdate1"));
        QVERIFY(!mainWindow()->DebugLog);
        QVERIFY(!updates.logging());
        QCOMPARE(updates.logFile(), QStringLiteral("WUPDATE.LOG"));

        item->trigger();
        QVERIFY(mainWindow()->DebugLog);
        QVERIFY(item->isChecked());
        QVERIFY(updates.logging());
        QCOMPARE(updates.logFile(), QStringLiteral("Quenvara.Log"));

        item->trigger();
        QVERIFY(!mainWindow()->DebugLog);
        QVERIFY(!item->isChecked());
        QVERIFY(!updates.logging());
        QCOMPARE(updates.logFile(), QStringLiteral("Quenvara.Log"));
    }
};

// A full application is used, since these tests build real windows.
QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
