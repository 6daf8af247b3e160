// The Fleet Overview page in the main window: its table over a range, the charts of the selected
// unit, a bar's click opening the Events page, and what it writes (CSV, PNG, SVG).
#include "core/overview/fleetsummary.h"
#include "eventsfixture.h"
#include "gui/events/eventspage.h"
#include "gui/overview/fleetoverviewpage.h"
#include "windowtestsupport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTableView>
#include <QtCharts/QBarSet>
#include <QtCharts/QChartView>
#include <QtCharts/QStackedBarSeries>
#include <QtTest>

namespace {

// Looked up again on every call, so no pointer to the page outlives the window that init builds
// and cleanup tears down.
FleetOverviewPage* overviewPage() {
    return page<FleetOverviewPage>("FleetOverviewPage");
}
// A control of the page (the Events page has controls of the same names).
template <typename T> T* in(const char* name) {
    // Searching only under the overview page keeps a name the Events page also uses from finding
    // that page's control; a missing name stops the run and names the control, rather than
    // crashing later on a null pointer.
    T* found = overviewPage()->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no %s on the page", name);
    return found;
}
QTabWidget* pages() {
    return child<QTabWidget>("PageCtrl");
}
QTableView* table() {
    return in<QTableView>("UnitTable");
}
// The table's cells of a column, top to bottom, as shown.
QStringList column(int c) {
    QStringList cells;
    // Reads the model the view shows, so after sortByColumn the cells come back in the sorted
    // order.
    QAbstractItemModel* m = table()->model();
    for (int row = 0; row < m->rowCount(); ++row)
        cells << m->index(row, c).data().toString();
    return cells;
}

} // namespace

class TestFleetOverview : public WindowTest {
    Q_OBJECT
    QString m_db;

    // The tab must exist, carry its title and be visible before it is made current; processEvents
    // then lets work queued by the tab change run before the test reads the page.
    void showOverview() {
        const int tab = pages()->indexOf(overviewPage());
        QVERIFY(tab >= 0);
        QCOMPARE(pages()->tabText(tab), QStringLiteral("Fleet Overview"));
        QVERIFY(pages()->isTabVisible(tab));
        pages()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
    }

private slots:
    void init() {
        setUpWindowTest();
        programentry::firstRunSetup();
        // The fixture fills this file before startWindows, so the windows start over data already
        // written.
        m_db = m_sandbox->dataFolder() + QStringLiteral("RedeDuvaVudazoRA.vuz");
        eventsfixture::fill(m_db);
        startWindows();
    }
    void cleanup() { tearDownWindowTest(); }

    void tableFollowsTheRange() {
        showOverview();
        // The last 12 months up to today: the fixture's events of 2016 and 2017 are not in it.
        QCOMPARE(in<QDateEdit>("OverviewToDate")->date(), QDate::currentDate());
        // One year back plus a day counts both ends, so a range ending on the 10th of a month
        // starts on the 11th of that month a year earlier.
        QCOMPARE(in<QDateEdit>("OverviewFromDate")->date(), QDate::currentDate().addYears(-1).addDays(1));
        QCOMPARE(table()->model()->rowCount(), 0);
        QVERIFY(in<QLabel>("OverviewInfo")->text().startsWith(QLatin1String("No events in")));

        // With every date included, the three units of the fixture appear in ascending order, and
        // 0000, with no equipment row, reads "not registered".
        in<QCheckBox>("OverviewAllDates")->setChecked(true);
        QCOMPARE(column(0), (QStringList{"0000", "1234", "5678"}));
        QCOMPARE(column(2), (QStringList{"not registered", "", ""}));
        QCOMPARE(column(4), (QStringList{"1", "5", "2"}));

        // A two-day range keeps only the events on those days, so 5678 drops out and 1234 falls
        // from five events to three: the table is rebuilt on each setRange.
        overviewPage()->setRange(QDate(2016, 3, 15), QDate(2016, 3, 16));
        QCOMPARE(column(0), (QStringList{"0000", "1234"}));
        QCOMPARE(column(4), (QStringList{"1", "3"}));

        // Sorted by overloads per 1,000 events, highest first.
        overviewPage()->setRange({}, {});
        // For 0000, one event that is an overload gives 1 × 1000 / 1 = 1,000.0, shown with a
        // thousands separator and one decimal, which puts it first.
        table()->sortByColumn(5, Qt::DescendingOrder);
        QCOMPARE(column(0), (QStringList{"0000", "1234", "5678"}));
        QCOMPARE(column(5).first(), QStringLiteral("1,000.0"));
    }

    void barOpensTheEventsPage() {
        showOverview();
        overviewPage()->setRange({}, {});
        // selectUnit reports whether the unit was found; the period chart is then drawn for that
        // unit, so its title names it.
        QVERIFY(overviewPage()->selectUnit(QStringLiteral("1234")));
        auto* view = in<QChartView>("PeriodChart");
        QVERIFY(view->chart()->title().contains(QLatin1String("1234")));
        // value(0) yields null when the chart has no series, so the cast fails the check below
        // instead of being dereferenced.
        auto* series = qobject_cast<QStackedBarSeries*>(view->chart()->series().value(0));
        QVERIFY(series);
        QVERIFY(!series->barSets().isEmpty());
        // Month bars, March 2016 first.
        emit series->barSets().first()->clicked(0);
        QCOMPARE(pages()->currentWidget(), static_cast<QWidget*>(page<EventsPage>("EventsPage")));
        const events::EventFilter f = page<EventsPage>("EventsPage")->filterFromControls();
        QCOMPARE(f.unit, QStringLiteral("1234"));
        QCOMPARE(f.from, QDate(2016, 3, 1));
        QCOMPARE(f.to, QDate(2016, 3, 31));
        QVERIFY(!f.overloadsOnly);
    }

    // Every column is as wide as its widest cell, measured as the table draws it, or its heading:
    // also a long description far down a list of many units.
    void columnsFitTheirWidestCell() {
        // Eighty units each get a download request, one overload event tied to the newest request
        // through MAX(DownLoad), and an equipment row; the eightieth gets a description of wide
        // capitals, so the widest cell lies at the bottom of the list, where a width taken from
        // the first rows alone would miss it.
        QStringList sql;
        for (int i = 1; i <= 80; ++i) {
            // Zero-padded to three digits, U001 to U080, so text order matches number order.
            const QString unit = QStringLiteral("U%1").arg(i, 3, 10, QLatin1Char('0'));
            sql << QStringLiteral("INSERT INTO DownloadReqTable (CraneID) VALUES ('%1')").arg(unit)
                << QStringLiteral(
                       "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, "
                       "LimitEngSet) SELECT MAX(DownLoad), 2, 'Over 100% Limit', %1, 12.5, 2 "
                       "FROM DownloadReqTable")
                       .arg(eventsfixture::number(eventsfixture::at(QDate(2016, 5, 1), QTime(8, 0))))
                << QStringLiteral("INSERT INTO EquipmentTable VALUES ('%1', '%2')")
                       .arg(unit, i == 80 ? QStringLiteral("WWWW Mammoth counterbalance truck, west yard")
                                          : QStringLiteral("iiii illicit little lift %1").arg(i));
        }
        execSql(m_db, sql);
        // The rows go straight into the tables, so the event summary is refilled over the window's
        // connection before the page is shown.
        overview::refillEventSummary(QSqlDatabase::database(dataModule()->connectionName()));
        showOverview();
        overviewPage()->setRange({}, {});
        QAbstractItemModel* m = table()->model();
        // The fixture's units join the eighty added here.
        QVERIFY(m->rowCount() > 80);
        for (int c = 0; c < m->columnCount(); ++c) {
            if (table()->isColumnHidden(c))
                continue;
            // Starts from the heading's hint; each cell adds one pixel to its own hint, and the
            // width must equal the largest of these exactly, not merely reach it.
            int widest = table()->horizontalHeader()->sectionSizeHint(c);
            for (int row = 0; row < m->rowCount(); ++row)
                widest = qMax(widest, table()->sizeHintForIndex(m->index(row, c)).width() + 1);
            QCOMPARE(table()->columnWidth(c), widest);
        }
    }

    void writesTableAndCharts() {
        showOverview();
        overviewPage()->setRange(QDate(2016, 3, 14), QDate(2016, 3, 14));
        const QString csv = m_sandbox->root() + QStringLiteral("/overview.csv");
        // Replacing askCsvFile keeps the file dialog from opening; the lambda ignores its argument
        // and returns the fixed path.
        overviewPage()->askCsvFile = [csv](const QString&) { return csv; };
        overviewPage()->ExportCsvClick();
        // Lines end in CRLF; the comma and quotes in the description put it in quotes, with each
        // inner quote doubled.
        QCOMPARE(readFile(csv), QByteArray(overview::kCsvHeader) +
                                    "\r\n1234,\"Reach truck, \"\"Big\"\" one\",0,1,2016-03-14,2016-03-14,,"
                                    "1,0,0,0,0,0,0,0,0,0,0,0,0\r\n");

        const QString png = m_sandbox->root() + QStringLiteral("/chart.png");
        // An empty string means the chart was written; any other string is the error, as the call
        // into a missing folder at the end shows.
        QCOMPARE(overviewPage()->saveChartTo(png), QString());
        const QImage image(png);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 900);
        const QString svg = m_sandbox->root() + QStringLiteral("/chart.svg");
        QCOMPARE(overviewPage()->saveChartTo(svg), QString());
        QVERIFY(readFile(svg).contains("<svg"));

        // A folder that is not there: the user is told, nothing is written.
        const QString nowhere = m_sandbox->root() + QStringLiteral("/no/such/overview.csv");
        overviewPage()->askCsvFile = [nowhere](const QString&) { return nowhere; };
        // Cleared so the count below covers this export alone.
        m_prompts->asked.clear();
        overviewPage()->ExportCsvClick();
        QCOMPARE(m_prompts->asked.size(), 1);
        QVERIFY(m_prompts->asked.first().text.startsWith(
            QLatin1String("The fleet summary could not be exported")));
        QVERIFY(!QFile::exists(nowhere));
        QVERIFY(
            !overviewPage()->saveChartTo(m_sandbox->root() + QStringLiteral("/no/such/chart.svg")).isEmpty());
    }

    // The fleet summary PDF: the same header and page footer as the event reports, the table, and
    // the charts as images.
    void printsTheSummary() {
        showOverview();
        overviewPage()->setRange({}, {});
        QVERIFY(overviewPage()->selectUnit(QStringLiteral("1234")));
        // The templates come from the folder the build passes in QUENVARA_REPORT_TEMPLATES.
        overviewPage()->templateFolder = QStringLiteral(QUENVARA_REPORT_TEMPLATES);
        const QString pdf = m_sandbox->root() + QStringLiteral("/summary.pdf");
        QCOMPARE(overviewPage()->printSummaryTo(pdf), QString());
        QProcess text;
        // Needs pdftotext on the PATH; -layout keeps each table row on one line, which the
        // patterns below rely on by matching whitespace between cells.
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished());
        const QString words = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(words.contains(QStringLiteral("Forklift Event Report - Fleet Summary")), qPrintable(words));
        QVERIFY(words.contains(QStringLiteral("All dates")));
        QVERIFY2(words.contains(
                     QRegularExpression(QStringLiteral("0000\\s+not registered\\s+1\\s+1\\s+1000\\.0"))),
                 qPrintable(words));
        QVERIFY(words.contains(QRegularExpression(QStringLiteral(
            "1234\\s+Reach truck, \"Big\" "
            "one\\s+2\\s+5\\s+600\\.0\\s+2\\s+0\\s+0\\s+0\\s+0\\s+0\\s+0\\s+1\\s+0\\s+1\\s+0\\s+0\\s+1\\s+"
            "123\\.4\\s+2016-03-14\\s+2017-01-01"))));
        QVERIFY(words.contains(QStringLiteral("Page 1 of 1")));
        QProcess images;
        // pdfimages -list prints a header line and a rule before one line per image in the PDF.
        images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
        QVERIFY(images.waitForFinished());
        // A header line, a rule, then one line per chart: the ranking and the unit's two.
        QCOMPARE(QString::fromUtf8(images.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).size(),
                 2 + 3);

        // Without its template the user learns which file is missing; no file is written.
        overviewPage()->templateFolder = m_sandbox->root();
        const QString none = m_sandbox->root() + QStringLiteral("/none.pdf");
        QVERIFY(overviewPage()->printSummaryTo(none).contains(QLatin1String("Fleet Summary_Report.fr3")));
        QVERIFY(!QFile::exists(none));
    }
};

QTEST_MAIN(TestFleetOverview)
#include "tst_fleetoverview.moc"
