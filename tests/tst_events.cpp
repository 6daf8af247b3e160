// The events list behind the Events page and the CSV export: filters alone and combined, sorting,
// the CSV format byte for byte, and exports that are cancelled or fail.
#include "core/database/datamodule.h"
#include "core/events/eventcsv.h"
#include "core/events/eventquery.h"
#include "core/overview/fleetsummary.h"
#include "eventsfixture.h"
#include "testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using events::EventFilter;

// These declarations let EventFilter and events::Sort be QTest data columns and be read back with
// QFETCH.
Q_DECLARE_METATYPE(EventFilter)
Q_DECLARE_METATYPE(events::Sort)

namespace {

// "download:code" of every row the statement gives, in order.
QString rowsOf(const QSqlDatabase& db, const events::Statement& s) {
    // Values are bound by position, in the order of Statement::values. A statement that fails to
    // prepare or run aborts the whole test run through qFatal instead of failing one row.
    QSqlQuery q(db);
    if (!q.prepare(s.sql))
        qFatal("statement refused");
    for (int i = 0; i < s.values.size(); ++i)
        q.bindValue(i, s.values.at(i));
    if (!q.exec())
        qFatal("statement failed");
    QStringList rows;
    // Only the download and event code of each row are read. Two events of one download and code
    // look the same here, and timedRowsOf is used where that matters.
    while (q.next())
        rows << QStringLiteral("%1:%2")
                    .arg(q.value(events::fDownLoad).toLongLong())
                    .arg(q.value(events::fLogEvent).toInt());
    // Rows are joined by single spaces, and no rows give an empty string. filters() counts rows
    // from these spaces.
    return rows.join(QLatin1Char(' '));
}

} // namespace

class TestEvents : public QObject {
    Q_OBJECT
    Sandbox* m_sandbox = nullptr;
    // A fresh connection is opened in init() on each test's own copy of the fixture and deleted in
    // cleanup() before the sandbox.
    TdmDataBase* m_dm = nullptr;
    // The fixture file's path. Tests pass it to execSql to add or delete rows while m_dm's
    // connection stays open.
    QString m_database;

    // Passing false looks up the connection opened in init() without opening it again. It is
    // therefore only usable between init() and cleanup().
    QSqlDatabase db() const { return QSqlDatabase::database(m_dm->connectionName(), false); }
    // The filters the event summary can tell, as rows of a "filter" column: none, overloads, days
    // from 15 March 2016 to `to`, those days of the units whose description holds `described`, and
    // three named kinds.
    static void summaryFilterRows(const QDate& to, const QString& described) {
        QTest::addColumn<EventFilter>("filter");
        QTest::newRow("none") << EventFilter{};
        EventFilter f;
        f.overloadsOnly = true;
        QTest::newRow("overloads") << f;
        // Each reset clears the filter so the next row carries only its own fields.
        f = {};
        f.from = QDate(2016, 3, 15);
        f.to = to;
        QTest::newRow("days") << f;
        // The description row is built on top of the days row, so it tests a description and a day
        // range together.
        f.unit = described;
        f.unitInDescription = true;
        QTest::newRow("part of a description, days") << f;
        f = {};
        f.codes = QList<int>{0, 3, 7};
        QTest::newRow("kinds") << f;
    }
    // "download:code@date-time" of every row, which tells apart events of one download and code.
    QString timedRowsOf(const events::Statement& s) const {
        // Works like rowsOf but also prints DateTime with 17 significant digits. That is enough to
        // tell any two different doubles apart, so rows that tie on download and code still
        // differ. A NULL date prints as "-".
        QSqlQuery q(db());
        if (!q.prepare(s.sql))
            qFatal("statement refused");
        for (int i = 0; i < s.values.size(); ++i)
            q.bindValue(i, s.values.at(i));
        if (!q.exec())
            qFatal("statement failed");
        QStringList rows;
        while (q.next())
            rows << QStringLiteral("%1:%2@%3")
                        .arg(q.value(events::fDownLoad).toLongLong())
                        .arg(q.value(events::fLogEvent).toInt())
                        .arg(q.value(events::fDateTime).isNull()
                                 ? QStringLiteral("-")
                                 : QString::number(q.value(events::fDateTime).toDouble(), 'g', 17));
        return rows.join(QLatin1Char(' '));
    }

private slots:
    void init() {
        // The sandbox comes first, then the database file is filled, then the connection is opened
        // on it. cleanup() undoes these in reverse.
        m_sandbox = new Sandbox;
        m_database = m_sandbox->root() + QStringLiteral("/events.vuz");
        eventsfixture::fill(m_database);
        m_dm = new TdmDataBase;
        m_dm->OpenDBConnection(m_database);
    }
    void cleanup() {
        delete m_dm;
        delete m_sandbox;
    }

    void filters_data() {
        QTest::addColumn<EventFilter>("filter");
        QTest::addColumn<QString>("rows");
        // All eight fixture events in the order the statement gives with no sort. Each expected
        // string below is a subset of these, kept in this order.
        const QString all = QStringLiteral("1:0 1:7 1:9 2:2 2:3 3:200 3:0 4:2");
        QTest::newRow("none") << EventFilter{} << all;
        EventFilter f;
        f.unit = QStringLiteral("1234");
        // Without unitInDescription the text is matched against serial numbers only, which is why
        // "big" on the next row finds nothing.
        QTest::newRow("unit by serial number") << f << QStringLiteral("1:0 1:7 1:9 3:200 3:0");
        f.unit = QStringLiteral("big");
        QTest::newRow("description text, serial numbers only") << f << QString();
        f.unitInDescription = true;
        // With the flag on, "big" matches descriptions regardless of case and returns the events
        // of downloads 1 and 3.
        QTest::newRow("part of a description, any case") << f << QStringLiteral("1:0 1:7 1:9 3:200 3:0");
        f.unit = QStringLiteral("yard");
        QTest::newRow("description across a line break") << f << QStringLiteral("2:2 2:3");
        f.unit = QStringLiteral("%");
        // "%" is matched as a literal character rather than a LIKE wildcard, so no description
        // holds it.
        QTest::newRow("wildcards are plain text") << f << QString();
        f = {};
        f.unit = QStringLiteral("0000");
        f.unitInDescription = true;
        // Download 4's unit has no description, yet "0000" still finds it with the flag on, so
        // serial numbers are searched in this mode as well.
        QTest::newRow("unregistered unit") << f << QStringLiteral("4:2");
        f = {};
        f.download = 2;
        QTest::newRow("one download") << f << QStringLiteral("2:2 2:3");
        f.download = 99;
        // An unknown download number gives no rows rather than an error.
        QTest::newRow("unknown download") << f << QString();
        f = {};
        f.from = QDate(2016, 3, 15);
        f.to = QDate(2016, 3, 16);
        // Both ends are whole days and inclusive. 3:0 falls outside the range and the undated
        // event is dropped, leaving the four events of 15 and 16 March.
        QTest::newRow("whole days, both ends, no undated") << f << QStringLiteral("1:0 1:7 1:9 4:2");
        f.from = f.to = QDate(2016, 3, 14);
        // from equal to to selects a single day, 14 March, where only 3:0 lies.
        QTest::newRow("one day") << f << QStringLiteral("3:0");
        f = {};
        f.codes = QList<int>{0};
        QTest::newRow("one kind") << f << QStringLiteral("1:0 3:0");
        f.codes = QList<int>{};
        f.otherCodes = true;
        // An empty code list plus otherCodes keeps only codes outside the named kinds, here 200.
        QTest::newRow("other codes") << f << QStringLiteral("3:200");
        f.otherCodes = false;
        // An empty list without otherCodes matches nothing. This differs from leaving codes unset,
        // which matches every code.
        QTest::newRow("no kind at all") << f << QString();
        f = {};
        f.overloadsOnly = true;
        // Five of the eight events are overloads.
        QTest::newRow("overloads only") << f << QStringLiteral("1:0 1:9 2:2 3:0 4:2");
        f.codes = QList<int>{2, 3};
        // Overloads are intersected with codes 2 and 3. 2:3 is not an overload, so only 2:2 and
        // 4:2 remain.
        QTest::newRow("overloads among the chosen kinds") << f << QStringLiteral("2:2 4:2");
        f = {};
        f.unit = QStringLiteral("1234");
        f.overloadsOnly = true;
        f.from = QDate(2016, 3, 14);
        f.to = QDate(2016, 3, 15);
        QTest::newRow("unit, days and overloads") << f << QStringLiteral("1:0 3:0");
        f.download = 3;
        // Adding download 3 to the unit, day and overload filters narrows "1:0 3:0" to "3:0".
        QTest::newRow("and one download") << f << QStringLiteral("3:0");
    }
    void filters() {
        QFETCH(EventFilter, filter);
        QFETCH(QString, rows);
        QCOMPARE(rowsOf(db(), events::rowStatement(filter)), rows);
        // The count comes from the row string. For example "1:0 3:0" has one space and gives 2,
        // while an empty string gives 0.
        const qint64 expected = rows.isEmpty() ? 0 : rows.count(QLatin1Char(' ')) + 1;
        QCOMPARE(events::countEvents(db(), filter), expected);
        // The same count from the fleet overview's day rows, once the database has them.
        QVERIFY(overview::ensureEventSummary(db()));
        QCOMPARE(events::countEvents(db(), filter), expected);
        // Blocks of rows as the grid fetches them give the same rows.
        QStringList blocks;
        // With a limit of 3, offsets 0, 3 and 6 cover all eight rows as 3 + 3 + 2. Empty blocks
        // are skipped, so smaller results still join to the same string.
        for (qint64 offset = 0; offset < 8; offset += 3)
            if (const QString b = rowsOf(db(), events::rowStatement(filter, {}, 3, offset)); !b.isEmpty())
                blocks << b;
        QCOMPARE(blocks.join(QLatin1Char(' ')), rows);
    }

    void sorting_data() {
        QTest::addColumn<events::Sort>("sort");
        QTest::addColumn<QString>("rows");
        using events::Column;
        QTest::newRow("download descending") << events::Sort{Column::DownLoad, Qt::DescendingOrder}
                                             << QStringLiteral("4:2 3:0 3:200 2:3 2:2 1:9 1:7 1:0");
        QTest::newRow("plant id") << events::Sort{Column::PlantID, Qt::AscendingOrder}
                                  << QStringLiteral("4:2 1:0 1:7 1:9 3:200 3:0 2:2 2:3");
        // Ascending by date puts the undated event 2:3 before the earliest dated one.
        QTest::newRow("date, undated first") << events::Sort{Column::Date, Qt::AscendingOrder}
                                             << QStringLiteral("2:3 3:0 1:0 1:7 4:2 1:9 2:2 3:200");
        // Descending by limit. The order among equal limits is whatever rowStatement fixes, and
        // the row string pins it.
        QTest::newRow("limit descending") << events::Sort{Column::Limit, Qt::DescendingOrder}
                                          << QStringLiteral("2:2 1:9 4:2 1:0 2:3 3:200 3:0 1:7");
        QTest::newRow("event code") << events::Sort{Column::Event, Qt::AscendingOrder}
                                    << QStringLiteral("1:0 3:0 2:2 4:2 2:3 1:7 1:9 3:200");
    }
    void sorting() {
        QFETCH(events::Sort, sort);
        QFETCH(QString, rows);
        QCOMPARE(rowsOf(db(), events::rowStatement({}, sort)), rows);
    }

    // Sorting by Plant ID or Description through the connection's order of the downloads gives
    // exactly the rows of the engine's own sort, in blocks too, with the awkward downloads: one
    // without a serial number, one of an empty serial number, a unit registered twice (its first
    // description counts), two units of one description (their downloads interleave), and events
    // whose download row was deleted.
    void downloadOrder_data() {
        // Two columns, two orders and three filters make twelve rows, named by columnTitle with "
        // desc" for descending.
        QTest::addColumn<events::Sort>("sort");
        QTest::addColumn<EventFilter>("filter");
        using events::Column;
        EventFilter overloads;
        overloads.overloadsOnly = true;
        EventFilter days;
        days.from = QDate(2016, 3, 15);
        days.to = QDate(2016, 4, 1);
        for (const Column c : {Column::PlantID, Column::Description})
            for (const Qt::SortOrder o : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                const QString name =
                    events::columnTitle(c) + (o == Qt::AscendingOrder ? QString() : QStringLiteral(" desc"));
                QTest::newRow(qPrintable(name)) << events::Sort{c, o} << EventFilter{};
                QTest::newRow(qPrintable(name + QStringLiteral(", overloads")))
                    << events::Sort{c, o} << overloads;
                QTest::newRow(qPrintable(name + QStringLiteral(", days"))) << events::Sort{c, o} << days;
            }
    }
    void downloadOrder() {
        QFETCH(events::Sort, sort);
        QFETCH(EventFilter, filter);
        // Unit 9999 is registered twice, and 0001 gets a description holding "Big". Download 5 has
        // a NULL unit and 9 an empty one, and 10 is a second download of 1234. Download 2's row is
        // deleted.
        QStringList more{
            QStringLiteral("INSERT INTO EquipmentTable VALUES ('9999', 'Aaa first row')"),
            QStringLiteral("INSERT INTO EquipmentTable VALUES ('9999', 'Zzz second row')"),
            QStringLiteral("INSERT INTO EquipmentTable VALUES ('0001', 'Reach truck, \"Big\" one')"),
            QStringLiteral("INSERT INTO DownloadReqTable (DownLoad, CraneID) VALUES (5, NULL)"),
            QStringLiteral("INSERT INTO DownloadReqTable (DownLoad, CraneID) VALUES (6, '9999')"),
            QStringLiteral("INSERT INTO DownloadReqTable (DownLoad, CraneID) VALUES (7, '0001')"),
            QStringLiteral("INSERT INTO DownloadReqTable (DownLoad, CraneID) VALUES (9, '')"),
            QStringLiteral("INSERT INTO DownloadReqTable (DownLoad, CraneID) VALUES (10, '1234')"),
            QStringLiteral("DELETE FROM DownloadReqTable WHERE DownLoad = 2"),
        };
        const double day = eventsfixture::at(QDate(2016, 3, 20), QTime(6, 0));
        // Downloads 5 and 8 appear twice, so each gets two events per code. Download 8 has no row
        // in DownloadReqTable at all. Each date is offset by the download number so downloads
        // differ in time.
        for (const int download : {5, 6, 7, 8, 9, 10, 5, 8})
            for (const int code : {2, 4})
                more << QStringLiteral(
                            "INSERT INTO EventTable (DownLoad, LogEvent, DateTime, LimitValue, LimitEngSet)"
                            " VALUES (%1, %2, %3, 1, 0)")
                            .arg(download)
                            .arg(code)
                            .arg(eventsfixture::number(day + download));
        execSql(m_database, more);
        // The order needs the overview's day rows to find the downloads without a row.
        QVERIFY(!events::buildDownloadOrder(db(), sort.column));
        QVERIFY(overview::ensureEventSummary(db()));
        QVERIFY(!events::buildDownloadOrder(db(), events::Column::Limit));
        QVERIFY(events::buildDownloadOrder(db(), sort.column));

        // The engine's own sort with no limit is the reference that both the built order and its
        // blocks must match.
        const QString engine = rowsOf(db(), events::rowStatement(filter, sort));
        QVERIFY(engine.contains(QStringLiteral("8:2"))); // the deleted download's events are there
        // A limit of -1 with offset 0 asks for every row, and the final true makes the statement
        // use the order built above.
        QCOMPARE(rowsOf(db(), events::rowStatement(filter, sort, -1, 0, dbengine::Engine::SQLite, true)),
                 engine);
        QStringList blocks;
        // Blocks of 3 up to offset 39 cover every row these inserts make. Empty blocks past the
        // end are skipped.
        for (qint64 offset = 0; offset < 40; offset += 3)
            if (const QString b = rowsOf(
                    db(), events::rowStatement(filter, sort, 3, offset, dbengine::Engine::SQLite, true));
                !b.isEmpty())
                blocks << b;
        QCOMPARE(blocks.join(QLatin1Char(' ')), engine);
    }

    // A block deep in a list in download order, found through the event summary, holds the same
    // rows as stepping over every row before it: at every offset, both ways, with the filters the
    // summary can tell (and none with one it cannot).
    void seekInDownloadOrder_data() { summaryFilterRows(QDate(2016, 4, 1), QStringLiteral("big")); }
    void seekInDownloadOrder() {
        QFETCH(EventFilter, filter);
        // A download whose row was deleted keeps its events in the list.
        execSql(m_database, {QStringLiteral("DELETE FROM DownloadReqTable WHERE DownLoad = 2")});
        // Without the event summary the seek returns nothing rather than a wrong position.
        QVERIFY(!events::seekInDownloadOrder(db(), filter, Qt::AscendingOrder, 0)); // no summary yet
        QVERIFY(overview::ensureEventSummary(db()));
        const qint64 n = events::countEvents(db(), filter);
        QVERIFY(n > 1);
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            const events::Sort sort{events::Column::DownLoad, order};
            // At each offset the seek gives a download and a position within it. rowStatementFrom
            // starting there must return the same three rows as plain offset paging.
            for (qint64 offset = 0; offset < n; ++offset) {
                const std::optional<events::DownloadSeek> seek =
                    events::seekInDownloadOrder(db(), filter, order, offset);
                QVERIFY(seek);
                QCOMPARE(
                    rowsOf(db(), events::rowStatementFrom(filter, sort, seek->download, 3, seek->within)),
                    rowsOf(db(), events::rowStatement(filter, sort, 3, offset)));
            }
            // Offset n is one past the last matching row, so there is nothing to find.
            QVERIFY(!events::seekInDownloadOrder(db(), filter, order, n)); // past the end
        }
        // The same through the order of the downloads by plant id and by description.
        for (const events::Column column : {events::Column::PlantID, events::Column::Description}) {
            QVERIFY(events::buildDownloadOrder(db(), column));
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                const events::Sort sort{column, order};
                for (qint64 offset = 0; offset < n; ++offset) {
                    const std::optional<events::DownloadSeek> seek =
                        events::seekInDownloadOrder(db(), filter, order, offset, true);
                    QVERIFY(seek);
                    QCOMPARE(
                        rowsOf(db(), events::rowStatementFrom(filter, sort, seek->download, 3, seek->within,
                                                              dbengine::Engine::SQLite, true)),
                        rowsOf(db(), events::rowStatement(filter, sort, 3, offset)));
                }
            }
        }
        // Code 200 named alongside otherCodes is a filter the summary cannot tell, so the seek
        // refuses even offset 0.
        EventFilter other;
        other.codes = QList<int>{};
        other.otherCodes = true;
        other.codes->append(200);
        QVERIFY(!events::seekInDownloadOrder(db(), other, Qt::AscendingOrder, 0));
    }

    // A block deep in a list by date, found through the event summary's days, holds the same rows
    // as stepping over every row before it: at every offset, both ways, with events without a
    // date, events of one moment in several downloads, and the filters the summary can tell.
    void seekInDateOrder_data() { summaryFilterRows(QDate(2016, 3, 24), QStringLiteral("yard")); }
    void seekInDateOrder() {
        QFETCH(EventFilter, filter);
        addManyEvents();
        const double moment = eventsfixture::at(QDate(2016, 3, 20), QTime(10, 30));
        QStringList same;
        // Four events share one moment: downloads 30 and 45 once each and 12 twice. This gives
        // ties both across downloads and within one download.
        for (const int download : {30, 12, 45, 12})
            same << QStringLiteral(
                        "INSERT INTO EventTable (DownLoad, LogEvent, DateTime, LimitValue, LimitEngSet)"
                        " VALUES (%1, 0, %2, 5, 1)")
                        .arg(download)
                        .arg(eventsfixture::number(moment));
        execSql(m_database, same);
        // The summary is refilled because these events were added after addManyEvents built it.
        overview::refillEventSummary(db());
        const qint64 n = events::countEvents(db(), filter);
        QVERIFY(n > 20);
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            const events::Sort sort{events::Column::Date, order};
            qint64 sought = 0;
            for (qint64 offset = 0; offset < n; ++offset) {
                const std::optional<events::DaySeek> seek =
                    events::seekInDateOrder(db(), filter, order, offset, 3);
                if (!seek)
                    continue; // only where a descending block reaches the undated events
                ++sought;
                const QString rows =
                    seek->day
                        ? timedRowsOf(events::rowStatementFrom(filter, sort, seek->day, 3, seek->within))
                        : timedRowsOf(events::rowStatement(filter, sort, 3, seek->within));
                QCOMPARE(rows, timedRowsOf(events::rowStatement(filter, sort, 3, offset)));
            }
            // Allows up to 23 offsets without a seek. addManyEvents alone leaves 16 of its 1500
            // events undated, those where i % 97 is 5.
            QVERIFY(sought >= n - 3 - 20); // all but the last few descending (the undated)
            QVERIFY(!events::seekInDateOrder(db(), filter, order, n, 3)); // past the end
        }
    }

    // Many events over many days for the orders that read only part of the list: times of day that
    // repeat on other days and in other downloads (ties), events at midnight and just before it,
    // events without a date, before 1900, and of "other" codes.
    void addManyEvents() {
        // Adds downloads 11 to 50 whose units cycle through 1234, 0001 and 5678, and 1500 events
        // spread over them by i % 40. Codes are (i*31) % 13, with 12 turned into 200. Dates are
        // NULL, a negative value, a whole day, a day minus 1e-7, or a day plus one of 400
        // fractions, chosen in that order of precedence.
        execSql(
            m_database,
            {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39)"
                            " INSERT INTO DownloadReqTable (DownLoad, CraneID) SELECT 11 + i,"
                            " CASE i % 3 WHEN 0 THEN '1234' WHEN 1 THEN '0001' ELSE '5678' END FROM n"),
             QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1499)"
                            " INSERT INTO EventTable (DownLoad, LogEvent, DateTime, LimitValue, LimitEngSet)"
                            " SELECT 11 + i % 40, CASE (i * 31) % 13 WHEN 12 THEN 200 ELSE (i * 31) % 13 END,"
                            " CASE WHEN i % 97 = 5 THEN NULL WHEN i % 89 = 7 THEN -3.25"
                            " WHEN i % 83 = 1 THEN 42440 + i % 29 WHEN i % 79 = 2 THEN 42441 + i % 29 - 1e-7"
                            " ELSE 42440 + i % 29 + ((i * 7919) % 400) / 400.0 END,"
                            " ((i * 37) % 500) / 10.0, 1 FROM n")});
        // Builds the summary that the seeks and counts rely on. seekInDateOrder refills it after
        // adding more rows.
        QVERIFY(overview::ensureEventSummary(db()));
    }

    // The event and limit orders read through their own index with the filter tested on each event
    // give the same rows as the engine's plan for the filter.
    void sortIndexes_data() {
        QTest::addColumn<events::Sort>("sort");
        QTest::addColumn<EventFilter>("filter");
        using events::Column;
        EventFilter overloads;
        overloads.overloadsOnly = true;
        EventFilter days;
        days.from = QDate(2016, 3, 15);
        days.to = QDate(2016, 3, 24);
        EventFilter described;
        described.unit = QStringLiteral("yard");
        described.unitInDescription = true;
        EventFilter kinds;
        kinds.codes = QList<int>{3, 9};
        kinds.otherCodes = true;
        // Two columns, two orders and five filters make twenty rows.
        for (const Column c : {Column::Event, Column::Limit})
            for (const Qt::SortOrder o : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                const QString name =
                    events::columnTitle(c) + (o == Qt::AscendingOrder ? QString() : QStringLiteral(" desc"));
                QTest::newRow(qPrintable(name)) << events::Sort{c, o} << EventFilter{};
                QTest::newRow(qPrintable(name + QStringLiteral(", overloads")))
                    << events::Sort{c, o} << overloads;
                QTest::newRow(qPrintable(name + QStringLiteral(", days"))) << events::Sort{c, o} << days;
                QTest::newRow(qPrintable(name + QStringLiteral(", description")))
                    << events::Sort{c, o} << described;
                QTest::newRow(qPrintable(name + QStringLiteral(", kinds"))) << events::Sort{c, o} << kinds;
            }
    }
    void sortIndexes() {
        QFETCH(events::Sort, sort);
        QFETCH(EventFilter, filter);
        addManyEvents();
        const QString engine = timedRowsOf(events::rowStatement(filter, sort));
        QVERIFY(engine.count(QLatin1Char(' ')) > 20);
        events::Sort scanned = sort;
        // scanSortIndex makes the statement walk the column's index and test the filter on each
        // event. Its rows must match the engine's own plan exactly.
        scanned.scanSortIndex = true;
        QCOMPARE(timedRowsOf(events::rowStatement(filter, scanned)), engine);
        QStringList blocks;
        // Pages of 50 are read until one comes back empty, then joined and compared with the full
        // list.
        for (qint64 offset = 0;; offset += 50) {
            const QString b = timedRowsOf(events::rowStatement(filter, scanned, 50, offset));
            if (b.isEmpty())
                break;
            blocks << b;
        }
        QCOMPARE(blocks.join(QLatin1Char(' ')), engine);
        // And the file does read that index then.
        QSqlQuery q(db());
        const events::Statement s = events::rowStatement(filter, scanned, 50, 0);
        QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + s.sql));
        for (int i = 0; i < s.values.size(); ++i)
            q.bindValue(i, s.values.at(i));
        QVERIFY(q.exec());
        QString plan;
        while (q.next())
            plan += q.value(3).toString() + QLatin1Char('\n');
        QVERIFY2(plan.contains(sort.column == events::Column::Event
                                   ? QStringLiteral("EventTable_LogEvent_DownLoad")
                                   : QStringLiteral("EventTable_LimitValue_DownLoad")),
                 qPrintable(plan));
    }

    // By time of day, the first rows of either end read from part of each day are those of the
    // engine's sort of every event, also for blocks within them.
    void timeOfDayWindow_data() {
        QTest::addColumn<EventFilter>("filter");
        QTest::newRow("none") << EventFilter{};
        EventFilter f;
        f.overloadsOnly = true;
        QTest::newRow("overloads") << f;
        f = {};
        f.from = QDate(2016, 3, 15);
        f.to = QDate(2016, 3, 30);
        QTest::newRow("days") << f;
        f = {};
        f.unit = QStringLiteral("1234");
        QTest::newRow("unit") << f;
    }
    void timeOfDayWindow() {
        QFETCH(EventFilter, filter);
        addManyEvents();
        // buildDayList must succeed before timeOfDayWindow can work out a window.
        QVERIFY(events::buildDayList(db()));
        const qint64 matching = events::countEvents(db(), filter);
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            const events::Sort sort{events::Column::Time, order};
            for (const qint64 rows : {1, 10, 40}) {
                // For the first `rows` rows at this end, the window is how much of each day needs
                // reading. With these 1500 events it must stay below 0.25.
                const std::optional<double> window =
                    events::timeOfDayWindow(db(), filter, order, rows, matching);
                QVERIFY2(window, qPrintable(QString::number(rows)));
                QVERIFY(*window < 0.25);
                const auto rowsIn = [&](qint64 limit, qint64 offset, std::optional<double> w) {
                    return timedRowsOf(events::rowStatement(filter, sort, limit, offset,
                                                            dbengine::Engine::SQLite, false, w));
                };
                // The first rows read through the window must equal those from sorting every
                // event.
                QCOMPARE(rowsIn(rows, 0, window), rowsIn(rows, 0, std::nullopt));
                // The model's blocks: the last rows of the part asked for.
                if (rows >= 5)
                    QCOMPARE(rowsIn(5, rows - 5, window), rowsIn(5, rows - 5, std::nullopt));
            }
            // Most of each day would be needed: the engine sorts instead.
            QVERIFY(!events::timeOfDayWindow(db(), filter, order, matching / 2, matching));
        }
        // The list itself is wrong from too small a part: the comparison above can tell.
        const events::Sort sort{events::Column::Time, Qt::DescendingOrder};
        // A window of 1e-9 is far too narrow, and the rows differ. This shows the comparisons
        // above would catch a window that was too small.
        QVERIFY(
            timedRowsOf(events::rowStatement(filter, sort, 10, 0, dbengine::Engine::SQLite, false, 1e-9)) !=
            timedRowsOf(events::rowStatement(filter, sort, 10, 0)));
    }

    void downloadSummary() {
        // Download 2 in the fixture has unit 5678 and two events, both on 1 April 2016, so the
        // first and last dates agree.
        const events::DownloadSummary s = events::downloadSummary(db(), 2);
        QVERIFY(s.exists);
        QCOMPARE(s.serialNumber, QStringLiteral("5678"));
        QCOMPARE(s.description, QStringLiteral("S\u00fcd\nyard"));
        QCOMPARE(s.events, 2);
        QCOMPARE(events::dateText(s.firstEvent), QStringLiteral("2016-04-01"));
        QCOMPARE(events::dateText(s.lastEvent), QStringLiteral("2016-04-01"));
        // An unknown download gives a summary with exists false rather than an error.
        QVERIFY(!events::downloadSummary(db(), 42).exists);
    }

    void texts_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("engSet");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("scale");
        // Limits are stored as float and widened to double, so 12.34f is not exactly 12.34.
        // limitText must still print as many decimals as engSet gives.
        QTest::newRow("hundredths") << QVariant(double(12.34f)) << QVariant(2.0) << "12.34"
                                    << "2";
        QTest::newRow("tenths") << QVariant(double(123.4f)) << QVariant(1.0) << "123.4"
                                << "1";
        QTest::newRow("whole") << QVariant(1234.0) << QVariant(0.0) << "1234"
                               << "0";
        QTest::newRow("largest") << QVariant(double(655.35f)) << QVariant(2.0) << "655.35"
                                 << "2";
        QTest::newRow("zero") << QVariant(0.0) << QVariant(0.0) << "0"
                              << "0";
        // A value and scale of -1 both print empty, the same as NULL.
        QTest::newRow("short record") << QVariant(-1.0) << QVariant(-1.0) << ""
                                      << "";
        QTest::newRow("null") << QVariant() << QVariant() << ""
                              << "";
    }
    void texts() {
        QFETCH(QVariant, value);
        QFETCH(QVariant, engSet);
        QFETCH(QString, limit);
        QFETCH(QString, scale);
        QCOMPARE(events::limitText(value, engSet), limit);
        QCOMPARE(events::engSetText(engSet), scale);
    }

    void dateAndTimeRoundToTheSecond() {
        const double justBeforeMidnight = eventsfixture::at(QDate(2016, 12, 31), QTime(23, 59, 59, 500));
        // 23:59:59.500 rounds up to the next second, so the date and the time roll over to the new
        // year together.
        QCOMPARE(events::dateText(justBeforeMidnight), QStringLiteral("2017-01-01"));
        QCOMPARE(events::timeText(justBeforeMidnight), QStringLiteral("00:00:00"));
        const double morning = eventsfixture::at(QDate(2020, 2, 29), QTime(7, 5, 9, 499));
        QCOMPARE(events::dateText(morning), QStringLiteral("2020-02-29"));
        // 499 ms rounds down, so the same day and second are kept.
        QCOMPARE(events::timeText(morning), QStringLiteral("07:05:09"));
        QCOMPARE(events::dateText(QVariant()), QString());
    }

    void csvFormat() {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // An empty filter exports all eight fixture events. The output must match the fixture's
        // CSV byte for byte.
        const events::CsvResult r = events::writeCsv(db(), {}, buffer);
        QVERIFY(r.ok());
        QCOMPARE(r.rows, 8);
        QCOMPARE(buffer.data(), eventsfixture::csv());
    }

    void csvFields_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << "Peak Load" << QByteArray("Peak Load");
        QTest::newRow("empty") << "" << QByteArray("");
        // Fields holding a comma, a quote or a CR are quoted, and quotes inside are doubled.
        // Blanks at either end are kept without quoting.
        QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
        QTest::newRow("quote") << "5\" fork" << QByteArray("\"5\"\" fork\"");
        QTest::newRow("carriage return") << "a\rb" << QByteArray("\"a\rb\"");
        QTest::newRow("leading blank kept") << " x " << QByteArray(" x ");
        // The literal is split after \x9f because a following "e" would otherwise be read as part
        // of the hex escape.
        QTest::newRow("utf-8") << QStringLiteral("Stra\u00dfe")
                               << QByteArray("Stra\xc3\x9f"
                                             "e");
    }
    void csvFields() {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        QCOMPARE(events::csvField(text), field);
    }

    void csvOfNothingIsTheHeader() {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        EventFilter f;
        f.download = 99;
        // An unknown download exports no rows, and the file is just the header ending in CR LF.
        const events::CsvResult r = events::writeCsv(db(), f, buffer);
        QVERIFY(r.ok());
        QCOMPARE(r.rows, 0);
        QCOMPARE(buffer.data(), QByteArray(events::kCsvHeader) + "\r\n");
    }

    void cancelledExportLeavesNoFile() {
        const QString file = m_sandbox->root() + QStringLiteral("/out.csv");
        // The progress callback returns false, which cancels the export. Neither the target nor
        // any file starting with "out.csv" may be left behind.
        events::CsvResult r = events::exportCsvFile(db(), {}, file, [](qint64) { return false; });
        QVERIFY(r.cancelled);
        QVERIFY(!QFile::exists(file));
        QCOMPARE(QDir(m_sandbox->root()).entryList({QStringLiteral("out.csv*")}, QDir::Files), QStringList());
        // An older file of that name stays as it was.
        writeFile(file, "older");
        r = events::exportCsvFile(db(), {}, file, [](qint64) { return false; });
        QVERIFY(r.cancelled);
        QCOMPARE(readFile(file), QByteArray("older"));
        r = events::exportCsvFile(db(), {}, file);
        QVERIFY(r.ok());
        QCOMPARE(readFile(file), eventsfixture::csv());
    }

    void failedExportReportsIt() {
        const events::CsvResult r =
            events::exportCsvFile(db(), {}, m_sandbox->root() + QStringLiteral("/no/such/folder/out.csv"));
        QVERIFY(!r.ok());
        QVERIFY(!r.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
