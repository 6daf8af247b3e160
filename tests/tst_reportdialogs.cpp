// The report selection and record clearing dialogs, opened from the main window as the user does.
#include "core/database/datamodule.h"
#include "core/reports/reportprinting.h"
#include "core/shell/oledate.h"
#include "core/shell/updateservice.h"
#include "fakesystem.h"
#include "reports/clearrecords.h"
#include "reports/pdfrun.h"
#include "reports/reportpreview.h"
#include "reports/reportselect.h"
#include "shell/mainwindow.h"
#include "shell/modal.h"
#include "shell/programentry.h"
#include "testsupport.h"
#include "widgets/dbnavigator.h"
#include "widgets/radiogroup.h"
#include "windowtestsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <cmath>

namespace {

// Looks up a child widget by object name and aborts the whole run with qFatal if it is missing. A
// renamed widget then fails loudly instead of crashing on a null pointer.
template <typename T> T* in(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no %s in %s", name, qPrintable(parent->objectName()));
    return w;
}

// Gives the OLE date, a day number with the time as a fraction, of day d of the test month at a
// whole hour. Hour defaults to midnight.
double day(int d, int hour = 0) {
    return oledate::fromDateAndTime(QDate(2026, 3, d), QTime(hour, 0));
}

// What a preview was asked to show.
struct Shown {
    // These are the report's title and variables as the preview received them. The dates are the
    // report's date variables, not the dialog's.
    QString title;
    QVariant fromDate, toDate, printDownloadDate;
    // Rows and pages come from writing the report to a PDF in the preview handler, not from a
    // visible preview.
    qint64 rows = 0;
    int pages = 0;
    QDateTime printTime;
    ReportSource source; // how "Save as PDF..." makes it again
};

} // namespace

// Drives the report selection and record clearing dialogs through the main window. A preview
// handler records every report that would be shown.
class TestReportDialogs : public WindowTest {
    Q_OBJECT

    QString m_db;
    QString m_program;
    QList<Shown> m_shown;

    void start() {
        startWindows();
        // Must follow startWindows(), which creates the main window.
        mainWindow()->AppPath = m_program; // the templates of this test, not those beside the test program
    }
    // Units 0100 and 0200 registered; downloads 1 (0100), 2 (0200), 3 (0200) with events on 9, 10 and
    // 11 March; download 4 (0200) without events.
    void fill() {
        // With download n getting events at hour 6+n on days 9, 10 and 11, downloads 1 to 3 hold
        // three events each, nine in all, and download 4 holds none. All downloads are dated day
        // 20.
        QStringList s{QStringLiteral("INSERT INTO EquipmentTable VALUES ('0100', 'Counterbalance 1')"),
                      QStringLiteral("INSERT INTO EquipmentTable VALUES ('0200', 'Reach truck 2')")};
        const char* cranes[] = {"0100", "0200", "0200", "0200"};
        for (int d = 0; d < 4; ++d)
            s << QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('%1', %2)")
                     .arg(QLatin1String(cranes[d]))
                     .arg(day(20), 0, 'f', 10);
        for (int d = 1; d <= 3; ++d)
            for (int dd = 9; dd <= 11; ++dd)
                s << QStringLiteral(
                         "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, "
                         "LimitEngSet) VALUES (%1, 7, 'Powerup Forklift', %2, -1, -1)")
                         .arg(d)
                         .arg(day(dd, 6 + d), 0, 'f', 10);
        execSql(m_db, s);
    }
    // Opens a dialog through the main window; `body` works on it while it is shown.
    void withDialog(const std::function<void()>& open, const std::function<void(QDialog&)>& body) {
        setModalRunner([&body](QDialog& d) {
            d.show();
            body(d);
            d.hide();
            return int(QDialog::Rejected);
        });
        open();
        setModalRunner(nullptr);
    }
    void openReportSelect(const std::function<void(QDialog&)>& body) {
        withDialog([] { in<QPushButton>(mainWindow(), "PrintBtn")->click(); }, body);
    }
    void openClearRecords(const std::function<void(QDialog&)>& body) {
        withDialog([] { mainWindow()->findChild<QAction*>(QStringLiteral("ClearOldRecords"))->trigger(); },
                   body);
    }
    // Item 0 shows the unit box and navigator for a single unit. Item 1 is the default on first
    // opening and yields the "All Equipment" report.
    static void chooseGrouping(QDialog& d, int item) {
        in<QRadioButton>(&d, item == 0 ? "ReportGroupingRG_item0" : "ReportGroupingRG_item1")->click();
    }

private slots:
    void init() {
        setUpWindowTest();
        // The first-run setup is done before the database path is chosen under the sandbox's data
        // folder.
        programentry::firstRunSetup();
        m_db = m_sandbox->dataFolder() + QStringLiteral("RedeDuvaVudazoRA.vuz");
        m_program = m_sandbox->root() + QStringLiteral("/program/");
        QDir().mkpath(m_program);
        // The unit and fleet report templates are copied into the sandbox program folder. start()
        // points the window there, so tests may delete a template without harm.
        for (const char* name : {reports::kUnitReportTemplate, reports::kFleetReportTemplate})
            QVERIFY(QFile::copy(QStringLiteral(QUENVARA_REPORT_TEMPLATES "/") + QLatin1String(name),
                                m_program + QLatin1String(name)));
        m_shown.clear();
        // Stands in for the preview: it records what each report carries and writes it as a PDF to
        // count its rows and pages. The source is kept so the same report can be made again.
        setPreviewRunner([this](reports::Report& report, const ReportSource& source) {
            Shown s;
            s.source = source;
            s.printTime = report.printTime();
            s.title = report.layout().title;
            s.fromDate = report.variable(QStringLiteral("FromDate"));
            s.toDate = report.variable(QStringLiteral("ToDate"));
            s.printDownloadDate = report.variable(QStringLiteral("PrintDownloadDate"));
            const reports::RenderOutcome written =
                report.writePdf(m_sandbox->root() + QStringLiteral("/preview.pdf"));
            s.rows = written.rows;
            s.pages = written.pages;
            m_shown << s;
        });
    }
    // Both handlers are cleared before the window teardown, so no dialog or report is answered by
    // a lambda of a finished test.
    void cleanup() {
        setModalRunner(nullptr);
        setPreviewRunner(nullptr);
        tearDownWindowTest();
    }

    void firstOpening() {
        fill();
        start();
        bool checked = false;
        openReportSelect([&](QDialog& d) {
            QCOMPARE(d.objectName(), QStringLiteral("ReportSelectFL"));
            QCOMPARE(in<RadioGroup>(&d, "ReportGroupingRG")->itemIndex(), 1);
            QVERIFY(!in<QGroupBox>(&d, "AdvGroupBox2")->isVisible());
            QVERIFY(!in<DBNavigator>(&d, "DBAdvGlowNavigator1")->isVisible());
            // Both dates start at today, and the no-date-range box starts unticked.
            QCOMPARE(in<QDateEdit>(&d, "FromDateTimePicker")->date(), QDate::currentDate());
            QCOMPARE(in<QDateEdit>(&d, "ToDateTimePicker")->date(), QDate::currentDate());
            QVERIFY(!in<QCheckBox>(&d, "NoDateRangeCB")->isChecked());
            // The plant ID follows the unit register's current row.
            QCOMPARE(in<QLineEdit>(&d, "PlantID_EDT")->text(), QStringLiteral("0100"));
            QCOMPARE(in<QLineEdit>(&d, "DBAdvEdit4")->text(), QStringLiteral("Counterbalance 1"));
            checked = true;
        });
        QVERIFY(checked);
    }

    // The first opening picks the single-unit grouping, steps to unit 0200, ticks no-date-range
    // and changes a date. The second opening keeps grouping, checkbox, disabled pickers and plant
    // ID, but resets the dates to today.
    void groupingNavigatorAndStateBetweenOpenings() {
        fill();
        start();
        openReportSelect([&](QDialog& d) {
            chooseGrouping(d, 0);
            QVERIFY(in<QGroupBox>(&d, "AdvGroupBox2")->isVisible());
            QVERIFY(in<DBNavigator>(&d, "DBAdvGlowNavigator1")->isVisible());
            in<DBNavigator>(&d, "DBAdvGlowNavigator1")->press(DBNavigator::Next);
            QCOMPARE(in<QLineEdit>(&d, "PlantID_EDT")->text(), QStringLiteral("0200"));
            QCOMPARE(in<QLineEdit>(&d, "DBAdvEdit4")->text(), QStringLiteral("Reach truck 2"));
            in<QCheckBox>(&d, "NoDateRangeCB")->click();
            in<QDateEdit>(&d, "FromDateTimePicker")->setDate(QDate(2020, 1, 1));
        });
        openReportSelect([&](QDialog& d) {
            QCOMPARE(in<RadioGroup>(&d, "ReportGroupingRG")->itemIndex(), 0);
            QVERIFY(in<QGroupBox>(&d, "AdvGroupBox2")->isVisible());
            QVERIFY(in<QCheckBox>(&d, "NoDateRangeCB")->isChecked());
            QVERIFY(!in<QDateEdit>(&d, "FromDateTimePicker")->isEnabled());
            QVERIFY(!in<QDateEdit>(&d, "ToDateTimePicker")->isEnabled());
            QCOMPARE(in<QLineEdit>(&d, "PlantID_EDT")->text(), QStringLiteral("0200"));
            QCOMPARE(in<QDateEdit>(&d, "FromDateTimePicker")->date(), QDate::currentDate()); // dates reset
        });
    }

    // The unit is looked up on each key, so the description is set only while the text exactly
    // matches a serial. Typing "02001" gives "0", "02", "020", "0200" and "02001", and only the
    // fourth matches. Backspace back to "0200" finds the unit again.
    void typingLooksTheUnitUpAtEveryKeystroke() {
        fill();
        start();
        openReportSelect([&](QDialog& d) {
            chooseGrouping(d, 0);
            auto* edit = in<QLineEdit>(&d, "PlantID_EDT");
            auto* description = in<QLineEdit>(&d, "DBAdvEdit4");
            edit->clear();
            const QStringList expected{QString(), QString(), QString(), QStringLiteral("Reach truck 2"),
                                       QString()};
            const QString typed = QStringLiteral("02001");
            for (int i = 0; i < typed.size(); ++i) {
                QTest::keyClick(edit, typed.at(i).toLatin1());
                QCOMPARE(edit->text(), typed.left(i + 1));
                QCOMPARE(description->text(), expected.at(i));
            }
            QTest::keyClick(edit, Qt::Key_Backspace);
            QCOMPARE(description->text(), QStringLiteral("Reach truck 2"));
        });
    }

    // Unit 0200 is printed for day 10 alone. After printing, the plant ID and description are
    // cleared, so a second print without an ID only prompts and shows no report.
    void printingOneUnit() {
        fill();
        start();
        openReportSelect([&](QDialog& d) {
            chooseGrouping(d, 0);
            in<QLineEdit>(&d, "PlantID_EDT")->setText(QStringLiteral("0200"));
            in<QDateEdit>(&d, "FromDateTimePicker")->setDate(QDate(2026, 3, 10));
            in<QDateEdit>(&d, "ToDateTimePicker")->setDate(QDate(2026, 3, 10));
            in<QPushButton>(&d, "PrintGB")->click();
            QCOMPARE(m_shown.size(), 1);
            // After the report the plant ID is empty; printing again asks for one.
            QCOMPARE(in<QLineEdit>(&d, "PlantID_EDT")->text(), QString());
            QCOMPARE(in<QLineEdit>(&d, "DBAdvEdit4")->text(), QString());
            in<QPushButton>(&d, "PrintGB")->click();
        });
        QCOMPARE(m_shown.size(), 1);
        const Shown& s = m_shown.first();
        QCOMPARE(s.title, QStringLiteral("Forklift Event Report"));
        // Downloads 2 and 3 belong to 0200 and each has one event on day 10, so there are 2 rows.
        QCOMPARE(s.rows, 2); // downloads 2 and 3, one event each on 10 March
        QCOMPARE(s.printDownloadDate.toInt(), 1);
        // The variables carry the picked day with the time of day of the opening.
        const double from = s.fromDate.toDouble();
        // The from variable has the picked day as its whole part and the time of day at opening as
        // its fraction. With 1440 minutes to a day, the tolerance of 2.0/1440 allows two minutes.
        QCOMPARE(std::floor(from), oledate::dayNumber(QDate(2026, 3, 10)));
        const double now = oledate::fromDateTime(QDateTime::currentDateTime());
        QVERIFY(std::fabs((from - std::floor(from)) - (now - std::floor(now))) < 2.0 / 1440);
        QCOMPARE(m_prompts->texts(), QStringList{QStringLiteral(
                                         "Please Enter a Plant ID\n\nEnter an Number or Use Arrow Buttons")});
    }

    // Six extra downloads, 5 to 10, belong to units that are not registered, and download 5 has
    // one event. Printing all units with no date range prompts once for each such download, in
    // order, and reports only the nine events of registered units.
    void printingEverythingWithoutDates() {
        fill();
        execSql(
            m_db,
            {QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('7001', 46000)"),
             QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('7002', 46000)"),
             QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('7001', 46000)"),
             QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('7002', 46000)"),
             QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('7001', 46000)"),
             QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('7002', 46000)"),
             QStringLiteral("INSERT INTO EventTable (DownLoad, LogEvent, DateTime) VALUES (5, 7, 46000)")});
        start();
        openReportSelect([&](QDialog& d) {
            in<QCheckBox>(&d, "NoDateRangeCB")->click();
            QVERIFY(!in<QDateEdit>(&d, "FromDateTimePicker")->isEnabled());
            in<QPushButton>(&d, "PrintGB")->click();
        });
        QStringList expected;
        for (const char* serial : {"7001", "7002", "7001", "7002", "7001", "7002"})
            expected << reports::notSetUpMessage(QLatin1String(serial));
        QCOMPARE(m_prompts->texts(), expected);
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown.first().title, QStringLiteral("Forklift Event Report - All Equipment"));
        QCOMPARE(m_shown.first().rows, 9); // the registered units' events only
        // With no date range, both date variables are 0, and PrintDownloadDate is 0, whereas the
        // single-unit report sets it to 1.
        QCOMPARE(m_shown.first().fromDate, QVariant(0));
        QCOMPARE(m_shown.first().toDate, QVariant(0));
        QCOMPARE(m_shown.first().printDownloadDate.toInt(), 0);
    }

    // The fleet report of fill(), shown once, for what "Save as PDF..." does with it.
    Shown showFleetReport() {
        start();
        openReportSelect([&](QDialog& d) {
            chooseGrouping(d, 1);
            in<QCheckBox>(&d, "NoDateRangeCB")->setChecked(true);
            in<QPushButton>(&d, "PrintGB")->click();
        });
        if (m_shown.size() != 1)
            qFatal("the fleet report was not shown");
        return m_shown.first();
    }

    void savingAsPdfWritesTheReportOnAWorker() {
        fill();
        const Shown shown = showFleetReport();
        QCOMPARE(shown.source.databaseFile, m_db);
        QVERIFY(shown.printTime.isValid());
        const QString path = m_sandbox->root() + QStringLiteral("/saved.pdf");
        // saveReportAsPdf must write a file that starts with the PDF header.
        QVERIFY(saveReportAsPdf(shown.source, shown.printTime, path, mainWindow()));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.read(5) == "%PDF-");
        // The same pages as the preview, from the worker's own connection; nothing shown on the way.
        PdfRun again(shown.source, m_sandbox->root() + QStringLiteral("/again.pdf"), shown.printTime);
        QSignalSpy done(&again, &PdfRun::finished);
        again.start();
        QVERIFY(done.wait(20000));
        QVERIFY(again.outcome().written);
        QCOMPARE(again.outcome().pages, shown.pages);
        QCOMPARE(m_prompts->texts(), QStringList());
    }

    void cancellingAPdfLeavesNoFile() {
        fill();
        const Shown shown = showFleetReport();
        const QString path = m_sandbox->root() + QStringLiteral("/cancelled.pdf");
        PdfRun run(shown.source, path, shown.printTime);
        // Cancelling before start stops the run before the first page. The outcome is cancelled,
        // not written and without error, and no file, partial or temporary, remains under that
        // name.
        run.cancel(); // before the first page is done
        QSignalSpy done(&run, &PdfRun::finished);
        run.start();
        QVERIFY(done.wait(20000));
        QVERIFY(run.outcome().cancelled);
        QVERIFY(!run.outcome().written);
        QVERIFY(run.outcome().error.isEmpty());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(QDir(m_sandbox->root()).entryList({QStringLiteral("cancelled*")}, QDir::Files),
                 QStringList());
    }

    void aPdfThatCannotBeMadeAgainIsReported() {
        fill();
        const Shown shown = showFleetReport();
        // The template went away after the preview was opened.
        QVERIFY(QFile::remove(m_program + QLatin1String(reports::kFleetReportTemplate)));
        const QString path = m_sandbox->root() + QStringLiteral("/missing.pdf");
        QVERIFY(!saveReportAsPdf(shown.source, shown.printTime, path, mainWindow()));
        QVERIFY(!QFile::exists(path));
        const QStringList texts = m_prompts->texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(QStringLiteral("The report could not be saved:\n")),
                 qPrintable(texts.first()));
        QVERIFY2(texts.first().contains(QLatin1String(reports::kFleetReportTemplate)),
                 qPrintable(texts.first()));
    }

    // With the fleet template gone, the all-units print shows no report and prompts once with the
    // missing-template message. Switching to unit 0100 still prints with the unit template; no
    // date range is still ticked, so all three events of download 1 are reported.
    void missingTemplateShowsNoPreview() {
        fill();
        QVERIFY(QFile::remove(m_program + QLatin1String(reports::kFleetReportTemplate)));
        start();
        openReportSelect([&](QDialog& d) {
            in<QCheckBox>(&d, "NoDateRangeCB")->click();
            in<QPushButton>(&d, "PrintGB")->click();
            QCOMPARE(m_shown.size(), 0);
            chooseGrouping(d, 0);
            in<QLineEdit>(&d, "PlantID_EDT")->setText(QStringLiteral("0100"));
            in<QPushButton>(&d, "PrintGB")->click();
        });
        QCOMPARE(m_prompts->texts(), QStringList{reports::missingTemplateMessage(
                                         QStringLiteral("Forklift Event All_Report.fr3"))});
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown.first().rows, 3);
    }

    // Builds the question the clear dialog asks, with both dates in the locale's short format.
    static QString deletionQuestion(int events, int downloads, QDate from, QDate to) {
        return QStringLiteral("Delete %1 events (and the %2 downloads left without events) from %3 to %4?")
            .arg(events)
            .arg(downloads)
            .arg(QLocale().toString(from, QLocale::ShortFormat),
                 QLocale().toString(to, QLocale::ShortFormat));
    }

    // Answering No to the question must leave both tables and the main window's event count
    // exactly as they were. The question is YesNo with No as its default.
    void clearingAsksFirstAndNoKeepsEverything() {
        fill();
        start();
        // The counts are taken through the data module's own file path, before the dialog opens.
        const qint64 events =
            queryScalar(dataModule()->databaseFile(), QStringLiteral("SELECT COUNT(*) FROM EventTable"));
        const qint64 downloads = queryScalar(dataModule()->databaseFile(),
                                             QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable"));
        m_prompts->script = {Prompts::Answer::No};
        openClearRecords([&](QDialog& d) {
            in<QDateEdit>(&d, "FromDateTimePicker")->setDate(QDate(2026, 3, 9));
            in<QDateEdit>(&d, "ToDateTimePicker")->setDate(QDate(2026, 3, 10));
            in<QPushButton>(&d, "DeleteRecordsGB")->click();
        });
        // Days 9 to 10 hold 6 events of downloads 1 to 3. Download 4 has no events at all, so it
        // is the single download left without events, even before the delete.
        QCOMPARE(m_prompts->texts(),
                 QStringList{deletionQuestion(6, 1, QDate(2026, 3, 9), QDate(2026, 3, 10))});
        QCOMPARE(m_prompts->asked.first().buttons, Prompts::Buttons::YesNo);
        QCOMPARE(m_prompts->asked.first().defaultAnswer, Prompts::Answer::No);
        QCOMPARE(queryScalar(dataModule()->databaseFile(), QStringLiteral("SELECT COUNT(*) FROM EventTable")),
                 events);
        QCOMPARE(queryScalar(dataModule()->databaseFile(),
                             QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")),
                 downloads);
        QCOMPARE(in<QLabel>(mainWindow(), "NumEvents")->text(), QStringLiteral("9"));
    }

    // A database that cannot be written: the window says that nothing was deleted, and why.
    void clearingARefusedDatabaseSaysNothingWasDeleted() {
        fill();
        Unwritable locked(m_db);
        if (!locked.active())
            QSKIP("the file system cannot make the file unwritable");
        start();
        QVERIFY(dataModule()->readOnly());
        // Prompts from the window's start-up are dropped, so only the question and the error are
        // counted.
        m_prompts->asked.clear();
        m_prompts->script = {Prompts::Answer::Yes};
        openClearRecords([&](QDialog& d) {
            in<QDateEdit>(&d, "FromDateTimePicker")->setDate(QDate(2026, 3, 9));
            in<QDateEdit>(&d, "ToDateTimePicker")->setDate(QDate(2026, 3, 10));
            in<QPushButton>(&d, "DeleteRecordsGB")->click();
        });
        // Yes is answered, but the delete fails on the read-only file. The second prompt says no
        // records were deleted, and all nine events remain, both in the file and on the window's
        // label.
        QCOMPARE(m_prompts->texts().size(), 2);
        QCOMPARE(m_prompts->texts().first(), deletionQuestion(6, 1, QDate(2026, 3, 9), QDate(2026, 3, 10)));
        QVERIFY2(m_prompts->texts().last().startsWith(
                     QStringLiteral("Error Deleting Event Records!\nNo records were deleted.\n")),
                 qPrintable(m_prompts->texts().last()));
        QCOMPARE(queryScalar(m_db, QStringLiteral("SELECT COUNT(*) FROM EventTable")), qint64(9));
        QCOMPARE(in<QLabel>(mainWindow(), "NumEvents")->text(), QStringLiteral("9"));
    }

    // Deleting days 9 to 10 removes 6 events and download 4, leaving 3 events and 3 downloads. The
    // label and views update before the dialog closes. A second click deletes 0 events and gives
    // only that message, with no question and no downloads message.
    void clearingOldRecords() {
        fill();
        start();
        m_prompts->script = {Prompts::Answer::Yes};
        QCOMPARE(in<QLabel>(mainWindow(), "NumEvents")->text(), QStringLiteral("9"));
        openClearRecords([&](QDialog& d) {
            QCOMPARE(d.objectName(), QStringLiteral("ClearRecrds"));
            QCOMPARE(in<QDateEdit>(&d, "FromDateTimePicker")->date(), QDate::currentDate());
            in<QDateEdit>(&d, "FromDateTimePicker")->setDate(QDate(2026, 3, 9));
            in<QDateEdit>(&d, "ToDateTimePicker")->setDate(QDate(2026, 3, 10));
            in<QPushButton>(&d, "DeleteRecordsGB")->click();
            // The views show what is left straight away.
            QCOMPARE(in<QLabel>(mainWindow(), "NumEvents")->text(), QStringLiteral("3"));
            QCOMPARE(dataModule()->L3DownLoadTbl->recordCount(), 3);
            in<QPushButton>(&d, "DeleteRecordsGB")->click();
        });
        QCOMPARE(m_prompts->texts(),
                 QStringList({deletionQuestion(6, 1, QDate(2026, 3, 9), QDate(2026, 3, 10)),
                              QStringLiteral("6 Event Records Deleted!"),
                              QStringLiteral("1 Downloads Records Deleted!"),
                              QStringLiteral("0 Event Records Deleted!")}));
        QCOMPARE(in<QLabel>(mainWindow(), "NumEvents")->text(), QStringLiteral("3"));
        QCOMPARE(dataModule()->L3ForkLiftEventTbl->recordCount(), 3);
        // Opened again, the dates are today's.
        openClearRecords([&](QDialog& d) {
            QCOMPARE(in<QDateEdit>(&d, "FromDateTimePicker")->date(), QDate::currentDate());
            QCOMPARE(in<QDateEdit>(&d, "ToDateTimePicker")->date(), QDate::currentDate());
        });
    }

    // A range of 2000 to 2099 covers every event, so all 9 events and all 4 downloads go. The
    // close button hides the dialog while the handler still holds it.
    void clearingEverything() {
        fill();
        start();
        m_prompts->script = {Prompts::Answer::Yes};
        openClearRecords([&](QDialog& d) {
            in<QDateEdit>(&d, "FromDateTimePicker")->setDate(QDate(2000, 1, 1));
            in<QDateEdit>(&d, "ToDateTimePicker")->setDate(QDate(2099, 12, 31));
            in<QPushButton>(&d, "DeleteRecordsGB")->click();
            in<QPushButton>(&d, "CloseDeleteRecsGB")->click();
            QVERIFY(!d.isVisible());
        });
        QCOMPARE(m_prompts->texts(),
                 QStringList({deletionQuestion(9, 4, QDate(2000, 1, 1), QDate(2099, 12, 31)),
                              QStringLiteral("9 Event Records Deleted!"),
                              QStringLiteral("4 Downloads Records Deleted!")}));
        QCOMPARE(in<QLabel>(mainWindow(), "NumEvents")->text(), QStringLiteral("0"));
        QCOMPARE(dataModule()->L3DownLoadTbl->recordCount(), 0);
    }
};

QTEST_MAIN(TestReportDialogs)
#include "tst_reportdialogs.moc"
