// The fleet overview's numbers: the unit table over ranges of days, a unit's periods and peaks,
// the summary kept exact through imports and record clearing, and its CSV form.
#include "core/database/datamodule.h"
#include "core/logimport/importer.h"
#include "core/overview/fleetsummary.h"
#include "core/reports/recordclearing.h"
#include "core/shell/info.h"
#include "eventsfixture.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QSqlQuery>
#include <QtTest>

namespace {

QByteArray csvOf(const QList<overview::UnitSummary>& units) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    overview::writeCsv(units, buffer);
    return buffer.data();
}

const QByteArray kHeader = QByteArray(overview::kCsvHeader) + "\r\n";

} // namespace

class TestOverview : public QObject {
    Q_OBJECT
    Sandbox* m_sandbox = nullptr;
    TdmDataBase* m_dm = nullptr;
    QString m_database;

    QSqlDatabase db() const { return QSqlDatabase::database(m_dm->connectionName(), false); }

    // The unit table of every range, read from the kept summary and from one made afresh.
    void compareWithFreshSummary() {
        const QList<overview::DayRange> ranges{
            {}, {QDate(2016, 3, 15), QDate(2016, 3, 15)}, {QDate(2016, 1, 1), QDate(2016, 12, 31)}};
        QList<QByteArray> kept;
        for (const overview::DayRange& r : ranges)
            kept << csvOf(overview::unitSummaries(db(), r));
        QSqlQuery q(db());
        QVERIFY(q.exec(QStringLiteral("DROP TABLE EventSummaryTable")));
        QVERIFY(overview::ensureEventSummary(db()));
        for (int i = 0; i < ranges.size(); ++i)
            QCOMPARE(csvOf(overview::unitSummaries(db(), ranges.at(i))), kept.at(i));
    }

private slots:
    void init() {
        m_sandbox = new Sandbox;
        m_database = m_sandbox->root() + QStringLiteral("/events.vuz");
        eventsfixture::fill(m_database);
        // Download 3 was made on 20 March 2016; the others carry no date.
        execSql(m_database, {QStringLiteral("UPDATE DownloadReqTable SET DateTime = %1 WHERE DownLoad = 3")
                                 .arg(eventsfixture::at(QDate(2016, 3, 20), QTime(9, 0)))});
        m_dm = new TdmDataBase;
        m_dm->OpenDBConnection(m_database);
    }
    void cleanup() {
        delete m_dm;
        delete m_sandbox;
    }

    void unitTable_data() {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QByteArray>("rows");
        // 0000 is not in the unit register; 5678 has no peak-load event and an event without a date.
        QTest::newRow("all dates")
            << QDate() << QDate()
            << QByteArray("0000,,1,1,2016-03-15,2016-03-15,,0,0,1,0,0,0,0,0,0,0,0,0,0\r\n"
                          "1234,\"Reach truck, \"\"Big\"\" one\",2,5,2016-03-14,2017-01-01,"
                          "123.4,2,0,0,0,0,0,0,1,0,1,0,0,1\r\n"
                          "5678,\"S\xc3\xbc"
                          "d\nyard\",1,2,2016-04-01,2016-04-01,,0,0,1,1,0,0,0,0,0,0,0,0,0\r\n");
        // Downloads without a date drop out with a range; download 3 was made inside this one.
        QTest::newRow("six days") << QDate(2016, 3, 15) << QDate(2016, 3, 20)
                                  << QByteArray(
                                         "0000,,0,1,2016-03-15,2016-03-15,,0,0,1,0,0,0,0,0,0,0,0,0,0\r\n"
                                         "1234,\"Reach truck, \"\"Big\"\" one\",1,3,2016-03-15,2016-03-16,"
                                         "123.4,1,0,0,0,0,0,0,1,0,1,0,0,0\r\n");
        // The peak load at 23:59:59.6 belongs to the 16th, not to the 17th.
        QTest::newRow("day after the peak") << QDate(2016, 3, 17) << QDate(2016, 3, 17) << QByteArray();
        QTest::newRow("one day") << QDate(2016, 3, 14) << QDate(2016, 3, 14)
                                 << QByteArray(
                                        "1234,\"Reach truck, \"\"Big\"\" one\",0,1,2016-03-14,2016-03-14,,"
                                        "1,0,0,0,0,0,0,0,0,0,0,0,0\r\n");
        // The undated event of 5678 is left out of any range.
        QTest::newRow("rest of the year")
            << QDate(2016, 4, 1) << QDate(2016, 12, 31)
            << QByteArray("5678,\"S\xc3\xbc"
                          "d\nyard\",0,1,2016-04-01,2016-04-01,,0,0,1,0,0,0,0,0,0,0,"
                          "0,0,0\r\n");
        QTest::newRow("nothing") << QDate(2020, 1, 1) << QDate(2020, 12, 31) << QByteArray();
    }
    void unitTable() {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QByteArray, rows);
        QCOMPARE(csvOf(overview::unitSummaries(db(), {from, to})), kHeader + rows);
    }

    void registeredAndRates() {
        const QList<overview::UnitSummary> units = overview::unitSummaries(db(), {});
        QCOMPARE(units.size(), 3);
        QVERIFY(!units.at(0).registered);
        QVERIFY(units.at(1).registered);
        // 1234: two over-90 % and one peak load of five events; 0000: its one event is an overload.
        QCOMPARE(units.at(1).overloadsPerThousand(), 600.0);
        const QList<overview::UnitSummary> ranked = overview::rankedByOverloads(units);
        QCOMPARE(ranked.at(0).plantId, QStringLiteral("0000"));
        QCOMPARE(ranked.at(1).plantId, QStringLiteral("1234"));
        QCOMPARE(ranked.at(2).plantId, QStringLiteral("5678"));
    }

    void periodsOfOneUnit() {
        const QList<overview::PeriodCounts> months =
            overview::unitPeriods(db(), QStringLiteral("1234"), {}, overview::Period::Month);
        QCOMPARE(months.size(), 11); // March 2016 to January 2017, the empty months too
        QCOMPARE(months.first().first, QDate(2016, 3, 1));
        QCOMPARE(months.first().last, QDate(2016, 3, 31));
        QCOMPARE(months.first().kinds.named[0], 2);
        QCOMPARE(months.first().kinds.named[9], 1);
        QCOMPARE(months.at(5).kinds.total(), 0);
        QCOMPARE(months.last().kinds.other, 1);

        const QList<overview::PeriodCounts> weeks = overview::unitPeriods(
            db(), QStringLiteral("1234"), {QDate(2016, 3, 1), QDate(2016, 3, 31)}, overview::Period::Week);
        QCOMPARE(weeks.size(), 1);
        QCOMPARE(weeks.first().first, QDate(2016, 3, 14)); // a Monday
        QCOMPARE(weeks.first().kinds.total(), 4);

        const QList<overview::PeakPoint> peaks = overview::unitPeaks(db(), QStringLiteral("1234"), {});
        QCOMPARE(peaks.size(), 1);
        QCOMPARE(peaks.first().day, QDate(2016, 3, 16));
        QCOMPARE(float(peaks.first().maxPeak), 123.4f);
        QVERIFY(overview::unitPeaks(db(), QStringLiteral("5678"), {}).isEmpty());
    }

    void keptExactThroughClearing() {
        overview::ensureEventSummary(db());
        const recordclearing::ClearResult r =
            recordclearing::deleteRange(*m_dm, QDate(2016, 3, 15), QDate(2016, 4, 1));
        QCOMPARE(r.outcome, recordclearing::Outcome::Done);
        QCOMPARE(r.events, 5);
        compareWithFreshSummary();
        QCOMPARE(csvOf(overview::unitSummaries(db(), {QDate(2016, 3, 15), QDate(2016, 4, 1)})), kHeader);
    }

    void keptExactThroughImport() {
        ScriptedPrompts prompts;
        Info().SetVariable(ivBACKUPONREADLOGFILE, false);
        Info().SetVariable(ivDELETEONREADLOGFILE, false);
        overview::ensureEventSummary(db());
        const QString log = m_sandbox->root() + QStringLiteral("/stick/ABCDE1234_160315.fls");
        QDir().mkpath(m_sandbox->root() + QStringLiteral("/stick"));
        QVERIFY(QFile::copy(QStringLiteral(QUENVARA_TEST_DATA "/ABCDE1234_160315.fls"), log));
        logimport::LogImporter importer(m_dm);
        const logimport::FileImportResult r = importer.importFile(log);
        QVERIFY(r.recordsStored > 0);
        const QList<overview::UnitSummary> units = overview::unitSummaries(db(), {});
        QCOMPARE(units.at(1).events, 5 + r.recordsStored);
        compareWithFreshSummary();
    }

    // A file from before the summary gets it, filled, the first time it is asked for; the number of
    // stored events comes from it, an event without a download number included.
    void olderFileGetsTheSummary() {
        QCOMPARE(overview::storedEventCount(db()), std::nullopt);
        execSql(m_database,
                {QStringLiteral(
                    "INSERT INTO EventTable (DownLoad, LogEvent, DateTime) VALUES (NULL, 2, 42500)")});
        QVERIFY(overview::ensureEventSummary(db()));
        QVERIFY(!overview::ensureEventSummary(db()));
        QCOMPARE(overview::storedEventCount(db()), std::optional<qint64>(9));
        // ... which belongs to no unit.
        qint64 events = 0;
        for (const overview::UnitSummary& u : overview::unitSummaries(db(), {}))
            events += u.events;
        QCOMPARE(events, 8);
    }

    void csvFile() {
        const QString path = m_sandbox->root() + QStringLiteral("/summary.csv");
        QCOMPARE(overview::exportCsvFile(
                     overview::unitSummaries(db(), {QDate(2016, 3, 14), QDate(2016, 3, 14)}), path),
                 QString());
        QCOMPARE(readFile(path), kHeader + "1234,\"Reach truck, \"\"Big\"\" one\",0,1,2016-03-14,2016-03-14,,"
                                           "1,0,0,0,0,0,0,0,0,0,0,0,0\r\n");
        // A folder that is not there: the error, and no file.
        QVERIFY(!overview::exportCsvFile({}, m_sandbox->root() + QStringLiteral("/no/such/summary.csv"))
                     .isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOverview)
#include "tst_overview.moc"
