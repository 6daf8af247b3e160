// quenvara-cli export and units run as programs: the CSV they write, their messages and exit statuses.
#include "eventsfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// Runs the tool at the path given by the QUENVARA_CLI macro, with runProgram's default timeout.
ProgramRun runCli(const QStringList& arguments) {
    return runProgram(QStringLiteral(QUENVARA_CLI), arguments);
}

// Records of an RFC 4180 text with CRLF line ends; fails the test on anything else.
QList<QStringList> parseCsv(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // A doubled quote is checked before a lone one, or the first quote would close the
            // field.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            record << field;
            records << record;
            record.clear();
            field.clear();
            // Skips the LF that ended the record.
            ++i;
        } else {
            field += c;
        }
    }
    // Text after the last CRLF only raises a warning. The unfinished record is not added to the
    // result.
    if (!record.isEmpty() || !field.isEmpty())
        qWarning("CSV text does not end with CRLF");
    return records;
}

} // namespace

class TestCliEvents : public QObject {
    Q_OBJECT
    Sandbox* m_sandbox = nullptr;
    QString m_database;

    QString path(const char* name) const {
        return m_sandbox->root() + QLatin1Char('/') + QLatin1String(name);
    }
    ProgramRun units(const QStringList& arguments) {
        return runCli(QStringList{QStringLiteral("units"), QStringLiteral("--db"), m_database} + arguments);
    }

private slots:
    // QtTest calls init() before each test function and each data row, so every case sees the
    // fixture database as the fixture fills it. unitErrors relies on this when it lists the units.
    void init() {
        m_sandbox = new Sandbox;
        m_database = path("events.vuz");
        // Fills the database with the fixture data that eventsfixture::csv() and the rows below
        // expect.
        eventsfixture::fill(m_database);
    }
    // Deleting the sandbox puts back the environment it redirected, before the next init() makes a
    // new one.
    void cleanup() { delete m_sandbox; }

    void exportWholeDatabase() {
        const QString file = path("all.csv");
        const ProgramRun r = runCli(
            {QStringLiteral("export"), QStringLiteral("--db"), m_database, QStringLiteral("--csv"), file});
        QCOMPARE(r.exitCode, 0);
        // The whole export must equal the fixture's CSV byte for byte, line ends included.
        QCOMPARE(readFile(file), eventsfixture::csv());
    }

    void exportFilters_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("rowStarts"); // "DownLoad,...,LogEvent" cut to download and code
        // --unit 5678 keeps only that unit's rows, both from download 2.
        QTest::newRow("unit") << QStringList{"--unit", "5678"} << 0 << QStringList{"2:2", "2:3"};
        // The unit filter matches serial numbers only. "yard" matches nothing, and status 3 stands
        // for an empty result, yet the file still gets its header.
        QTest::newRow("unit is a serial number, not a description")
            << QStringList{"--unit", "yard"} << 3 << QStringList{};
        QTest::newRow("download") << QStringList{"--download", "3"} << 0 << QStringList{"3:200", "3:0"};
        QTest::newRow("days") << QStringList{"--from", "2016-03-16", "--to", "2016-04-01"} << 0
                              << QStringList{"1:9", "2:2"};
        QTest::newRow("events") << QStringList{"--event", "7", "--event", "200"} << 0
                                << QStringList{"1:7", "3:200"};
        // --overloads combined with --unit keeps only the overload rows of unit 1234, across
        // downloads 1 and 3.
        QTest::newRow("overloads of a unit")
            << QStringList{"--overloads", "--unit", "1234"} << 0 << QStringList{"1:0", "1:9", "3:0"};
        QTest::newRow("nothing matches") << QStringList{"--download", "9"} << 3 << QStringList{};
    }
    void exportFilters() {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QStringList, rowStarts);
        const QString file = path("part.csv");
        const ProgramRun r = runCli(QStringList{QStringLiteral("export"), QStringLiteral("--db"), m_database,
                                                QStringLiteral("--csv"), file} +
                                    options);
        QCOMPARE(r.exitCode, exitCode);
        const QList<QStringList> records = parseCsv(readFile(file));
        // Every row writes the file, even those with status 3, so the header line is always there.
        QVERIFY(!records.isEmpty());
        QCOMPARE(
            records.first().join(QLatin1Char(',')),
            QStringLiteral("DownLoad,PlantID,Description,Date,Time,LogEvent,Event,LimitValue,LimitEngSet"));
        QStringList got;
        for (const QStringList& record : records.mid(1)) {
            // Every data row must have 9 fields, like the header, so a quoted comma in a field
            // would show up here.
            QCOMPARE(record.size(), 9);
            // The row key is field 0 (DownLoad) and field 5 (LogEvent), for example "2:3".
            got << record.at(0) + QLatin1Char(':') + record.at(5);
        }
        QCOMPARE(got, rowStarts);
    }

    void exportToStandardOutput() {
        const ProgramRun r = runCli({QStringLiteral("export"), QStringLiteral("--db"), m_database,
                                     QStringLiteral("--download"), QStringLiteral("4"),
                                     QStringLiteral("--csv"), QStringLiteral("-")});
        QCOMPARE(r.exitCode, 0);
        // With "-" as the file, the CSV goes to standard output with CRLF line ends. Unit 0000 has
        // an empty Description.
        QCOMPARE(r.out, QStringLiteral(
                            "DownLoad,PlantID,Description,Date,Time,LogEvent,Event,LimitValue,LimitEngSet\r\n"
                            "4,0000,,2016-03-15,09:00:00,2,Over 100% Limit,50,0\r\n"));
    }

    void exportUsageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no --csv") << QStringList{"export", "--db", "DB"};
        QTest::newRow("--from alone")
            << QStringList{"export", "--db", "DB", "--from", "2016-01-01", "--csv", "OUT"};
        QTest::newRow("--from after --to") << QStringList{
            "export", "--db", "DB", "--from", "2016-02-01", "--to", "2016-01-01", "--csv", "OUT"};
        QTest::newRow("bad day") << QStringList{"export", "--db",       "DB",    "--from", "1.1.2016",
                                                "--to",   "2016-01-01", "--csv", "OUT"};
        QTest::newRow("bad code") << QStringList{"export", "--db", "DB", "--event", "256", "--csv", "OUT"};
        QTest::newRow("bad download")
            << QStringList{"export", "--db", "DB", "--download", "x", "--csv", "OUT"};
        QTest::newRow("missing database") << QStringList{"export", "--db", "NODB", "--csv", "OUT"};
        QTest::newRow("folder missing") << QStringList{"export", "--db", "DB", "--csv", "NOFOLDER"};
    }
    void exportUsageErrors() {
        QFETCH(QStringList, arguments);
        // NODB is replaced before DB, because "NODB" contains "DB" and would otherwise become "NO"
        // followed by the database path.
        arguments.replaceInStrings(QStringLiteral("NODB"), path("none.vuz"));
        arguments.replaceInStrings(QStringLiteral("NOFOLDER"), path("no/such/out.csv"));
        arguments.replaceInStrings(QStringLiteral("DB"), m_database);
        arguments.replaceInStrings(QStringLiteral("OUT"), path("out.csv"));
        const ProgramRun r = runCli(arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains(QLatin1String("quenvara-cli: ")));
        // No output file is left behind when the arguments are refused.
        QVERIFY(!QFile::exists(path("out.csv")));
    }

    // The fleet summary: the unit table as CSV; exit 3 with only the header when the range is empty.
    void summaryCommand_data() {
        QTest::addColumn<QStringList>("range");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("rows");
        // Fields holding a comma, quote or line break are quoted, with quotes doubled. For
        // example, Reach truck, "Big" one becomes "Reach truck, ""Big"" one", and the line break
        // in the other description stays raw inside its quotes. An empty MaxPeak field is written
        // as nothing.
        QTest::newRow("all dates") << QStringList() << 0
                                   << QStringLiteral(
                                          "0000,,1,1,2016-03-15,2016-03-15,,0,0,1,0,0,0,0,0,0,0,0,0,0\r\n"
                                          "1234,\"Reach truck, \"\"Big\"\" one\",2,5,2016-03-14,"
                                          "2017-01-01,123.4,2,0,0,0,0,0,0,1,0,1,0,0,1\r\n"
                                          "5678,\"S\u00fcd\nyard\",1,2,2016-04-01,2016-04-01,,0,0,1,1,"
                                          "0,0,0,0,0,0,0,0,0\r\n");
        // Only unit 5678 appears for April, with its counts taken from that range only.
        QTest::newRow("april") << QStringList{"--from", "2016-04-01", "--to", "2016-04-30"} << 0
                               << QStringLiteral("5678,\"S\u00fcd\nyard\",0,1,2016-04-01,2016-04-01,,0,0,1,0,"
                                                 "0,0,0,0,0,0,0,0,0\r\n");
        // No event in the range: status 3, and the output is the header alone.
        QTest::newRow("no event") << QStringList{"--from", "2018-01-01", "--to", "2018-12-31"} << 3
                                  << QString();
    }
    void summaryCommand() {
        QFETCH(QStringList, range);
        QFETCH(int, exitCode);
        QFETCH(QString, rows);
        const QString header = QString::fromLatin1(
            "PlantID,Description,Downloads,Events,FirstDate,LastDate,MaxPeak,Over90,Under90,Over100,Under100,"
            "RelayLost,RelayBack,Password,Powerup,TxdError,Peak,WirelessLost,WirelessBack,Other\r\n");
        // Runs once to standard output and once to a file; both must give the same text.
        ProgramRun r = runCli(QStringList{QStringLiteral("summary"), QStringLiteral("--db"), m_database} +
                              range + QStringList{QStringLiteral("--csv"), QStringLiteral("-")});
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, header + rows);
        const QString file = path("summary.csv");
        r = runCli(QStringList{QStringLiteral("summary"), QStringLiteral("--db"), m_database} + range +
                   QStringList{QStringLiteral("--csv"), file});
        QCOMPARE(r.exitCode, exitCode);
        // The file is read as UTF-8 so that the ü in a description compares equal.
        QCOMPARE(QString::fromUtf8(readFile(file)), header + rows);
    }

    void summaryErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no --csv") << QStringList{"summary", "--db", "DB"};
        QTest::newRow("--to alone") << QStringList{"summary",    "--db",  "DB", "--to",
                                                   "2016-01-01", "--csv", "OUT"};
        QTest::newRow("--from after --to") << QStringList{
            "summary", "--db", "DB", "--from", "2016-02-01", "--to", "2016-01-01", "--csv", "OUT"};
        QTest::newRow("bad day") << QStringList{"summary", "--db",       "DB",    "--from", "2016-13-01",
                                                "--to",    "2016-12-31", "--csv", "OUT"};
        QTest::newRow("argument") << QStringList{"summary", "--db", "DB", "--csv", "OUT", "extra"};
        QTest::newRow("missing database") << QStringList{"summary", "--db", "NODB", "--csv", "OUT"};
        QTest::newRow("not a database") << QStringList{"summary", "--db", "NOTDB", "--csv", "OUT"};
        QTest::newRow("folder missing") << QStringList{"summary", "--db", "DB", "--csv", "NOFOLDER"};
    }
    void summaryErrors() {
        QFETCH(QStringList, arguments);
        // Written again for each row, since init() gives each row a new sandbox. It is the file
        // the "not a database" row names.
        writeFile(path("text.vuz"), QByteArrayLiteral("not a database at all, just some words"));
        // NODB and NOTDB are replaced before DB, since both contain "DB".
        arguments.replaceInStrings(QStringLiteral("NODB"), path("none.vuz"));
        arguments.replaceInStrings(QStringLiteral("NOTDB"), path("text.vuz"));
        arguments.replaceInStrings(QStringLiteral("NOFOLDER"), path("no/such/out.csv"));
        arguments.replaceInStrings(QStringLiteral("DB"), m_database);
        arguments.replaceInStrings(QStringLiteral("OUT"), path("out.csv"));
        const ProgramRun r = runCli(arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QLatin1String("quenvara-cli: ")), qPrintable(r.err));
        QVERIFY(!QFile::exists(path("out.csv")));
    }

    // The commands run in sequence against the fixture register: two units added (A-15 without a
    // description), one redescribed, one removed.
    void unitCommands() {
        ProgramRun r = units({QStringLiteral("add"), QStringLiteral("0000"), QStringLiteral("Yard tug")});
        QCOMPARE(r.exitCode, 0);
        r = units({QStringLiteral("add"), QStringLiteral("A-15")});
        QCOMPARE(r.exitCode, 0);
        r = units({QStringLiteral("describe"), QStringLiteral("1234"), QStringLiteral("Reach truck 2")});
        QCOMPARE(r.exitCode, 0);
        r = units({QStringLiteral("remove"), QStringLiteral("5678")});
        QCOMPARE(r.exitCode, 0);
        r = units({QStringLiteral("list")});
        QCOMPARE(r.exitCode, 0);
        // Each unit prints as serial, a tab and its description. A-15 has nothing after its tab.
        QCOMPARE(r.out, QStringLiteral("0000\tYard tug\n1234\tReach truck 2\nA-15\t\n"));
    }

    void unitErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("duplicate") << QStringList{"add", "1234", "Again"} << "Duplicate Unit Serial Number";
        // Sixteen characters, one more than the 15 allowed.
        QTest::newRow("serial too long") << QStringList{"add", "1234567890123456"} << "1 to 15 characters";
        QTest::newRow("empty serial") << QStringList{"add", ""} << "1 to 15 characters";
        // 51 characters, one more than the 50 allowed.
        QTest::newRow("description too long")
            << QStringList{"add", "42", QString(51, QLatin1Char('x'))} << "at most 50 characters";
        QTest::newRow("line break") << QStringList{"add", "42", "a\nb"} << "line break";
        QTest::newRow("describe unknown") << QStringList{"describe", "42", "x"} << "not in the unit register";
        QTest::newRow("describe too long")
            << QStringList{"describe", "1234", QString(51, QLatin1Char('x'))} << "at most 50 characters";
        QTest::newRow("remove unknown") << QStringList{"remove", "42"} << "not in the unit register";
        QTest::newRow("unknown action") << QStringList{"rename", "1234"} << "unknown action";
        QTest::newRow("missing argument") << QStringList{"describe", "1234"} << "describe takes";
    }
    void unitErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const ProgramRun r = units(arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // Nothing was stored.
        QCOMPARE(units({QStringLiteral("list")}).out,
                 QStringLiteral("1234\tReach truck, \"Big\" one\n5678\tS\u00fcd\\nyard\n"));
    }

    void helpNamesTheCommands() {
        // Each command's help must begin with its own usage line and exit with 0.
        for (const char* command : {"export", "summary", "units"}) {
            const ProgramRun r = runCli({QLatin1String(command), QStringLiteral("--help")});
            QCOMPARE(r.exitCode, 0);
            QVERIFY(r.out.startsWith(QStringLiteral("Usage: quenvara-cli %1").arg(QLatin1String(command))));
        }
        // The tool's own help must name the export command.
        QVERIFY(runCli({QStringLiteral("--help")}).out.contains(QLatin1String("export")));
    }
};

// A main() without a GUI, running every private slot of TestCliEvents.
QTEST_GUILESS_MAIN(TestCliEvents)
#include "tst_cli_events.moc"
