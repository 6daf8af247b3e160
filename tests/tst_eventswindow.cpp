// The Events page inside the main window: opened from a download of the viewer, and following
// imports and record clearing.
#include "core/database/datamodule.h"
#include "core/overview/fleetsummary.h"
#include "core/reports/recordclearing.h"
#include "eventsfixture.h"
#include "gui/events/eventsmodel.h"
#include "gui/events/eventspage.h"
#include "gui/reports/clearrecords.h"
#include "shell/modal.h"
#include "windowtestsupport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

namespace {

// Each helper finds a widget of the main window by object name, so the tests depend on these
// names.
EventsPage* eventsPage() {
    return page<EventsPage>("EventsPage");
}
QTableView* downloadsGrid() {
    return child<QTableView>("EventDBGrid");
}
QTableView* eventsGrid() {
    return child<QTableView>("EventGrid");
}
QTabWidget* pages() {
    return child<QTabWidget>("PageCtrl");
}
QString header() {
    return child<QLabel>("EventsHeader")->text();
}

// Row of the downloads grid showing that download.
int downloadRow(int download) {
    // Column 1 of the downloads grid holds the download number. The result is -1 when no row shows
    // the given download.
    QAbstractItemModel* m = downloadsGrid()->model();
    for (int row = 0; row < m->rowCount(); ++row)
        if (m->index(row, 1).data().toInt() == download)
            return row;
    return -1;
}

// The grid's cells of a column, top to bottom.
QStringList column(events::Column c) {
    // Reads through the model, so rows outside the viewport count as well.
    QStringList cells;
    QAbstractItemModel* m = eventsGrid()->model();
    for (int row = 0; row < m->rowCount(); ++row)
        cells << m->index(row, int(c)).data().toString();
    return cells;
}

} // namespace

// Each test starts the full main window on a filled database and tears it down afterwards.
class TestEventsWindow : public WindowTest {
    Q_OBJECT
    QString m_db;

private slots:
    void init() {
        setUpWindowTest();
        programentry::firstRunSetup();
        // The fixture is written into the data folder before startWindows(), so the windows start
        // on the eight fixture events.
        m_db = m_sandbox->dataFolder() + QStringLiteral("RedeDuvaVudazoRA.vuz");
        eventsfixture::fill(m_db);
        startWindows();
    }
    void cleanup() {
        // The dialog hook is cleared first, so no runner set by a test outlives it.
        setModalRunner(nullptr);
        tearDownWindowTest();
    }

    void doubleClickEnterAndMenuOpenTheDownloadsEvents() {
        QTableView* grid = downloadsGrid();
        QVERIFY(pages()->indexOf(eventsPage()) >= 0);
        // Column 2 of the row for download 2. A double click there opens the Events page on that
        // download.
        const QRect cell = grid->visualRect(grid->model()->index(downloadRow(2), 2));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(pages()->currentWidget(), eventsPage());
        // Only download 2's two events are shown, the undated one labelled "no date", and both
        // carry the unit's register description.
        QCOMPARE(column(events::Column::DownLoad), QStringList({"2", "2"}));
        QCOMPARE(column(events::Column::Date), QStringList({"2016-04-01", "no date"}));
        QCOMPARE(column(events::Column::Description), QStringList({"S\u00fcd yard", "S\u00fcd yard"}));
        QVERIFY2(header().contains(QLatin1String("Download 2")) && header().contains(QLatin1String("5678")) &&
                     header().contains(QLatin1String("2 events")) &&
                     header().contains(QLatin1String("2016-04-01")),
                 qPrintable(header()));
        // Opening a download goes through the page's download filter, which now holds its number.
        QCOMPARE(child<QLineEdit>("DownloadFilter")->text(), QStringLiteral("2"));

        // Back on the viewer, Return on the row of download 3 does the same as the double click.
        pages()->setCurrentIndex(0);
        grid->setCurrentIndex(grid->model()->index(downloadRow(3), 1));
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(pages()->currentWidget(), eventsPage());
        QCOMPARE(column(events::Column::Event), QStringList({"code 200", "Over 90% Limit"}));
        // Limit texts are formatted per event, giving "1" and "0.5" here.
        QCOMPARE(column(events::Column::Limit), QStringList({"1", "0.5"}));

        pages()->setCurrentIndex(0);
        const QRect first = grid->visualRect(grid->model()->index(downloadRow(1), 2));
        // Emitting the signal directly, in place of a right click, opens the downloads' popup menu
        // at that cell.
        emit grid->customContextMenuRequested(first.center());
        auto* menu = mainWindow()->findChild<QMenu*>(QStringLiteral("FileLoadPopupMenu"));
        // The menu is closed, and its action is triggered directly, as picking the item would.
        menu->close();
        mainWindow()->findChild<QAction*>(QStringLiteral("ShowEventsAction"))->trigger();
        QCOMPARE(pages()->currentWidget(), eventsPage());
        // Download 1 has three events. The middle one has no limit, so its cell is empty.
        QCOMPARE(column(events::Column::Time), QStringList({"08:00:00", "08:00:01", "00:00:00"}));
        QCOMPARE(column(events::Column::Limit), QStringList({"12.34", "", "123.4"}));
    }

    void followsImportAndClearing() {
        pages()->setCurrentWidget(eventsPage());
        // All eight fixture events.
        QCOMPARE(eventsGrid()->model()->rowCount(), 8);
        // Adds a download and one event straight into the file, as an import would.
        execSql(m_db, {QStringLiteral("INSERT INTO DownloadReqTable (CraneID) VALUES ('1234')"),
                       QStringLiteral(
                           "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, "
                           "LimitEngSet) VALUES (5, 7, 'Powerup Forklift', 42000.5, -1, -1)")});
        // The day rows of the fleet overview, as an import keeps them with its events.
        overview::refillEventSummary(QSqlDatabase::database(dataModule()->connectionName()));
        // importDone is emitted by hand: the signal a finished import gives.
        emit logFileGroup()->importDone();
        // Without a stick the window goes back to the viewer; the page is read again when shown.
        pages()->setCurrentWidget(eventsPage());
        // 8 + 1 = 9 rows once the page is shown again.
        QCOMPARE(eventsGrid()->model()->rowCount(), 9);

        // Clearing the days of March 2016 leaves download 2, the event of 2017 and the new one.
        const recordclearing::ClearResult r = recordclearing::deleteRange(
            *dataModule(), QDate(2016, 3, 1), QDate(2016, 3, 31), [](qint64, qint64) { return true; });
        QCOMPARE(r.outcome, recordclearing::Outcome::Done);
        // Five of the nine events fall in March 2016, so four remain.
        QCOMPARE(r.events, 5);
        // recordsDeleted tells the window that records are gone. The page rereads when it is shown
        // again.
        emit mainWindow()->findChild<TClearRecrds*>(QStringLiteral("ClearRecrds"))->recordsDeleted();
        pages()->setCurrentWidget(eventsPage());
        QCOMPARE(column(events::Column::DownLoad), QStringList({"2", "2", "3", "5"}));
    }
};

// Runs each private slot of TestEventsWindow as a test, with init() and cleanup() around it.
QTEST_MAIN(TestEventsWindow)
#include "tst_eventswindow.moc"
