// Browsing and managing: the viewer, the unit register, the settings page with its login, loading
// another database file and the schema check on older files.
#include "core/database/datamodule.h"
#include "core/shell/info.h"
#include "core/shell/oledate.h"
#include "core/shell/updateservice.h"
#include "fakesystem.h"
#include "gui/units/serialnumberdialog.h"
#include "shell/mainwindow.h"
#include "shell/modal.h"
#include "shell/programentry.h"
#include "testsupport.h"
#include "widgets/captiondatalabel.h"
#include "windowtestsupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

namespace {

// Reads the data text of the viewer's caption label, which these tests treat as the description of
// the current download's unit; an empty result is what they expect when that unit has no
// EquipmentTable row.
QString description() {
    return child<CaptionDataLabel>("DownloadLBL")->dataText();
}
// The viewer's download grid. The tests read its model for rows and headers, and drive its sorting
// and its current index.
QTableView* grid() {
    return child<QTableView>("EventDBGrid");
}
} // namespace

// Each slot gets a fresh sandbox and windows from init. m_db names the data file the program
// starts on, as loadingAnotherDatabase checks. Tests seed that file with execSql before start(),
// so the views see the seeded rows when they open.
class TestManage : public WindowTest {
    Q_OBJECT

    QString m_db;

    // Called only after any seeding, because the views read the file when the windows open; rows
    // written afterwards need a reopen, as the "reopen" case does.
    void start() { startWindows(); }
    // Downloads 1..3 of units 0300, 0100, 0200 with two events each.
    void fill() {
        // Base moment in day units. Download n is dated base + n days, so downloads 1 to 3 fall on
        // 2, 3 and 4 March 2026 at 10:00; row 0 of the viewer shows the 2nd.
        const double day = oledate::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        QStringList s;
        int n = 0;
        // The unit order differs from Plant ID order, so sorting the grid on Plant ID changes the
        // rows: 0100 (download 2) comes first, then 0200 (3), then 0300 (1).
        for (const char* unit : {"0300", "0100", "0200"}) {
            ++n;
            // DownLoad is not given. The events below refer to n, so the table must number the
            // downloads 1, 2, 3 in insert order.
            s << QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('%1', %2)")
                     .arg(QLatin1String(unit))
                     .arg(day + n, 0, 'f', 10);
            // Two events per download, the second 1/24 day (one hour) after the first. For n = 2
            // that gives base+2 and base+2+0.041666…; ten decimals keep the time of day whole.
            for (int e = 0; e < 2; ++e)
                s << QStringLiteral("INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, "
                                    "LimitValue, LimitEngSet) "
                                    "VALUES (%1, 7, 'Powerup Forklift', %2, -1, -1)")
                         .arg(n)
                         .arg(day + n + e / 24.0, 0, 'f', 10);
        }
        // Six downloads' worth of events in all: 3 downloads × 2 events, the count NumEvents shows
        // later.
        execSql(m_db, s);
    }

private slots:
    void init() {
        setUpWindowTest();
        programentry::firstRunSetup();
        m_db = m_sandbox->dataFolder() + QStringLiteral("RedeDuvaVudazoRA.vuz");
    }
    // The hooks are cleared first because their lambdas capture locals of the slot that just ended
    // by reference; a later call through them would read dead stack.
    void cleanup() {
        setModalRunner(nullptr);
        setFilePicker(nullptr);
        tearDownWindowTest();
    }

    void viewerOnAnEmptyDatabase() {
        start();
        // An empty file still gives the grid four columns: a blank first header and three named
        // ones.
        QCOMPARE(grid()->model()->rowCount(), 0);
        QStringList headers;
        for (int c = 0; c < grid()->model()->columnCount(); ++c)
            headers << grid()->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, QStringList({QString(), QStringLiteral("DownLoad"), QStringLiteral("Plant ID"),
                                       QStringLiteral("DownloadDateTime")}));
        // Column 2 is Plant ID, laid out at a fixed width even with no rows.
        QCOMPARE(grid()->columnWidth(2), 250);
        QCOMPARE(child<QLabel>("NumEvents")->text(), QStringLiteral("0"));
        QCOMPARE(description(), QString());
    }

    // The newest download is 3, unit 0200. The viewer must land on its last row (2) and take the
    // description from the register row inserted here.
    void viewerOpensOnTheNewestDownload() {
        fill();
        execSql(m_db, {QStringLiteral("INSERT INTO EquipmentTable VALUES ('0200', 'Reach truck 2')")});
        start();
        QCOMPARE(grid()->model()->rowCount(), 3);
        QCOMPARE(child<QLabel>("NumEvents")->text(), QStringLiteral("6")); // every event, not one download's
        QCOMPARE(dataModule()->L3DownLoadTbl->fieldText(QStringLiteral("CraneID")), QStringLiteral("0200"));
        QCOMPARE(description(), QStringLiteral("Reach truck 2"));
        QCOMPARE(grid()->currentIndex().row(), 2);
        // Date-times appear in the user's form, not as day counts.
        const QString shown = grid()->model()->index(0, 3).data().toString();
        // Row 0 is download 1, dated base + 1 day, so 2 March 2026 10:00. The date is in the short
        // locale form and the time in hh:mm:ss.
        QCOMPARE(shown,
                 QLocale().toString(QDate(2026, 3, 2), QLocale::ShortFormat) + QStringLiteral(" 10:00:00"));
    }

    // Clicking must find the download by the clicked row as sorted, not by its position in the
    // table.
    void sortingThenClickingFindsTheDownload() {
        fill();
        execSql(m_db, {QStringLiteral("INSERT INTO EquipmentTable VALUES ('0100', 'Counterbalance 1')")});
        start();
        grid()->sortByColumn(2, Qt::AscendingOrder); // Plant ID
        // After sorting, 0100 is on row 0, and that unit made download 2 in fill().
        QCOMPARE(grid()->model()->index(0, 2).data().toString(), QStringLiteral("0100"));
        QCOMPARE(grid()->model()->index(0, 1).data().toInt(), 2);
        // Clicking row 0 must move the download table to download 2, whose unit is registered
        // here.
        viewerPage()->EventDBGridClickCell(0, 3);
        QCOMPARE(dataModule()->L3DownLoadTbl->fieldByName(QStringLiteral("DownLoad")).toInt(), 2);
        QCOMPARE(description(), QStringLiteral("Counterbalance 1"));
        // With downloads descending (3, 2, 1), row 2 is download 1. Its unit 0300 has no register
        // row here, so the description goes blank rather than keeping the previous one.
        grid()->sortByColumn(1, Qt::DescendingOrder);
        viewerPage()->EventDBGridClickCell(2, 1);
        QCOMPARE(dataModule()->L3DownLoadTbl->fieldByName(QStringLiteral("DownLoad")).toInt(), 1);
        QCOMPARE(description(), QString());
    }

    // Three ways the current download changes. In each, the description must follow it.
    void descriptionFollowsTheCurrentDownload_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("arrow key") << "key";
        QTest::newRow("views reopened after clearing") << "reopen";
        QTest::newRow("another database file") << "load";
    }
    // All four units are registered in m_db, so any download the view lands on has a description.
    // The hash gives the expected one by CraneID.
    void descriptionFollowsTheCurrentDownload() {
        QFETCH(QString, how);
        fill();
        const QHash<QString, QString> units{{QStringLiteral("0300"), QStringLiteral("Side loader 3")},
                                            {QStringLiteral("0100"), QStringLiteral("Counterbalance 1")},
                                            {QStringLiteral("0200"), QStringLiteral("Reach truck 2")},
                                            {QStringLiteral("0900"), QStringLiteral("Other fleet 9")}};
        // One insert per unit, quoted with arg, which is enough because none of these descriptions
        // holds a quote.
        for (auto it = units.begin(); it != units.end(); ++it)
            execSql(
                m_db,
                {QStringLiteral("INSERT INTO EquipmentTable VALUES ('%1', '%2')").arg(it.key(), it.value())});
        start();
        // Start-up lands on download 3 (0200), so every branch below must move away from "Reach
        // truck 2".
        QCOMPARE(description(), QStringLiteral("Reach truck 2"));
        if (how == QLatin1String("key")) {
            // The grid needs focus, or the key press goes elsewhere and the row stays.
            grid()->setFocus();
            // Up from row 2 goes to row 1, download 2, unit 0100.
            QTest::keyClick(grid(), Qt::Key_Up);
            QCOMPARE(dataModule()->L3DownLoadTbl->fieldText(QStringLiteral("CraneID")),
                     QStringLiteral("0100"));
        } else if (how == QLatin1String("reopen")) {
            // Events are deleted before their download. Closing and opening the view then makes it
            // reread the file without download 3.
            execSql(m_db, {QStringLiteral("DELETE FROM EventTable WHERE DownLoad = 3"),
                           QStringLiteral("DELETE FROM DownloadReqTable WHERE DownLoad = 3")});
            dataModule()->L3DownLoadTbl->close();
            dataModule()->L3DownLoadTbl->open();
        } else {
            // A second file in a folder of its own, holding a single download of 0900 and that
            // unit's register row.
            const QString other = m_sandbox->root() + QStringLiteral("/other/fleet2.vuz");
            TdmDataBase::createDatabase(other);
            execSql(other, {QStringLiteral("INSERT INTO EquipmentTable VALUES ('0900', 'Other fleet 9')"),
                            QStringLiteral(
                                "INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('0900', 46000)")});
            // The picker hook returns the path in place of a file dialog.
            setFilePicker([&](const OpenFileRequest&) { return other; });
            mainWindow()->LoadDatabaseFile1Click();
            QCOMPARE(dataModule()->databaseFile(), other);
        }
        // The expected text is looked up from whatever download is now current, so the check does
        // not depend on which row each branch lands on.
        const QString crane = dataModule()->L3DownLoadTbl->fieldText(QStringLiteral("CraneID"));
        QCOMPARE(description(), units.value(crane));
        QVERIFY(description() != QStringLiteral("Reach truck 2"));
    }

    // A description being typed is saved when the user changes page, as moving to another unit does.
    void leavingTheUnitRegisterSavesTheDescription() {
        // One registered unit, so the register page opens on it.
        execSql(m_db, {QStringLiteral("INSERT INTO EquipmentTable VALUES ('0100', 'Counterbalance 1')")});
        start();
        userOpens("UnitRegisterSHT");
        auto* edit = child<QLineEdit>("DBAdvEdit1");
        QCOMPARE(edit->text(), QStringLiteral("Counterbalance 1"));
        // Selecting all first makes the typed text replace the old description instead of adding
        // to it.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("Order picker"));
        // Only the page change can store the text here; the file is then queried directly, not
        // through the view.
        userOpens("DBViewerSHT");
        QCOMPARE(queryScalar(m_db, QStringLiteral("SELECT COUNT(*) FROM EquipmentTable WHERE Description = "
                                                  "'Order picker'")),
                 qint64(1));
        // Coming back shows the stored text, not an edit left over in the widget.
        userOpens("UnitRegisterSHT");
        QCOMPARE(edit->text(), QStringLiteral("Order picker"));
    }

    // Loading a file that cannot be written says so and marks the status bar.
    void loadingADatabaseThatCannotBeWritten() {
        start();
        // Panel 3 starts empty on a writable file, so the later text comes from the load.
        QCOMPARE(mainWindow()->statusPanel(3)->text(), QString());
        const QString other = m_sandbox->root() + QStringLiteral("/other/fleet2.vuz");
        TdmDataBase::createDatabase(other);
        // Holds the new file unwritable while in scope. Where the file system cannot do that, the
        // test is skipped, not failed.
        Unwritable locked(other);
        if (!locked.active())
            QSKIP("the file system cannot make the file unwritable");
        setFilePicker([&](const OpenFileRequest&) { return other; });
        mainWindow()->LoadDatabaseFile1Click();
        QCOMPARE(dataModule()->databaseFile(), other);
        // The load still switches to the file. Exactly one prompt is shown, the read-only message
        // for that path.
        QCOMPARE(m_prompts->texts(), QStringList{TdmDataBase::readOnlyMessage(other)});
        QCOMPARE(mainWindow()->statusPanel(3)->text(), QStringLiteral("READ-ONLY database"));
        // Back on a file that can be written, the mark goes.
        setFilePicker([&](const OpenFileRequest&) { return m_db; });
        mainWindow()->LoadDatabaseFile1Click();
        QCOMPARE(mainWindow()->statusPanel(3)->text(), QString());
        dataModule()->closeConnection(); // the locked file is let go before it is unlocked
    }

    // 0200 has downloads but no register row, so its description is blank until it is registered
    // through the page.
    void registeringAUnitShowsItsDescription() {
        fill();
        start();
        QCOMPARE(description(), QString()); // 0200 is not registered
        QString typed = QStringLiteral("0200");
        // Stands in for the serial number dialog: it types 0200 and accepts, so Insert adds a unit
        // with that number and an empty description.
        setModalRunner([&typed](QDialog& d) {
            static_cast<TSerialNumberFRM&>(d).serialNumberEdit()->setText(typed);
            return int(QDialog::Accepted);
        });
        userOpens("UnitRegisterSHT");
        auto* nav = child<DBNavigator>("UnitRegisterNavigator");
        nav->press(DBNavigator::Insert);
        QCOMPARE(dataModule()->L3EquipmentTbl->recordCount(), 1);
        QCOMPARE(dataModule()->L3EquipmentTbl->fieldText(QStringLiteral("Description")), QString());
        auto* edit = child<QLineEdit>("DBAdvEdit1");
        QTest::keyClicks(edit, QStringLiteral("Order picker"));
        // Post stores the typed description before the page is left.
        nav->press(DBNavigator::Post);
        QCOMPARE(dataModule()->L3EquipmentTbl->fieldText(QStringLiteral("Description")),
                 QStringLiteral("Order picker"));
        userOpens("DBViewerSHT");
        // Moving away and back to download 3 makes the description label read the register again.
        child<DBNavigator>("MainDBNav")->press(DBNavigator::Prior);
        child<DBNavigator>("MainDBNav")->press(DBNavigator::Next);
        QCOMPARE(description(), QStringLiteral("Order picker"));
    }

    void unitRegisterRefusesDuplicatesAndAsksBeforeDeleting() {
        // Two existing units. The dialog hook below counts openings, records the text the dialog
        // opened with, and answers with whatever typed and answer hold at that moment.
        execSql(m_db, {QStringLiteral("INSERT INTO EquipmentTable VALUES ('1111', 'A')"),
                       QStringLiteral("INSERT INTO EquipmentTable VALUES ('2222', 'B')")});
        start();
        userOpens("UnitRegisterSHT");
        TableView* units = dataModule()->L3EquipmentTbl;
        auto* nav = child<DBNavigator>("UnitRegisterNavigator");
        int shown = 0;
        QString typed = QStringLiteral("1111");
        int answer = QDialog::Accepted;
        QString seenOnOpening;
        setModalRunner([&](QDialog& d) {
            ++shown;
            auto* edit = static_cast<TSerialNumberFRM&>(d).serialNumberEdit();
            seenOnOpening = edit->text();
            edit->setText(typed);
            return answer;
        });
        nav->press(DBNavigator::Last);
        nav->press(DBNavigator::Insert);
        // A number already in the register brings one prompt and adds nothing; the current record
        // becomes the existing 1111.
        QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("Duplicate Unit Serial Number")});
        QCOMPARE(units->recordCount(), 2);
        QCOMPARE(units->fieldText(QStringLiteral("SerialNumber")),
                 QStringLiteral("1111")); // the existing unit
        // The dialog opens with the number typed last time; Cancel adds nothing.
        typed = QStringLiteral("3333");
        answer = QDialog::Rejected;
        // With Rejected, Insert must leave the count at 2. The captured text shows the dialog was
        // prefilled with the last number typed.
        nav->press(DBNavigator::Insert);
        QCOMPARE(seenOnOpening, QStringLiteral("1111"));
        QCOMPARE(units->recordCount(), 2);
        // A quote is just part of a serial number.
        typed = QStringLiteral("12\"34");
        answer = QDialog::Accepted;
        // The serial with a double quote must be stored as typed and found again by locate, which
        // also makes it the current record for the deletes below.
        nav->press(DBNavigator::Insert);
        QCOMPARE(units->recordCount(), 3);
        QVERIFY(units->locate(QStringLiteral("SerialNumber"), QStringLiteral("12\"34")));
        // Delete: Cancel keeps the unit, OK removes it.
        m_prompts->asked.clear();
        // Each Delete asks once. The scripted answer decides, and the prompt list is cleared first
        // so only this question is compared.
        m_prompts->script = {Prompts::Answer::Cancel};
        nav->press(DBNavigator::Delete);
        QCOMPARE(units->recordCount(), 3);
        QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("Delete record?")});
        m_prompts->script = {Prompts::Answer::Ok};
        nav->press(DBNavigator::Delete);
        QCOMPARE(units->recordCount(), 2);
        QVERIFY(!units->locate(QStringLiteral("SerialNumber"), QStringLiteral("12\"34")));
        // Three Inserts opened the dialog; the deletes never did.
        QCOMPARE(shown, 3);
    }

    // The button is enabled only when the typed text equals the row named built-in password, or
    // the stored one, exactly in case and length. An empty entry passes only when nothing is
    // stored.
    void supervisorLogin_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("built-in password") << "tavro"
                                           << "barko7" << true;
        QTest::newRow("one character more") << "tavro"
                                            << "barko7x" << false;
        QTest::newRow("stored password") << "tavro"
                                         << "tavro" << true;
        QTest::newRow("other letter case") << "tavro"
                                           << "Tavro" << false;
        QTest::newRow("empty with empty stored") << ""
                                                 << "" << true;
        QTest::newRow("empty") << "tavro"
                               << "" << false;
    }
    void supervisorLogin() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        // Set before start, so the settings page reads this value when it is built.
        Info().SetVariable(ivSUPERVISORPASSWORD, stored);
        start();
        // The settings tab is hidden unless shown explicitly, so it is revealed before the user
        // opens it.
        mainWindow()->setTabShown(child<QWidget>("SettingsSHT"), true);
        userOpens("SettingsSHT");
        auto* password = child<QLineEdit>("PasswordEDT");
        password->setText(typed);
        password->textChanged(typed); // an unchanged empty text still runs the rule on entering the page
        QCOMPARE(child<QPushButton>("SetPswrdBtn")->isEnabled(), enabled);
        auto* settings = child<QTableWidget>("RegisterStrGrid");
        // Before login, row 4 of the settings grid shows a mask in place of the stored password,
        // and the grid is disabled.
        QCOMPARE(settings->item(4, 1)->text(), QStringLiteral("******"));
        QVERIFY(!settings->isEnabled());
        if (!enabled)
            return;
        child<QPushButton>("SetPswrdBtn")->click();
        // Login level 2 comes from the button, and only then are the stored password and the Save
        // button shown.
        QCOMPARE(settingsPage()->LoginLevel, quint8(2));
        QCOMPARE(settings->item(4, 1)->text(), stored);
        QVERIFY(settings->isEnabled() && child<QPushButton>("SaveBtn")->isEnabled());
        // Only the "Version Check" value can be typed into; Save stores it.
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 2; ++c)
                QCOMPARE(bool(settings->item(r, c)->flags() & Qt::ItemIsEditable), r == 3 && c == 1);
        // The text is written straight into the item; Save must carry it into the Info variable.
        settings->item(3, 1)->setText(QStringLiteral("01/01/2020 00:00:00"));
        child<QPushButton>("SaveBtn")->click();
        QCOMPARE(Info().ReturnVariable(ivLASTVERSIONCHECK).toString(), QStringLiteral("01/01/2020 00:00:00"));
        QCOMPARE(Info().ReturnVariable(ivBACKUPONREADLOGFILE), QVariant(true)); // the rest unchanged
    }

    void loadingAnotherDatabase() {
        start();
        const QString other = m_sandbox->root() + QStringLiteral("/other/fleet2.vuz");
        TdmDataBase::createDatabase(other);
        execSql(other, {QStringLiteral("INSERT INTO EventTable (DownLoad, LogEvent) VALUES (1, 7), (1, 8)")});
        const QString notADatabase = m_sandbox->root() + QStringLiteral("/other/notes.vuz");
        // 40 lines of plain text, so the file exists and is large, but it is not a database.
        writeFile(notADatabase, QByteArray("plain text, not a database\n").repeated(40));
        const QString foreign = m_sandbox->root() + QStringLiteral("/other/foreign.vuz");
        // A database file whose only table is unrelated, standing for a file from another program.
        execSql(foreign, {QStringLiteral("CREATE TABLE Something (x)")});

        QString pick;
        OpenFileRequest asked;
        // The hook records the request it was given. An empty pick acts as Cancel.
        setFilePicker([&](const OpenFileRequest& r) {
            asked = r;
            return pick;
        });
        // Cancel changes nothing.
        mainWindow()->LoadDatabaseFile1Click();
        // The dialog opens in the current file's folder, with its name filled in, filtering on
        // *.vuz.
        QCOMPARE(asked.folder, m_sandbox->dataFolder());
        QCOMPARE(asked.fileName, QStringLiteral("RedeDuvaVudazoRA.vuz"));
        QVERIFY(asked.filter.contains(QStringLiteral("*.vuz")));
        QCOMPARE(dataModule()->databaseFile(), m_db);

        // A file that is no database, and a database of somebody else's: a clear message, and the
        // program stays on the file it had; the settings keep it.
        for (const QString& bad : {notADatabase, foreign}) {
            m_prompts->asked.clear();
            pick = bad;
            mainWindow()->LoadDatabaseFile1Click();
            QCOMPARE(m_prompts->asked.size(), 1);
            QVERIFY(m_prompts->asked.first().text.contains(bad));
            QCOMPARE(dataModule()->databaseFile(), m_db);
            QVERIFY(dataModule()->L3DownLoadTbl->isActive());
            QCOMPARE(Info().ReturnVariable(ivDATABASENAME).toString(),
                     QStringLiteral("RedeDuvaVudazoRA.vuz"));
        }

        pick = other;
        mainWindow()->LoadDatabaseFile1Click();
        // The setting keeps folder and name apart: the folder ends in a slash and the name holds
        // no path.
        QCOMPARE(Info().ReturnVariable(ivDATABASEPATH).toString(),
                 m_sandbox->root() + QStringLiteral("/other/"));
        QCOMPARE(Info().ReturnVariable(ivDATABASENAME).toString(), QStringLiteral("fleet2.vuz"));
        // The two events inserted above, read from the new file.
        QCOMPARE(child<QLabel>("NumEvents")->text(), QStringLiteral("2"));
        // A failed load leaves the file's bytes as they were.
        QCOMPARE(readFile(notADatabase), QByteArray("plain text, not a database\n").repeated(40));
    }

    void showDatabaseVersion() {
        start();
        mainWindow()->ShowVersion1Click();
        QCOMPARE(m_prompts->asked.size(), 1);
        // The version text must start with the SQLite major version and end with the minimum note.
        QVERIFY(m_prompts->texts().first().startsWith(QStringLiteral("ADO Version is SQLite 3.")));
        QVERIFY(m_prompts->texts().first().endsWith(QStringLiteral(" (Should be at least 2.8)")));
    }

    // Each row alters a freshly made file to imitate an older one. It gives the prompts start-up
    // must show, and the EquipmentTable fields expected afterwards. Extra columns are kept, a
    // table name in other letter case is accepted silently, and a missing table is recreated with
    // a message.
    void schemaCheckOnOlderFiles_data() {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("equipmentFields");
        QTest::newRow("extra column")
            << QStringList{QStringLiteral("ALTER TABLE EquipmentTable ADD COLUMN PlantNum VARCHAR(50)")}
            << QStringList{}
            << QStringList{QStringLiteral("SerialNumber"), QStringLiteral("Description"),
                           QStringLiteral("PlantNum")};
        QTest::newRow("blank in a column name")
            << QStringList{QStringLiteral("ALTER TABLE EquipmentTable ADD COLUMN \"Phone Num\" VARCHAR(50)")}
            << QStringList{}
            << QStringList{QStringLiteral("SerialNumber"), QStringLiteral("Description"),
                           QStringLiteral("Phone Num")};
        QTest::newRow("other letter case")
            << QStringList{QStringLiteral("ALTER TABLE EventTable RENAME TO x"),
                           QStringLiteral("ALTER TABLE x RENAME TO eventtable")}
            << QStringList{} << QStringList{QStringLiteral("SerialNumber"), QStringLiteral("Description")};
        // The fingerprint table goes along with an index. Only the table's recreation is
        // announced; the index comes back silently.
        QTest::newRow("made before file fingerprints")
            << QStringList{QStringLiteral("DROP TABLE ImportedFileTable"),
                           QStringLiteral("DROP INDEX EventTable_DownLoad_DateTime")}
            << QStringList{QStringLiteral("Created table :-  ImportedFileTable")}
            << QStringList{QStringLiteral("SerialNumber"), QStringLiteral("Description")};
        QTest::newRow("made before the event sort indexes")
            << QStringList{QStringLiteral("DROP INDEX EventTable_LogEvent_DownLoad"),
                           QStringLiteral("DROP INDEX EventTable_LimitValue_DownLoad"),
                           QStringLiteral("DROP INDEX IF EXISTS EventSummaryTable_Day_Events")}
            << QStringList{} << QStringList{QStringLiteral("SerialNumber"), QStringLiteral("Description")};
        QTest::newRow("no equipment table")
            << QStringList{QStringLiteral("DROP TABLE EquipmentTable")}
            << QStringList{QStringLiteral("Created table :-  EquipmentTable")}
            << QStringList{QStringLiteral("SerialNumber"), QStringLiteral("Description")};
    }
    void schemaCheckOnOlderFiles() {
        QFETCH(QStringList, statements);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, equipmentFields);
        execSql(m_db, statements);
        start();
        QCOMPARE(m_prompts->texts(), messages);
        // Panel 0 stays empty: none of these files counts as a start-up failure.
        QCOMPARE(mainWindow()->statusPanel(0)->text(), QString());
        dataModule()->L3EquipmentTbl->open();
        QCOMPARE(dataModule()->L3EquipmentTbl->fieldNames(), equipmentFields);
        // The forklift event view must still open with its seven fields.
        QCOMPARE(dataModule()->L3ForkLiftEventTbl->fieldNames().size(), 7);
        QCOMPARE(grid()->model()->rowCount(), 0); // the viewer still came up
        // The tables and indexes of the duplicate checks and the Events page's sorts are there,
        // whatever the file lacked.
        QSqlQuery q(QSqlDatabase::database(dataModule()->connectionName()));
        // Six names, so a count of 6 means each table and index is present in the file after
        // start-up.
        QVERIFY(
            q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('ImportedFileTable', "
                                  "'ImportedFileTable_SHA256', 'EventTable_DownLoad_DateTime', "
                                  "'EventTable_LogEvent_DownLoad', 'EventTable_LimitValue_DownLoad', "
                                  "'EventSummaryTable_Day_Events')")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 6);
    }

    void downloadTableWithoutItsKeyIsKeptAside() {
        // A DownloadReqTable without its DownLoad column, holding one row that must survive.
        execSql(m_db,
                {QStringLiteral("DROP TABLE DownloadReqTable"),
                 QStringLiteral("CREATE TABLE DownloadReqTable (CurrentID INTEGER, CraneID VARCHAR(30))"),
                 QStringLiteral("INSERT INTO DownloadReqTable VALUES (1, 'old')")});
        start(); // the download view cannot open on it, so start-up stops before its check
        // Prompts from start-up are cleared, so only those of the direct check below are compared.
        m_prompts->asked.clear();
        // The check sets the old table aside and creates a new one, announcing only the creation.
        QVERIFY(mainWindow()->AllTablesFound());
        QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral("Created table :-  DownloadReqTable")});
        dataModule()->L3DownLoadTbl->open();
        QSqlQuery q(QSqlDatabase::database(dataModule()->connectionName()));
        // The old table is kept under the name with the _unusable1 suffix, and its row can still
        // be read.
        QVERIFY(q.exec(QStringLiteral("SELECT CraneID FROM DownloadReqTable_unusable1")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("old")); // nothing lost
    }
};

// Builds the application and runs each private slot, with init before it and cleanup after.
QTEST_MAIN(TestManage)
#include "tst_manage.moc"
