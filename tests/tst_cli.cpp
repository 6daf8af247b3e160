// quenvara-cli run as a program: summary lines, exit statuses, what becomes of the files, and
// errors that must leave the database and the files as they were.
#include "core/database/datamodule.h"
#include "core/shell/info.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

using Run = ProgramRun;

// Runs the tool under test. QUENVARA_CLI is a string macro giving the tool's path, and
// runProgram's default timeout applies, so a run that crashes or hangs shows up as exit code -1
// and fails the status checks.
Run runCli(const QStringList& arguments) {
    return runProgram(QStringLiteral(QUENVARA_CLI), arguments);
}

// Builds the path of a log file in the test data folder. QUENVARA_TEST_DATA is a string literal;
// the preprocessor joins it with "/" before the name is appended.
QString fixture(const QString& name) {
    return QStringLiteral(QUENVARA_TEST_DATA "/") + name;
}

// A sandbox with an empty event database and a stick folder.
struct CliFixture {
    // Members are built in declaration order, so the sandbox exists before the constructor body
    // asks it for dataFolder() and root(). It is destroyed last, which puts the environment back
    // only after the other members are gone.
    Sandbox sandbox;
    QString database;
    QString stick;

    CliFixture() {
        // dataFolder() ends with a slash, so the file name is appended directly. This is the path
        // every import test passes with --db.
        database = sandbox.dataFolder() + QStringLiteral("events.vuz");
        // Every test starts from an empty event database. The counts checked later (downloads,
        // events) are therefore exactly what the tool stored in that test.
        TdmDataBase::createDatabase(database);
        // The trailing slash matters: logFile() and the expected error lines join file names
        // straight onto this path.
        stick = sandbox.root() + QStringLiteral("/stick/FORKLIFT/");
        // mkpath creates each missing parent folder as well, down to FORKLIFT.
        QDir().mkpath(stick);
    }
    // The folder where backed-up log files are expected. A backup carries the name with ".f~s" in
    // place of ".fls".
    QString backupFolder() const { return sandbox.dataFolder() + QStringLiteral("__backup/"); }
    // Copies a fixture into the stick folder and returns the copy's path. The tool may then delete
    // or move the copy while the test data stays as it was.
    QString logFile(const QString& name) {
        writeFile(stick + name, readFile(fixture(name)));
        return stick + name;
    }
    // Copies several fixtures in the given order and returns their paths in that order. Summary
    // lines and download numbers are compared by that position.
    QStringList logFiles(const QStringList& names) {
        QStringList paths;
        for (const QString& n : names)
            paths << logFile(n);
        return paths;
    }
    // queryScalar opens its own connection on each call, so it reads what the tool committed in
    // its own process. It returns -1 when the query gives no row.
    qint64 scalar(const QString& sql) { return queryScalar(database, sql); }
    // Runs one statement through execSql, for example to install a trigger before the tool runs.
    void exec(const QString& sql) { execSql(database, {sql}); }
};

} // namespace

// Each test builds its own CliFixture, so every test and data row gets a new sandbox, an empty
// database and an empty stick folder.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    // One summary line per file; 0 when all were clean, 1 when records were damaged.
    void summaryAndExitStatus_data() {
        // A row lists fixture names, the expected exit status, and the expected summary lines in
        // the same order as the files. It also lists the expected error lines.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");  // after the file's path and a tab
        QTest::addColumn<QStringList>("errors"); // lines on standard error, after "quenvara-cli: <path>: "

        // A clean file of three records: read=3, stored=3, and download=1 because it is the first
        // download in an empty database.
        QTest::newRow("clean") << QStringList{QStringLiteral("ABCDE1234_160315.fls")} << 0
                               << QStringList{QStringLiteral(
                                      "serial=1234 read=3 stored=3 already=0 damaged=0 download=1 file=kept")}
                               << QStringList{};
        // A file without records still gets a download row (download=1) and reports zeros. The
        // exit status stays 0, and the count at the end of the test sees one DownloadReqTable row.
        QTest::newRow("empty file")
            << QStringList{QStringLiteral("ABCDE0000_160318.fls")} << 0
            << QStringList{QStringLiteral(
                   "serial=0000 read=0 stored=0 already=0 damaged=0 download=1 file=kept")}
            << QStringList{};
        // Three files in one run take download numbers 1, 2 and 3 in argument order. For each,
        // stored + damaged = read (3+0, 1+1, 2+1). One damaged record anywhere makes the status 1,
        // yet every file is still processed and reported.
        QTest::newRow("clean and damaged")
            << QStringList{QStringLiteral("ABCDE1234_160315.fls"), QStringLiteral("ABCDE5678_160316.fls"),
                           QStringLiteral("ABCDE4321_160317.fls")}
            << 1
            << QStringList{QStringLiteral(
                               "serial=1234 read=3 stored=3 already=0 damaged=0 download=1 file=kept"),
                           QStringLiteral(
                               "serial=5678 read=2 stored=1 already=0 damaged=1 download=2 file=kept"),
                           QStringLiteral(
                               "serial=4321 read=3 stored=2 already=0 damaged=1 download=3 file=kept")}
            << QStringList{
                   QStringLiteral("ABCDE5678_160316.fls: Found Termination in Record 1 But record discarded"),
                   QStringLiteral("ABCDE4321_160317.fls: Error Reading Data in Record 3")};
    }
    void summaryAndExitStatus() {
        QFETCH(QStringList, files);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, errors);

        CliFixture f;
        Info().SetVariable(ivSUPPRESSWARNINGS, true); // the tool reports damaged records all the same
        const QStringList paths = f.logFiles(files);
        // --keep fixes the file outcome to "kept", so the summary lines and exit status depend
        // only on the records.
        const Run r = runCli(QStringList{QStringLiteral("import"), QStringLiteral("--db"), f.database,
                                         QStringLiteral("--keep")} +
                             paths);

        // The status covers the whole run: the "clean and damaged" row expects 1 even though its
        // first file was clean.
        QCOMPARE(r.exitCode, exitCode);
        QStringList expectedOut;
        for (int i = 0; i < paths.size(); ++i)
            expectedOut << paths[i] + QLatin1Char('\t') + lines[i];
        // SkipEmptyParts drops the empty piece after the final newline, so a trailing line break
        // is not counted as an extra line.
        QCOMPARE(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expectedOut);
        QStringList expectedErr;
        for (const QString& e : errors)
            expectedErr << QStringLiteral("quenvara-cli: ") + f.stick + e;
        QCOMPARE(r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expectedErr);
        // One download row per file given, whether it was clean, damaged or empty. The three-file
        // row expects 3.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), qint64(files.size()));
    }

    // What becomes of the file: the options, or the settings when none is given.
    void fileOptions_data() {
        // Each row gives the fixture, the file options passed, the two settings written before the
        // run, and the outcome word expected at the end of the summary line.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("backupSetting");
        QTest::addColumn<bool>("deleteSetting");
        QTest::addColumn<QString>("outcome");

        // The summary rows above show that "clean" has no damaged record and "damaged" has one.
        const QString clean = QStringLiteral("ABCDE1234_160315.fls");
        const QString damaged = QStringLiteral("ABCDE5678_160316.fls");
        const QString backup = QStringLiteral("--backup"), remove = QStringLiteral("--delete"),
                      keep = QStringLiteral("--keep"), force = QStringLiteral("--force");
        // An option overrides the settings: backup is off in the settings, yet --backup backs the
        // file up.
        QTest::newRow("--backup") << clean << QStringList{backup} << false << false << "backed-up";
        // --delete wins over a backup setting that is on.
        QTest::newRow("--delete") << clean << QStringList{remove} << true << false << "deleted";
        // A file with a damaged record is kept under --delete. Only --force, in the next row, lets
        // it be deleted.
        QTest::newRow("--delete, damaged") << damaged << QStringList{remove} << false << false << "kept";
        QTest::newRow("--delete --force, damaged")
            << damaged << QStringList{remove, force} << false << false << "deleted";
        // --keep overrides the backup setting, so the file stays where it is.
        QTest::newRow("--keep") << clean << QStringList{keep} << true << false << "kept";
        // With no file option given, the settings decide; the last of these rows shows that with
        // neither setting on the file is kept.
        QTest::newRow("settings: backup") << clean << QStringList{} << true << false << "backed-up";
        QTest::newRow("settings: delete") << clean << QStringList{} << false << true << "deleted";
        QTest::newRow("settings: delete, damaged") << damaged << QStringList{} << false << true << "kept";
        QTest::newRow("settings: neither") << clean << QStringList{} << false << false << "kept";
    }
    void fileOptions() {
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(bool, backupSetting);
        QFETCH(bool, deleteSetting);
        QFETCH(QString, outcome);

        CliFixture f;
        // Both settings are written before the tool runs. Rows that pass a file option expect the
        // option's outcome whatever these say.
        Info().SetVariable(ivBACKUPONREADLOGFILE, backupSetting);
        Info().SetVariable(ivDELETEONREADLOGFILE, deleteSetting);
        const QString path = f.logFile(file);
        const Run r = runCli(QStringList{QStringLiteral("import"), QStringLiteral("--db"), f.database} +
                             options + QStringList{path});

        // The exit status follows the records only: 0 for the clean fixture, 1 for the damaged
        // one, whatever becomes of the file.
        QCOMPARE(r.exitCode, file == QLatin1String("ABCDE1234_160315.fls") ? 0 : 1);
        // The outcome is the last field of the single summary line. The tool's output is printed
        // if the check fails.
        QVERIFY2(r.out.trimmed().endsWith(QStringLiteral("file=") + outcome), qPrintable(r.out));
        // The original stays only when "kept": both deleted and backed-up files are gone from the
        // stick folder.
        QCOMPARE(QFile::exists(path), outcome == QLatin1String("kept"));
        // left(size - 4) drops ".fls". For example, "ABCDE1234_160315.fls" becomes
        // "ABCDE1234_160315" and is looked for as "ABCDE1234_160315.f~s" in the backup folder.
        QCOMPARE(QFile::exists(f.backupFolder() + file.left(file.size() - 4) + QStringLiteral(".f~s")),
                 outcome == QLatin1String("backed-up"));
    }

    // Without --db the database the settings name is used.
    void databaseFromSettings() {
        CliFixture f;
        // The path and name together point at the database the fixture created, since dataFolder()
        // already ends with a slash.
        Info().SetVariable(ivDATABASEPATH, f.sandbox.dataFolder());
        Info().SetVariable(ivDATABASENAME, QStringLiteral("events.vuz"));
        const Run r = runCli({QStringLiteral("import"), QStringLiteral("--keep"),
                              f.logFile(QStringLiteral("ABCDE1234_160315.fls"))});
        QCOMPARE(r.exitCode, 0);
        // Three events (the clean fixture's three records) in the fixture's database show that the
        // settings' database was the one written.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), qint64(3));
    }

    // Usage and file errors: status 2, a reason on standard error, nothing stored, nothing created.
    void errorsChangeNothing_data() {
        QTest::addColumn<QStringList>("arguments"); // %DB% and %FILE% (a clean log file) are replaced
        QTest::addColumn<QString>("message");

        // These placeholders are replaced inside the test function, because the fixture that gives
        // the real paths only exists there.
        const QString db = QStringLiteral("--db"), dbFile = QStringLiteral("%DB%"),
                      file = QStringLiteral("%FILE%");
        const QString import = QStringLiteral("import");
        QTest::newRow("no command") << QStringList{} << "no command given";
        QTest::newRow("unknown command")
            << QStringList{QStringLiteral("rename")} << "unknown command 'rename'";
        QTest::newRow("unknown option")
            << QStringList{import, QStringLiteral("--bogus"), file} << "Unknown option 'bogus'.";
        QTest::newRow("--db without a value") << QStringList{import, db} << "Missing value after '--db'.";
        QTest::newRow("two file options")
            << QStringList{import, db, dbFile, QStringLiteral("--backup"), QStringLiteral("--delete"), file}
            << "choose one of --backup, --delete and --keep";
        QTest::newRow("--force alone") << QStringList{import, db, dbFile, QStringLiteral("--force"), file}
                                       << "--force goes with --delete";
        QTest::newRow("no file") << QStringList{import, db, dbFile} << "no file to import";
        // A missing file later in the list stops the run before the clean file named earlier is
        // stored. The zero download count confirms this.
        QTest::newRow("a file missing")
            << QStringList{import, db, dbFile, file, QStringLiteral("%STICK%absent.fls")}
            << "absent.fls: no such file";
        // A database named by --db that does not exist is reported and not created; the test
        // checks that absent.vuz never appears.
        QTest::newRow("database missing")
            << QStringList{import, db, QStringLiteral("%STICK%absent.vuz"), file}
            << "absent.vuz\" does not exist";
        // With no --db, the database comes from the settings, whose path the test points at a
        // folder that does not exist.
        QTest::newRow("settings name a missing database") << QStringList{import, file} << "does not exist";
        // The log file given as --db is refused as not an event database, before the same file is
        // read as a log.
        QTest::newRow("not a database") << QStringList{import, db, file, file} << "is not an event database";
    }
    void errorsChangeNothing() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);

        CliFixture f;
        // Every row runs with the settings' database path pointing at a missing folder. Only rows
        // without --db reach it, and the last check confirms no database file was made there.
        Info().SetVariable(ivDATABASEPATH, f.sandbox.root() + QStringLiteral("/nowhere"));
        const QString file = f.logFile(QStringLiteral("ABCDE1234_160315.fls"));
        // The log file's bytes before the run, to show afterwards that no row changed or moved it.
        const QByteArray bytes = readFile(file);
        // The loop takes each argument by reference and chains replace, so the list is edited in
        // place.
        for (QString& a : arguments)
            a.replace(QStringLiteral("%DB%"), f.database)
                .replace(QStringLiteral("%FILE%"), file)
                .replace(QStringLiteral("%STICK%"), f.stick);
        const Run r = runCli(arguments);

        // Usage and file errors give status 2 and leave standard output empty: not even one
        // summary line is written.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), qint64(0));
        QCOMPARE(readFile(file), bytes);
        // Covers the "database missing" row: the absent database named by --db must not have been
        // created.
        QVERIFY(!QFile::exists(f.stick + QStringLiteral("absent.vuz")));
        QVERIFY(!QFile::exists(f.sandbox.root() + QStringLiteral("/nowhere/RedeDuvaVudazoRA.vuz")));
    }

    // A file the database refuses is rolled back whole and ends the run; earlier files stay stored.
    void databaseErrorStopsTheRun() {
        CliFixture f;
        // Code 9 occurs only in the second file, as its third record.
        f.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON EventTable WHEN NEW.LogEvent = 9 "
                              "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
        // The order matters. 4321 is stored as download 1, then 1234 is refused part way, and 8765
        // is never reached.
        const QStringList paths =
            f.logFiles({QStringLiteral("ABCDE4321_160317.fls"), QStringLiteral("ABCDE1234_160315.fls"),
                        QStringLiteral("ABCDE8765_160319.fls")});
        // --backup shows that only the fully stored first file is disposed of.
        const Run r = runCli(QStringList{QStringLiteral("import"), QStringLiteral("--db"), f.database,
                                         QStringLiteral("--backup")} +
                             paths);

        // A database error ends the run with status 2, even though one file was already stored.
        QCOMPARE(r.exitCode, 2);
        // Only the first file gets a summary line, and it reports backed-up.
        QCOMPARE(
            r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            QStringList{paths[0] +
                        QStringLiteral(
                            "\tserial=4321 read=3 stored=2 already=0 damaged=1 download=1 file=backed-up")});
        QVERIFY2(r.err.contains(paths[1]) && r.err.contains(QStringLiteral("disk is full")),
                 qPrintable(r.err));
        // Only the first file's download row remains. The refused file is rolled back whole,
        // including any events inserted before code 9.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), qint64(1));
        // Two events, the first file's stored=2, so none of the refused file's events survived.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), qint64(2));
        // Neither the refused file nor the unreached one was backed up; both are still in the
        // stick folder.
        QVERIFY(QFile::exists(paths[1]));
        QVERIFY(QFile::exists(paths[2]));
    }

    // A database given as a log file is refused before anything is stored or moved, even with
    // --delete --force; so is the open database named by the settings.
    void databaseIsRefused_data() {
        // Chooses whether the database is named by --db or found through the settings.
        QTest::addColumn<bool>("viaSettings");
        QTest::newRow("--db") << false;
        QTest::newRow("database of the settings") << true;
    }
    void databaseIsRefused() {
        QFETCH(bool, viaSettings);
        CliFixture f;
        const QString clean = f.logFile(QStringLiteral("ABCDE1234_160315.fls"));
        // The database's bytes before the run, to show it was neither imported into nor changed.
        const QByteArray bytes = readFile(f.database);
        QStringList arguments{QStringLiteral("import")};
        if (viaSettings) {
            Info().SetVariable(ivDATABASEPATH, f.sandbox.dataFolder());
            Info().SetVariable(ivDATABASENAME, QStringLiteral("events.vuz"));
        } else {
            arguments << QStringLiteral("--db") << f.database;
        }
        // The database is passed as the second file, after a clean one, with --delete --force. The
        // whole run must be refused before the clean file is stored or deleted.
        const Run r = runCli(arguments + QStringList{QStringLiteral("--delete"), QStringLiteral("--force"),
                                                     clean, f.database});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("not a log file")), qPrintable(r.err));
        QCOMPARE(readFile(f.database), bytes);
        QVERIFY(QFile::exists(clean));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), qint64(0));
    }

    // Names with a TAB or a line break keep to one line each, escaped.
    void oddNamesStayOnOneLine() {
        CliFixture f;
        // A real tab and a real line break inside the file name.
        const QString name = QStringLiteral("ABCDE12\t4_16\n315.fls");
        writeFile(f.stick + name, readFile(fixture(QStringLiteral("ABCDE1234_160315.fls"))));
        const Run r = runCli({QStringLiteral("import"), QStringLiteral("--db"), f.database,
                              QStringLiteral("--keep"), f.stick + name});
        QCOMPARE(r.exitCode, 0);
        // The tab and line break in both the path and the serial (taken from the name, here
        // "12\t4") are written as backslash-t and backslash-n. The only real tab left separates
        // the path from the fields, and the only real newline ends the line.
        QCOMPARE(r.out, f.stick + QStringLiteral("ABCDE12\\t4_16\\n315.fls\tserial=12\\t4 read=3 stored=3 "
                                                 "already=0 damaged=0 download=1 file=kept\n"));
    }

    // A backup that cannot be done: said on standard error, the line gives the real outcome, exit 1.
    void backupThatFailsNeedsAttention() {
        CliFixture f;
        const QString path = f.logFile(QStringLiteral("ABCDE1234_160315.fls"));
        // A plain file takes the place of the backup folder, so the backup must fail.
        writeFile(f.sandbox.dataFolder() + QStringLiteral("__backup"), "a file where the folder belongs");
        const Run r = runCli(
            {QStringLiteral("import"), QStringLiteral("--db"), f.database, QStringLiteral("--backup"), path});
        // The records were stored, but the failed backup needs attention, so the status is 1.
        QCOMPARE(r.exitCode, 1);
        // The line reports the outcome that actually happened, file=kept, not the backup that was
        // asked for.
        QCOMPARE(r.out,
                 path + QStringLiteral(
                            "\tserial=1234 read=3 stored=3 already=0 damaged=0 download=1 file=kept\n"));
        QVERIFY2(r.err.contains(QStringLiteral("could not be backed up")), qPrintable(r.err));
        QVERIFY(QFile::exists(path));
        // All three events were stored despite the failed backup.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), qint64(3));
    }

    // Damaged settings stop the import before anything is stored (a retry can't store it twice);
    // with the file option given the settings are not needed.
    void damagedSettings_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("downloads");
        // Without a file option the settings are needed. Damaged settings give status 2 and no
        // download row.
        QTest::newRow("options from the settings") << QStringList{} << 2 << 0;
        // With --keep the damaged settings are not needed: status 0 and one download.
        QTest::newRow("--keep") << QStringList{QStringLiteral("--keep")} << 0 << 1;
    }
    void damagedSettings() {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(int, downloads);
        CliFixture f;
        const QString path = f.logFile(QStringLiteral("ABCDE1234_160315.fls"));
        // Writes a settings file whose last line is not a valid entry.
        writeFile(f.sandbox.settingsFile(),
                  "REGEDIT4\n[HKEY_CURRENT_USER\\software\\Karvelin\\VoduveruDavoraUSB]\n"
                  "this line is damaged\n");
        // Runs twice. When the settings are needed, both attempts must fail and store nothing, so
        // a retry can't store the file twice. With --keep the first run succeeds and the loop
        // stops, leaving one download.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Run r = runCli(QStringList{QStringLiteral("import"), QStringLiteral("--db"), f.database} +
                                 options + QStringList{path});
            QCOMPARE(r.exitCode, exitCode);
            if (exitCode == 0)
                break;
            QVERIFY2(r.err.contains(QStringLiteral("Nothing from it was stored")), qPrintable(r.err));
        }
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), qint64(downloads));
        QVERIFY(QFile::exists(path));
    }

    // The same file a second time: skipped by default (its events are in the database), stored again
    // with --duplicates import; a skipped duplicate is disposed of as the options say.
    void secondRunOfTheSameFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");
        QTest::addColumn<qint64>("downloads");
        QTest::addColumn<bool>("backedUp");
        const QString clean = QStringLiteral("ABCDE1234_160315.fls");
        // By default the second run stores nothing. already=3 counts the events found in the
        // database, download=- means no new download row, and duplicate-of=1 names the earlier
        // download.
        QTest::newRow("skip by default")
            << clean << QStringList{QStringLiteral("--keep")} << 0
            << QStringLiteral(
                   "serial=1234 read=3 stored=0 already=3 damaged=0 download=- duplicate-of=1 file=kept")
            << qint64(1) << false;
        // A skipped duplicate is still disposed of as the options say; here it is backed up.
        QTest::newRow("skip, backed up")
            << clean
            << QStringList{QStringLiteral("--duplicates"), QStringLiteral("skip"), QStringLiteral("--backup")}
            << 0
            << QStringLiteral(
                   "serial=1234 read=3 stored=0 already=3 damaged=0 download=- duplicate-of=1 file=backed-up")
            << qint64(1) << true;
        // The "--duplicates=import" form stores the file again as download 2.
        QTest::newRow("import")
            << clean << QStringList{QStringLiteral("--duplicates=import"), QStringLiteral("--keep")} << 0
            << QStringLiteral("serial=1234 read=3 stored=3 already=0 damaged=0 download=2 file=kept")
            << qint64(2) << false;
        // Its damaged record was said the first time; without --force it is not deleted.
        QTest::newRow("skip, damaged, --delete")
            << QStringLiteral("ABCDE5678_160316.fls") << QStringList{QStringLiteral("--delete")} << 0
            << QStringLiteral(
                   "serial=5678 read=2 stored=0 already=1 damaged=1 download=- duplicate-of=1 file=kept")
            << qint64(1) << false;
    }
    void secondRunOfTheSameFile() {
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QFETCH(qint64, downloads);
        QFETCH(bool, backedUp);

        CliFixture f;
        const QString path = f.logFile(file);
        const QStringList head{QStringLiteral("import"), QStringLiteral("--db"), f.database};
        // The first run keeps the file. Its status is below 2 because the damaged fixture exits
        // with 1.
        QVERIFY(runCli(head + QStringList{QStringLiteral("--keep"), path}).exitCode < 2);
        // The events after the first run: 3 for the clean fixture, 1 for the damaged one.
        const qint64 events = f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable"));
        const Run r = runCli(head + options + QStringList{path});

        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, path + QLatin1Char('\t') + line + QLatin1Char('\n'));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), downloads);
        // Importing again doubles the events (3 × 2 = 6); a skip leaves them at events × 1.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), events * downloads);
        QCOMPARE(QFile::exists(f.backupFolder() + file.left(file.size() - 4) + QStringLiteral(".f~s")),
                 backedUp);
        // No row deletes, so the file is gone only when it was backed up.
        QCOMPARE(QFile::exists(path), !backedUp);
    }

    // A file whose events the unit holds in part: only the others are stored, the line says how many.
    void overlappingFileStoresTheNewEvents() {
        CliFixture f;
        const QString first = f.logFile(QStringLiteral("ABCDE1234_160315.fls"));
        const QByteArray bytes = readFile(first);
        // A second file with the same serial and a different name, so only its content can reveal
        // the overlap.
        const QString longer = f.stick + QStringLiteral("ABCDE1234_160401.fls");
        // The whole file, then its last two records once more.
        writeFile(longer, bytes + bytes.mid(12));
        const QStringList args{QStringLiteral("import"), QStringLiteral("--db"), f.database,
                               QStringLiteral("--keep")};
        QCOMPARE(runCli(args + QStringList{first}).exitCode, 0);
        const Run r = runCli(args + QStringList{longer});
        QCOMPARE(r.exitCode, 0);
        // read=5 is the three original records plus the two repeated. already=3 matches the first
        // run's events and stored=2, so EventTable holds 3 + 2 = 5.
        QCOMPARE(r.out,
                 longer + QStringLiteral(
                              "\tserial=1234 read=5 stored=2 already=3 damaged=0 download=2 file=kept\n"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), qint64(5));
    }

    void duplicatesTakesSkipOrImport() {
        CliFixture f;
        const QString path = f.logFile(QStringLiteral("ABCDE1234_160315.fls"));
        // "ask" is not accepted as a --duplicates value; it is a usage error with status 2.
        const Run r = runCli(QStringList{QStringLiteral("import"), QStringLiteral("--db"), f.database,
                                         QStringLiteral("--duplicates"), QStringLiteral("ask"), path});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("--duplicates takes skip or import")), qPrintable(r.err));
        // No download row: the usage error stops the run before anything is stored.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), qint64(0));
    }

    void help_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("mentions");
        QTest::newRow("tool") << QStringList{QStringLiteral("--help")}
                              << QStringList{QStringLiteral("Usage: quenvara-cli COMMAND"),
                                             QStringLiteral("import")};
        // "\\t" in C++ is the two characters backslash and t, the escape the import help must
        // mention for odd names.
        QTest::newRow("import") << QStringList{QStringLiteral("import"), QStringLiteral("--help")}
                                << QStringList{QStringLiteral("Usage: quenvara-cli import [options] FILE..."),
                                               QStringLiteral("--db <FILE|URI>"),
                                               QStringLiteral("--backup"),
                                               QStringLiteral("--delete"),
                                               QStringLiteral("--keep"),
                                               QStringLiteral("--force"),
                                               QStringLiteral("Exit status"),
                                               QStringLiteral("1 stored, but needs attention"),
                                               QStringLiteral("stopped-at=N"),
                                               QStringLiteral("--duplicates <skip|import>"),
                                               QStringLiteral("already=N"),
                                               QStringLiteral("duplicate-of=N"),
                                               QStringLiteral("\\t")};
    }
    void help() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, mentions);
        // The help runs inside a sandbox home, so it never reads the real user's settings.
        Sandbox sandbox;
        const Run r = runCli(arguments);
        QCOMPARE(r.exitCode, 0);
        // On failure, the phrase missing from the help text is printed.
        for (const QString& m : mentions)
            QVERIFY2(r.out.contains(m), qPrintable(m));
    }
};

// QTEST_GUILESS_MAIN builds main() with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
