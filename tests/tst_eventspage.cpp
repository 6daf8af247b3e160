// The Events page on its own, on a scratch database: its filters, sorting done by the database,
// reading long lists from either end, and the CSV export of the shown rows.
#include "core/database/datamodule.h"
#include "core/overview/fleetsummary.h"
#include "eventsfixture.h"
#include "gui/events/eventsmodel.h"
#include "gui/events/eventspage.h"
#include "gui/events/gridwindow.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QWheelEvent>
#include <QtTest>

class TestEventsPage : public QObject {
    Q_OBJECT

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    // Data module on the scratch file. The page is built on it by reference, which is why
    // cleanup() destroys m_page before m_dm.
    std::unique_ptr<TdmDataBase> m_dm;
    std::unique_ptr<EventsPage> m_page;
    // Path of the scratch database, kept so tests can change the file with execSql while the page
    // is not looking.
    QString m_db;

    EventsPage* eventsPage() { return m_page.get(); }
    TdmDataBase* dataModule() { return m_dm.get(); }
    // Finds a page widget by object name. qFatal stops the whole run when the name is missing, so
    // a renamed widget shows up as that message rather than as a null pointer crash later in the
    // test.
    template <typename T> T* child(const char* name) {
        T* w = m_page->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no %s on the events page", name);
        return w;
    }
    QTableView* eventsGrid() { return child<QTableView>("EventGrid"); }
    // The grid's cells of a column, top to bottom.
    QStringList column(events::Column c) {
        // Reads through the model rather than the view, so rows outside the viewport count as
        // well.
        QStringList cells;
        QAbstractItemModel* m = eventsGrid()->model();
        for (int row = 0; row < m->rowCount(); ++row)
            cells << m->index(row, int(c)).data().toString();
        return cells;
    }
    // What the page shows when the user comes back to it.
    void showAgain() {
        // Hiding and showing again runs the page's show handling. Tests below rely on it to reread
        // the database and to keep the filters.
        m_page->hide();
        m_page->show();
    }

private slots:
    void init() {
        // The fixture is written before the data module opens the file, so the page's first query
        // already sees the eight fixture events.
        m_sandbox = std::make_unique<Sandbox>();
        m_prompts = std::make_unique<ScriptedPrompts>();
        m_db = m_sandbox->root() + QStringLiteral("/scratch.vuz");
        eventsfixture::fill(m_db);
        m_dm = std::make_unique<TdmDataBase>();
        m_dm->OpenDBConnection(m_db);
        m_page = std::make_unique<EventsPage>(*m_dm);
        // A fixed size gives the grid a known viewport height, which the scroll bar's page step in
        // the windowed test depends on.
        m_page->resize(1000, 600);
        m_page->show();
    }
    void cleanup() {
        // Reverse order of init(): the page holds a reference to the data module, so it must go
        // first.
        m_page.reset();
        m_dm.reset();
        m_prompts.reset();
        m_sandbox.reset();
    }

    void filtersAndSortingOnThePage() {
        // Unfiltered, the grid holds all eight fixture events, and the match label starts with
        // that count.
        QCOMPARE(eventsGrid()->model()->rowCount(), 8);
        QVERIFY(child<QLabel>("MatchCount")->text().startsWith(QLatin1String("8 ")));
        // The unit text and the overloads box together leave three events, all of unit 1234.
        // QTRY_COMPARE below polls until the filtered query has run.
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
        // The item is unchecked by index, so this line hits the peak load kind only while the
        // order of the kinds list stays as it is.
        kinds->item(9)->setCheckState(Qt::Unchecked); // peak load
        // With every filter still on, the second half of March leaves one overload of unit 1234
        // that is not a peak load.
        QTRY_COMPARE(column(events::Column::Date), QStringList({"2016-03-15"}));

        // Sorting by a header, done by the database.
        eventsPage()->ClearFiltersClick();
        QCOMPARE(eventsGrid()->model()->rowCount(), 8);
        // In descending order by limit, the highest value, 1234, comes first. The events with no
        // limit, shown as an empty cell, come last.
        eventsGrid()->sortByColumn(int(events::Column::Limit), Qt::DescendingOrder);
        QCOMPARE(column(events::Column::Limit).first(), QStringLiteral("1234"));
        QCOMPARE(column(events::Column::Limit).last(), QString());

        // The filters stay while the program runs, when the user comes back.
        child<QCheckBox>("OverloadsOnly")->setChecked(true);
        // Overloads only, on the unfiltered list, leaves five of the eight events.
        QTRY_COMPARE(eventsGrid()->model()->rowCount(), 5);
        showAgain();
        // Both the checkbox and the row count must survive the hide and show without the filter
        // being set again.
        QVERIFY(child<QCheckBox>("OverloadsOnly")->isChecked());
        QCOMPARE(eventsGrid()->model()->rowCount(), 5);
    }

    void descriptionsEditedElsewhereShowOnReturn() {
        // Before the insert, the last row belongs to unit 0000, which has no register entry, so
        // its description cell is empty.
        QCOMPARE(column(events::Column::Description).last(), QString());
        m_page->hide();
        // The register row is written straight into the file while the page is hidden. show() must
        // then pick it up with no refresh call.
        execSql(m_db, {QStringLiteral("INSERT INTO EquipmentTable VALUES ('0000', 'Yard tug')")});
        m_page->show();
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
        // refresh() rereads the list after the rows were added behind the page's back.
        eventsPage()->refresh();
        // Two sorts: one on the event kind, and one on the date, which has many equal values. The
        // backward read must break those ties the same way the forward query does.
        for (const events::Sort sort : {events::Sort{events::Column::Event, Qt::DescendingOrder},
                                        events::Sort{events::Column::Date, Qt::AscendingOrder}}) {
            eventsGrid()->sortByColumn(int(sort.column), sort.order);
            // database(name, false) returns the page's existing connection without opening it, so
            // the expected rows come from the same data.
            QSqlQuery q(QSqlDatabase::database(dataModule()->connectionName(), false));
            // An empty filter with the chosen sort gives the full list in the order the model is
            // meant to show it, read here forwards in one query.
            const events::Statement all = events::rowStatement({}, sort);
            QVERIFY(q.prepare(all.sql));
            QVERIFY(q.exec());
            QAbstractItemModel* m = eventsGrid()->model();
            // The 8 fixture events plus the 1,000 added ones.
            QCOMPARE(m->rowCount(), 1008);
            // The end first, as a user who drags the scroll bar down would read it.
            QStringList expected, shown;
            // Each expected entry is "download:limit text", formatted with the page's own
            // limitText so it matches the grid cells.
            while (q.next())
                expected << q.value(events::fDownLoad).toString() + QLatin1Char(':') +
                                events::limitText(q.value(events::fLimitValue),
                                                  q.value(events::fLimitEngSet));
            // Walking from the last row to the first makes the model fetch its blocks starting at
            // the end. prepend puts the cells back in top-to-bottom order for the comparison.
            for (int row = m->rowCount() - 1; row >= 0; --row)
                shown.prepend(m->index(row, int(events::Column::DownLoad)).data().toString() +
                              QLatin1Char(':') + m->index(row, int(events::Column::Limit)).data().toString());
            QCOMPARE(shown, expected);
        }
    }

    // Because i / 20000 gives 0, 1 or 2, events 0 to 19,999 go to download 5, 20,000 to 39,999 to
    // download 6, and the rest to download 7. The three downloads take the plant IDs 5678, 0000
    // and 1234, in the order they are inserted.
    void longListsSortedByUnitFollowTheRegister() {
        // 60,000 more events: enough for the grid to read a sort by description through the
        // connection's order of the downloads.
        execSql(
            m_db,
            {QStringLiteral("INSERT INTO DownloadReqTable (CraneID) VALUES ('5678'), ('0000'), ('1234')"),
             QStringLiteral(
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59999) "
                 "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, "
                 "LimitValue, LimitEngSet) SELECT 5 + i / 20000, i % 13, NULL, 42000 + (i % 7), i % 11, 0 "
                 "FROM n")});
        const QSqlDatabase db = QSqlDatabase::database(dataModule()->connectionName(), false);
        // The event summary is built first; a false result stops the test.
        QVERIFY(overview::ensureEventSummary(db));
        eventsPage()->refresh();
        // Sorts by description in the given order, then compares three 300-row windows of the grid
        // with the same windows queried directly.
        const auto check = [&](Qt::SortOrder order) {
            const events::Sort sort{events::Column::Description, order};
            eventsGrid()->sortByColumn(int(sort.column), sort.order);
            QAbstractItemModel* m = eventsGrid()->model();
            // 8 + 60,000 rows.
            QCOMPARE(m->rowCount(), 60008);
            // The offsets are the top, the first row past 20,000, and the last 300 rows, which
            // start at 60,008 − 300 = 59,708.
            for (const qint64 first : {qint64(0), qint64(20000), qint64(60008 - 300)}) {
                QSqlQuery q(db);
                // With a count and a first row, rowStatement gives SQL with placeholders. Its
                // values are bound by position, in the order they are listed.
                const events::Statement some = events::rowStatement({}, sort, 300, first);
                QVERIFY(q.prepare(some.sql));
                for (int i = 0; i < some.values.size(); ++i)
                    q.bindValue(i, some.values.at(i));
                QVERIFY(q.exec());
                QStringList expected, shown;
                while (q.next())
                    expected << q.value(events::fDownLoad).toString() + QLatin1Char(':') +
                                    q.value(events::fDescription).toString();
                for (int row = int(first); row < int(first) + 300; ++row)
                    shown << m->index(row, int(events::Column::DownLoad)).data().toString() +
                                 QLatin1Char(':') +
                                 m->index(row, int(events::Column::Description)).data().toString();
                // The grid shows a description's line breaks as spaces, so the expected strings
                // are changed the same way before comparing.
                QCOMPARE(shown, expected.replaceInStrings(QStringLiteral("\n"), QStringLiteral(" ")));
            }
        };
        check(Qt::AscendingOrder);
        check(Qt::DescendingOrder);
        QSqlQuery attached(db);
        QVERIFY(attached.exec(QStringLiteral("PRAGMA database_list")));
        bool ordered = false;
        // After the description sorts, a database must be attached under the name tested here.
        while (attached.next())
            ordered = ordered || attached.value(1).toString() == QLatin1String("quenvara_sort");
        QVERIFY(ordered);
        // A description edited in the register while the page was hidden moves its unit's events.
        m_page->hide();
        execSql(m_db, {QStringLiteral(
                          "UPDATE EquipmentTable SET Description = 'Aardvark' WHERE SerialNumber = '5678'")});
        m_page->show();
        // The ascending windows must still match the direct query once the description has
        // changed.
        check(Qt::AscendingOrder);
        // After the events of the unit that is not registered (1 of download 4, 20,000 of download 6).
        const auto description = [this](int row) {
            return eventsGrid()->model()->index(row, int(events::Column::Description)).data().toString();
        };
        // Ascending, the empty descriptions come first: 1 + 20,000 = 20,001 rows at indexes 0 to
        // 20,000. So row 20,000 is the last empty one, and row 20,001 is the first of unit 5678,
        // now named 'Aardvark'.
        QCOMPARE(description(20000), QString());
        QCOMPARE(description(20001), QStringLiteral("Aardvark"));
    }

    void longListsScrollThroughTheirOwnScrollBar() {
        // 1,008 events, shown through a window from 100 rows on (20,000,000 in real use).
        execSql(m_db, {QStringLiteral("INSERT INTO DownloadReqTable (CraneID) VALUES ('5678')"),
                       QStringLiteral(
                           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
                           "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, "
                           "LimitValue, LimitEngSet) SELECT 5, i % 13, NULL, 42000 + (i % 7), i, 0 FROM n")});
        // Windowing starts at 100 rows here, so the 1,008 rows take the windowed path. refresh()
        // applies this.
        eventsPage()->model()->setWindowedFrom(100);
        eventsPage()->refresh();
        QAbstractItemModel* m = eventsGrid()->model();
        auto* bar = child<QScrollBar>("EventScrollBar");
        // In windowed mode the page's own scroll bar is shown, and it stands for the whole list.
        QVERIFY(bar->isVisible());
        const int page = bar->pageStep();
        QVERIFY(page > 3);
        QCOMPARE(m->rowCount(), page + 1); // the rows on screen, one of them in part
        // The bar's range covers every top row from which a full page still fits: 1008 − page
        // step.
        QCOMPARE(bar->maximum(), 1008 - page);

        // Page by page with the scroll bar: every row of the list once, in the database's order.
        const auto cell = [m](int row) {
            return m->index(row, int(events::Column::DownLoad)).data().toString() + QLatin1Char(':') +
                   m->index(row, int(events::Column::Limit)).data().toString();
        };
        QStringList shown;
        // Each pass moves a page on, and setValue is clamped at the maximum. With a page step of
        // 20, say, the values run 0, 20, …, 980. Then 1000 is clamped to 988, skip becomes 12, and
        // rows 12 to 19 add list rows 1000 to 1007, each once.
        for (int value = 0;; value += page) {
            bar->setValue(qMin(value, bar->maximum()));
            const int skip = value - bar->value(); // the last page overlaps the one before
            // Row `page`, the partly shown one, is left out here; it is read as the top row of the
            // next page.
            for (int row = skip; row < page && bar->value() + row < 1008; ++row)
                shown << cell(row);
            if (bar->value() == bar->maximum())
                break;
        }
        QSqlQuery q(QSqlDatabase::database(dataModule()->connectionName(), false));
        // With no sort given, rowStatement yields the list's default order, and nothing is bound.
        QVERIFY(q.exec(events::rowStatement({}).sql));
        QStringList expected;
        while (q.next())
            expected << q.value(events::fDownLoad).toString() + QLatin1Char(':') +
                            events::limitText(q.value(events::fLimitValue), q.value(events::fLimitEngSet));
        QCOMPARE(shown, expected);

        // Keys move the selection over the whole list and the window with it.
        QTableView* grid = eventsGrid();
        // The grid needs the focus for the key clicks to reach it.
        grid->setFocus();
        // Ctrl+End jumps to the last of the 1,008 rows. selectedRow counts in the whole list,
        // while the grid's current row counts in the window, whose last full row is page − 1.
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(eventsPage()->gridWindow()->selectedRow(), 1007);
        QCOMPARE(grid->currentIndex().row(), page - 1);
        QCOMPARE(cell(grid->currentIndex().row()), expected.last());
        QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(grid->currentIndex().row(), 0);
        // Pressing Down `page` times from the top brings the selection to list row `page`, one
        // below the last full row on screen. So the window moves down by one row.
        for (int i = 0; i < page; ++i)
            QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(bar->value(), 1); // the row below the screen came up by one
        QCOMPARE(eventsPage()->gridWindow()->selectedRow(), page);
        QCOMPARE(cell(grid->currentIndex().row()), expected.at(page));
        // PageDown moves the selection one page step further in the whole list.
        QTest::keyClick(grid, Qt::Key_PageDown);
        QCOMPARE(eventsPage()->gridWindow()->selectedRow(), 2 * page);
        QCOMPARE(cell(grid->currentIndex().row()), expected.at(2 * page));

        // The wheel turns the page's scroll bar; a new sort starts at the top.
        const int before = bar->value();
        // An angle delta of (0, -120) is one wheel notch turned toward the user, which scrolls
        // down.
        QWheelEvent wheel(QPointF(10, 10), grid->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(grid->viewport(), &wheel);
        QVERIFY(bar->value() > before);
        // A new sort puts the bar back at 0, so the list starts at its top row.
        grid->sortByColumn(int(events::Column::Limit), Qt::DescendingOrder);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(cell(0), QStringLiteral("2:1234")); // the largest limit of the list

        // A short list scrolls in the grid as any table does.
        child<QLineEdit>("DownloadFilter")->setText(QStringLiteral("1"));
        QTRY_COMPARE(m->rowCount(), 3);
        QVERIFY(!bar->isVisible());
    }

    void exportWritesTheShownRows() {
        // showDownload(4) limits the page to download 4, which holds one fixture event, of unit
        // 0000.
        eventsPage()->showDownload(4);
        const QString file = m_sandbox->root() + QStringLiteral("/download4.csv");
        // The save hook is replaced so that no dialog opens. It checks the suggested name and
        // answers with a path in the sandbox.
        eventsPage()->askSaveFile = [&](const QString& suggested) {
            // QVERIFY returns from the function it is in, so it runs inside an inner void lambda.
            // The outer lambda can then still return the path.
            [&] { QVERIFY(suggested.endsWith(QLatin1String("events-download-4.csv"))); }();
            return file;
        };
        eventsPage()->ExportCsvClick();
        // The file holds the header and the one shown row, with CRLF line ends. The description is
        // empty because unit 0000 is not in the register.
        QCOMPARE(readFile(file),
                 QByteArray("DownLoad,PlantID,Description,Date,Time,LogEvent,Event,LimitValue,"
                            "LimitEngSet\r\n4,0000,,2016-03-15,09:00:00,2,Over 100% Limit,50,0\r\n"));
    }
};

// QTEST_MAIN builds the application and runs each private slot as a test, with init() before it
// and cleanup() after it.
QTEST_MAIN(TestEventsPage)
#include "tst_eventspage.moc"
