// The "Log File List" page as the user meets it: the stick coming and going, the page's folder
// and mask, the option boxes, the context menu and an import through the window.
#include "core/database/datamodule.h"
#include "core/shell/info.h"
#include "core/shell/updateservice.h"
#include "fakesystem.h"
#include "gui/logfiles/checkfilemodel.h"
#include "gui/logfiles/importsummary.h"
#include "platform/usbwatcher.h"
#include "shell/mainwindow.h"
#include "shell/modal.h"
#include "shell/programentry.h"
#include "testsupport.h"
#include "windowtestsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

namespace {
// In the order the list shows them.
const QStringList kFixtures{QStringLiteral("ABCDE0000_160318.fls"), QStringLiteral("ABCDE1234_160315.fls"),
                            QStringLiteral("ABCDE5678_160316.fls")};

QTabWidget* pages() {
    return child<QTabWidget>("PageCtrl");
}
bool tabShown(const char* page) {
    return pages()->isTabVisible(pages()->indexOf(child<QWidget>(page)));
}
// The user clicks a tab (the page hub runs).
CheckFileModel* files() {
    return logFilePage()->fileList();
}
// "Read Log File", and wait until the import on its worker thread has ended.
void readTickedFiles() {
    QSignalSpy done(mainWindow(), &TMainFrm::importDone);
    child<QPushButton>("ReadLogFileBTN")->click();
    QVERIFY(logFileGroup()->importRunning());
    QVERIFY(!child<QPushButton>("ReadLogFileBTN")->isEnabled());
    QVERIFY(done.wait(60000));
}
QStringList listed() {
    QStringList names;
    for (int i = 0; i < files()->count(); ++i)
        names << files()->fileName(i);
    return names;
}
} // namespace

class TestLogFilePage : public QObject {
    Q_OBJECT

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<FakeSystem> m_machine;
    std::unique_ptr<DefaultVolumeQueryOverride> m_volumes;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<OfflineUpdateService> m_updates;
    QString m_stick;

    // Mounts (or unmounts) the fake stick; its log folder is spelt in lower case.
    void mountStick(bool mounted) {
        QByteArray table = "/dev/sda2 / ext4 rw 0 0\n";
        if (mounted)
            table += "/dev/sdb1 " + QFile::encodeName(m_stick) + " vfat rw 0 0\n";
        m_machine->writeMounts(table);
    }
    void start() {
        m_updates = std::make_unique<OfflineUpdateService>();
        g_windows = programentry::createWindows(m_updates.get());
        mainWindow()->show();
    }

private slots:
    void init() {
        m_sandbox = std::make_unique<Sandbox>();
        m_prompts = std::make_unique<ScriptedPrompts>();
        m_machine = std::make_unique<FakeSystem>();
        m_machine->addDisk(QStringLiteral("sda"), QStringLiteral("pci0000:00/ata1/host0/block"), "0",
                           {QStringLiteral("sda2")});
        m_machine->addDisk(QStringLiteral("sdb"), QStringLiteral("pci0000:00/usb1/1-1/host6/block"), "0",
                           {QStringLiteral("sdb1")});
        m_stick = m_sandbox->root() + QStringLiteral("/media/STICK");
        QVERIFY(QDir().mkpath(m_stick + QStringLiteral("/forklift")));
        for (const QString& f : kFixtures)
            QVERIFY(QFile::copy(QStringLiteral(QUENVARA_TEST_DATA "/") + f,
                                m_stick + QStringLiteral("/forklift/") + f));
        writeFile(m_stick + QStringLiteral("/forklift/readme.txt"), "not a log");
        mountStick(true);
        m_volumes = std::make_unique<DefaultVolumeQueryOverride>(m_machine->query());
        programentry::firstRunSetup();
    }
    void cleanup() {
        setModalRunner(nullptr);
        g_windows.reset();
        m_volumes.reset();
        m_machine.reset();
        m_prompts.reset();
        m_sandbox.reset();
    }

    void stickAtStartShowsItsLogFolder() {
        start();
        QVERIFY(tabShown("LogFileListSHT"));
        QVERIFY(mainWindow()->USBDrv.isEmpty()); // never asked: counts as present
        userOpens("LogFileListSHT");
        QCOMPARE(logFilePage()->currentDrive(), m_stick);
        QCOMPARE(logFilePage()->shownFolder(), m_stick + QStringLiteral("/forklift"));
        QCOMPARE(listed(),
                 QStringList({kFixtures.at(0), kFixtures.at(1), kFixtures.at(2)})); // only log files
        QVERIFY(child<QWidget>("LogFileGB")->isVisible());
        QVERIFY(!child<QWidget>("DownloadGB")->isVisible());
        // Leaving for the unit register hides both groups; the viewer brings the logger group back.
        userOpens("UnitRegisterSHT");
        QVERIFY(!child<QWidget>("LogFileGB")->isVisible());
        QVERIFY(!child<QWidget>("DownloadGB")->isVisible());
        userOpens("DBViewerSHT");
        QVERIFY(child<QWidget>("DownloadGB")->isVisible());
    }

    void removalAndInsertion() {
        start();
        auto* watcher = mainWindow()->findChild<TUsbClass*>(QStringLiteral("FUsb"));
        QVERIFY(watcher);
        userOpens("LogFileListSHT");
        // Any USB device leaving takes the page away, even with the stick still in.
        watcher->simulateDeviceChange(false, {}, {}, {});
        QCOMPARE(pages()->currentWidget()->objectName(), QStringLiteral("DBViewerSHT"));
        QVERIFY(!tabShown("LogFileListSHT"));
        QCOMPARE(mainWindow()->USBDrv, QStringLiteral("-"));
        QCOMPARE(logFilePage()->currentDrive(), QStringLiteral("/"));
        QCOMPARE(logFilePage()->shownFolder(),
                 m_sandbox->dataFolder().chopped(1)); // no Forklift folder there
        // A device arriving brings it back and points the tree at the stick.
        watcher->simulateDeviceChange(true, {}, {}, {});
        QVERIFY(tabShown("LogFileListSHT"));
        QCOMPARE(mainWindow()->USBDrv, m_stick);
        QCOMPARE(logFilePage()->shownFolder(), m_stick + QStringLiteral("/forklift"));
        // A mouse arriving while no stick is mounted shows the tab but leaves the drive box alone.
        mountStick(false);
        watcher->simulateDeviceChange(false, {}, {}, {});
        watcher->simulateDeviceChange(true, QStringLiteral("USB Optical Mouse"), {}, {});
        QVERIFY(tabShown("LogFileListSHT"));
        QCOMPARE(mainWindow()->USBDrv, QStringLiteral("-"));
        QCOMPARE(logFilePage()->currentDrive(), QStringLiteral("/"));
    }

    void optionBoxesFollowTheSettings() {
        Info().SetVariable(ivDELETEONREADLOGFILE, true);
        Info().SetVariable(ivBACKUPONREADLOGFILE, true);
        start();
        userOpens("LogFileListSHT");
        QVERIFY(child<QCheckBox>("BackupOnReadCB")->isChecked());
        QVERIFY(!child<QCheckBox>("DeleteOnReadCB")->isChecked());
        QCOMPARE(Info().ReturnVariable(ivDELETEONREADLOGFILE), QVariant(false));
        // Ticking delete clears backup, on screen and in the settings.
        child<QCheckBox>("DeleteOnReadCB")->click();
        QVERIFY(!child<QCheckBox>("BackupOnReadCB")->isChecked());
        QCOMPARE(Info().ReturnVariable(ivDELETEONREADLOGFILE), QVariant(true));
        QCOMPARE(Info().ReturnVariable(ivBACKUPONREADLOGFILE), QVariant(false));
        child<QCheckBox>("BackupOnReadCB")->click();
        QVERIFY(!child<QCheckBox>("DeleteOnReadCB")->isChecked());
        QCOMPARE(Info().ReturnVariable(ivDELETEONREADLOGFILE), QVariant(false));
        QCOMPARE(Info().ReturnVariable(ivBACKUPONREADLOGFILE), QVariant(true));
        QCOMPARE(child<QLabel>("NumEvents")->text(), QStringLiteral("0"));
    }

    void contextMenu() {
        start();
        userOpens("LogFileListSHT");
        auto* del = child<QAction>("DeleteSelectedFile1");
        logFilePage()->CheckFilePopupMenuPopup();
        QVERIFY(!del->isEnabled());
        QCOMPARE(del->text(), QStringLiteral("De&lete Selected Files"));
        files()->setChecked(1, true);
        logFilePage()->CheckFilePopupMenuPopup();
        QVERIFY(del->isEnabled());
        QCOMPARE(del->text(), QStringLiteral("De&lete Selected File"));
        logFilePage()->CheckAllFilesClick();
        QCOMPARE(files()->checkedCount(), 3);
        QCOMPARE(m_prompts->texts().last(), QStringLiteral("3 Files Selected"));
        logFilePage()->CheckFilePopupMenuPopup();
        QCOMPARE(del->text(), QStringLiteral("De&lete Selected Files"));
        logFilePage()->UnCheckAllFilesClick();
        QCOMPARE(m_prompts->texts().last(), QStringLiteral("3 Files De-Selected"));
        QCOMPARE(files()->checkedCount(), 0);
        // Two ticked files: No to the first, Yes to the second.
        files()->setChecked(0, true);
        files()->setChecked(2, true);
        m_prompts->asked.clear();
        m_prompts->script = {Prompts::Answer::No, Prompts::Answer::Yes};
        logFilePage()->DeleteSelectedFile1Click();
        QCOMPARE(m_prompts->texts(),
                 QStringList({QStringLiteral("Delete :- ABCDE0000_160318.fls\n\rAre you sure?"),
                              QStringLiteral("Delete :- ABCDE5678_160316.fls\n\rAre you sure?")}));
        QCOMPARE(m_prompts->asked.first().defaultAnswer, Prompts::Answer::No);
        QCOMPARE(listed(), QStringList({kFixtures.at(0), kFixtures.at(1)}));
    }

    void importThroughTheWindow() {
        start();
        userOpens("LogFileListSHT");
        for (int i = 0; i < files()->count(); ++i)
            files()->setChecked(i, true);
        QList<ImportSummary::Row> summary;
        setModalRunner([&summary](QDialog& d) {
            summary = static_cast<ImportSummary&>(d).rows();
            return int(QDialog::Accepted);
        });
        // The damaged file asks once (OK goes on), every file reports its count.
        readTickedFiles();
        const QStringList texts = m_prompts->texts();
        QVERIFY2(texts.contains(QStringLiteral("3 Records were read into Database")),
                 qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("Found Termination in Record 1 But record discarded")));
        QVERIFY(texts.contains(QStringLiteral("0 Records were read into Database")));
        QCOMPARE(dataModule()->L3DownLoadTbl->recordCount(), 3);
        QCOMPARE(dataModule()->L3ForkLiftEventTbl->recordCount(),
                 4); // three from the first file, one after the damage
        QCOMPARE(child<QLabel>("NumEvents")->text(), QStringLiteral("4"));
        // One window closes the batch: every file with its figures, in the order read.
        QCOMPARE(summary.size(), 3);
        QCOMPARE(summary.at(0).file, kFixtures.at(0));
        QCOMPARE(summary.at(1).stored, qint64(3));
        QCOMPARE(summary.at(2).damaged, qint64(1));
        QCOMPARE(summary.at(2).fate, QStringLiteral("backed up as ABCDE5678_160316.f~s"));
        // Backed up by default: gone from the stick, in the backup folder under the new name.
        QVERIFY(listed().isEmpty());
        QVERIFY(QFile::exists(m_sandbox->dataFolder() + QStringLiteral("__backup/ABCDE1234_160315.f~s")));
        auto* button = child<QPushButton>("ReadLogFileBTN");
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Read Log File"));
        QVERIFY(!child<QWidget>("ReadingFileLBL")->isVisible());
        QVERIFY(child<QWidget>("CheckFileListBox")->isEnabled());
        // The stick is still there, so the page stays.
        QCOMPARE(pages()->currentWidget()->objectName(), QStringLiteral("LogFileListSHT"));
    }

    void importFromDocumentsWithoutStick() {
        mountStick(false);
        start();
        QVERIFY(!tabShown("LogFileListSHT"));
        const QString windSpd = m_sandbox->dataFolder() + QStringLiteral("WIND_SPD");
        QVERIFY(QDir().mkpath(windSpd));
        QVERIFY(QFile::copy(QStringLiteral(QUENVARA_TEST_DATA "/ABCDE1234_160315.fls"),
                            windSpd + QStringLiteral("/ABCDE1234_160315.fls")));
        mainWindow()->LoadFilefromDirectory1Click();
        QCOMPARE(pages()->currentWidget()->objectName(), QStringLiteral("LogFileListSHT"));
        QCOMPARE(logFilePage()->currentDrive(), QStringLiteral("/"));
        QCOMPARE(logFilePage()->shownFolder(), windSpd);
        files()->setChecked(0, true);
        readTickedFiles();
        QCOMPARE(dataModule()->L3DownLoadTbl->recordCount(), 1);
        // No removable drive left: back to the viewer, the page's tab hidden, and the top panel
        // as the viewer has it: the "Data Logger" group with "&Print".
        QCOMPARE(pages()->currentWidget()->objectName(), QStringLiteral("DBViewerSHT"));
        QVERIFY(!tabShown("LogFileListSHT"));
        QVERIFY(!child<QWidget>("LogFileGB")->isVisible());
        QVERIFY(child<QWidget>("DownloadGB")->isVisible());
        QVERIFY(child<QPushButton>("PrintBtn")->isVisible());
    }

    // Reached through "Load File from Directory" on a fresh start (no stick ever seen): the list
    // holds log files only, never the database beside them, and the boxes show the settings in force.
    void loadFromDirectoryListsLogFilesAndTheSettingsInForce() {
        mountStick(false);
        Info().SetVariable(ivBACKUPONREADLOGFILE, true);
        Info().SetVariable(ivDELETEONREADLOGFILE, false);
        start();
        const QString data = m_sandbox->dataFolder();
        QVERIFY(QFile::copy(QStringLiteral(QUENVARA_TEST_DATA "/ABCDE1234_160315.fls"),
                            data + QStringLiteral("ABCDE1234_160315.fls")));
        writeFile(data + QStringLiteral("notes.txt"), "not a log");
        mainWindow()->LoadFilefromDirectory1Click();
        QCOMPARE(logFilePage()->shownFolder() + QLatin1Char('/'), data);
        QVERIFY(QFile::exists(data + QStringLiteral("RedeDuvaVudazoRA.vuz")));
        QCOMPARE(listed(), QStringList{QStringLiteral("ABCDE1234_160315.fls")});
        QVERIFY(child<QCheckBox>("BackupOnReadCB")->isChecked());
        QVERIFY(!child<QCheckBox>("DeleteOnReadCB")->isChecked());
    }

    // The folder tree opens a folder with a double click; a single click only selects it.
    void folderTreeOpensOnDoubleClick() {
        QVERIFY(QDir().mkpath(m_stick + QStringLiteral("/other")));
        writeFile(m_stick + QStringLiteral("/other/ABCDE9999_160320.fls"), QByteArray(12, '\0'));
        start();
        userOpens("LogFileListSHT");
        const QString before = logFilePage()->shownFolder();
        auto* tree = child<QTreeView>("DirectoryListBox");
        auto* model = static_cast<QFileSystemModel*>(tree->model());
        QModelIndex other;
        QTRY_VERIFY((other = model->index(m_stick + QStringLiteral("/other"))).isValid() &&
                    !tree->visualRect(other).isEmpty());
        const QPoint at = tree->visualRect(other).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(logFilePage()->shownFolder(), before);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(logFilePage()->shownFolder(), m_stick + QStringLiteral("/other"));
    }
};

QTEST_MAIN(TestLogFilePage)
#include "tst_logfilepage.moc"
