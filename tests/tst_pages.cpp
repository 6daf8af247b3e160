// Pages on their own, without a main window: each is built on a scratch database with the prompts
// answered from a script, as the main window builds it on the program's.
#include "core/database/datamodule.h"
#include "core/shell/info.h"
#include "gui/logfiles/checkfilemodel.h"
#include "gui/logfiles/importsummary.h"
#include "gui/logfiles/logfilegroup.h"
#include "gui/logfiles/logfilepage.h"
#include "gui/settings/settingspage.h"
#include "gui/units/serialnumberdialog.h"
#include "gui/units/unitregisterpage.h"
#include "shell/modal.h"
#include "testsupport.h"
#include "widgets/captiondatalabel.h"
#include "widgets/dbnavigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

class TestPages : public QObject {
    Q_OBJECT

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<TdmDataBase> m_dm;
    QString m_db;
    QString m_folder;

    // Counts the rows of a table in the scratch database through a separate query, so the result
    // reflects what was stored rather than what a page or view holds. The name is pasted straight
    // into the SQL, so only fixed table names are passed in.
    qint64 count(const char* table) {
        return queryScalar(m_db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
    }
    // Makes the page list only log files of the scratch folder, then ticks every row it shows. The
    // filter and folder must be set first, because the loop ticks only the rows present at that
    // moment. An empty folder leaves nothing ticked.
    void tickAll(LogFilePage& files) {
        files.showLogFilesOnly();
        files.showFolder(m_folder);
        for (int i = 0; i < files.fileList()->count(); ++i)
            files.fileList()->setChecked(i, true);
    }

private slots:
    // Runs before each test, so every test starts from a new sandbox and a newly created database
    // file. The download and event views are opened here so that their record counts can later be
    // compared with the stored rows. Backup and delete on read are switched off, so an import
    // leaves its log files where they were.
    void init() {
        m_sandbox = std::make_unique<Sandbox>();
        m_prompts = std::make_unique<ScriptedPrompts>();
        m_db = m_sandbox->root() + QStringLiteral("/scratch.vuz");
        TdmDataBase::createDatabase(m_db);
        m_dm = std::make_unique<TdmDataBase>();
        m_dm->OpenDBConnection(m_db);
        m_dm->L3DownLoadTbl->open();
        m_dm->L3ForkLiftEventTbl->open();
        // The log file folder sits inside the sandbox, so files copied or written there vanish
        // with it.
        m_folder = m_sandbox->root() + QStringLiteral("/stick/FORKLIFT");
        QVERIFY(QDir().mkpath(m_folder));
        Info().SetVariable(ivBACKUPONREADLOGFILE, false);
        Info().SetVariable(ivDELETEONREADLOGFILE, false);
    }
    // Drops the test's dialog handler first, so no later dialog is answered by a lambda whose
    // captures are gone. The rest is released in reverse order of creation. The database, whose
    // file sits under the sandbox root, goes before the sandbox.
    void cleanup() {
        setModalRunner(nullptr);
        m_dm.reset();
        m_prompts.reset();
        m_sandbox.reset();
    }

    // Two real log files are imported in one go through the button, as the user would do it. The
    // test checks the running state, the refusal of a second start and every count that has to
    // agree at the end.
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
        // The button is found by object name, so renaming it in the page breaks this test.
        auto* read = group.findChild<QPushButton*>(QStringLiteral("ReadLogFileBTN"));
        // Two files in one go end with the summary window.
        QList<ImportSummary::Row> summary;
        // With more than one file, the group ends with a modal summary. The handler keeps its rows
        // and accepts it, so the test never blocks on a dialog.
        setModalRunner([&summary](QDialog& d) {
            summary = static_cast<ImportSummary&>(d).rows();
            return int(QDialog::Accepted);
        });

        // The click only starts the import. It is still running when the next lines check the
        // disabled button.
        read->click();
        QVERIFY(group.importRunning());
        QVERIFY(!read->isEnabled());
        // Calling the slot again while the worker runs must not start another import. The single
        // importDone counted below shows that it did not.
        group.ReadLogFileBTNClick(); // no second import while one runs
        QVERIFY(done.wait(60000));
        // Gives signals still queued after importDone time to be delivered before the counts are
        // read.
        QTest::qWait(50);

        QCOMPARE(done.count(), 1);
        // One download row per file, so two. The event rows must equal the group's running total
        // DwnldRecrd, which must be above zero.
        QCOMPARE(count("DownloadReqTable"), qint64(2));
        QCOMPARE(count("EventTable"), qint64(group.DwnldRecrd));
        QVERIFY(group.DwnldRecrd > 0);
        // The last count the group announced is its final total, so the progress display ends on
        // the stored number.
        QCOMPARE(counts.last().first().toULongLong(), group.DwnldRecrd);
        // One eventPosted per file, emitted by the data module and not by the group.
        QCOMPARE(posted.count(), 2);
        // The window's own views show the rows the worker stored.
        QCOMPARE(m_dm->L3DownLoadTbl->recordCount(), 2);
        QCOMPARE(m_dm->L3ForkLiftEventTbl->recordCount(), int(group.DwnldRecrd));
        QVERIFY(read->isEnabled());
        QCOMPARE(read->text(), QStringLiteral("Read Log File"));
        // One completion prompt per file, matched by the part of the text that follows the number.
        QCOMPARE(m_prompts->texts().filter(QStringLiteral(" Records were read into Database")).size(), 2);
        QCOMPARE(summary.size(), 2);
        // Summary rows come in the order the files were ticked. Their stored counts add up to the
        // total. With backup and delete off, the file's fate reads "kept".
        QCOMPARE(summary.at(0).file, QStringLiteral("ABCDE1234_160315.fls"));
        QCOMPARE(summary.at(1).file, QStringLiteral("ABCDE2222_160401.fls"));
        QCOMPARE(summary.at(0).stored + summary.at(1).stored, qint64(group.DwnldRecrd));
        QCOMPARE(summary.at(1).fate, QStringLiteral("kept"));
    }

    // One big generated log of 2,000,000 records is read, and cancel is pressed as soon as any
    // progress is reported. The import must then leave neither a download row nor any events of
    // that file, and the file must stay unchanged.
    void cancelStoresNothingOfTheFileBeingRead() {
        const QString big = m_folder + QStringLiteral("/ABCDE4242_160301.fls");
        writeFile(big, makeSoundLog(2000000));
        LogFilePage files;
        LogFileGroup group(*m_dm, files);
        group.setDatabaseAvailable(true);
        tickAll(files);
        QSignalSpy done(&group, &LogFileGroup::importDone);
        auto* cancel = group.findChild<QPushButton*>(QStringLiteral("CancelReadBTN"));
        // The lambda clicks cancel on the first positive count. The isEnabled check keeps a later
        // count from clicking it a second time.
        connect(&group, &LogFileGroup::eventCountChanged, this, [&](quint64 n) {
            if (n > 0 && cancel->isEnabled())
                cancel->click();
        });
        group.findChild<QPushButton*>(QStringLiteral("ReadLogFileBTN"))->click();
        // The cancel button is visible only while an import runs. The check after done shows it
        // hidden again.
        QVERIFY(!cancel->isHidden());
        QVERIFY(done.wait(120000));

        QCOMPARE(count("DownloadReqTable"), qint64(0));
        QCOMPARE(count("EventTable"), qint64(0));
        QCOMPARE(group.DwnldRecrd, quint64(0));
        // The size check expects 12 bytes per record: 2,000,000 × 12 = 24,000,000. The file must
        // have been neither shortened nor moved.
        QCOMPARE(QFileInfo(big).size(), qint64(2000000) * 12); // untouched, where it was
        QVERIFY(cancel->isHidden());
        // No "Records were read" prompt may appear for a cancelled file.
        QVERIFY(m_prompts->texts().filter(QStringLiteral("Records were read")).isEmpty());
    }

    // Here the group is destroyed in the middle of an import, the way it is when its window
    // closes. Nothing of the file being read may remain stored, and the file must still be in
    // place.
    void closingDuringAnImportStoresNothingOfTheFileBeingRead() {
        const QString big = m_folder + QStringLiteral("/ABCDE4242_160301.fls");
        writeFile(big, makeSoundLog(2000000));
        LogFilePage files;
        auto group = std::make_unique<LogFileGroup>(*m_dm, files);
        group->setDatabaseAvailable(true);
        tickAll(files);
        QSignalSpy counts(group.get(), &LogFileGroup::eventCountChanged);
        group->ReadLogFileBTNClick();
        // Waits for the first progress signal, so the worker is surely running when the group is
        // destroyed.
        QVERIFY(counts.wait(60000)); // under way
        group.reset();               // the window closes: the worker is cancelled and waited for
        QCOMPARE(count("DownloadReqTable"), qint64(0));
        QCOMPARE(count("EventTable"), qint64(0));
        QVERIFY(QFile::exists(big));
    }

    // setDatabaseAvailable is never called here, so the group behaves as after a start-up that
    // found no database. Reading must then prompt and start nothing.
    void noDatabaseNoImport() {
        QVERIFY(QFile::copy(QStringLiteral(QUENVARA_TEST_DATA "/ABCDE1234_160315.fls"),
                            m_folder + QStringLiteral("/ABCDE1234_160315.fls")));
        LogFilePage files;
        LogFileGroup group(*m_dm, files); // start-up found no database
        tickAll(files);
        group.ReadLogFileBTNClick();
        QVERIFY(!group.importRunning());
        // The first prompt must be the no-database message. Later prompts, if any, are not
        // checked.
        QVERIFY(m_prompts->texts().first().startsWith(QStringLiteral("No event database is open")));
        QCOMPARE(count("DownloadReqTable"), qint64(0));
    }

    // The settings grid stays disabled until the supervisor password unlocks it. Leaving the page
    // with text in the password box drops the login level again.
    void settingsPageUnlocksForTheSupervisor() {
        SettingsPage page(*m_dm);
        auto* password = page.findChild<QLineEdit*>(QStringLiteral("PasswordEDT"));
        auto* login = page.findChild<QPushButton*>(QStringLiteral("SetPswrdBtn"));
        auto* grid = page.findChild<QTableWidget*>(QStringLiteral("RegisterStrGrid"));
        page.pageEntered();
        QVERIFY(!grid->isEnabled());
        // A row for every setting: its name, and its value (the server's is empty: the file is used).
        for (int i = 0; i < kInfoVariableCount; ++i)
            QCOMPARE(grid->item(i + 1, 0)->text(), Info().ReturnVariableName(i));
        QCOMPARE(grid->item(ivBACKUPONREADLOGFILE + 1, 1)->text(),
                 QStringLiteral("False")); // as init() set it
        QCOMPARE(grid->item(ivDATABASESERVER + 1, 1)->text(), QString());
        password->setText(QStringLiteral("wrong"));
        // The login button follows the typed text: it is disabled for a wrong password and enabled
        // only for the stored one.
        QVERIFY(!login->isEnabled());
        password->setText(QStringLiteral("barko7"));
        QVERIFY(login->isEnabled());
        login->click();
        // A successful login sets LoginLevel to 2. The grid is enabled only at that level.
        QCOMPARE(page.LoginLevel, quint8(2));
        QVERIFY(grid->isEnabled());
        // Leaving for another page with a password typed logs the supervisor out.
        password->setText(QStringLiteral("x"));
        page.otherPageEntered();
        QCOMPARE(page.LoginLevel, quint8(0));
    }

    // Insert opens the serial-number dialog. The handler types 4711 and accepts, which adds a
    // unit. A second Insert with the same serial is refused with a prompt.
    void unitRegisterPageAddsUnitsOnce() {
        UnitRegisterPage page(*m_dm);
        page.showRegister();
        QSignalSpy navigated(&page, &UnitRegisterPage::navigated);
        setModalRunner([](QDialog& d) {
            static_cast<TSerialNumberFRM&>(d).serialNumberEdit()->setText(QStringLiteral("4711"));
            return int(QDialog::Accepted);
        });
        auto* nav = page.findChild<DBNavigator*>(QStringLiteral("UnitRegisterNavigator"));
        // The handler set above answers the dialog that Insert opens. Without it the modal call
        // would wait for a user.
        nav->press(DBNavigator::Insert);
        QCOMPARE(count("EquipmentTable"), qint64(1));
        // navigated fires once for the single button press, showing that the viewer follows this
        // navigator.
        QCOMPARE(navigated.count(), 1); // the viewer follows every button of this navigator
        // The same serial number again is refused.
        nav->press(DBNavigator::Insert);
        QCOMPARE(count("EquipmentTable"), qint64(1));
        // The duplicate is checked before anything is stored: the row count stays at one and the
        // last prompt names the reason.
        QCOMPARE(m_prompts->texts().last(), QStringLiteral("Duplicate Unit Serial Number"));
        // The description typed in goes in with Post.
        auto* edit = page.findChild<QLineEdit*>(QStringLiteral("DBAdvEdit1"));
        // After the refused duplicate, the first unit is still current and its description box
        // accepts typing. Post then writes the typed text with serial 4711.
        QVERIFY(edit->isEnabled());
        QTest::keyClicks(edit, QStringLiteral("Reach truck"));
        nav->press(DBNavigator::Post);
        QCOMPARE(queryScalar(m_db, QStringLiteral("SELECT COUNT(*) FROM EquipmentTable WHERE Description = "
                                                  "'Reach truck' AND SerialNumber = '4711'")),
                 qint64(1));
    }

    // Two rows: with no stored password, an empty box already enables login; with one stored, an
    // empty box does not.
    void settingsLoginFollowsTheStoredPassword_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("enabledOnEntry");
        QTest::newRow("empty stored password, empty box") << QString() << true;
        QTest::newRow("a stored password, empty box") << QStringLiteral("secret") << false;
    }
    // The stored password is set before the page is built and entered, so the page reads it on
    // entry.
    void settingsLoginFollowsTheStoredPassword() {
        QFETCH(QString, stored);
        QFETCH(bool, enabledOnEntry);
        Info().SetVariable(ivSUPERVISORPASSWORD, stored);
        SettingsPage page(*m_dm);
        page.pageEntered();
        QCOMPARE(page.findChild<QPushButton*>(QStringLiteral("SetPswrdBtn"))->isEnabled(), enabledOnEntry);
    }

    // Empty text and text of blanks only must both count as no serial number.
    void blankSerialNumbersAreRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
    }
    // Each blank entry gives exactly one prompt, a warning that mentions the serial number, and
    // stores no unit.
    void blankSerialNumbersAreRefused() {
        QFETCH(QString, typed);
        UnitRegisterPage page(*m_dm);
        page.showRegister();
        setModalRunner([typed](QDialog& d) {
            static_cast<TSerialNumberFRM&>(d).serialNumberEdit()->setText(typed);
            return int(QDialog::Accepted);
        });
        page.findChild<DBNavigator*>(QStringLiteral("UnitRegisterNavigator"))->press(DBNavigator::Insert);
        QCOMPARE(count("EquipmentTable"), qint64(0));
        // A single prompt shows that the refusal comes before any later step that might prompt
        // again.
        QCOMPARE(m_prompts->asked.size(), 1);
        QCOMPARE(m_prompts->asked.first().kind, Prompts::Kind::Warning);
        QVERIFY(m_prompts->texts().first().contains(QStringLiteral("serial number")));
    }

    // Rows 0, 1 and 2 of units A1, B2 and C3 are deleted in turn. After row 0 or 1 the next unit
    // (B2 or C3) becomes current. After the last row, the new last one, B2, does.
    void deletingAUnitMakesTheNextOneCurrent_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("current");
        QTest::newRow("first") << 0 << QStringLiteral("B2");
        QTest::newRow("middle") << 1 << QStringLiteral("C3");
        QTest::newRow("last") << 2 << QStringLiteral("B2");
    }
    void deletingAUnitMakesTheNextOneCurrent() {
        QFETCH(int, row);
        QFETCH(QString, current);
        execSql(m_db, {QStringLiteral("INSERT INTO EquipmentTable VALUES ('A1', 'first')"),
                       QStringLiteral("INSERT INTO EquipmentTable VALUES ('B2', 'second')"),
                       QStringLiteral("INSERT INTO EquipmentTable VALUES ('C3', 'third')")});
        UnitRegisterPage page(*m_dm);
        page.showRegister();
        TableView* units = m_dm->L3EquipmentTbl;
        units->moveTo(row);
        // The only prompt is the delete question, answered Ok so the delete goes ahead.
        m_prompts->script = {Prompts::Answer::Ok};
        page.findChild<DBNavigator*>(QStringLiteral("UnitRegisterNavigator"))->press(DBNavigator::Delete);
        QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("Delete record?")});
        QCOMPARE(count("EquipmentTable"), qint64(2));
        // Both the table's current row and the description box must have moved to the expected
        // unit. B2's description is "second" and C3's is "third".
        QCOMPARE(units->fieldText(QStringLiteral("SerialNumber")), current);
        QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("DBAdvEdit1"))->text(),
                 current == QLatin1String("B2") ? QStringLiteral("second") : QStringLiteral("third"));
    }

    // The register is opened before the page is built, then bound and shown, in the order the
    // window uses. The edit must show the current unit's description, and leaving the page must
    // store an edit without any prompt.
    void descriptionEditShowsTheCurrentUnitAndLeavingSavesIt() {
        execSql(m_db, {QStringLiteral("INSERT INTO EquipmentTable VALUES ('A1', 'Counterbalance')"),
                       QStringLiteral("INSERT INTO EquipmentTable VALUES ('B2', 'Reach truck')")});
        m_dm->L3EquipmentTbl->open(); // open before the page is first shown, as in the window
        UnitRegisterPage page(*m_dm);
        page.bindRegister(); // as the window starts
        page.showRegister(); // the first visit
        auto* edit = page.findChild<QLineEdit*>(QStringLiteral("DBAdvEdit1"));
        QCOMPARE(edit->text(), m_dm->L3EquipmentTbl->fieldText(QStringLiteral("Description")));
        QVERIFY(!edit->text().isEmpty());
        // The serial is read before editing, so the final query checks the same row that was
        // current when typing began.
        const QString serial = m_dm->L3EquipmentTbl->fieldText(QStringLiteral("SerialNumber"));
        // Selecting all first makes the typed text replace the description rather than add to it.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("Order picker"));
        page.pageLeft();
        QCOMPARE(
            queryScalar(m_db, QStringLiteral("SELECT COUNT(*) FROM EquipmentTable WHERE SerialNumber = '%1' "
                                             "AND Description = 'Order picker'")
                                  .arg(serial)),
            qint64(1));
        QVERIFY(m_prompts->asked.isEmpty());
    }

    // Each row makes one kind of change against a database that cannot be written, and gives the
    // start of the error expected. "move" types a description and then picks another grid row
    // instead of pressing Post.
    void changesARefusedDatabaseDidNotMakeAreReported_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reported");
        QTest::newRow("add") << "add" << QStringLiteral("Unit 4711 was not added");
        QTest::newRow("describe") << "describe" << QStringLiteral("The description of unit A1 was not saved");
        QTest::newRow("delete") << "delete" << QStringLiteral("Unit A1 was not deleted");
        QTest::newRow("import") << "import" << QStringLiteral("No log file was read");
        QTest::newRow("describe, then another unit in the grid")
            << "move" << QStringLiteral("The description of unit A1 was not saved");
    }
    void changesARefusedDatabaseDidNotMakeAreReported() {
        QFETCH(QString, change);
        QFETCH(QString, reported);
        execSql(m_db, {QStringLiteral("INSERT INTO EquipmentTable VALUES ('A1', 'Counterbalance')"),
                       QStringLiteral("INSERT INTO EquipmentTable VALUES ('B2', 'Reach truck')")});
        // The file is made unwritable after the rows are inserted. Then the connection is opened
        // again, so the data module sees the file as read-only.
        Unwritable locked(m_db);
        if (!locked.active())
            QSKIP("the file system cannot make the file unwritable");
        m_dm->OpenDBConnection(m_db);
        QVERIFY(m_dm->readOnly());
        UnitRegisterPage page(*m_dm);
        page.showRegister();
        auto* nav = page.findChild<DBNavigator*>(QStringLiteral("UnitRegisterNavigator"));
        if (change == QLatin1String("add")) {
            setModalRunner([](QDialog& d) {
                static_cast<TSerialNumberFRM&>(d).serialNumberEdit()->setText(QStringLiteral("4711"));
                return int(QDialog::Accepted);
            });
            nav->press(DBNavigator::Insert);
        } else if (change == QLatin1String("describe")) {
            QTest::keyClicks(page.findChild<QLineEdit*>(QStringLiteral("DBAdvEdit1")), QStringLiteral(" 2"));
            nav->press(DBNavigator::Post);
        } else if (change == QLatin1String("move")) {
            QTest::keyClicks(page.findChild<QLineEdit*>(QStringLiteral("DBAdvEdit1")), QStringLiteral(" 2"));
            // Choosing row 1 in the grid moves away from the edited unit, which tries to save it.
            // The error is prompted asynchronously, so QTRY_VERIFY waits for it.
            auto* grid = page.findChild<QTableView*>(QStringLiteral("UnitRegisterSG"));
            grid->setCurrentIndex(grid->model()->index(1, 1));
            QTRY_VERIFY(!m_prompts->asked.isEmpty());
        } else if (change == QLatin1String("delete")) {
            m_prompts->script = {Prompts::Answer::Ok};
            nav->press(DBNavigator::Delete);
        } else {
            // Backup is switched on so the import would move the file. Because the file stays put,
            // the refusal came before any file was touched.
            const QString log = m_folder + QStringLiteral("/ABCDE1234_160315.fls");
            QVERIFY(QFile::copy(QStringLiteral(QUENVARA_TEST_DATA "/ABCDE1234_160315.fls"), log));
            Info().SetVariable(ivBACKUPONREADLOGFILE, true);
            LogFilePage files;
            LogFileGroup group(*m_dm, files);
            group.setDatabaseAvailable(true);
            tickAll(files);
            group.findChild<QPushButton*>(QStringLiteral("ReadLogFileBTN"))->click();
            // The refusal happens within the click, so no import is running right after it.
            QVERIFY(!group.importRunning());
            QVERIFY(QFile::exists(log)); // left where it was
            QCOMPARE(count("DownloadReqTable"), qint64(0));
        }
        // On failure the message lists every prompt text joined by '|'.
        QVERIFY2(!m_prompts->asked.isEmpty() && m_prompts->asked.last().text.startsWith(reported),
                 qPrintable(m_prompts->texts().join(QLatin1Char('|'))));
        QCOMPARE(m_prompts->asked.last().kind, Prompts::Kind::Error);
        // The page shows what is stored.
        QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("DBAdvEdit1"))->text(),
                 m_dm->L3EquipmentTbl->fieldText(QStringLiteral("Description")));
        QCOMPARE(m_dm->L3EquipmentTbl->state(), DataSet::State::Browse);
        QCOMPARE(queryScalar(
                     m_db, QStringLiteral("SELECT COUNT(*) FROM EquipmentTable WHERE SerialNumber = 'A1' AND "
                                          "Description = 'Counterbalance'")),
                 qint64(1));
        QCOMPARE(count("EquipmentTable"), qint64(2));
    }

    // A long unit description is cut at its end, never the caption before it.
    void captionStaysWholeBesideALongText() {
        // The fixed width of 305 leaves too little room for caption and data together, so the data
        // text must give way.
        CaptionDataLabel label;
        label.setCaption(QStringLiteral("Unit Description"));
        label.setSeparator(QStringLiteral(":"));
        label.setFixedWidth(305);
        label.show();
        label.setDataText(
            QStringLiteral("A very long description of a reach truck in the second warehouse, bay 12"));
        QCoreApplication::processEvents();
        auto* caption = label.findChild<QLabel*>(QStringLiteral("caption"));
        // The caption is at least as wide as its size hint, so it is not squeezed. The data label
        // still shows part of its text.
        QVERIFY(caption->width() >= caption->sizeHint().width());
        QCOMPARE(label.dataText().isEmpty(), false);
    }

    // A window asked for more than the screen has fits into the available area, frame included.
    void windowsFitTheAvailableArea_data() {
        QTest::addColumn<QSize>("wanted");
        QTest::newRow("report preview") << QSize(900, 1000);
        QTest::newRow("wider than the screen") << QSize(5000, 300);
        QTest::newRow("small enough") << QSize(200, 150);
    }
    // The minimum size of the inner widget is 30 smaller than the size asked for, so the layout
    // itself asks for nearly the whole window.
    void windowsFitTheAvailableArea() {
        QFETCH(QSize, wanted);
        QDialog window;
        auto* layout = new QVBoxLayout(&window);
        auto* big = new QWidget;
        big->setMinimumSize(wanted - QSize(30, 30)); // a layout that asks for nearly all of it
        layout->addWidget(big);
        fitToAvailableScreen(window, wanted.width(), wanted.height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = window.screen()->availableGeometry();
        // On failure the message gives the frame size against the available area, both as width by
        // height.
        QVERIFY2(area.contains(window.frameGeometry()), qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                                                       .arg(window.frameGeometry().width())
                                                                       .arg(window.frameGeometry().height())
                                                                       .arg(area.width())
                                                                       .arg(area.height())));
        // A window is expected at exactly the size asked for only when the area is more than 50
        // wider and 80 taller, room assumed for the frame. For example, 200×150 fits on any
        // ordinary screen and must come out at exactly that size.
        if (area.width() > wanted.width() + 50 && area.height() > wanted.height() + 80)
            QCOMPARE(window.size(), wanted);
    }
};

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
