// First steps in the window: the manual on F1 and in the Help menu, the hint on an empty viewer,
// "Import Log Files..." with the summary of a batch, and the stick noticed in the status bar.
#include "core/database/datamodule.h"
#include "core/shell/info.h"
#include "gui/help/aboutdialog.h"
#include "gui/help/helptopics.h"
#include "gui/help/helpwindow.h"
#include "gui/logfiles/checkfilemodel.h"
#include "gui/logfiles/importsummary.h"
#include "gui/reports/clearrecords.h"
#include "platform/usbwatcher.h"
#include "quenvara_version.h"
#include "shell/modal.h"
#include "windowtestsupport.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

namespace {

// The test data folder comes from a string-literal macro, joined with "/" at compile time.
QString fixture(const char* name) {
    return QStringLiteral(QUENVARA_TEST_DATA "/") + QLatin1String(name);
}

// The page and anchor of a manual URL: "units.html", "reports.html#clear".
QString topicOf(const QUrl& url) {
    // For example, ".../reports.html#clear" gives "reports.html#clear"; a URL without a fragment
    // gives just the file name.
    return url.fileName() + (url.hasFragment() ? QLatin1Char('#') + url.fragment() : QString());
}

QString shownTopic() {
    HelpWindow* help = mainWindow()->helpWindow();
    // A hidden or absent help window gives a fixed text, so a failed compare prints something
    // readable rather than an old topic.
    if (!help || !help->isVisible())
        return QStringLiteral("(no help window)");
    return topicOf(help->source());
}

// The first widget of `parent` that can take the focus and is shown; the parent itself if none.
QWidget* focusableIn(QWidget* parent) {
    // findChildren searches all descendants, so the match may sit deep in a layout. Only shown,
    // enabled widgets that accept Tab focus count.
    const QList<QWidget*> children = parent->findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return parent;
}

// Presses F1 on the widget, as the user does with the focus on it.
void pressF1On(QWidget* widget) {
    // F1 goes to the focus widget of the active window, so the window is activated, and the test
    // waits until it is active before setting the focus.
    widget->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(widget->window()));
    widget->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(widget, Qt::Key_F1);
}

// The cells of the summary grid, one string list per row.
QList<QStringList> gridRows(QDialog& d) {
    // A missing grid gives an empty list instead of a crash.
    auto* grid = d.findChild<QTableWidget*>(QStringLiteral("SummaryGrid"));
    QList<QStringList> rows;
    for (int r = 0; grid && r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << grid->item(r, c)->text();
        rows << cells;
    }
    return rows;
}

} // namespace

// Each test function starts its own window through startWindows(). Before that, init() sets up the
// disks, the stick's folder and the summary recorder.
class TestFirstSteps : public WindowTest {
    Q_OBJECT

    QString m_stick;
    QList<QList<QStringList>> m_summaries; // every summary window shown: its rows

    // Summary windows are answered by closing them, after their rows were kept.
    void recordSummaries() {
        // Every modal dialog goes to this runner instead of running. Summary windows have their
        // rows kept, and each dialog is answered Accepted.
        setModalRunner([this](QDialog& d) {
            if (d.objectName() == QLatin1String("ImportSummary"))
                m_summaries << gridRows(d);
            return int(QDialog::Accepted);
        });
    }
    // "Import Log Files..." with these files and folders picked, to the end of the import.
    void importFromMenu(const QStringList& picked) {
        // The picker returns the given paths, whatever folder it is offered.
        setLogFilesPicker([picked](const QString&) { return picked; });
        // The spy is set up before the trigger, so a fast importDone is not missed.
        QSignalSpy done(mainWindow(), &TMainFrm::importDone);
        child<QAction>("ImportLogFiles1")->trigger();
        // The import must still be running after trigger() returns, so the test waits up to 60 s
        // for importDone.
        QVERIFY(logFileGroup()->importRunning());
        QVERIFY(done.wait(60000));
    }
    QString copyToFolder(const QString& folder, const char* name) {
        const QString to = folder + QLatin1Char('/') + QLatin1String(name);
        // QVERIFY returns from the function it is in, so the inner lambda lets copyToFolder still
        // return the path.
        [&] {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::copy(fixture(name), to));
        }();
        return to;
    }
    void mountStick(bool mounted) {
        // Mount table lines (device, mount point, type, options, two numbers). The root disk is
        // always listed; the stick's partition at m_stick is listed only when mounted.
        QByteArray table = "/dev/sda2 / ext4 rw 0 0\n";
        // encodeName turns the path into the local 8-bit encoding used for file names.
        if (mounted)
            table += "/dev/sdb1 " + QFile::encodeName(m_stick) + " vfat rw 0 0\n";
        m_machine->writeMounts(table);
    }
    TUsbClass* usbWatcher() { return mainWindow()->findChild<TUsbClass*>(QStringLiteral("FUsb")); }

private slots:
    void init() {
        setUpWindowTest();
        // Two disks: sda on an ATA path holds the root, and sdb on a USB path is the stick.
        m_machine->addDisk(QStringLiteral("sda"), QStringLiteral("pci0000:00/ata1/host0/block"), "0",
                           {QStringLiteral("sda2")});
        m_machine->addDisk(QStringLiteral("sdb"), QStringLiteral("pci0000:00/usb1/1-1/host6/block"), "0",
                           {QStringLiteral("sdb1")});
        m_stick = m_sandbox->root() + QStringLiteral("/media/STICK");
        QVERIFY(QDir().mkpath(m_stick));
        programentry::firstRunSetup();
        // The test object lives through all test functions, so the summaries of the previous one
        // are dropped here.
        m_summaries.clear();
        recordSummaries();
    }
    void cleanup() {
        setModalRunner(nullptr);
        setLogFilesPicker(nullptr);
        setFilePicker(nullptr);
        tearDownWindowTest();
    }

    // ---- The manual on F1 ------------------------------------------------------------------

    void f1OpensTheTopicOfThePage_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("onTheTabBar"); // the focus on the window's tabs, not in the page
        QTest::addColumn<QString>("topic");
        QTest::newRow("viewer") << "DBViewerSHT" << false << "getting-started.html#viewer";
        QTest::newRow("log file list") << "LogFileListSHT" << false << "getting-started.html#stick";
        QTest::newRow("unit register") << "UnitRegisterSHT" << false << "units.html";
        QTest::newRow("events") << "EventsPage" << false << "events.html";
        QTest::newRow("fleet overview") << "FleetOverviewPage" << false << "overview.html";
        QTest::newRow("settings") << "SettingsSHT" << false << "settings.html";
        QTest::newRow("tabs, viewer shown") << "DBViewerSHT" << true << "getting-started.html#viewer";
        QTest::newRow("tabs, events shown") << "EventsPage" << true << "events.html";
    }
    void f1OpensTheTopicOfThePage() {
        QFETCH(QString, page);
        QFETCH(bool, onTheTabBar);
        QFETCH(QString, topic);
        startWindows();
        // The page is found by object name. setTabShown brings up its tab, in case it is hidden,
        // before it is made the active page.
        QWidget* shown = child<QWidget>(page.toLatin1().constData());
        mainWindow()->setTabShown(shown, true);
        mainWindow()->setActivePage(shown);
        // With onTheTabBar set, F1 goes to the tab bar, which must still give the active page's
        // topic.
        pressF1On(onTheTabBar ? child<QTabWidget>("PageCtrl")->tabBar() : focusableIn(shown));
        QCOMPARE(shownTopic(), topic);
        QVERIFY(mainWindow()->helpWindow()->windowTitle().contains(QLatin1String("Quenvara Help")));
    }

    // The top panel's groups have topics of their own.
    void f1OnTheTopPanel_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("topic");
        QTest::newRow("Print") << "PrintBtn"
                               << "getting-started.html#viewer";
        QTest::newRow("Read Log File") << "ReadLogFileBTN"
                                       << "getting-started.html#stick";
    }
    void f1OnTheTopPanel() {
        QFETCH(QString, control);
        QFETCH(QString, topic);
        startWindows();
        // The Read Log File button's group is set up first, through the same handler as the menu
        // item, before F1 is pressed on the button.
        if (control == QLatin1String("ReadLogFileBTN"))
            mainWindow()->LoadFilefromDirectory1Click();
        pressF1On(child<QWidget>(control.toLatin1().constData()));
        QCOMPARE(shownTopic(), topic);
    }

    // F1 in a modal dialog opens its topic in a help window that the dialog does not block.
    void f1InADialog_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("topic");
        QTest::newRow("report selection") << "ReportSelectFL"
                                          << "reports.html#print";
        QTest::newRow("record clearing") << "ClearRecrds"
                                         << "reports.html#clear";
        QTest::newRow("serial number") << "SerialNumberFRM"
                                       << "units.html";
        QTest::newRow("about") << "AboutQuenvara"
                               << "Pelvorin.html";
    }
    void f1InADialog() {
        QFETCH(QString, dialog);
        QFETCH(QString, topic);
        startWindows();
        QString seenTopic;
        bool ownedByDialog = false;
        QString opened;
        // The runner shows the dialog application-modal for real and presses F1 inside it. It
        // records the help window's topic and parent, then rejects the dialog.
        setModalRunner([&](QDialog& d) {
            opened = d.objectName();
            d.setWindowModality(Qt::ApplicationModal);
            d.show();
            pressF1On(focusableIn(&d));
            seenTopic = shownTopic();
            // A help window parented to the modal dialog is not blocked by it.
            ownedByDialog = mainWindow()->helpWindow() && mainWindow()->helpWindow()->parentWidget() == &d;
            d.hide();
            return int(QDialog::Rejected);
        });
        // Each branch opens its dialog the way the user does.
        if (dialog == QLatin1String("ReportSelectFL")) {
            child<QPushButton>("PrintBtn")->click();
        } else if (dialog == QLatin1String("ClearRecrds")) {
            child<QAction>("ClearOldRecords")->trigger();
        } else if (dialog == QLatin1String("SerialNumberFRM")) {
            userOpens("UnitRegisterSHT");
            // Insert on the unit register's navigator opens the serial number dialog.
            child<DBNavigator>("UnitRegisterNavigator")->press(DBNavigator::Insert);
        } else {
            child<QAction>("AboutQuenvara1")->trigger();
        }
        QCOMPARE(opened, dialog);
        QCOMPARE(seenTopic, topic);
        QVERIFY(ownedByDialog);
        // Back in the main window, F1 brings the help window back to it.
        pressF1On(child<QWidget>("EventDBGrid"));
        QCOMPARE(shownTopic(), QStringLiteral("getting-started.html#viewer"));
        QCOMPARE(mainWindow()->helpWindow()->parentWidget(), mainWindow());
    }

    void helpMenu() {
        startWindows();
        child<QAction>("HelpContents1")->trigger();
        // Help contents opens the manual's start page, and F1 is also that action's shortcut.
        QCOMPARE(shownTopic(), QStringLiteral("Pelvorin.html"));
        QCOMPARE(child<QAction>("HelpContents1")->shortcut(), QKeySequence(Qt::Key_F1));
        child<QAction>("KeyboardShortcuts1")->trigger();
        QCOMPARE(shownTopic(), QStringLiteral("shortcuts.html"));
        QString about;
        setModalRunner([&about](QDialog& d) {
            // The cast relies on the About action's dialog being an AboutDialog.
            about = static_cast<AboutDialog&>(d).text();
            return int(QDialog::Accepted);
        });
        child<QAction>("AboutQuenvara1")->trigger();
        // The about text must name the version, the database file, and each library and licence
        // listed.
        for (const QString& part :
             {QStringLiteral(QUENVARA_VERSION), QStringLiteral(QUENVARA_COMMENTS),
              QStringLiteral("RedeDuvaVudazoRA.vuz"), QStringLiteral("SQLite 3."), QStringLiteral("Qt"),
              QStringLiteral("LGPL-3.0"), QStringLiteral("libcurl"), QStringLiteral("OpenSSL"),
              QStringLiteral("HIDAPI")})
            QVERIFY2(about.contains(part), qPrintable(part + QStringLiteral(" missing from: ") + about));
    }

    // Every link between the manual's pages leads to a page and an anchor that are there.
    void manualLinksResolve() {
        help::loadManual();
        // Group 1 takes a link target with no '#' or ':', so links with a scheme such as http: or
        // mailto: never match. Group 2 is the optional anchor. For example,
        // href="reports.html#clear" gives "reports.html" and "clear".
        const QRegularExpression link(QStringLiteral("href=\"([^\"#:]*)(?:#([^\"]+))?\""));
        int pages = 0;
        QDirIterator it(QStringLiteral(":/Pelvorin"));
        while (it.hasNext()) {
            const QString page = it.next();
            ++pages;
            QFile f(page);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(f.readAll());
            for (auto m = link.globalMatch(html); m.hasNext();) {
                const auto match = m.next();
                const QString target =
                    match.captured(1).isEmpty() ? page : QStringLiteral(":/Pelvorin/") + match.captured(1);
                QFile t(target);
                QVERIFY2(t.open(QIODevice::ReadOnly), qPrintable(page + QStringLiteral(" -> ") + target));
                // An anchor counts as present when the target holds name="anchor"; id attributes
                // are not looked for.
                if (!match.captured(2).isEmpty())
                    QVERIFY2(t.readAll().contains("name=\"" + match.captured(2).toUtf8() + '"'),
                             qPrintable(page + QStringLiteral(" -> ") + match.captured(0)));
            }
        }
        // At least ten pages are required, so an empty or missing resource folder does not pass.
        QVERIFY(pages >= 10);
    }

    // ---- The empty viewer ------------------------------------------------------------------

    void emptyStateFollowsTheDownloads() {
        startWindows();
        auto* hint = child<QLabel>("EmptyStateHint");
        QVERIFY(viewerPage()->emptyStateShown());
        QVERIFY(hint->isVisible());
        QVERIFY(hint->text().contains(QLatin1String("Import Log Files...")));
        QVERIFY(hint->text().contains(QLatin1String("USB stick")));
        // A download comes in: the hint goes.
        importFromMenu({copyToFolder(m_sandbox->root() + QStringLiteral("/in"), "ABCDE1234_160315.fls")});
        QVERIFY(!viewerPage()->emptyStateShown());
        // Clearing the records of its days takes the download away: the hint is back.
        m_prompts->script = {Prompts::Answer::Yes};
        setModalRunner([](QDialog& d) {
            // A range wide enough to hold the days of the imported download.
            d.findChild<QDateEdit*>(QStringLiteral("FromDateTimePicker"))->setDate(QDate(2016, 1, 1));
            d.findChild<QDateEdit*>(QStringLiteral("ToDateTimePicker"))->setDate(QDate(2016, 12, 31));
            static_cast<TClearRecrds&>(d).DeleteRecordsGBClick();
            return int(QDialog::Accepted);
        });
        child<QAction>("ClearOldRecords")->trigger();
        QCOMPARE(dataModule()->L3DownLoadTbl->recordCount(), 0);
        QVERIFY(viewerPage()->emptyStateShown());
        // Another database file with a download hides it; an empty one shows it again.
        const QString filled = m_sandbox->root() + QStringLiteral("/filled.vuz");
        const QString empty = m_sandbox->root() + QStringLiteral("/empty.vuz");
        TdmDataBase::createDatabase(filled);
        TdmDataBase::createDatabase(empty);
        execSql(filled,
                {QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('77', 45000)")});
        QString pick = filled;
        // pick is captured by reference, so changing it chooses the other file on the next load.
        setFilePicker([&pick](const OpenFileRequest&) { return pick; });
        // The runner is cleared, so no earlier runner answers the dialogs of the load.
        setModalRunner(nullptr);
        mainWindow()->LoadDatabaseFile1Click();
        QCOMPARE(dataModule()->databaseFile(), filled);
        QVERIFY(!viewerPage()->emptyStateShown());
        pick = empty;
        mainWindow()->LoadDatabaseFile1Click();
        QCOMPARE(dataModule()->databaseFile(), empty);
        QVERIFY(viewerPage()->emptyStateShown());
    }

    // ---- "Import Log Files..." and the summary ---------------------------------------------

    void menuImportOfSeveralFiles() {
        startWindows();
        const QString in = m_sandbox->root() + QStringLiteral("/mail");
        const QString first = copyToFolder(in, "ABCDE1234_160315.fls");
        importFromMenu({first});
        QVERIFY(m_summaries.isEmpty()); // one file: its own message is enough
        // The same file again (a copy kept elsewhere), a damaged one and an empty one.
        const QString again = copyToFolder(in + QStringLiteral("/copy"), "ABCDE1234_160315.fls");
        const QString damaged = copyToFolder(in, "ABCDE5678_160316.fls");
        const QString empty = copyToFolder(in, "ABCDE0000_160318.fls");
        // asked is cleared so that texts() holds only the second import's prompts.
        m_prompts->asked.clear();
        importFromMenu({again, damaged, empty});
        // The questions and messages of "Read Log File", each file's own.
        const QStringList texts = m_prompts->texts();
        // Exactly one duplicate question, for the copy of the first file.
        QVERIFY2(texts.filter(QStringLiteral("was already imported on")).size() == 1,
                 qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("Found Termination in Record 1 But record discarded")));
        QVERIFY(texts.contains(QStringLiteral("0 Records were read into Database")));
        // Three files in one batch give one summary, with a row for each file.
        QCOMPARE(m_summaries.size(), 1);
        const QList<QStringList> rows = m_summaries.first();
        QCOMPARE(rows.size(), 3);
        // File, Plant ID, read, stored, damaged, already stored, download, the file now.
        QCOMPARE(rows.at(0).mid(0, 7), QStringList({"ABCDE1234_160315.fls", "1234", "3", "0", "0", "3", ""}));
        QVERIFY2(
            rows.at(0).at(7).startsWith(QLatin1String("skipped, imported before as download 1; backed up")),
            qPrintable(rows.at(0).at(7)));
        // The damaged file: 2 records read, 1 stored and 1 damaged, stored as download 2.
        QCOMPARE(rows.at(1).mid(0, 7),
                 QStringList({"ABCDE5678_160316.fls", "5678", "2", "1", "1", "0", "2"}));
        QCOMPARE(rows.at(1).at(7), QStringLiteral("backed up as ABCDE5678_160316.f~s"));
        // The empty file still becomes download 3, with no records.
        QCOMPARE(rows.at(2).mid(0, 7),
                 QStringList({"ABCDE0000_160318.fls", "0000", "0", "0", "0", "0", "3"}));
        // The options in force: backed up by default, so gone from where they were.
        QVERIFY(!QFile::exists(damaged));
        QVERIFY(QFile::exists(m_sandbox->dataFolder() + QStringLiteral("__backup/ABCDE5678_160316.f~s")));
        // Downloads 1, 2 and 3; the duplicate added none.
        QCOMPARE(dataModule()->L3DownLoadTbl->recordCount(), 3);
        // The top panel follows the page again once the import is over.
        QVERIFY(!child<QWidget>("LogFileGB")->isVisible());
        QVERIFY(child<QWidget>("DownloadGB")->isVisible());
    }

    void menuImportOfAFolder() {
        // Backup on reading is switched off before the windows start, so the files stay where they
        // were.
        Info().SetVariable(ivBACKUPONREADLOGFILE, false);
        startWindows();
        const QString folder = m_sandbox->root() + QStringLiteral("/logs");
        copyToFolder(folder, "ABCDE5678_160316.fls");
        copyToFolder(folder, "ABCDE1234_160315.fls");
        copyToFolder(folder + QStringLiteral("/below"), "ABCDE2222_160401.fls"); // not in a folder below
        writeFile(folder + QStringLiteral("/notes.txt"), "not a log");
        // An upper-case extension still counts as a log file.
        QVERIFY(QFile::rename(folder + QStringLiteral("/ABCDE1234_160315.fls"),
                              folder + QStringLiteral("/ABCDE1234_160315.FLS")));
        importFromMenu({folder});
        QCOMPARE(m_summaries.size(), 1);
        const QList<QStringList> rows = m_summaries.first();
        // Only two rows: neither notes.txt nor the file in the subfolder is imported.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).mid(0, 7),
                 QStringList({"ABCDE1234_160315.FLS", "1234", "3", "3", "0", "0", "1"}));
        // "kept", since backups are off.
        QCOMPARE(rows.at(0).at(7), QStringLiteral("kept"));
        QCOMPARE(rows.at(1).mid(0, 7),
                 QStringList({"ABCDE5678_160316.fls", "5678", "2", "1", "1", "0", "2"}));
        QCOMPARE(dataModule()->L3DownLoadTbl->recordCount(), 2);
        // The 5678 file is still in the folder.
        QVERIFY(QFile::exists(folder + QStringLiteral("/ABCDE5678_160316.fls")));
    }

    void menuImportOfAFolderWithoutLogFiles() {
        startWindows();
        const QString folder = m_sandbox->root() + QStringLiteral("/nothing");
        writeFile(folder + QStringLiteral("/notes.txt"), "not a log");
        setLogFilesPicker([folder](const QString&) { return QStringList{folder}; });
        child<QAction>("ImportLogFiles1")->trigger();
        // With no .fls files, no import starts, and the only prompt is one message naming the
        // folder.
        QVERIFY(!logFileGroup()->importRunning());
        QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("There are no log files (.fls) in ") +
                                                 folder + QLatin1Char('.')});
        QVERIFY(m_summaries.isEmpty());
        QCOMPARE(dataModule()->L3DownLoadTbl->recordCount(), 0);
    }

    // Cancel in the file dialog imports nothing and says nothing.
    void menuImportCancelled() {
        startWindows();
        // An empty list is what the picker returns on Cancel.
        setLogFilesPicker([](const QString&) { return QStringList(); });
        child<QAction>("ImportLogFiles1")->trigger();
        QVERIFY(!logFileGroup()->importRunning());
        QVERIFY(m_prompts->asked.isEmpty());
    }

    // What the summary says of each file, whatever became of it.
    void summaryRowOfEachFate_data() {
        // fate picks one of the branches below, and read says whether the row shows figures.
        QTest::addColumn<QString>("fate");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("expected");
        QTest::newRow("backed up") << "backed up" << true << "backed up as ABCDE1234_160315.f~s";
        QTest::newRow("deleted") << "deleted" << true << "deleted";
        QTest::newRow("not backed up") << "backup failed" << true << "kept (the backup folder is full)";
        QTest::newRow("stopped at a damaged record")
            << "stopped at record" << true << "kept; reading stopped at damaged record 4";
        QTest::newRow("duplicate") << "duplicate" << true << "skipped, imported before as download 9; kept";
        QTest::newRow("cancelled while read")
            << "cancelled" << false << "not imported: cancelled, left where it was";
        QTest::newRow("failed") << "failed" << false << "not imported: the database refused a row";
        QTest::newRow("gone") << "gone" << false << "not imported: it was gone when its turn came";
        QTest::newRow("not reached") << "not reached" << false
                                     << "not imported: the import stopped before it";
    }
    void summaryRowOfEachFate() {
        QFETCH(QString, fate);
        QFETCH(bool, read);
        QFETCH(QString, expected);
        const QString path = m_sandbox->root() + QStringLiteral("/ABCDE1234_160315.fls");
        // The file exists but is empty. rowsFor is handed the result directly, so nothing is read
        // from the file.
        writeFile(path, QByteArray());
        logimport::FileImportResult r;
        r.filePath = path;
        r.fileName = QFileInfo(path).fileName();
        r.serialNumber = QStringLiteral("1234");
        // 5 read, 4 stored and download 3 are the figures each case starts from.
        r.recordsRead = 5;
        r.recordsStored = 4;
        r.download = 3;
        ImportRun::Outcome outcome;
        if (fate == QLatin1String("backed up")) {
            r.outcome = logimport::FileOutcome::BackedUp;
            r.finalPath = m_sandbox->dataFolder() + QStringLiteral("__backup/ABCDE1234_160315.f~s");
        } else if (fate == QLatin1String("deleted")) {
            r.outcome = logimport::FileOutcome::Deleted;
        } else if (fate == QLatin1String("backup failed")) {
            // A disposal problem with no other outcome set gives "kept", with the reason in
            // brackets.
            r.disposalProblem = QStringLiteral("the backup folder is full");
        } else if (fate == QLatin1String("stopped at record")) {
            r.cancelled = true;
            r.stoppedAtRecord = 4;
        } else if (fate == QLatin1String("duplicate")) {
            // With download -1 and duplicateOf 9, the file still counts as read.
            r.download = -1;
            r.duplicateOf = 9;
        } else if (fate == QLatin1String("cancelled")) {
            r.download = -1;
            r.stopped = true;
        } else if (fate == QLatin1String("failed")) {
            r.download = -1;
            r.error = QStringLiteral("the database refused a row");
        } else if (fate == QLatin1String("gone")) {
            // For "gone", the file is listed as not imported and has no result.
            outcome.notImported << path;
        }
        // "not reached" is in neither results nor notImported.
        if (fate != QLatin1String("gone") && fate != QLatin1String("not reached"))
            outcome.results << r;
        // rowsFor gives one row per picked path, matched against the outcome.
        const QList<ImportSummary::Row> rows = ImportSummary::rowsFor({path}, outcome);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().fate, expected);
        QCOMPARE(rows.first().read, read);
        // A file not read shows no figures in the window.
        ImportSummary window(rows);
        const QList<QStringList> cells = gridRows(window);
        // Column 2 is the records read: "5" when the file was read, empty otherwise.
        QCOMPARE(cells.first().at(2), read ? QStringLiteral("5") : QString());
        QCOMPARE(cells.first().at(7), expected);
    }

    // ---- The stick in the status bar -------------------------------------------------------

    void stickInTheStatusBar_data() {
        QTest::addColumn<QStringList>("files"); // below the stick's root
        QTest::addColumn<QString>("text");
        QTest::newRow("log folder") << QStringList{"FORKLIFT/ABCDE1234_160315.fls",
                                                   "FORKLIFT/ABCDE5678_160316.fls",
                                                   "FORKLIFT/ABCDE0000_160318.fls", "FORKLIFT/readme.txt"}
                                    << "USB stick: 3 log files";
        QTest::newRow("log folder in lower case, one file")
            << QStringList{"forklift/ABCDE1234_160315.fls"} << "USB stick: 1 log file";
        // With no log folder, the .fls files at the root are counted.
        QTest::newRow("no log folder: the root")
            << QStringList{"ABCDE1234_160315.fls", "ABCDE5678_160316.fls"} << "USB stick: 2 log files";
        // When a log folder exists, .fls files at the root are not counted.
        QTest::newRow("empty log folder")
            << QStringList{"FORKLIFT/readme.txt", "ABCDE1234_160315.fls"} << "USB stick: no log files";
        QTest::newRow("nothing") << QStringList{"photo.jpg"} << "USB stick: no log files";
    }
    void stickInTheStatusBar() {
        QFETCH(QStringList, files);
        QFETCH(QString, text);
        // The stick starts unmounted, so the label is hidden when the window starts.
        mountStick(false);
        startWindows();
        auto* status = child<QLabel>("StickStatus");
        QVERIFY(!status->isVisible());
        // The Events page is opened so the test can check that the stick does not switch the page
        // away.
        userOpens("EventsPage");
        for (const QString& f : files) {
            const QString path = m_stick + QLatin1Char('/') + f;
            // Log files are copied from the fixtures under their names; other files get the single
            // byte "x".
            if (f.endsWith(QLatin1String(".fls")))
                copyToFolder(QFileInfo(path).path(), QFileInfo(path).fileName().toLatin1().constData());
            else
                writeFile(path, "x");
        }
        mountStick(true);
        // The watcher is told of a device arrival after the mount table lists the stick.
        usbWatcher()->simulateDeviceChange(true, {}, {}, {});
        QCOMPARE(status->text(), text);
        QVERIFY(status->isVisible());
        // The page stays as it was; the list's tab is offered.
        QCOMPARE(child<QTabWidget>("PageCtrl")->currentWidget()->objectName(), QStringLiteral("EventsPage"));
        // The log file list's tab is made available without being opened.
        QVERIFY(mainWindow()->isTabShown(logFilePage()));
        // Pulled out: the status goes.
        mountStick(false);
        // Unmounting before the removal notice means the watcher finds no stick.
        usbWatcher()->simulateDeviceChange(false, {}, {}, {});
        QVERIFY(!status->isVisible());
    }

    // A stick there at the start is said at once; reading its files updates the count.
    void stickAtStartAndAfterAnImport() {
        copyToFolder(m_stick + QStringLiteral("/FORKLIFT"), "ABCDE1234_160315.fls");
        copyToFolder(m_stick + QStringLiteral("/FORKLIFT"), "ABCDE0000_160318.fls");
        // The stick is mounted before startWindows(), so the count is shown at start with no
        // device event.
        mountStick(true);
        startWindows();
        QCOMPARE(child<QLabel>("StickStatus")->text(), QStringLiteral("USB stick: 2 log files"));
        userOpens("LogFileListSHT");
        // Every file on the list is checked.
        for (int i = 0; i < logFilePage()->fileList()->count(); ++i)
            logFilePage()->fileList()->setChecked(i, true);
        QSignalSpy done(mainWindow(), &TMainFrm::importDone);
        child<QPushButton>("ReadLogFileBTN")->click();
        QVERIFY(done.wait(60000));
        // Backed up, so gone from the stick; two files read from the stick: a summary.
        QCOMPARE(child<QLabel>("StickStatus")->text(), QStringLiteral("USB stick: no log files"));
        QCOMPARE(m_summaries.size(), 1);
        QCOMPARE(m_summaries.first().size(), 2);
    }

    // Files deleted from the list's context menu leave the stick: the count follows.
    void stickCountAfterDeletingFiles() {
        copyToFolder(m_stick + QStringLiteral("/FORKLIFT"), "ABCDE1234_160315.fls");
        copyToFolder(m_stick + QStringLiteral("/FORKLIFT"), "ABCDE5678_160316.fls");
        mountStick(true);
        startWindows();
        QCOMPARE(child<QLabel>("StickStatus")->text(), QStringLiteral("USB stick: 2 log files"));
        userOpens("LogFileListSHT");
        logFilePage()->fileList()->setChecked(0, true);
        // Yes confirms deleting the checked file.
        m_prompts->script = {Prompts::Answer::Yes};
        logFilePage()->DeleteSelectedFile1Click();
        // The label recounts after the delete: 2 − 1 = 1 file.
        QCOMPARE(child<QLabel>("StickStatus")->text(), QStringLiteral("USB stick: 1 log file"));
    }
};

// Runs each private slot of TestFirstSteps as a test, with init() and cleanup() around it; the
// _data slots feed their rows to the test of the same name.
QTEST_MAIN(TestFirstSteps)
#include "tst_firststeps.moc"
