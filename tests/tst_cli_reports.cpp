// quenvara-cli report and clear run as programs: the PDF they write, the counts they print, their
// messages and exit statuses.
#include "core/database/datamodule.h"
#include "core/reports/reportprinting.h"
#include "core/shell/info.h"
#include "core/shell/oledate.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

using Run = ProgramRun;

// Runs the built command-line program with the given arguments and returns its exit status
// together with its captured standard output and standard error.
Run runCli(const QStringList& arguments) {
    return runProgram(QStringLiteral(QUENVARA_CLI), arguments);
}

// Lines of standard error that the tool wrote itself (the platform may add notes of its own).
QStringList ownLines(const QString& err) {
    QStringList lines;
    // Empty parts are skipped so that the trailing newline of the last message does not add an
    // empty entry, and an error stream with no messages gives an empty list.
    for (const QString& l : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (l.startsWith(QLatin1String("quenvara-cli: ")))
            lines << l;
    return lines;
}

// Extracts the PDF's text with pdftotext. With -layout, the columns of a row stay on one line,
// separated by runs of spaces, which is why the checks match fields with \s+. The "-" argument
// sends the text to standard output instead of a file. If pdftotext cannot be started within 10 s,
// the whole test aborts rather than failing every check.
QString pdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForStarted(10000))
        qFatal("pdftotext (poppler-utils) is needed by this test");
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Gives the OLE date value for a day of March 2026 at a whole hour. For example, at(10, 7) is 10
// March 2026 07:00, the first event of download 1 on that day.
double at(int day, int hour = 0) {
    return oledate::fromDateAndTime(QDate(2026, 3, day), QTime(hour, 0));
}

// Each test gets its own sandbox and a new, empty database. The data folder is joined to the file
// name with no separator, so it is expected to end in one.
struct Fixture {
    Sandbox sandbox;
    QString database;
    Fixture() {
        database = sandbox.dataFolder() + QStringLiteral("events.vuz");
        TdmDataBase::createDatabase(database);
    }
    QString path(const char* name) const { return sandbox.root() + QLatin1Char('/') + QLatin1String(name); }
    void exec(const QStringList& statements) { execSql(database, statements); }
    qint64 scalar(const QString& sql) { return queryScalar(database, sql); }
    // Unit 1234 registered with downloads 1 and 2; unit 7001 not registered (download 3).
    void fill() {
        // The equipment row registers unit 1234 with its description, which the unit report prints
        // beside the serial number.
        QStringList s{QStringLiteral("INSERT INTO EquipmentTable VALUES ('1234', 'Counterbalance truck')")};
        // Three downloads in insertion order, numbered 1, 2 and 3 by the table. All are dated 20
        // March, outside every event day. The 10 fixed decimals keep the time-of-day fraction of
        // the OLE value.
        for (const char* crane : {"1234", "1234", "7001"})
            s << QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('%1', %2)")
                     .arg(QLatin1String(crane))
                     .arg(at(20), 0, 'f', 10);
        // There are 3 downloads × 3 days (9 to 11 March) = 9 events. Download d logs at hour 6 +
        // d, so download 1 logs at 07:00, 2 at 08:00 and 3 at 09:00. The "%" in "100% Limit"
        // survives arg(), which replaces only %N placeholders. LimitValue 1234 is the number the
        // report prints after the text.
        for (int d = 1; d <= 3; ++d)
            for (int day = 9; day <= 11; ++day)
                s << QStringLiteral(
                         "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, "
                         "LimitEngSet) VALUES (%1, 2, 'Over 100% Limit', %2, 1234, 0)")
                         .arg(d)
                         .arg(at(day, 6 + d), 0, 'f', 10);
        exec(s);
    }
};

} // namespace

class TestCliReports : public QObject {
    Q_OBJECT
private slots:
    // Limited to 10 March, unit 1234 (downloads 1 and 2) has two events, at 07:00 and 08:00. The
    // 09:00 event belongs to unregistered unit 7001, and events on 9 and 11 March fall outside the
    // range.
    void unitReport() {
        Fixture f;
        f.fill();
        const QString pdf = f.path("unit.pdf");
        const Run r =
            runCli({QStringLiteral("report"), QStringLiteral("--db"), f.database, QStringLiteral("--unit"),
                    QStringLiteral("1234"), QStringLiteral("--from"), QStringLiteral("2026-03-10"),
                    QStringLiteral("--to"), QStringLiteral("2026-03-10"), QStringLiteral("--pdf"), pdf});
        QCOMPARE(r.exitCode, 0);
        // Standard output is the PDF path, a tab, then the page and event counts.
        QCOMPARE(r.out, pdf + QStringLiteral("\tpages=1 events=2\n"));
        // Unit 1234 is registered, so the tool writes no warning of its own.
        QCOMPARE(ownLines(r.err), QStringList());
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Unit\\s+1234\\s+Counterbalance truck"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("10 Mar 2026 to 10 Mar 2026"))));
        QVERIFY(text.contains(
            QRegularExpression(QStringLiteral("10 Mar 2026\\s+07:00:00\\s+Over 100% Limit\\s+1234"))));
        QVERIFY(text.contains(
            QRegularExpression(QStringLiteral("10 Mar 2026\\s+08:00:00\\s+Over 100% Limit\\s+1234"))));
        QVERIFY(!text.contains(QStringLiteral("09 Mar 2026")));
        QVERIFY(text.contains(QStringLiteral("Page 1 of 1")));
    }

    // The file is the report the preview shows: the same layout from the same statements.
    void fleetReportIsTheReportOfTheWindow() {
        Fixture f;
        f.fill();
        const QString pdf = f.path("fleet.pdf");
        // With --all and no dates, every event of registered units is printed: 2 downloads × 3
        // days = 6. The three events of unit 7001's download are left out, with one warning.
        const Run r = runCli({QStringLiteral("report"), QStringLiteral("--db"), f.database,
                              QStringLiteral("--all"), QStringLiteral("--pdf"), pdf});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, pdf + QStringLiteral("\tpages=1 events=6\n"));
        QCOMPARE(ownLines(r.err),
                 QStringList{QStringLiteral(
                     "quenvara-cli: Unit Serial Number 7001 not Setup and Won't be printed!")});

        ScriptedPrompts prompts;
        TdmDataBase dm;
        dm.OpenDBConnection(f.database);
        // The same report is built in process from the same database and templates, so its PDF
        // text can be compared with the one the program wrote.
        auto report = reports::ReportAllData(dm, QStringLiteral(QUENVARA_REPORT_TEMPLATES), {true, {}, {}});
        QVERIFY(report);
        const QString mine = f.path("window.pdf");
        report->writePdf(mine);
        // Lines containing "Printed" are dropped before comparing, since the two PDFs are made at
        // different moments and only those lines should differ.
        auto withoutPrintTime = [](const QString& text) {
            QStringList lines = text.split(QLatin1Char('\n'));
            lines.removeIf([](const QString& l) { return l.contains(QLatin1String("Printed")); });
            return lines;
        };
        QCOMPARE(withoutPrintTime(pdfText(pdf)), withoutPrintTime(pdfText(mine)));
    }

    // A report that finds nothing writes no file and ends with 3 and the window's message.
    void nothingToPrint_data() {
        QTest::addColumn<QStringList>("selection");
        // The fixture's events lie on 9 to 11 March, so April holds none.
        QTest::newRow("all, no event in the range")
            << QStringList{"--all", "--from", "2026-04-01", "--to", "2026-04-30"};
        // Unit 9999 has neither an equipment row nor a download.
        QTest::newRow("unknown unit") << QStringList{"--unit", "9999"};
        // The downloads are dated 20 March, inside this range, yet the result is empty. The range
        // is applied to the events' own dates, which end on 11 March.
        QTest::newRow("unit, no event in the range")
            << QStringList{"--unit", "1234", "--from", "2026-03-12", "--to", "2026-03-31"};
    }
    void nothingToPrint() {
        QFETCH(QStringList, selection);
        Fixture f;
        f.fill();
        const QString pdf = f.path("none.pdf");
        const Run r = runCli(QStringList{QStringLiteral("report"), QStringLiteral("--db"), f.database} +
                             selection + QStringList{QStringLiteral("--pdf"), pdf});
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.out, QString());
        // Only the last message is compared, because earlier ones may be warnings, such as the one
        // for unit 7001 in the --all row. value() returns an empty string on an empty list, so a
        // missing message fails the comparison instead of crashing.
        QCOMPARE(ownLines(r.err).value(ownLines(r.err).size() - 1),
                 QStringLiteral(
                     "quenvara-cli: Please Setup Descriptions for Unit Serial Numbers or Select Valid Date "
                     "Range - no data in the date range selected -"));
        QVERIFY(!QFile::exists(pdf));
    }

    // An unregistered unit with several downloads is named once.
    void unregisteredUnitNamedOnce() {
        Fixture f;
        f.fill();
        // Unit 7001 gets two more downloads on top of the fixture's one, and unit 7002 appears for
        // the first time. Neither has an equipment row.
        f.exec({QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('7001', 46000)"),
                QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('7002', 46000)"),
                QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('7001', 46000)")});
        const QString pdf = f.path("fleet.pdf");
        const Run r = runCli({QStringLiteral("report"), QStringLiteral("--db"), f.database,
                              QStringLiteral("--all"), QStringLiteral("--pdf"), pdf});
        QCOMPARE(r.exitCode, 0);
        // Each unregistered unit appears in exactly one warning, in this order, however many
        // downloads it has. The run still ends with 0 because unit 1234 has events to print.
        QCOMPARE(
            ownLines(r.err),
            (QStringList{
                QStringLiteral("quenvara-cli: Unit Serial Number 7001 not Setup and Won't be printed!"),
                QStringLiteral("quenvara-cli: Unit Serial Number 7002 not Setup and Won't be printed!")}));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // The --pdf=FILE spelling is used here. Every row is rejected before any file is written,
        // so the relative path is never created.
        const QString pdf = QStringLiteral("--pdf=x.pdf");
        QTest::newRow("unit and all")
            << QStringList{"report", "--unit", "1", "--all", pdf} << "choose one of --unit and --all";
        QTest::newRow("neither") << QStringList{"report", pdf} << "choose one of --unit and --all";
        QTest::newRow("from alone") << QStringList{"report", "--all", "--from", "2026-03-01", pdf}
                                    << "--from and --to go together";
        QTest::newRow("short date") << QStringList{"report", "--all",      "--from", "2026-3-1",
                                                   "--to",   "2026-03-02", pdf}
                                    << "dates are written YYYY-MM-DD";
        QTest::newRow("no pdf") << QStringList{"report", "--all"} << "--pdf FILE is missing";
        QTest::newRow("clear without to")
            << QStringList{"clear", "--from", "2026-03-01"} << "--from and --to are needed";
        // 30 February is not a real day, and it is rejected with the same message as a badly
        // written date.
        QTest::newRow("clear, no such day")
            << QStringList{"clear", "--from", "2026-02-30", "--to", "2026-03-01"}
            << "dates are written YYYY-MM-DD";
        QTest::newRow("report, from after to")
            << QStringList{"report", "--all", "--from", "2026-03-11", "--to", "2026-03-09", pdf}
            << "--from is after --to";
        QTest::newRow("clear, from after to")
            << QStringList{"clear", "--from", "2026-03-11", "--to", "2026-03-09"} << "--from is after --to";
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        Fixture f;
        f.fill();
        // --db is placed after the other options, so its position among them does not matter.
        const Run r = runCli(arguments + QStringList{QStringLiteral("--db"), f.database});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(ownLines(r.err).value(0), QStringLiteral("quenvara-cli: ") + message);
        // The fixture holds 9 events, and the count is unchanged, so a rejected clear deletes
        // nothing.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), 9);
    }

    void missingDatabase() {
        Fixture f;
        const QString nowhere = f.path("nowhere.vuz");
        // Both commands are given arguments that would otherwise be valid, so the missing file is
        // the only error left to report.
        for (const QString& command : {QStringLiteral("report"), QStringLiteral("clear")}) {
            QStringList args{command,
                             QStringLiteral("--db"),
                             nowhere,
                             QStringLiteral("--from"),
                             QStringLiteral("2026-03-01"),
                             QStringLiteral("--to"),
                             QStringLiteral("2026-03-02")};
            if (command == QLatin1String("report"))
                args << QStringLiteral("--all") << QStringLiteral("--pdf") << f.path("x.pdf");
            const Run r = runCli(args);
            QCOMPARE(r.exitCode, 2);
            QCOMPARE(ownLines(r.err),
                     QStringList{
                         QStringLiteral("quenvara-cli: database file \"%1\" does not exist").arg(nowhere)});
            // Neither command creates the database file as a side effect of trying to open it.
            QVERIFY(!QFile::exists(nowhere));
        }
    }

    // Without --db both commands use the database the settings name.
    void settingsNameTheDatabase() {
        Fixture f;
        f.fill();
        // These settings name the fixture's database, which both runs below then use without a
        // --db argument.
        Info().SetVariable(ivDATABASEPATH, f.sandbox.dataFolder());
        Info().SetVariable(ivDATABASENAME, QStringLiteral("events.vuz"));
        const QString pdf = f.path("settings.pdf");
        Run r = runCli({QStringLiteral("report"), QStringLiteral("--unit"), QStringLiteral("1234"),
                        QStringLiteral("--pdf"), pdf});
        QCOMPARE(r.exitCode, 0);
        // No date range gives all of unit 1234's events: 2 downloads × 3 days = 6.
        QCOMPARE(r.out, pdf + QStringLiteral("\tpages=1 events=6\n"));
        r = runCli({QStringLiteral("clear"), QStringLiteral("--from"), QStringLiteral("2026-03-09"),
                    QStringLiteral("--to"), QStringLiteral("2026-03-09")});
        QCOMPARE(r.exitCode, 0);
        // 9 March holds one event per download, so 3 of the 9 go. No download is removed, since
        // each still has events on 10 and 11 March.
        QCOMPARE(r.out, QStringLiteral("events=3 downloads=0\n"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), 6);
    }

    void clearPrintsBothCounts_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("output");
        QTest::addColumn<qint64>("eventsLeft");
        QTest::addColumn<qint64>("downloadsLeft");
        // This count passes 65,535, so it must not be carried in 16 bits. All 70,000 events on 10
        // March go, along with two downloads. What is left is download 2 with its one event on 12
        // March.
        QTest::newRow("one day, beyond 16 bits") << "2026-03-10"
                                                 << "2026-03-10"
                                                 << "events=70000 downloads=2\n"
                                                 << qint64(1) << qint64(1);
        // An empty range deletes nothing, leaving 70,000 + 1 events and all 3 downloads.
        QTest::newRow("no event on the days") << "2026-04-01"
                                              << "2026-04-30"
                                              << "events=0 downloads=0\n"
                                              << qint64(70001) << qint64(3);
    }
    void clearPrintsBothCounts() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, output);
        QFETCH(qint64, eventsLeft);
        QFETCH(qint64, downloadsLeft);
        Fixture f;
        // Download 1: 70,000 events on 10 March; 2: one on 12 March; 3: none.
        f.exec(
            {QStringLiteral("INSERT INTO DownloadReqTable (CraneID) VALUES ('1234'), ('1234'), ('1234')"),
             QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 69999) "
                            "INSERT INTO EventTable (DownLoad, LogEvent, DateTime) SELECT 1, 7, %1 + x / "
                            "100000.0 FROM n")
                 .arg(at(10, 1), 0, 'f', 10),
             QStringLiteral("INSERT INTO EventTable (DownLoad, LogEvent, DateTime) VALUES (2, 7, %1)")
                 .arg(at(12, 8), 0, 'f', 10)});
        const Run r = runCli({QStringLiteral("clear"), QStringLiteral("--db"), f.database,
                              QStringLiteral("--from"), from, QStringLiteral("--to"), to});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, output);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), eventsLeft);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), downloadsLeft);
    }
};

QTEST_MAIN(TestCliReports)
#include "tst_cli_reports.moc"
