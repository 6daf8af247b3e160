// Reports and record clearing without a window: the statements behind both reports, the messages
// of the all-equipment report, template loading and its errors, the pages as a PDF text extractor
// reads them, and deleting ranges of days.
#include "core/database/datamodule.h"
#include "core/reports/recordclearing.h"
#include "core/reports/reportprinting.h"
#include "core/shell/oledate.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

// Drives the report and record-clearing functions against a real event database and checks what
// they leave behind: the rows in the event query, the messages raised through the scripted
// prompts, the text of rendered PDFs and the rows left in the tables. Each test slot builds its
// own Fixture, which creates and opens a database in its sandbox and copies both report templates
// into a program folder there, so cases never share data. Rows are inserted with plain SQL through
// Fixture::run, event codes double as tags, and times come from at() as OLE dates in March 2026.
// Rendered pages are read back by running pdftotext and splitting its output on form feeds.
const QString kTemplates = QStringLiteral(QUENVARA_REPORT_TEMPLATES);

// Returns the OLE date of a day in March 2026. With the defaults, at(10) is the midnight that
// starts 10 March, and at(10, 23, 59, 59, 500) is half a second before 11 March; the cases use
// such values to probe the ends of a day.
double at(int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
    return oledate::fromDateAndTime(QDate(2026, 3, day), QTime(hour, minute, second, ms));
}

// An event database in a sandbox, opened by a data module, with the templates in a folder of its own.
struct Fixture {
    // Members are destroyed in reverse order of declaration, so dm closes before prompts and
    // sandbox go.
    Sandbox sandbox;
    // Collects the messages the code under test shows; the cases read them back through asked and
    // texts().
    ScriptedPrompts prompts;
    QString file;
    QString templates;
    TdmDataBase dm;

    // The database file must exist before dm opens it. The templates are copied rather than used
    // in place, so cases that delete or overwrite a template only touch the sandbox copy.
    Fixture() {
        file = sandbox.dataFolder() + QStringLiteral("events.vuz");
        TdmDataBase::createDatabase(file);
        dm.OpenDBConnection(file);
        templates = sandbox.root() + QStringLiteral("/program/");
        QDir().mkpath(templates);
        for (const char* name : {reports::kUnitReportTemplate, reports::kFleetReportTemplate})
            QFile::copy(kTemplates + QLatin1Char('/') + QLatin1String(name), templates + QLatin1String(name));
    }

    // Binds the values positionally, in list order. Any prepare or exec failure ends the whole
    // test run through qFatal with the SQL and the driver's error, so the helpers built on it need
    // no checks. The query comes back positioned before its first row.
    QSqlQuery run(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(QSqlDatabase::database(dm.connectionName()));
        if (!q.prepare(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec())
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return q;
    }
    // Reads the first column of the first row as a 64-bit count, or gives -1 when the statement
    // yields no row.
    qint64 scalar(const QString& sql) {
        QSqlQuery q = run(sql);
        return q.next() ? q.value(0).toLongLong() : -1;
    }
    // Collects the first column of every row, in the order the statement returns them.
    QList<int> column(const QString& sql) {
        QList<int> out;
        QSqlQuery q = run(sql);
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }
    void unit(const QString& serial, const QString& description) {
        // No columns are listed, so the two values land in EquipmentTable's column order: the
        // serial first, then the description.
        run(QStringLiteral("INSERT INTO EquipmentTable VALUES (?, ?)"), {serial, description});
    }
    // The default stored time, 20 March 07:30, is evaluated afresh on each call. Returns the
    // DownLoad key the database assigned, which the event helpers take as their first argument.
    int download(const QString& crane, double stored = at(20, 7, 30)) {
        return run(QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES (?, ?)"),
                   {crane, stored})
            .lastInsertId()
            .toInt();
    }
    // The event code doubles as the event's tag in the cases below.
    void event(int download, int code, const QVariant& when, double limit = -1, double engSet = -1,
               const QString& name = QString()) {
        // An empty name is bound as a null QString, so EventString is stored as NULL. An invalid
        // `when` gives a NULL DateTime, which the cases use for an event with no time. Rows
        // without a limit carry -1 in both limit columns.
        run(QStringLiteral(
                "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, LimitEngSet)"
                " VALUES (?, ?, ?, ?, ?, ?)"),
            {download, code, name.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(name), when,
             limit, engSet});
    }
    // Events of a download, `count` of them from the given time, 37 minutes apart, cycling through
    // four kinds (two with a limit).
    void events(int download, int count, double from) {
        // The four kinds map to codes 0, 7, 9 and 5, and only codes 0 and 9 get a limit: 12.34
        // with engSet 2, and 1500 with engSet 0. With count 60, i % 4 gives 15 of each kind. With
        // count 45, code 0 gets 12 and the others 11 each, which is where the unit report's 27 and
        // 26 per kind come from.
        static const char* const names[] = {"Over 90% Limit", "Powerup Forklift", "Peak Load",
                                            "Relay Board ReConnected"};
        QSqlDatabase db = QSqlDatabase::database(dm.connectionName());
        // All inserts of one call commit together in a single transaction.
        db.transaction();
        for (int i = 0; i < count; ++i) {
            const int kind = i % 4;
            const bool limit = kind == 0 || kind == 2;
            // 37 / 1440 of a day is 37 minutes. So 60 events starting 10 March 07:30 span 59 steps
            // of 37 minutes, and the last one falls on 11 March at 19:53.
            event(download, kind == 0 ? 0 : (kind == 1 ? 7 : (kind == 2 ? 9 : 5)), from + i * 37.0 / 1440.0,
                  limit ? (kind == 0 ? 12.34 : 1500.0) : -1, limit ? (kind == 0 ? 2 : 0) : -1,
                  QString::fromLatin1(names[kind]));
        }
        db.commit();
    }
    QList<int> eventQueryTags() {
        QList<int> tags;
        // Walks the event query forward only and keeps its LogEvent values in the query's own
        // order. A case can then compare both which events were selected and how they are sorted.
        const std::unique_ptr<QueryReader> rows = dm.L3EventQuery->openForwardOnly();
        const int field = rows->record().indexOf(QStringLiteral("LogEvent"));
        while (rows->next())
            tags << rows->value(field).toInt();
        return tags;
    }
};

QString pdfText(const QString& pdf) {
    QProcess p;
    // -layout keeps each printed line's columns on one text line, which lets the regexes below
    // match a row with \s+ between its fields. "-" sends the text to standard output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForStarted(10000))
        qFatal("pdftotext (poppler-utils) is needed by this test");
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList pagesOf(const QString& text) {
    // pdftotext ends every page with a form feed, so the split leaves an empty piece after the
    // last page. Trailing blank pieces are dropped so that the list size equals the page count.
    QStringList pages = text.split(QLatin1Char('\f'));
    while (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

reports::DateSelection days(const QDate& from, const QDate& to, bool all = false) {
    // The pickers carry a time of day; only the days select.
    return reports::DateSelection{all, QDateTime(from, QTime(18, 45)), QDateTime(to, QTime(7, 10))};
}

QString brokenTemplate(const QString& detailLine,
                       const QString& head = QStringLiteral("quenvara-report 1\n")) {
    return head + QStringLiteral("data EventQueryDataSet\ndetail height=5\n") + detailLine +
           QStringLiteral("\nend\n");
}

} // namespace

// Each private slot is a QtTest case. A slot ending in _data feeds the slot of the same name,
// which runs once per row.
class TestReports : public QObject {
    Q_OBJECT
private slots:
    // ---- Statements

    void statementsSelectWholeDays_data() {
        QTest::addColumn<bool>("fleet");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QList<int>>("tags");
        // Against the events set up below: tag 1 falls a second before 10 March, tag 5 exactly at
        // the start of 11 March, and tag 4 half a second before 10 March ends. Tag 6 has no time,
        // tag 7 belongs to the other registered unit, and tag 8 belongs to an unregistered serial.
        const QDate d9(2026, 3, 9), d10(2026, 3, 10), d11(2026, 3, 11);
        // One day keeps tags 2, 3 and 4, but not tag 5 at midnight of the 11th. A From after To
        // selects nothing rather than swapping the bounds.
        QTest::newRow("unit, one day") << false << d10 << d10 << false << QList<int>{2, 3, 4};
        QTest::newRow("unit, three days") << false << d9 << d11 << false << QList<int>{1, 2, 3, 4, 5};
        QTest::newRow("unit, From after To") << false << d11 << d9 << false << QList<int>{};
        // With no date, the timeless tag 6 comes first in the query's order. The fleet statement
        // adds the other unit's tag 7 after unit 1234's rows, but never the unregistered tag 8.
        QTest::newRow("unit, no date (all)") << false << d10 << d10 << true << QList<int>{6, 1, 2, 3, 4, 5};
        QTest::newRow("fleet, one day") << true << d10 << d10 << false << QList<int>{2, 3, 4, 7};
        QTest::newRow("fleet, From after To") << true << d11 << d9 << false << QList<int>{};
        QTest::newRow("fleet, no date (all)")
            << true << d10 << d10 << true << QList<int>{6, 1, 2, 3, 4, 5, 7};
    }
    void statementsSelectWholeDays() {
        QFETCH(bool, fleet);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(bool, all);
        QFETCH(QList<int>, tags);
        Fixture f;
        f.unit(QStringLiteral("1234"), QStringLiteral("Counterbalance"));
        f.unit(QStringLiteral("5678"), QStringLiteral("Reach truck"));
        const int a = f.download(QStringLiteral("1234"));
        const int b = f.download(QStringLiteral("5678"));
        const int c = f.download(QStringLiteral("9999")); // not registered
        f.event(a, 1, at(9, 23, 59, 59));
        f.event(a, 2, at(10));
        f.event(a, 3, at(10, 12));
        f.event(a, 4, at(10, 23, 59, 59, 500));
        f.event(a, 5, at(11));
        f.event(a, 6, QVariant()); // no time: in no range
        f.event(b, 7, at(10, 8));
        f.event(c, 8, at(10, 9));
        const reports::DateSelection dates = days(from, to, all);
        if (fleet)
            reports::selectFleetEvents(f.dm, dates);
        else
            reports::selectUnitEvents(f.dm, QStringLiteral("1234"), dates);
        QCOMPARE(f.eventQueryTags(), tags);
    }

    // A plant ID is a value, whatever characters it holds.
    void plantIdIsAValue_data() {
        QTest::addColumn<QString>("plantId");
        QTest::newRow("double quote") << QStringLiteral("12\"34");
        QTest::newRow("single quote") << QStringLiteral("x' OR '1'='1");
        QTest::newRow("statement end") << QStringLiteral("1\"; DELETE FROM EventTable; --");
    }
    void plantIdIsAValue() {
        QFETCH(QString, plantId);
        Fixture f;
        f.unit(plantId, QStringLiteral("Odd name"));
        const int mine = f.download(plantId);
        const int other = f.download(QStringLiteral("1234"));
        f.event(mine, 1, at(10));
        f.event(other, 2, at(10));
        // The lookup must find the row whose serial equals the whole string, quotes and semicolons
        // included.
        reports::refillUnitLookup(f.dm, plantId);
        QCOMPARE(f.dm.L3EquipmentQuery->fieldText(QStringLiteral("Description")), QStringLiteral("Odd name"));
        reports::selectUnitEvents(f.dm, plantId, days({}, {}, true));
        QCOMPARE(f.eventQueryTags(), QList<int>{1});
        // Both rows are still in EventTable, so no part of the ID ran as SQL, the DELETE in the
        // third row included.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), 2);
    }

    // ---- The two reports up to the preview

    void unregisteredPlantIdGivesAnEmptyReport() {
        Fixture f;
        f.unit(QStringLiteral("1234"), QStringLiteral("Counterbalance"));
        f.event(f.download(QStringLiteral("1234")), 1, at(10));
        // 4321 has no equipment row, yet a report comes back without any prompt, with an empty
        // lookup.
        auto report = reports::ReportByPlantID(f.dm, f.templates, QStringLiteral("4321"), days({}, {}, true));
        QVERIFY(report);
        QVERIFY(f.prompts.asked.isEmpty());
        QCOMPARE(f.dm.L3EquipmentQuery->recordCount(), 0);
        // The unit report sets PrintDownloadDate to 1; the fleet report in the next case sets it
        // to 0.
        QCOMPARE(report->variable(QStringLiteral("PrintDownloadDate")).toInt(), 1);
        const QString pdf = f.sandbox.root() + QStringLiteral("/unit.pdf");
        const reports::RenderOutcome outcome = report->writePdf(pdf);
        QCOMPARE(outcome.rows, 0);
        // With no rows, the PDF still has one page, carrying the no-events notice and the unit
        // line for 4321.
        QCOMPARE(outcome.pages, 1);
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(QStringLiteral("No events of this unit in the selected dates.")));
        QVERIFY(
            text.contains(QRegularExpression(QStringLiteral("Unit\\s+4321\\s+not in the unit register"))));
    }

    void unregisteredDownloadsAreNamedOncePerDownload() {
        Fixture f;
        f.unit(QStringLiteral("1234"), QStringLiteral("Counterbalance"));
        // Seven downloads with one event each, in insertion order; only 1234 is registered.
        for (const char* serial : {"7001", "1234", "7002", "7001", "7002", "7001", "7002"})
            f.event(f.download(QLatin1String(serial)), 1, at(10));
        auto report = reports::ReportAllData(f.dm, f.templates, days({}, {}, true));
        QVERIFY(report);
        QStringList expected;
        // One message per unregistered download, in download order, so a serial met three times is
        // named three times; 1234 gets none.
        for (const char* serial : {"7001", "7002", "7001", "7002", "7001", "7002"})
            expected << QStringLiteral("Unit Serial Number %1 not Setup and Won't be printed!")
                            .arg(QLatin1String(serial));
        QCOMPARE(f.prompts.texts(), expected);
        for (const auto& asked : f.prompts.asked)
            QCOMPARE(asked.kind, Prompts::Kind::Information);
        QCOMPARE(report->variable(QStringLiteral("PrintDownloadDate")).toInt(), 0);
        // The download list is left at its end.
        QVERIFY(f.dm.L3DownLoadEventQuery->eof());
        QCOMPARE(f.dm.L3DownLoadEventQuery->recNo(), 6);
    }

    void fleetReportWithoutRowsSaysSo_data() {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        // A reversed range with a registered unit, and a whole month with none registered; both
        // leave the fleet report without rows.
        QTest::newRow("From after To") << true << QDate(2026, 3, 11) << QDate(2026, 3, 9);
        QTest::newRow("no registered unit") << false << QDate(2026, 3, 1) << QDate(2026, 3, 31);
    }
    void fleetReportWithoutRowsSaysSo() {
        QFETCH(bool, registered);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        Fixture f;
        if (registered)
            f.unit(QStringLiteral("1234"), QStringLiteral("Counterbalance"));
        f.event(f.download(QStringLiteral("1234")), 1, at(10));
        // No report is returned in either case.
        QVERIFY(!reports::ReportAllData(f.dm, f.templates, days(from, to)));
        QStringList expected;
        // When the unit is unregistered, its not-set-up message comes before the closing no-data
        // message.
        if (!registered)
            expected << reports::notSetUpMessage(QStringLiteral("1234"));
        expected << QStringLiteral(
            "Please Setup Descriptions for Unit Serial Numbers or Select Valid Date Range\n"
            "- no data in the date range selected -");
        QCOMPARE(f.prompts.texts(), expected);
    }

    void missingTemplateIsReported() {
        Fixture f;
        f.unit(QStringLiteral("1234"), QStringLiteral("Counterbalance"));
        f.event(f.download(QStringLiteral("1234")), 1, at(10));
        // Removes only the sandbox copy of the fleet template.
        QVERIFY(QFile::remove(f.templates + QLatin1String(reports::kFleetReportTemplate)));
        QVERIFY(!reports::ReportAllData(f.dm, f.templates, days({}, {}, true)));
        QCOMPARE(f.prompts.asked.size(), 1);
        QCOMPARE(f.prompts.asked.first().kind, Prompts::Kind::Warning);
        // The warning puts the framework name, the template name in quotes and the not-found text
        // on three lines.
        QCOMPARE(f.prompts.texts().first().split(QLatin1Char('\n')),
                 QStringList({QStringLiteral("Report Framework"),
                              QStringLiteral("\"Forklift Event All_Report.fr3\""),
                              QStringLiteral("file Not found!")}));
        // The other report still works.
        QVERIFY(reports::ReportByPlantID(f.dm, f.templates, QStringLiteral("1234"), days({}, {}, true)));
        // The count stays at 1, so building the unit report raised no prompt of its own.
        QCOMPARE(f.prompts.asked.size(), 1);
    }

    // A template with an error is named with its line; nothing is shown and nothing crashes.
    void templateErrorsNameFileAndLine_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("what");
        // Converts the template text to UTF-8 bytes, as the file on disk will hold it.
        auto row = [](const char* name, const QString& text, int line, const char* what) {
            QTest::newRow(name) << text.toUtf8() << line << QString::fromUtf8(what);
        };
        row("unknown element", brokenTemplate(QStringLiteral("  txt x=0 y=0 w=10 h=5 \"a\"")), 4,
            "unknown element \"txt\"");
        row("unknown filter",
            brokenTemplate(QStringLiteral("  text x=0 y=0 w=10 h=5 \"[EventQueryDataSet.DateTime|dat]\"")), 4,
            "unknown filter \"dat\"");
        row("open bracket",
            brokenTemplate(QStringLiteral("  text x=0 y=0 w=10 h=5 \"[EventQueryDataSet.DateTime\"")), 4,
            "\"[\" is not closed");
        row("open quote", brokenTemplate(QStringLiteral("  text x=0 y=0 w=10 h=5 \"no end")), 4,
            "a text in quotes is not closed");
        row("not a number", brokenTemplate(QStringLiteral("  text x=zero y=0 w=10 h=5 \"a\"")), 4,
            "\"zero\" is not a number");
        row("unknown field",
            brokenTemplate(QStringLiteral("  text x=0 y=0 w=10 h=5 \"[EventQueryDataSet.Nope]\"")), 4,
            "data set EventQueryDataSet has no field \"Nope\"");
        row("unknown data set", brokenTemplate(QStringLiteral("  text x=0 y=0 w=10 h=5 \"[Nowhere.Field]\"")),
            4, "there is no data set named \"Nowhere\"");
        row("unknown variable", brokenTemplate(QStringLiteral("  text x=0 y=0 w=10 h=5 \"[Whatever]\"")), 4,
            "\"[Whatever]\" is no report variable");
        row("no format line", brokenTemplate(QStringLiteral("  text x=0 y=0 w=10 h=5 \"a\""), QString()), 1,
            "the template must start with \"quenvara-report 1\"");
        row("band not closed",
            QStringLiteral(
                "quenvara-report 1\ndata EventQueryDataSet\ndetail height=5\n  text x=0 y=0 w=9 h=5 \"a\"\n"),
            3, "this block is not closed with \"end\"");
        row("taller than a page",
            QStringLiteral("quenvara-report 1\ndata EventQueryDataSet\ndetail height=400\nend\n"), 3,
            "the bands are taller than the page");
    }
    void templateErrorsNameFileAndLine() {
        QFETCH(QByteArray, content);
        QFETCH(int, line);
        QFETCH(QString, what);
        Fixture f;
        f.unit(QStringLiteral("1234"), QStringLiteral("Counterbalance"));
        f.event(f.download(QStringLiteral("1234")), 1, at(10));
        const QString path = f.templates + QLatin1String(reports::kFleetReportTemplate);
        // Overwrites the copied fleet template with the broken text.
        writeFile(path, content);
        QVERIFY(!reports::ReportAllData(f.dm, f.templates, days({}, {}, true)));
        QCOMPARE(f.prompts.asked.size(), 1);
        QCOMPARE(f.prompts.asked.first().kind, Prompts::Kind::Error);
        // The path appears with native separators, followed by the line and the message.
        // startsWith lets the shown text carry more after the message.
        const QString expected = QStringLiteral("Report template \"%1\", line %2: ")
                                     .arg(QDir::toNativeSeparators(path))
                                     .arg(line) +
                                 what;
        QVERIFY2(f.prompts.texts().first().startsWith(expected), qPrintable(f.prompts.texts().first()));
    }

    void binaryTemplateIsRefused() {
        Fixture f;
        f.unit(QStringLiteral("1234"), QStringLiteral("Counterbalance"));
        f.event(f.download(QStringLiteral("1234")), 1, at(10));
        const QString path = f.templates + QLatin1String(reports::kFleetReportTemplate);
        // The explicit length 11 keeps the leading zero byte; the const char* constructor would
        // stop at that byte and yield an empty array.
        writeFile(path, QByteArray("\x00\xFF\xFEquenvara", 11));
        QVERIFY(!reports::ReportAllData(f.dm, f.templates, days({}, {}, true)));
        // Unlike the parse errors, this message carries no line number.
        QCOMPARE(f.prompts.texts(),
                 QStringList{QStringLiteral("Report template \"%1\": is not a text file in UTF-8")
                                 .arg(QDir::toNativeSeparators(path))});
    }

    // ---- Pages

    void unitReportPages() {
        Fixture f;
        f.unit(QStringLiteral("1234"), QStringLiteral("Counterbalance truck, yard 2"));
        // The two downloads are stored on 12 and 22 March. They hold 60 and 45 events, while the
        // 5678 download's 10 events must stay out, which leaves 105 rows.
        const int first = f.download(QStringLiteral("1234"), at(12, 7, 30));
        const int second = f.download(QStringLiteral("1234"), at(22, 7, 30));
        f.events(first, 60, at(10, 7, 30));
        f.events(second, 45, at(20, 6, 0));
        f.events(f.download(QStringLiteral("5678")), 10, at(10, 7, 30)); // another unit: not in this report
        auto report = reports::ReportByPlantID(f.dm, f.templates, QStringLiteral("1234"), days({}, {}, true));
        QVERIFY(report);
        const QString pdf = f.sandbox.root() + QStringLiteral("/unit.pdf");
        const reports::RenderOutcome outcome = report->writePdf(pdf);
        QCOMPARE(outcome.rows, 105);
        QVERIFY(outcome.pages >= 3);

        const QString text = pdfText(pdf);
        const QStringList pages = pagesOf(text);
        QCOMPARE(pages.size(), outcome.pages);
        // Matches the start of a detail row: a date, a time and some text. Counting it per page
        // and summing to 105 shows that no row is lost or repeated at a page break.
        const QRegularExpression detail(
            QStringLiteral("^\\s*\\d\\d (Mar|Apr) 2026\\s+\\d\\d:\\d\\d:\\d\\d\\s+\\S"),
            QRegularExpression::MultilineOption);
        int rows = 0;
        for (int i = 0; i < pages.size(); ++i) {
            const QString& page = pages.at(i);
            // Headings and the page count on every page.
            QVERIFY2(page.contains(QRegularExpression(QStringLiteral("Date\\s+Time\\s+Event\\s+Limit"))),
                     qPrintable(page));
            // Page numbers count from 1, and the total must equal the number of form-feed pages.
            QVERIFY2(page.contains(
                         QRegularExpression(QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages.size()))),
                     qPrintable(page));
            QVERIFY(page.contains(
                QRegularExpression(QStringLiteral("Unit\\s+1234\\s+Counterbalance truck, yard 2"))));
            QVERIFY(page.contains(QStringLiteral("All dates")));
            rows += int(page.count(detail));
        }
        QCOMPARE(rows, 105);
        // The code 0 limit prints as 12.34 and the code 9 limit as 1500 without decimals. A
        // Powerup row, whose limit is -1, ends right after its name.
        QVERIFY(text.contains(
            QRegularExpression(QStringLiteral("10 Mar 2026\\s+07:30:00\\s+Over 90% Limit\\s+12\\.34\\n"))));
        QVERIFY(text.contains(
            QRegularExpression(QStringLiteral("10 Mar 2026\\s+08:07:00\\s+Powerup Forklift\\s*\\n"))));
        QVERIFY(text.contains(
            QRegularExpression(QStringLiteral("10 Mar 2026\\s+08:44:00\\s+Peak Load\\s+1500\\n"))));
        // The download line shows the download's stored time, 12 March 07:30, not the time of its
        // first event.
        QVERIFY(text.contains(
            QRegularExpression(QStringLiteral("Download %1\\s+stored 12 Mar 2026 07:30").arg(first))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Events in download %1: 60").arg(first))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Events in download %1: 45").arg(second))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Downloads: 2\\s+Events: 105"))));
        QVERIFY(text.contains(QStringLiteral("(continued)")));
        // After the rows: the unit's events per kind and its highest peak load.
        const qsizetype band = text.indexOf(QStringLiteral("Unit 1234: events per kind"));
        // The per-kind band must come after the last download's footer.
        QVERIFY(band > text.indexOf(QStringLiteral("Events in download %1: 45").arg(second)));
        // 27 is 15 + 12 code 0 events, and 26 is 15 + 11 for each of the other three codes; every
        // other kind stays at 0.
        QVERIFY2(text.mid(band).contains(QRegularExpression(QStringLiteral(
                     "Over 90%\\s+27\\s+Over 100%\\s+0\\s+Peak load\\s+26\\s+Max\\. peak\\s+1500\\s+"
                     "Under 90%\\s+0\\s+Under 100%\\s+0\\s+Power-up\\s+26\\n"))),
                 qPrintable(text.mid(band)));
        QVERIFY(text.mid(band).contains(QRegularExpression(QStringLiteral(
            "Relay lost\\s+0\\s+Relay back\\s+26\\s+Password\\s+0\\s+Txd error\\s+0\\s+Wirel\\. lost\\s+0\\s+"
            "Wirel\\. back\\s+0\\s+Other codes\\s+0\\n"))));
    }

    void fleetReportPages() {
        Fixture f;
        f.unit(QStringLiteral("1234"), QStringLiteral("Counterbalance"));
        f.unit(QStringLiteral("5678"), QStringLiteral("Reach truck, Погрузчик №5 — склад"));
        // 5678's 30 events run from 10 March 06:00 to 23:53. 1234 has 20 events on the 10th and 25
        // ending 20:48 on the 11th. All of these fall inside the two days, giving 75 rows, while
        // 9999's 5 are left out.
        f.events(f.download(QStringLiteral("5678")), 30, at(10, 6));
        f.events(f.download(QStringLiteral("1234")), 20, at(10, 6));
        f.events(f.download(QStringLiteral("1234")), 25, at(11, 6));
        f.events(f.download(QStringLiteral("9999")), 5, at(10, 6)); // not registered: left out
        auto report = reports::ReportAllData(f.dm, f.templates, days(QDate(2026, 3, 10), QDate(2026, 3, 11)));
        QVERIFY(report);
        const QString pdf = f.sandbox.root() + QStringLiteral("/fleet.pdf");
        const reports::RenderOutcome outcome = report->writePdf(pdf);
        QCOMPARE(outcome.rows, 75);
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("10 Mar 2026 to 11 Mar 2026"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Unit 1234\\s+Counterbalance"))));
        // Letters beyond ASCII are embedded and can be read back.
        QVERIFY(text.contains(
            QRegularExpression(QStringLiteral("Unit 5678\\s+Reach truck, Погрузчик №5 — склад"))));
        // Downloads 2 and events 45 are unit 1234's two downloads of 20 and 25 events.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Unit 1234: downloads 2, events 45"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Unit 5678: downloads 1, events 30"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Units: 2\\s+Events: 75"))));
        QVERIFY(!text.contains(QStringLiteral("9999")));
        // Units in serial number order.
        QVERIFY(text.indexOf(QStringLiteral("Unit 1234")) < text.indexOf(QStringLiteral("Unit 5678")));
        const QStringList pages = pagesOf(text);
        QCOMPARE(pages.size(), outcome.pages);
        QVERIFY(pages.last().contains(QStringLiteral("Page %1 of %1").arg(pages.size())));

        // Each unit's events per kind after its rows, its highest peak load among them.
        const qsizetype band = text.indexOf(QStringLiteral("Unit 1234: events per kind"));
        QVERIFY(band > text.indexOf(QStringLiteral("Unit 1234: downloads 2, events 45")));
        // 12 is 5 + 7 code 0 events of unit 1234, and 11 is 5 + 6 for each of the other codes.
        QVERIFY(text.mid(band).contains(QRegularExpression(QStringLiteral(
            "Over 90%\\s+12\\s+Over 100%\\s+0\\s+Peak load\\s+11\\s+Max\\. peak\\s+1500\\s"))));
        QVERIFY(text.contains(QStringLiteral("Unit 5678: events per kind")));
        // At the end, the fleet summary: a line per unit with its events per kind in code order.
        const qsizetype fleet = text.indexOf(QStringLiteral("Fleet summary"));
        QVERIFY(fleet > text.indexOf(QRegularExpression(QStringLiteral("Units: 2\\s+Events: 75"))));
        // After the serial and description come the unit's total and then its counts per code from
        // 0 upward, with 1500 last. For 1234 that is 45 in all, 12 at code 0, 11 each at codes 5,
        // 7 and 9, and zeros elsewhere. For 5678, 30 events split as 8, 7, 8 and 7 at codes 0, 5,
        // 7 and 9.
        QVERIFY2(text.mid(fleet).contains(QRegularExpression(
                     QStringLiteral("\\n\\s*1234\\s+Counterbalance\\s+45\\s+12\\s+0\\s+0\\s+0\\s+0\\s+11\\s+"
                                    "0\\s+11\\s+0\\s+11\\s+0\\s+0\\s+0\\s+"
                                    "1500\\n"))),
                 qPrintable(text.mid(fleet)));
        QVERIFY(text.mid(fleet).contains(QRegularExpression(QStringLiteral(
            "\\n\\s*5678\\s+Reach "
            "truck.*\\s30\\s+8\\s+0\\s+0\\s+0\\s+0\\s+7\\s+0\\s+8\\s+0\\s+7\\s+0\\s+0\\s+0\\s+1500\\n"))));
    }

    // The preview paints through Qt's paint devices; it shows the same text as the PDF file.
    void paintDeviceShowsTheSameText() {
        Fixture f;
        f.unit(QStringLiteral("1234"), QStringLiteral("Counterbalance"));
        f.events(f.download(QStringLiteral("1234")), 70, at(10, 6));
        auto report = reports::ReportByPlantID(f.dm, f.templates, QStringLiteral("1234"), days({}, {}, true));
        QVERIFY(report);
        // Fixes the print time so both renders print the same one and their word lists can match.
        report->setPrintTime(QDateTime(QDate(2026, 4, 1), QTime(9, 0)));
        const QString ours = f.sandbox.root() + QStringLiteral("/ours.pdf");
        const QString qts = f.sandbox.root() + QStringLiteral("/device.pdf");
        const reports::RenderOutcome written = report->writePdf(ours);
        reports::RenderOutcome painted;
        {
            QPdfWriter device(qts);
            device.setPageLayout(report->pageLayout());
            painted = report->render(device);
        }
        QCOMPARE(painted.pages, written.pages);
        QCOMPARE(painted.rows, written.rows);
        // Comparing words after simplified() ignores differences in spacing and line layout
        // between the two files.
        auto words = [](const QString& text) { return text.simplified().split(QLatin1Char(' ')); };
        QCOMPARE(words(pdfText(qts)), words(pdfText(ours)));
    }

    void cancelledPdfLeavesNoFile() {
        Fixture f;
        f.unit(QStringLiteral("1234"), QStringLiteral("Counterbalance"));
        // 200 events give enough pages for the callback to be asked several times.
        f.events(f.download(QStringLiteral("1234")), 200, at(10, 6));
        auto report = reports::ReportAllData(f.dm, f.templates, days({}, {}, true));
        QVERIFY(report);
        const QString fresh = f.sandbox.root() + QStringLiteral("/fresh.pdf");
        const QString kept = f.sandbox.root() + QStringLiteral("/kept.pdf");
        writeFile(kept, "the report of last week");
        // The same cancelled write runs once to a new path and once over an existing file.
        for (const QString& path : {fresh, kept}) {
            int seen = 0;
            // The callback gets the page and the page count and returns whether to go on. It stops
            // once page reaches pages - 1, after seen has passed 1.
            const reports::RenderOutcome outcome = report->writePdf(path, [&seen](int page, int pages) {
                seen = page;
                return page < pages - 1;
            });
            QVERIFY(outcome.cancelled);
            QVERIFY(seen > 1);
        }
        // A cancelled write creates no file, leaves an existing one as it was, and leaves no other
        // *.pdf* file in the folder.
        QVERIFY(!QFile::exists(fresh));
        QCOMPARE(readFile(kept), QByteArray("the report of last week"));
        QCOMPARE(QDir(f.sandbox.root()).entryList({QStringLiteral("*.pdf*")}, QDir::Files),
                 QStringList{QStringLiteral("kept.pdf")});
    }

    // ---- Record clearing

    void deletingRanges_data() {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QList<int>>("eventsLeft");
        QTest::addColumn<QList<int>>("downloadsLeft");
        QTest::addColumn<qint64>("downloadsDeleted");
        QTest::addColumn<bool>("cleanup");
        // Downloads 1: a b c, 2: d e, 3: f, 4: none (an empty import), 5: g without a time.
        QTest::newRow("one day") << QDate(2026, 3, 10) << QDate(2026, 3, 10) << QList<int>{1, 5, 6, 7}
                                 << QList<int>{1, 2, 3, 5} << qint64(1) << true;
        // 9 to 10 March also takes a, emptying download 1, so downloads 1 and 4 go.
        QTest::newRow("every download of a unit's day")
            << QDate(2026, 3, 9) << QDate(2026, 3, 10) << QList<int>{5, 6, 7} << QList<int>{2, 3, 5}
            << qint64(2) << true;
        // Everything leaves only g, which has no time, and its download 5.
        QTest::newRow("everything") << QDate(1900, 1, 1) << QDate(2099, 12, 31) << QList<int>{7}
                                    << QList<int>{5} << qint64(4) << true;
        // A reversed range or a range without events deletes nothing, and then cleanup does not
        // run, so the empty download 4 stays.
        QTest::newRow("From after To")
            << QDate(2026, 3, 11) << QDate(2026, 3, 9) << QList<int>{1, 2, 3, 4, 5, 6, 7}
            << QList<int>{1, 2, 3, 4, 5} << qint64(0) << false;
        QTest::newRow("no event on the days")
            << QDate(2026, 4, 1) << QDate(2026, 4, 30) << QList<int>{1, 2, 3, 4, 5, 6, 7}
            << QList<int>{1, 2, 3, 4, 5} << qint64(0) << false;
    }
    void deletingRanges() {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QList<int>, eventsLeft);
        QFETCH(QList<int>, downloadsLeft);
        QFETCH(qint64, downloadsDeleted);
        QFETCH(bool, cleanup);
        Fixture f;
        const int d1 = f.download(QStringLiteral("A")), d2 = f.download(QStringLiteral("B")),
                  d3 = f.download(QStringLiteral("C"));
        f.download(QStringLiteral("D"));
        const int d5 = f.download(QStringLiteral("E"));
        f.event(d1, 1, at(9, 23, 59, 59));
        f.event(d1, 2, at(10));
        f.event(d1, 3, at(10, 23, 59, 59, 900));
        f.event(d2, 4, at(10, 12));
        f.event(d2, 5, at(12, 8));
        f.event(d3, 6, at(11, 6));
        f.event(d5, 7, QVariant());
        const qint64 before = f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable"));
        // Returns the outcome, the counts of deleted events and downloads, and whether the
        // download cleanup ran.
        const recordclearing::ClearResult r = recordclearing::deleteRange(f.dm, from, to);
        QCOMPARE(r.outcome, recordclearing::Outcome::Done);
        // The expected deleted count is the rows before minus the rows expected to remain.
        QCOMPARE(r.events, before - eventsLeft.size());
        QCOMPARE(r.downloads, downloadsDeleted);
        QCOMPARE(r.cleanupRan, cleanup);
        QCOMPARE(f.column(QStringLiteral("SELECT LogEvent FROM EventTable ORDER BY LogEvent")), eventsLeft);
        QCOMPARE(f.column(QStringLiteral("SELECT DownLoad FROM DownloadReqTable ORDER BY DownLoad")),
                 downloadsLeft);
    }

    void deletingTheSameRangeTwice() {
        Fixture f;
        const int d = f.download(QStringLiteral("A"));
        f.download(QStringLiteral("B")); // no events
        f.event(d, 1, at(10, 8));
        f.event(d, 2, at(11, 8));
        const QDate day(2026, 3, 10);
        // The first pass deletes the 10 March event. The download removed is B, because A keeps
        // its 11 March event.
        recordclearing::ClearResult r = recordclearing::deleteRange(f.dm, day, day);
        QCOMPARE(r.events, 1);
        QCOMPARE(r.downloads, 1);
        // A second pass finds no event, so it still reports Done but skips the cleanup.
        r = recordclearing::deleteRange(f.dm, day, day);
        QCOMPARE(r.outcome, recordclearing::Outcome::Done);
        QCOMPARE(r.events, 0);
        QVERIFY(!r.cleanupRan);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), 1);
        QCOMPARE(recordclearing::eventsDeletedMessage(r.events), QStringLiteral("0 Event Records Deleted!"));
    }

    // Counts beyond 16 bits are reported as they are.
    void deletingMoreThan65535Events() {
        Fixture f;
        const int d = f.download(QStringLiteral("A"));
        // The recursive CTE yields x = 0 to 69999. Times step by x / 100000 of a day from 01:00,
        // so the last one is about 16.8 hours later, still on 10 March.
        f.run(
            QStringLiteral(
                "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 69999) "
                "INSERT INTO EventTable (DownLoad, LogEvent, DateTime) SELECT ?, 7, ? + x / 100000.0 FROM n"),
            {d, at(10, 1)});
        const recordclearing::ClearResult r =
            recordclearing::deleteRange(f.dm, QDate(2026, 3, 10), QDate(2026, 3, 10));
        QCOMPARE(r.outcome, recordclearing::Outcome::Done);
        QCOMPARE(r.events, 70000);
        QCOMPARE(r.downloads, 1);
        QCOMPARE(recordclearing::eventsDeletedMessage(r.events),
                 QStringLiteral("70000 Event Records Deleted!"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), 0);
    }

    // Events and downloads go together or not at all.
    void aFailedCleanupKeepsTheEvents() {
        Fixture f;
        const int d = f.download(QStringLiteral("A"));
        f.event(d, 1, at(10, 8));
        // The trigger aborts any delete on DownloadReqTable, so the download step fails with its
        // message.
        f.run(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON DownloadReqTable BEGIN "
                             "SELECT RAISE(ABORT, 'downloads are kept'); END"));
        const recordclearing::ClearResult r =
            recordclearing::deleteRange(f.dm, QDate(2026, 3, 10), QDate(2026, 3, 10));
        QCOMPARE(r.outcome, recordclearing::Outcome::DownloadsFailed);
        QVERIFY(r.error.contains(QStringLiteral("downloads are kept")));
        // Zero deleted events, with the event still in the table, shows that the event delete was
        // undone along with the failed step.
        QCOMPARE(r.events, 0);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), 1);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), 1);
    }

    void cancellingDeletesNothing() {
        Fixture f;
        const int d = f.download(QStringLiteral("A"));
        // 50 events from 1 March 00:00 span about 30 hours, all inside March.
        f.events(d, 50, at(1));
        QList<qint64> told;
        QList<qint64> totals;
        const recordclearing::ClearResult r = recordclearing::deleteRange(
            f.dm, QDate(2026, 3, 1), QDate(2026, 3, 31), [&](qint64 done, qint64 total) {
                told << done;
                totals << total;
                return done == 0; // cancel after the first slice
            });
        QCOMPARE(totals, QList<qint64>({50, 50}));
        QCOMPARE(r.outcome, recordclearing::Outcome::Cancelled);
        QCOMPARE(told.size(), 2);
        // A slice was done before cancelling, yet all 50 events and the download remain, so the
        // work done so far is undone.
        QVERIFY(told.last() > 0);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), 50);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), 1);
    }
};

// QTEST_MAIN supplies main, which creates the application object and runs every slot.
QTEST_MAIN(TestReports)
#include "tst_reports.moc"
