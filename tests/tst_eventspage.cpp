// The Events page in the main window: opened from a download of the viewer, its filters, and
// following imports and record clearing.
#include "core/database/datamodule.h"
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
    QAbstractItemModel* m = downloadsGrid()->model();
    for (int row = 0; row < m->rowCount(); ++row)
        if (m->index(row, 1).data().toInt() == download)
            return row;
    return -1;
}

// The grid's cells of a column, top to bottom.
QStringList column(events::Column c) {
    QStringList cells;
    QAbstractItemModel* m = eventsGrid()->model();
    for (int row = 0; row < m->rowCount(); ++row)
        cells << m->index(row, int(c)).data().toString();
    return cells;
}

} // namespace

class TestEventsPage : public WindowTest {
    Q_OBJECT
    QString m_db;

private slots:
    void init() {
        setUpWindowTest();
        programentry::firstRunSetup();
        m_db = m_sandbox->dataFolder() + QStringLiteral("RedeDuvaVudazoRA.vuz");
        eventsfixture::fill(m_db);
        startWindows();
    }
    void cleanup() {
        setModalRunner(nullptr);
        tearDownWindowTest();
    }

    void doubleClickEnterAndMenuOpenTheDownloadsEvents() {
        QTableView* grid = downloadsGrid();
        QVERIFY(pages()->indexOf(eventsPage()) >= 0);
        const QRect cell = grid->visualRect(grid->model()->index(downloadRow(2), 2));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(pages()->currentWidget(), eventsPage());
        QCOMPARE(column(events::Column::DownLoad), QStringList({"2", "2"}));
        QCOMPARE(column(events::Column::Date), QStringList({"2016-04-01", "no date"}));
        QCOMPARE(column(events::Column::Description), QStringList({"S\u00fcd yard", "S\u00fcd yard"}));
        QVERIFY2(header().contains(QLatin1String("Download 2")) && header().contains(QLatin1String("5678")) &&
                     header().contains(QLatin1String("2 events")) &&
                     header().contains(QLatin1String("2016-04-01")),
                 qPrintable(header()));
        QCOMPARE(child<QLineEdit>("DownloadFilter")->text(), QStringLiteral("2"));

        pages()->setCurrentIndex(0);
        grid->setCurrentIndex(grid->model()->index(downloadRow(3), 1));
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(pages()->currentWidget(), eventsPage());
        QCOMPARE(column(events::Column::Event), QStringList({"code 200", "Over 90% Limit"}));
        QCOMPARE(column(events::Column::Limit), QStringList({"1", "0.5"}));

        pages()->setCurrentIndex(0);
        const QRect first = grid->visualRect(grid->model()->index(downloadRow(1), 2));
        emit grid->customContextMenuRequested(first.center());
        auto* menu = mainWindow()->findChild<QMenu*>(QStringLiteral("FileLoadPopupMenu"));
        menu->close();
        mainWindow()->findChild<QAction*>(QStringLiteral("ShowEventsAction"))->trigger();
        QCOMPARE(pages()->currentWidget(), eventsPage());
        QCOMPARE(column(events::Column::Time), QStringList({"08:00:00", "08:00:01", "00:00:00"}));
        QCOMPARE(column(events::Column::Limit), QStringList({"12.34", "", "123.4"}));
    }

    void filtersAndSortingOnThePage() {
        pages()->setCurrentWidget(eventsPage());
        QCOMPARE(eventsGrid()->model()->rowCount(), 8);
        QVERIFY(child<QLabel>("MatchCount")->text().startsWith(QLatin1String("8 ")));
        child<QLineEdit>("UnitFilter")->setText(QStringLiteral("big"));
        child<QCheckBox>("OverloadsOnly")->setChecked(true);
        QTRY_COMPARE(column(events::Column::PlantID), QStringList({"1234", "1234", "1234"}));
        QCOMPARE(column(events::Column::Event),
                 QStringList({"Over 90% Limit", "Peak Load", "Over 90% Limit"}));
        QVERIFY(child<QLabel>("MatchCount")->text().startsWith(QLatin1String("3 ")));

        // A date range and one kind less.
        child<QCheckBox>("AllDatesCheck")->setChecked(false);
        child<QDateEdit>("FromDate")->setDate(QDate(2016, 3, 15));
        child<QDateEdit>("ToDate")->setDate(QDate(2016, 3, 31));
        QListWidget* kinds = child<QListWidget>("EventKindsList");
        kinds->item(9)->setCheckState(Qt::Unchecked); // peak load
        QTRY_COMPARE(column(events::Column::Date), QStringList({"2016-03-15"}));

        // Sorting by a header, done by the database.
        eventsPage()->ClearFiltersClick();
        QCOMPARE(eventsGrid()->model()->rowCount(), 8);
        eventsGrid()->sortByColumn(int(events::Column::Limit), Qt::DescendingOrder);
        QCOMPARE(column(events::Column::Limit).first(), QStringLiteral("1234"));
        QCOMPARE(column(events::Column::Limit).last(), QString());

        // The filters stay while the program runs, across pages.
        child<QCheckBox>("OverloadsOnly")->setChecked(true);
        QTRY_COMPARE(eventsGrid()->model()->rowCount(), 5);
        pages()->setCurrentIndex(0);
        pages()->setCurrentWidget(eventsPage());
        QVERIFY(child<QCheckBox>("OverloadsOnly")->isChecked());
        QCOMPARE(eventsGrid()->model()->rowCount(), 5);
    }

    void followsImportAndClearing() {
        pages()->setCurrentWidget(eventsPage());
        QCOMPARE(eventsGrid()->model()->rowCount(), 8);
        execSql(m_db, {QStringLiteral("INSERT INTO DownloadReqTable (CraneID) VALUES ('1234')"),
                       QStringLiteral(
                           "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, "
                           "LimitEngSet) VALUES (5, 7, 'Powerup Forklift', 42000.5, -1, -1)")});
        emit logFileGroup()->importDone();
        // Without a stick the window goes back to the viewer; the page is read again when shown.
        pages()->setCurrentWidget(eventsPage());
        QCOMPARE(eventsGrid()->model()->rowCount(), 9);

        // Clearing the days of March 2016 leaves download 2, the event of 2017 and the new one.
        const recordclearing::ClearResult r = recordclearing::deleteRange(
            *dataModule(), QDate(2016, 3, 1), QDate(2016, 3, 31), [](qint64, qint64) { return true; });
        QCOMPARE(r.outcome, recordclearing::Outcome::Done);
        QCOMPARE(r.events, 5);
        emit mainWindow()->findChild<TClearRecrds*>(QStringLiteral("ClearRecrds"))->recordsDeleted();
        pages()->setCurrentWidget(eventsPage());
        QCOMPARE(column(events::Column::DownLoad), QStringList({"2", "2", "3", "5"}));
    }

    void descriptionsEditedElsewhereShowOnReturn() {
        pages()->setCurrentWidget(eventsPage());
        QCOMPARE(column(events::Column::Description).last(), QString());
        pages()->setCurrentIndex(0);
        execSql(m_db, {QStringLiteral("INSERT INTO EquipmentTable VALUES ('0000', 'Yard tug')")});
        pages()->setCurrentWidget(eventsPage());
        QCOMPARE(column(events::Column::Description).last(), QStringLiteral("Yard tug"));
    }

    void longListsReadTheSameRowsFromTheEnd() {
        // 1,000 more events: blocks past the middle are read backwards and must match.
        execSql(m_db, {QStringLiteral("INSERT INTO DownloadReqTable (CraneID) VALUES ('5678')"),
                       QStringLiteral(
                           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
                           "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, "
                           "LimitValue, LimitEngSet) SELECT 5, i % 13, NULL, 42000 + (i % 7), i % 11, 0 "
                           "FROM n")});
        pages()->setCurrentWidget(eventsPage());
        eventsPage()->refresh();
        for (const events::Sort sort : {events::Sort{events::Column::Event, Qt::DescendingOrder},
                                        events::Sort{events::Column::Date, Qt::AscendingOrder}}) {
            eventsGrid()->sortByColumn(int(sort.column), sort.order);
            QSqlQuery q(QSqlDatabase::database(dataModule()->connectionName(), false));
            const events::Statement all = events::rowStatement({}, sort);
            QVERIFY(q.prepare(all.sql));
            QVERIFY(q.exec());
            QAbstractItemModel* m = eventsGrid()->model();
            QCOMPARE(m->rowCount(), 1008);
            // The end first, as a user who drags the scroll bar down would read it.
            QStringList expected, shown;
            while (q.next())
                expected << q.value(events::fDownLoad).toString() + QLatin1Char(':') +
                                events::limitText(q.value(events::fLimitValue),
                                                  q.value(events::fLimitEngSet));
            for (int row = m->rowCount() - 1; row >= 0; --row)
                shown.prepend(m->index(row, int(events::Column::DownLoad)).data().toString() +
                              QLatin1Char(':') + m->index(row, int(events::Column::Limit)).data().toString());
            QCOMPARE(shown, expected);
        }
    }

    void exportWritesTheShownRows() {
        pages()->setCurrentWidget(eventsPage());
        eventsPage()->showDownload(4);
        const QString file = m_sandbox->root() + QStringLiteral("/download4.csv");
        eventsPage()->askSaveFile = [&](const QString& suggested) {
            [&] { QVERIFY(suggested.endsWith(QLatin1String("events-download-4.csv"))); }();
            return file;
        };
        eventsPage()->ExportCsvClick();
        QCOMPARE(readFile(file),
                 QByteArray("DownLoad,PlantID,Description,Date,Time,LogEvent,Event,LimitValue,"
                            "LimitEngSet\r\n4,0000,,2016-03-15,09:00:00,2,Over 100% Limit,50,0\r\n"));
    }
};

QTEST_MAIN(TestEventsPage)
#include "tst_eventspage.moc"
