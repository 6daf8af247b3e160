// Log file import: questions and counts, the stored rows, what becomes of the file, and a file
// that fails half-way being rolled back whole.
#include "core/database/datamodule.h"
#include "core/logimport/importer.h"
#include "core/shell/info.h"
#include "core/shell/oledate.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using logimport::FileImportResult;
using logimport::FileOutcome;
using logimport::ImportOptions;
using logimport::LogImporter;

// Registers both types with Qt's meta-type system, so data columns can carry `FileOutcome` and
// `QList<Prompts::Answer>` and `QFETCH` can read them back out of a `QVariant`.
Q_DECLARE_METATYPE(FileOutcome)
Q_DECLARE_METATYPE(Prompts::Answer)

namespace {

// Records as hex: a sound long record (code 2, 1234 with EngSet 2), the same with a broken
// terminator, and a sound short record (code 7); all stamped 15/03/2016 14:30:05.
const char* const kLongOk = "02 05 1E 0E 00 6F 20 D2 04 02 AA 55";
const char* const kLongBadTerm = "02 05 1E 0E 00 6F 20 D2 04 02 00 00";
const char* const kShortOk = "07 05 1E 0E 00 6F 20 AA 55";

// Sound record 1; record 2 damaged, its search finding the short record's terminator; sound record 3.
QByteArray soundDamagedSound() {
    // The order of the parts is what the tests count on. Record 1 is stored. Record 2 is damaged
    // and its search swallows the short record behind it, so that record is never counted on its
    // own. Record 3 is sound. With OK this gives read=3, stored=2, damaged=1; with Cancel the file
    // stops at record 2.
    return QByteArray::fromHex(kLongOk) + QByteArray::fromHex(kLongBadTerm) + QByteArray::fromHex(kShortOk) +
           QByteArray::fromHex(kLongOk);
}
// These bytes are written to the stick under this name instead of being read from the test data.
// Characters 5..8 of the name become the serial and CraneID, which is why "7777" appears in the
// summary and in the stop message.
const char* const kBuiltName = "ABCDE7777_160320.fls";

// Renders one recorded question as "Kind Buttons Default: text", for example "Error OkCancel Ok:
// Found Termination in Record 1 But record discarded". Each array is indexed by its enum's integer
// value, so its names must stay in the enum's declaration order.
QString describe(const ScriptedPrompts::Asked& a) {
    static const char* const kinds[] = {"Plain", "Information", "Warning", "Error", "Confirmation"};
    static const char* const buttons[] = {"Ok", "OkCancel", "YesNo"};
    static const char* const answers[] = {"Ok", "Cancel", "Yes", "No"};
    return QStringLiteral("%1 %2 %3: %4")
        .arg(QLatin1String(kinds[int(a.kind)]), QLatin1String(buttons[int(a.buttons)]),
             QLatin1String(answers[int(a.defaultAnswer)]), a.text);
}
// Keeps the questions in the order they were asked, so comparing the whole list checks their order
// as well as their wording.
QStringList described(const ScriptedPrompts& prompts) {
    QStringList out;
    for (const auto& a : prompts.asked)
        out << describe(a);
    return out;
}

// A sandbox with an empty event database open in a data module and a stick folder for log files.
struct ImportFixture {
    Sandbox sandbox;
    // The tests never hand this to the importer, yet they read its `asked` list and set its
    // `script`. Constructing it is therefore all that is needed for the importer's questions to
    // land here.
    ScriptedPrompts prompts;
    TdmDataBase dm;
    QString database;
    // Ends in a slash, so `logFile` can append a bare file name.
    QString stick;

    ImportFixture() {
        // `dataFolder()` is joined straight to a file name here and in `backupFolder`, so it must
        // already end with a separator.
        database = sandbox.dataFolder() + QStringLiteral("events.vuz");
        TdmDataBase::createDatabase(database);
        dm.OpenDBConnection(database);
        // `root()` is joined with a leading slash, unlike `dataFolder()`.
        stick = sandbox.root() + QStringLiteral("/stick/FORKLIFT/");
        // `mkpath` creates every missing level, both stick and FORKLIFT.
        QDir().mkpath(stick);
        // Start from "keep": each test turns on what it looks at.
        Info().SetVariable(ivBACKUPONREADLOGFILE, false);
        Info().SetVariable(ivDELETEONREADLOGFILE, false);
        Info().SetVariable(ivSUPPRESSWARNINGS, false);
    }
    // The folder a default backup is expected in. It ends with a slash, so a backup's file name
    // can be appended directly.
    QString backupFolder() const { return sandbox.dataFolder() + QStringLiteral("__backup/"); }
    // Puts a fixture log (or the given bytes) on the stick; its path there.
    QString logFile(const QString& name, const std::optional<QByteArray>& bytes = std::nullopt) {
        const QString path = stick + name;
        writeFile(path, bytes ? *bytes : readFile(QStringLiteral(QUENVARA_TEST_DATA "/") + name));
        return path;
    }
    // Runs on the data module's own named connection, so it reads exactly what the importer wrote
    // through that module. Each row holds the columns in `SELECT` order.
    QList<QVariantList> rows(const QString& sql) {
        QList<QVariantList> out;
        QSqlQuery q(QSqlDatabase::database(dm.connectionName()));
        if (!q.exec(sql))
            return {{QStringLiteral("failed: ") + sql}};
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }
    // `QList::value` gives a default for a missing row or column. The "failed:" text also converts
    // to 0, so a COUNT on a missing table reads as 0 rather than failing.
    qint64 count(const QString& table) {
        return rows(QStringLiteral("SELECT COUNT(*) FROM ") + table).value(0).value(0).toLongLong();
    }
    void exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(dm.connectionName()));
        // On failure this records the test as failed and returns from this helper only. The
        // calling test carries on past the call.
        QVERIFY2(q.exec(sql), qPrintable(sql));
    }
};

// The closing message of a clean file, for example `closing(3)` gives "Plain Ok Ok: 3 Records were
// read into Database". The plural "Records" is kept for any count, zero included.
QString closing(int n) {
    return QStringLiteral("Plain Ok Ok: %1 Records were read into Database").arg(n);
}
// The closing message of a file with damaged records.
QString closingDamaged(const char* counts) {
    // The count wording differs case by case (singular, plural, not stored), so the caller passes
    // the whole sentence verbatim.
    return QStringLiteral("Plain Ok Ok: ") + QLatin1String(counts);
}

// Every file below a folder, hidden ones too, relative to it.
QStringList filesBelow(const QString& folder) {
    QStringList out;
    // `Hidden` is needed to see the dot-prefixed `.part` files a copy leaves behind. `System` also
    // lists entries such as broken links, so nothing left over goes unseen.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // Sorted, so a comparison does not depend on the order the directory returns its entries.
    out.sort();
    return out;
}

// Makes a folder's entries unchangeable, as on a read-only stick: by its permissions, or for the
// super-user by the file system's immutable flag. False when neither holds here.
bool freezeFolder(const QString& folder, bool freeze) {
    // `O_DIRECTORY` makes the open fail on anything but a folder; then the flag step is skipped
    // and only permissions are tried.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        int flags = 0;
        // Setting the immutable flag needs the privilege to change it, and file system support.
        // Any failure here is ignored, and the probe below decides.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            const int wanted = freeze ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            // The flag is written only when it changes, so unfreezing a folder that was never
            // flagged makes no call.
            if (wanted != flags)
                ::ioctl(fd, FS_IOC_SETFLAGS, &wanted);
        }
        ::close(fd);
    }
    // The owner-only modes replace any group and other bits, on freezing and on thawing alike.
    QFile::setPermissions(folder, freeze ? (QFile::ReadOwner | QFile::ExeOwner)
                                         : (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Thawing reports success without checking.
    if (!freeze)
        return true;
    QFile probe(folder + QStringLiteral("/probe"));
    // If a new file cannot be created, the freeze holds. If one can (for example the super-user,
    // with the flag unsupported), the probe is removed, the folder thawed, and false returned so
    // the caller can skip.
    if (!probe.open(QIODevice::WriteOnly))
        return true;
    probe.remove();
    freezeFolder(folder, false);
    return false;
}

// Whether two paths lie on different file systems.
bool differentFileSystems(const QString& a, const QString& b) {
    // Both calls must succeed and report different devices. If either path cannot be stat'ed, the
    // answer is "same file system", and the callers then skip or fall back.
    struct stat sa {
    }, sb{};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

} // namespace

// Each slot named with `_data` supplies rows for the slot of the same name, which QtTest runs once
// per row with a fresh fixture.
class TestImport : public QObject {
    Q_OBJECT
private slots:
    // Questions asked, their answers, and what was counted and stored.
    void questionsAndCounts_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("suppress");
        QTest::addColumn<QList<Prompts::Answer>>("script");
        QTest::addColumn<QStringList>("expectedPrompts");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("damaged");
        QTest::addColumn<bool>("cancelled");

        // The two resync messages differ only in the record number: the fixture file is damaged at
        // record 1, the built file at record 2.
        const QString resync1 =
            QStringLiteral("Error OkCancel Ok: Found Termination in Record 1 But record discarded");
        const QString resync2 =
            QStringLiteral("Error OkCancel Ok: Found Termination in Record 2 But record discarded");
        using A = Prompts::Answer;
        // The fixture's three records are all sound: no question, only the closing count.
        QTest::newRow("three sound records") << "ABCDE1234_160315.fls" << false << QList<A>{}
                                             << QStringList{closing(3)} << 3 << 3 << 0 << false;
        // An empty file still yields one download row (checked below), with zero records.
        QTest::newRow("empty file") << "ABCDE0000_160318.fls" << false << QList<A>{}
                                    << QStringList{closing(0)} << 0 << 0 << 0 << false;
        // OK answers the resync question, so the file reads on: 2 read, 1 stored, the damaged one
        // skipped.
        QTest::newRow("damaged, terminator found, OK")
            << "ABCDE5678_160316.fls" << false << QList<A>{A::Ok}
            << QStringList{resync1, closingDamaged(
                                        "1 Record was stored in the Database; 1 damaged record was skipped")}
            << 2 << 1 << 1 << false;
        // With warnings suppressed the resync question is not asked, but the counts and the
        // closing message stay the same.
        QTest::newRow("damaged, terminator found, suppressed")
            << "ABCDE5678_160316.fls" << true << QList<A>{}
            << QStringList{closingDamaged(
                   "1 Record was stored in the Database; 1 damaged record was skipped")}
            << 2 << 1 << 1 << false;
        // Cancel ends the file at once: what came before stays, and the message says where it stopped.
        QTest::newRow("damaged, Cancel")
            << kBuiltName << false << QList<A>{A::Cancel}
            << QStringList{resync2,
                           QStringLiteral("Warning Ok Ok: ABCDE7777_160320.fls: stopped at record 2; 1 event "
                                          "stored, the rest not read; the file was left in place")}
            << 2 << 1 << 1 << true;
        // Read 3 = record 1, damaged record 2 with the short record it swallowed, and record 3;
        // stored 2 and damaged 1 follow.
        QTest::newRow("damaged, OK, read on")
            << kBuiltName << false << QList<A>{A::Ok}
            << QStringList{resync2,
                           closingDamaged(
                               "2 Records were stored in the Database; 1 damaged record was skipped")}
            << 3 << 2 << 1 << false;
        // Six damaged records, each taking the sound record behind it along: nothing stored.
        QTest::newRow("six damaged, none stored")
            << "ABCDE6666_160321.fls" << true << QList<A>{}
            << QStringList{closingDamaged(
                   "0 Records were stored in the Database; 6 damaged records were skipped")}
            << 6 << 0 << 6 << false;
        // A cut-off end offers only Ok: nothing remains to read on into, so there is no Cancel to
        // choose.
        QTest::newRow("cut off at the end")
            << "ABCDE4321_160317.fls" << false << QList<A>{}
            << QStringList{QStringLiteral("Error Ok Ok: Error Reading Data in Record 3"),
                           closingDamaged(
                               "2 Records were stored in the Database; 1 damaged record was skipped")}
            << 3 << 2 << 1 << false;
        QTest::newRow("cut off at the end, suppressed")
            << "ABCDE4321_160317.fls" << true << QList<A>{}
            << QStringList{closingDamaged(
                   "2 Records were stored in the Database; 1 damaged record was skipped")}
            << 3 << 2 << 1 << false;
        // A broken terminator on the final record is reported as a read error, not as a resync
        // question.
        QTest::newRow("last terminator broken")
            << "ABCDE8765_160319.fls" << false << QList<A>{}
            << QStringList{QStringLiteral("Error Ok Ok: Error Reading Data in Record 2"),
                           closingDamaged(
                               "1 Record was stored in the Database; 1 damaged record was skipped")}
            << 2 << 1 << 1 << false;
    }
    // Each row sets its own suppress setting, script and file, then checks prompts, counts, the
    // download row and the file's fate.
    void questionsAndCounts() {
        QFETCH(QString, file);
        QFETCH(bool, suppress);
        QFETCH(QList<Prompts::Answer>, script);
        QFETCH(QStringList, expectedPrompts);
        QFETCH(int, read);
        QFETCH(int, stored);
        QFETCH(int, damaged);
        QFETCH(bool, cancelled);

        ImportFixture f;
        // Set after the fixture is built, because the fixture's constructor resets this setting.
        Info().SetVariable(ivSUPPRESSWARNINGS, suppress);
        // Six copies of a bad long record followed by a short record, that is twelve record
        // images, which are expected to read as six damaged records.
        QByteArray sixDamaged;
        for (int i = 0; i < 6; ++i)
            sixDamaged += QByteArray::fromHex(kLongBadTerm) + QByteArray::fromHex(kShortOk);
        // Two names get bytes built in code; every other name is copied from the test data.
        const QString path = file == QLatin1String(kBuiltName) ? f.logFile(file, soundDamagedSound())
                             : file == QLatin1String("ABCDE6666_160321.fls") ? f.logFile(file, sixDamaged)
                                                                             : f.logFile(file);
        // The answers must be scripted before the import, since the questions are asked during it.
        f.prompts.script = script;
        LogImporter importer(&f.dm);
        const FileImportResult r = importer.importFile(path);

        // Compared first, so a wrong question shows before the counts that follow from it.
        QCOMPARE(described(f.prompts), expectedPrompts);
        QVERIFY2(!r.failed(), qPrintable(r.error));
        QCOMPARE(r.recordsRead, read);
        QCOMPARE(r.recordsStored, stored);
        QCOMPARE(r.recordsDamaged, damaged);
        // `clean` is expected to be true exactly when nothing was damaged, cancelled or not.
        QCOMPARE(r.clean, damaged == 0);
        QCOMPARE(r.cancelled, cancelled);
        // With a fresh importer and an open connection, the running count ends equal to the stored
        // records.
        QCOMPARE(importer.DwnldRecrd(), quint64(stored));
        // One download per file, even without events; every event points at it.
        QCOMPARE(f.rows(QStringLiteral("SELECT DownLoad, CraneID FROM DownloadReqTable")),
                 (QList<QVariantList>{{r.download, file.mid(5, 4)}}));
        QCOMPARE(f.count(QStringLiteral("EventTable")), stored);
        QCOMPARE(f.count(QStringLiteral("EventTable WHERE DownLoad = ") + QString::number(r.download)),
                 stored);
        // The fixture turned backup and delete off, so every row, even a cancelled one, leaves its
        // file in place.
        QCOMPARE(r.outcome, FileOutcome::Kept);
        QVERIFY(QFile::exists(path));
    }

    // Unattended (the command-line tool): nothing is asked, whatever the file holds; damaged
    // records are handed to the report function and skipped, and a damaged file is deleted only
    // when the options say so.
    void unattendedImportAsksNothing_data() {
        QTest::addColumn<bool>("deleteDamaged");
        QTest::newRow("damaged file kept") << false;
        QTest::newRow("damaged file deleted") << true;
    }
    // Every relevant option is given explicitly here, so the settings the fixture reset play no
    // part.
    void unattendedImportAsksNothing() {
        QFETCH(bool, deleteDamaged);
        ImportFixture f;
        const QString path = f.logFile(QString::fromLatin1(kBuiltName), soundDamagedSound());
        QStringList reported;
        ImportOptions options;
        options.suppressWarnings = false;
        options.backupOnRead = false;
        // Delete-on-read is on, but for a damaged file it is `deleteDamagedFiles` that decides, as
        // the two rows show.
        options.deleteOnRead = true;
        options.deleteDamagedFiles = deleteDamaged;
        // The lambda holds `reported` by reference; it stays alive until the import has returned.
        options.report = [&reported](const QString& text) { reported << text; };
        LogImporter importer(&f.dm);
        importer.setOptions(options);
        const FileImportResult r = importer.importFile(path);

        QVERIFY2(!r.failed(), qPrintable(r.error));
        // On failure, whatever questions were asked are shown joined with '|'.
        QVERIFY2(f.prompts.asked.isEmpty(), qPrintable(f.prompts.texts().join(QLatin1Char('|'))));
        QCOMPARE(r.recordsStored, 2);
        QCOMPARE(r.recordsDamaged, 1);
        QVERIFY(!r.cancelled); // skipped, never stopped
        // The damaged record and the answer to the delete question; the closing count is the
        // caller's to say (the command-line tool prints its line per file).
        QCOMPARE(reported, (QStringList{QStringLiteral("Found Termination in Record 2 But record discarded"),
                                        QStringLiteral("Some Records Corrupt - Continue with Delete? ") +
                                            (deleteDamaged ? QStringLiteral("Yes, deleted as asked.")
                                                           : QStringLiteral("No, the file was kept."))}));
        // Deleted and Kept follow `deleteDamaged` alone, since every other option is fixed.
        QCOMPARE(r.outcome, deleteDamaged ? FileOutcome::Deleted : FileOutcome::Kept);
        QCOMPARE(QFile::exists(path), !deleteDamaged);
    }

    // Every column of the stored event rows.
    void storedValues_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("logEvent");
        QTest::addColumn<QVariant>("eventString");
        QTest::addColumn<QVariant>("dateTime");
        QTest::addColumn<double>("limitValue");
        QTest::addColumn<double>("limitEngSet");

        // Turns a calendar date and time into the day-count double that the DateTime columns hold,
        // so expected and stored values compare as numbers.
        auto at = [](int y, int mo, int d, int h, int mi, int s) {
            return QVariant(oledate::fromDateAndTime(QDate(y, mo, d), QTime(h, mi, s)));
        };
        // A null `QVariant` stands for a SQL NULL in the `eventString` and `dateTime` columns.
        const QVariant null;
        const QString f1 = QStringLiteral("ABCDE1234_160315.fls");
        // 12.34 held as a single-precision float and widened to double reads as 12.34000015258789,
        // which is the exact value expected.
        QTest::newRow("long, EngSet 2") << f1 << 0 << 2 << QVariant(QStringLiteral("Over 100% Limit"))
                                        << at(2016, 3, 15, 14, 30, 5) << 12.34000015258789 << 2.0;
        // A short record carries no limit, and both limit columns read -1.
        QTest::newRow("short") << f1 << 1 << 7 << QVariant(QStringLiteral("Powerup Forklift"))
                               << at(2016, 3, 15, 14, 31, 0) << -1.0 << -1.0;
        QTest::newRow("long, EngSet 1") << f1 << 2 << 9 << QVariant(QStringLiteral("Peak Load"))
                                        << at(2016, 3, 15, 14, 32, 10) << 250.0 << 1.0;
        const QString f2 = QStringLiteral("ABCDE2222_160401.fls");
        // 31 April does not exist: the event is kept without a date; code 12 has no name.
        QTest::newRow("code 12, impossible date") << f2 << 0 << 12 << null << null << 500.0 << 0.0;
        // 29 February 2016 is a real leap day, so only the hour is corrected; the date stays.
        QTest::newRow("hour 25 read as 0") << f2 << 1 << 8 << QVariant(QStringLiteral("Pressure Txd Error"))
                                           << at(2016, 2, 29, 0, 10, 20) << -1.0 << -1.0;
    }
    void storedValues() {
        QFETCH(QString, file);
        QFETCH(int, row);
        QFETCH(int, logEvent);
        QFETCH(QVariant, eventString);
        QFETCH(QVariant, dateTime);
        QFETCH(double, limitValue);
        QFETCH(double, limitEngSet);

        ImportFixture f;
        LogImporter importer(&f.dm);
        // The download's DateTime must fall between these two readings of the clock, taken around
        // the import.
        const double before = oledate::fromDateTime(QDateTime::currentDateTime());
        const FileImportResult r = importer.importFile(f.logFile(file));
        const double after = oledate::fromDateTime(QDateTime::currentDateTime());
        QVERIFY2(!r.failed(), qPrintable(r.error));

        const QList<QVariantList> downloads = f.rows(
            QStringLiteral("SELECT DownLoad, CraneID, DateTime, FromDate, ToDate FROM DownloadReqTable"));
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads[0][0].toLongLong(), r.download);
        QCOMPARE(downloads[0][1].toString(), file.mid(5, 4));
        QVERIFY(downloads[0][2].toDouble() >= before && downloads[0][2].toDouble() <= after);
        // A download made from a log file has no From or To date.
        QVERIFY(downloads[0][3].isNull() && downloads[0][4].isNull());

        const QList<QVariantList> events =
            f.rows(QStringLiteral("SELECT DownLoad, LogEvent, EventString, EventState, DateTime, LimitValue, "
                                  "LimitEngSet FROM EventTable ORDER BY rowid"));
        QVERIFY(row < events.size());
        const QVariantList& e = events[row];
        QCOMPARE(e[0].toLongLong(), r.download);
        QCOMPARE(e[1].toInt(), logEvent);
        // Both checks are needed: a null and an empty string both give an empty `toString()`.
        QCOMPARE(e[2].isNull(), eventString.isNull());
        QCOMPARE(e[2].toString(), eventString.toString());
        // EventState is left NULL for every event.
        QVERIFY(e[3].isNull());
        QCOMPARE(e[4].isNull(), dateTime.isNull());
        if (!dateTime.isNull())
            QVERIFY2(std::abs(e[4].toDouble() - dateTime.toDouble()) < 1e-9, qPrintable(e[4].toString()));
        QCOMPARE(e[5].toDouble(), limitValue); // exact: the single-precision rounding is kept
        QCOMPARE(e[6].toDouble(), limitEngSet);
    }

    // Rows written straight through the engine and through Qt's queries are the same, value for
    // value and type for type.
    void bothWritePathsStoreTheSameRows() {
        ImportFixture f;
        // Without an open database both passes would store nothing and compare equal.
        QVERIFY2(f.dm.connected(), "no database");
#if defined(Q_OS_LINUX)
        // Distributions build Qt's driver on the system's engine library, as we link it.
        QVERIFY(LogImporter::canWriteDirectly(f.dm));
#endif
        const QStringList files{
            QStringLiteral("ABCDE1234_160315.fls"), QStringLiteral("ABCDE5678_160316.fls"),
            QStringLiteral("ABCDE4321_160317.fls"), QStringLiteral("ABCDE8765_160319.fls"),
            QStringLiteral("ABCDE2222_160401.fls")};
        QList<QList<QVariantList>> stored;
        // The engine pass runs first, then the Qt-queries pass; each result set is appended to
        // `stored`.
        for (const bool direct : {true, false}) {
            f.exec(QStringLiteral("DELETE FROM EventTable"));
            f.exec(QStringLiteral("DELETE FROM DownloadReqTable")); // so the files are new again
            LogImporter importer(&f.dm);
            // In positional order: warnings suppressed, so no answer is needed for damaged files;
            // no backup; no delete; the default backup folder; and the write path under test.
            importer.setOptions(ImportOptions{true, false, false, {}, direct});
            for (const QString& file : files)
                QVERIFY(!importer.importFile(f.logFile(file)).failed());
            stored << f.rows(
                QStringLiteral("SELECT LogEvent, typeof(EventString), EventString, typeof(DateTime), "
                               "DateTime, typeof(LimitValue), LimitValue, typeof(LimitEngSet), "
                               "LimitEngSet, EventState FROM EventTable ORDER BY rowid"));
        }
        // Sound records from the five files: 3 + 1 + 2 + 1 + 2 = 9 rows. A shortfall in the first
        // pass is caught here, before the two passes are compared.
        QCOMPARE(stored[0].size(), 3 + 1 + 2 + 1 + 2);
        // The `typeof()` columns make a storage-class difference (integer against real, text
        // against null) fail, even where the values would convert to equal `QVariant`s.
        QCOMPARE(stored[0], stored[1]);
    }

    // The running count goes on across files and past 16 bits; progress reports it.
    void recordCounterRunsOn() {
        ImportFixture f;
        LogImporter importer(&f.dm);
        // In positional order: warnings suppressed, keep the file, default backup folder.
        importer.setOptions(ImportOptions{true, false, false, {}});
        QList<logimport::ImportProgress> reports;
        importer.setProgressCallback([&](const logimport::ImportProgress& p) { reports << p; });
        // Starting at 65534, the three records take the count to 65537, beyond 65535, the largest
        // 16-bit value.
        importer.setDwnldRecrd(65534);

        importer.importFile(f.logFile(QStringLiteral("ABCDE1234_160315.fls")));
        QCOMPARE(importer.DwnldRecrd(), quint64(65537));
        // At least one report at the start and one at the end of the file.
        QVERIFY(reports.size() >= 2);
        QCOMPARE(reports.first().fileName, QStringLiteral("ABCDE1234_160315.fls"));
        // The first report comes before any record is read.
        QCOMPARE(reports.first().recordsRead, 0);
        QCOMPARE(reports.last().recordsRead, 3);
        QCOMPARE(reports.last().DwnldRecrd, quint64(65537));
        // The last report has consumed the whole file.
        QCOMPARE(reports.last().bytesRead, reports.last().bytesTotal);

        // Warnings are suppressed, so the file's damaged record raises no question and only its
        // one sound record adds to the count.
        importer.importFile(f.logFile(QStringLiteral("ABCDE5678_160316.fls"))); // one sound record
        QCOMPARE(importer.DwnldRecrd(), quint64(65538));
    }

    // Backup, delete (with the question for a damaged file), keep; options win over settings.
    void fileDisposition_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("backupSetting");
        QTest::addColumn<bool>("deleteSetting");
        // -1 leaves the option unset, so the setting decides; 0 or 1 forces it off or on.
        QTest::addColumn<int>("optionBackup"); // -1: not given
        QTest::addColumn<int>("optionDelete");
        // The first answer acknowledges the closing message; a second one, if scripted, answers
        // the delete question.
        QTest::addColumn<QList<Prompts::Answer>>("script"); // the closing message comes first
        QTest::addColumn<bool>("asksDelete");
        QTest::addColumn<FileOutcome>("outcome");

        using A = Prompts::Answer;
        const QString clean = QStringLiteral("ABCDE1234_160315.fls");
        const QString damaged = QStringLiteral("ABCDE5678_160316.fls");
        QTest::newRow("backup") << clean << true << false << -1 << -1 << QList<A>{} << false
                                << FileOutcome::BackedUp;
        // A backup is taken without any question, even for a damaged file.
        QTest::newRow("backup, damaged")
            << damaged << true << false << -1 << -1 << QList<A>{} << false << FileOutcome::BackedUp;
        // With both settings on, the file is backed up and not deleted.
        QTest::newRow("backup wins over delete")
            << clean << true << true << -1 << -1 << QList<A>{} << false << FileOutcome::BackedUp;
        QTest::newRow("delete, clean: no question")
            << clean << false << true << -1 << -1 << QList<A>{} << false << FileOutcome::Deleted;
        // The delete question defaults to Cancel, so OK must be given explicitly for the damaged
        // file to go.
        QTest::newRow("delete, damaged, OK")
            << damaged << false << true << -1 << -1 << QList<A>{A::Ok, A::Ok} << true << FileOutcome::Deleted;
        QTest::newRow("delete, damaged, Cancel") << damaged << false << true << -1 << -1
                                                 << QList<A>{A::Ok, A::Cancel} << true << FileOutcome::Kept;
        QTest::newRow("keep") << clean << false << false << -1 << -1 << QList<A>{} << false
                              << FileOutcome::Kept;
        // Options given as 0 switch the backup setting off for this import only.
        QTest::newRow("options keep over backup setting")
            << clean << true << false << 0 << 0 << QList<A>{} << false << FileOutcome::Kept;
        QTest::newRow("options delete over backup setting")
            << clean << true << false << 0 << 1 << QList<A>{} << false << FileOutcome::Deleted;
    }
    void fileDisposition() {
        QFETCH(QString, file);
        QFETCH(bool, backupSetting);
        QFETCH(bool, deleteSetting);
        QFETCH(int, optionBackup);
        QFETCH(int, optionDelete);
        QFETCH(QList<Prompts::Answer>, script);
        QFETCH(bool, asksDelete);
        QFETCH(FileOutcome, outcome);

        ImportFixture f;
        // Suppressed, so the damaged record itself asks nothing; only the closing message and the
        // delete question remain.
        Info().SetVariable(ivSUPPRESSWARNINGS, true);
        Info().SetVariable(ivBACKUPONREADLOGFILE, backupSetting);
        Info().SetVariable(ivDELETEONREADLOGFILE, deleteSetting);
        ImportOptions options;
        // Only an option actually given overrides a setting; an untouched field leaves the setting
        // in charge.
        if (optionBackup >= 0)
            options.backupOnRead = optionBackup == 1;
        if (optionDelete >= 0)
            options.deleteOnRead = optionDelete == 1;
        const QString path = f.logFile(file);
        // Read before the import, so the backup can be compared byte for byte with what was on the
        // stick.
        const QByteArray bytes = readFile(path);
        f.prompts.script = script;
        LogImporter importer(&f.dm);
        importer.setOptions(options);
        const FileImportResult r = importer.importFile(path);

        QVERIFY2(!r.failed(), qPrintable(r.error));
        QCOMPARE(r.outcome, outcome);
        // The default answer is Cancel, as the description's third word shows.
        const QString question =
            QStringLiteral("Confirmation OkCancel Cancel: Some Records Corrupt - Continue with Delete?");
        QCOMPARE(described(f.prompts).contains(question), asksDelete);
        // Drops the 4-character ".fls" and adds ".f~s", so "ABCDE1234_160315.fls" becomes
        // "ABCDE1234_160315.f~s" in the backup folder.
        const QString backedUp = f.backupFolder() + file.left(file.size() - 4) + QStringLiteral(".f~s");
        QCOMPARE(QFile::exists(path), outcome == FileOutcome::Kept);
        QCOMPARE(QFile::exists(backedUp), outcome == FileOutcome::BackedUp);
        if (outcome == FileOutcome::BackedUp)
            QCOMPARE(readFile(backedUp), bytes);
        // `finalPath` is the backup for BackedUp, the original for Kept, and empty for Deleted.
        QCOMPARE(r.finalPath, outcome == FileOutcome::BackedUp ? backedUp
                              : outcome == FileOutcome::Kept   ? path
                                                               : QString());
        QCOMPARE(f.count(QStringLiteral("EventTable")),
                 r.recordsStored); // the rows stay whatever the file does
    }

    // Older backups of the same name are kept; the new one goes beside them under the first free
    // number, and nothing stays behind on the stick.
    void backupNameTaken_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        // Numbering starts at " (2)", inserted before the extension.
        QTest::newRow("name free") << QStringList{} << QStringLiteral("ABCDE1234_160315.f~s");
        QTest::newRow("name taken") << QStringList{QStringLiteral("ABCDE1234_160315.f~s")}
                                    << QStringLiteral("ABCDE1234_160315 (2).f~s");
        QTest::newRow("name and 2 taken")
            << QStringList{QStringLiteral("ABCDE1234_160315.f~s"), QStringLiteral("ABCDE1234_160315 (2).f~s")}
            << QStringLiteral("ABCDE1234_160315 (3).f~s");
        // With the plain name and (3) taken, (2) is chosen: the lowest free number, not one past
        // the highest.
        QTest::newRow("a gap is used")
            << QStringList{QStringLiteral("ABCDE1234_160315.f~s"), QStringLiteral("ABCDE1234_160315 (3).f~s")}
            << QStringLiteral("ABCDE1234_160315 (2).f~s");
    }
    void backupNameTaken() {
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        ImportFixture f;
        Info().SetVariable(ivBACKUPONREADLOGFILE, true);
        for (const QString& name : taken)
            writeFile(f.backupFolder() + name, name.toUtf8());
        const QString path = f.logFile(QStringLiteral("ABCDE1234_160315.fls"));
        const QByteArray bytes = readFile(path);
        LogImporter importer(&f.dm);
        const FileImportResult r = importer.importFile(path);

        QCOMPARE(r.outcome, FileOutcome::BackedUp);
        QCOMPARE(r.finalPath, f.backupFolder() + expected);
        // A successful backup neither needs attention nor reports a disposal problem.
        QVERIFY(!r.needsAttention());
        QVERIFY(r.disposalProblem.isEmpty());
        QVERIFY(!QFile::exists(path));
        // Neither the original nor any leftover remains on the stick.
        QCOMPARE(filesBelow(f.stick), QStringList{});
        QCOMPARE(readFile(r.finalPath), bytes);
        for (const QString& name : taken)
            QCOMPARE(readFile(f.backupFolder() + name), name.toUtf8());
        QCOMPARE(f.count(QStringLiteral("EventTable")), 3);
    }

    // A file stopped at a damaged record keeps what came before, stays where it was whatever the
    // settings say (it holds records that were not read), and the next file is still imported.
    void stoppedFileIsLeftInPlace_data() {
        QTest::addColumn<bool>("backup");
        QTest::addColumn<bool>("remove");
        QTest::newRow("backup on") << true << false;
        QTest::newRow("delete on") << false << true;
        QTest::newRow("neither") << false << false;
    }
    void stoppedFileIsLeftInPlace() {
        QFETCH(bool, backup);
        QFETCH(bool, remove);
        ImportFixture f;
        Info().SetVariable(ivBACKUPONREADLOGFILE, backup);
        Info().SetVariable(ivDELETEONREADLOGFILE, remove);
        const QString path = f.logFile(QLatin1String(kBuiltName), soundDamagedSound());
        const QString next = f.logFile(QStringLiteral("ABCDE1234_160315.fls"));
        // The one answer, Cancel, goes to the resync question of the first file.
        f.prompts.script = {Prompts::Answer::Cancel};
        LogImporter importer(&f.dm);
        // Unlike a failure, a cancelled file does not end the batch, so both files get a result.
        const QList<FileImportResult> results = importer.importFiles({path, next});

        QCOMPARE(results.size(), 2);
        const FileImportResult& r = results[0];
        // Only the first file's two questions are checked; the second file's questions follow
        // them.
        QCOMPARE(described(f.prompts).mid(0, 2),
                 (QStringList{
                     QStringLiteral("Error OkCancel Ok: Found Termination in Record 2 But record discarded"),
                     QStringLiteral(
                         "Warning Ok Ok: ABCDE7777_160320.fls: stopped at record 2; 1 event stored, the "
                         "rest not read; the file was left in place")}));
        QVERIFY(r.cancelled);
        // Counting from 1, the damaged record 2 is where the file stopped.
        QCOMPARE(r.stoppedAtRecord, 2);
        QVERIFY(r.needsAttention());
        QCOMPARE(r.outcome, FileOutcome::Kept);
        QCOMPARE(r.finalPath, path);
        QCOMPARE(readFile(path), soundDamagedSound());
        // The text after the first tab. "stopped-at=2" is written because the file stopped; the
        // clean summary in `disposalThatFailsIsSaid` has none.
        QCOMPARE(logimport::summaryLine(r).section(QLatin1Char('\t'), 1),
                 QStringLiteral(
                     "serial=7777 read=2 stored=1 already=0 damaged=1 download=%1 file=kept stopped-at=2")
                     .arg(r.download));
        // The next ticked file goes in and is dealt with as the settings say.
        QVERIFY(!results[1].cancelled);
        QCOMPARE(results[1].outcome, backup   ? FileOutcome::BackedUp
                                     : remove ? FileOutcome::Deleted
                                              : FileOutcome::Kept);
        // One event from the stopped file plus the three from the next file.
        QCOMPARE(f.count(QStringLiteral("EventTable")), 1 + 3);
    }

    // A move that must not leave a half-written target: a rename on one file system, otherwise a
    // copy under a temporary name that is flushed and renamed into place before the original goes.
    void moveFileSafely_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("rename") << "rename";
        QTest::newRow("copy") << "copy";
        QTest::newRow("copy, leftovers of a killed copy") << "leftovers";
        QTest::newRow("another file system") << "other";
        QTest::newRow("disk full while copying") << "full";
        QTest::newRow("target taken") << "taken";
        QTest::newRow("source missing") << "missing";
    }
    void moveFileSafely() {
        QFETCH(QString, how);
        // A bare sandbox with no database, since only files are moved.
        Sandbox sandbox;
        QString sourceFolder = sandbox.root() + QStringLiteral("/stick");
        std::unique_ptr<QTemporaryDir> elsewhere;
        if (how == QLatin1String("other")) {
            // `/dev/shm` is usually a memory file system apart from the sandbox's; without one the
            // row is skipped.
            if (!differentFileSystems(QStringLiteral("/dev/shm"), sandbox.root()))
                QSKIP("no second file system at hand");
            // `QTemporaryDir` replaces the XXXXXX, and the folder is removed when the pointer goes
            // at the end of the test.
            elsewhere = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/quenvara-test-XXXXXX"));
            sourceFolder = elsewhere->path();
        }
        QDir().mkpath(sourceFolder);
        const QString target = sandbox.root() + QStringLiteral("/backup/ABCDE1234_160315.f~s");
        QDir().mkpath(QFileInfo(target).absolutePath());
        const QString source = sourceFolder + QStringLiteral("/ABCDE1234_160315.fls");
        // 3 << 20 is 3 MiB, plus "end", for 3145731 bytes. The tail makes a truncated copy differ
        // even at the end.
        const QByteArray bytes = QByteArray(3 << 20, '\x07') + "end"; // more than one copy block
        // For "missing" no source is written.
        if (how != QLatin1String("missing"))
            writeFile(source, bytes);
        // An existing target must survive, and the source must stay as it was.
        if (how == QLatin1String("taken"))
            writeFile(target, "older backup");
        // A copy cut short long ago goes; one written to a moment ago may still be under way.
        const QString stale =
            QFileInfo(target).absolutePath() + QStringLiteral("/.ABCDE1234_160315.f~s.Ab12Cd.part");
        const QString recent =
            QFileInfo(target).absolutePath() + QStringLiteral("/.ABCDE1234_160315.f~s.Ef34Gh.part");
        if (how == QLatin1String("leftovers")) {
            // Both leftovers are written; only `stale` is then backdated an hour, while `recent`
            // keeps the current time.
            writeFile(stale, "half");
            writeFile(recent, "half");
            QFile old(stale);
            QVERIFY(old.open(QIODevice::ReadWrite));
            QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                    QFileDevice::FileModificationTime));
        }

        QString why;
        // RenameOrCopy for the same-file-system and cross-file-system rows. A rename across file
        // systems fails, so "other" exercises its copy fallback. Every other row forces the copy
        // path with CopyOnly.
        const logimport::MoveMethod method = how == QLatin1String("rename") || how == QLatin1String("other")
                                                 ? logimport::MoveMethod::RenameOrCopy
                                                 : logimport::MoveMethod::CopyOnly;
        // Writes past the RLIMIT_FSIZE limit fail with EFBIG. SIGXFSZ would otherwise end the
        // process, so it is ignored while the limit holds. Both are restored afterwards so later
        // tests write normally.
        if (how == QLatin1String("full")) {
            // The disk fills after the first megabyte: writes beyond it fail as on a full disk.
            rlimit before{};
            ::getrlimit(RLIMIT_FSIZE, &before);
            rlimit small = before;
            // 1 << 20 is 1 MiB, a third of the source.
            small.rlim_cur = 1 << 20;
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &small);
            why = logimport::moveFileSafely(source, target, method);
            ::setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, oldHandler);
        } else {
            why = logimport::moveFileSafely(source, target, method);
        }

        // The rows in which the move is expected to succeed.
        const bool moves = how == QLatin1String("rename") || how == QLatin1String("copy") ||
                           how == QLatin1String("other") || how == QLatin1String("leftovers");
        // An empty reason means success; every failure must explain itself.
        QCOMPARE(why.isEmpty(), moves);
        if (moves) {
            QVERIFY(!QFile::exists(source));
            QCOMPARE(readFile(target), bytes);
        } else if (how == QLatin1String("taken")) {
            QCOMPARE(readFile(target), QByteArray("older backup"));
            QCOMPARE(readFile(source), bytes);
        } else if (how == QLatin1String("full")) {
            // The original stays; no partial file under any name.
            QCOMPARE(readFile(source), bytes);
            // The failed copy leaves no target, and the folder check below shows no `.part` under
            // any name.
            QVERIFY(!QFile::exists(target));
        }
        // Nothing else was left behind, in the target's folder or beside the source.
        QStringList expected = moves || how == QLatin1String("taken")
                                   ? QStringList{QFileInfo(target).fileName()}
                                   : QStringList{};
        // Only the backdated leftover is removed; the recent one may belong to a copy still
        // running.
        if (how == QLatin1String("leftovers"))
            expected = QStringList{QFileInfo(recent).fileName(), QFileInfo(target).fileName()};
        QCOMPARE(filesBelow(QFileInfo(target).absolutePath()), expected);
        // The source folder is empty after a move, or when there was no source; otherwise the
        // original is still there.
        QCOMPARE(filesBelow(sourceFolder), moves || how == QLatin1String("missing")
                                               ? QStringList{}
                                               : QStringList{QFileInfo(source).fileName()});
    }

    // A backup or delete that cannot be done leaves the file where it was, keeps the stored rows
    // and is said.
    void disposalThatFailsIsSaid_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("backup folder cannot be made") << "backup folder is a file"
                                                      << "could not be backed up";
        QTest::newRow("read-only stick, backup") << "read-only, backup"
                                                 << "could not be backed up";
        QTest::newRow("read-only stick, delete") << "read-only, delete"
                                                 << "could not be deleted";
    }
    void disposalThatFailsIsSaid() {
        QFETCH(QString, obstacle);
        QFETCH(QString, mentions);
        ImportFixture f;
        // The row's name ending in "delete" chooses delete-on-read; every other row backs up.
        const bool remove = obstacle.endsWith(QLatin1String("delete"));
        Info().SetVariable(ivBACKUPONREADLOGFILE, !remove);
        Info().SetVariable(ivDELETEONREADLOGFILE, remove);
        QString path = f.logFile(QStringLiteral("ABCDE1234_160315.fls"));
        std::unique_ptr<QTemporaryDir> elsewhere;
        QString frozen;
        // Runs on every way out of the test, QSKIP and failed checks included, so a frozen folder
        // is thawed and the sandbox can be removed.
        auto thaw = qScopeGuard([&] {
            if (!frozen.isEmpty())
                freezeFolder(frozen, false);
        });
        ImportOptions options;
        if (obstacle.startsWith(QLatin1String("backup folder"))) {
            // A regular file at this path means that "blocker/__backup" can never be created as a
            // folder.
            const QString blocker = f.sandbox.root() + QStringLiteral("/blocker");
            writeFile(blocker, "x");
            options.backupFolder = blocker + QStringLiteral("/__backup");
        } else {
            // A file that cannot be removed from its folder, as on a read-only stick. The stick is
            // on another file system when one is at hand, so that the backup is a copy.
            if (differentFileSystems(QStringLiteral("/dev/shm"), f.sandbox.root())) {
                elsewhere = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/quenvara-test-XXXXXX"));
                const QString moved = elsewhere->path() + QStringLiteral("/ABCDE1234_160315.fls");
                writeFile(moved, readFile(path));
                // If freezing fails there, the copy is dropped with its folder, and the stick
                // folder itself is frozen instead.
                if (freezeFolder(elsewhere->path(), true)) {
                    frozen = elsewhere->path();
                    // Only the frozen copy is imported; the stick copy is removed so it cannot be
                    // mistaken for it.
                    QFile::remove(path);
                    path = moved;
                } else {
                    elsewhere.reset();
                }
            }
            if (!elsewhere) {
                // Skips when neither the flag nor the permissions stop new files, for example for
                // the super-user without immutable-flag support.
                if (!freezeFolder(QFileInfo(path).absolutePath(), true))
                    QSKIP("a read-only folder cannot be made here");
                frozen = QFileInfo(path).absolutePath();
            }
        }
        const QByteArray bytes = readFile(path);
        LogImporter importer(&f.dm);
        importer.setOptions(options);
        const FileImportResult r = importer.importFile(path);

        QVERIFY2(!r.failed(), qPrintable(r.error));
        QCOMPARE(r.outcome, FileOutcome::Kept);
        QCOMPARE(r.finalPath, path);
        QVERIFY2(r.disposalProblem.contains(mentions), qPrintable(r.disposalProblem));
        QVERIFY(r.needsAttention());
        // The disposal problem is shown as the last question, a Warning, word for word.
        QCOMPARE(described(f.prompts).last(), QStringLiteral("Warning Ok Ok: ") + r.disposalProblem);
        QCOMPARE(readFile(path), bytes);
        // No partial or completed backup of the file is left anywhere under the data folder.
        QCOMPARE(filesBelow(f.sandbox.dataFolder()).filter(QStringLiteral("ABCDE1234")), QStringList{});
        // "file=kept" here is the result of a disposal that failed, not of a setting.
        QCOMPARE(logimport::summaryLine(r).section(QLatin1Char('\t'), 1),
                 QStringLiteral("serial=1234 read=3 stored=3 already=0 damaged=0 download=%1 file=kept")
                     .arg(r.download));
        // The three rows already stored stay stored.
        QCOMPARE(f.count(QStringLiteral("EventTable")), 3);
    }

    // Every option is settled before the file's rows go in: damaged settings stop the file with
    // nothing stored, so a second try can't store it twice. Options given by the caller need no settings.
    void optionsAreReadBeforeAnythingIsStored_data() {
        QTest::addColumn<bool>("optionsGiven");
        QTest::newRow("from the settings") << false;
        QTest::newRow("all given") << true;
    }
    void optionsAreReadBeforeAnythingIsStored() {
        QFETCH(bool, optionsGiven);
        ImportFixture f;
        const QString path = f.logFile(QStringLiteral("ABCDE1234_160315.fls"));
        // The settings file has a valid header followed by a line that is not a setting, so
        // reading the settings fails.
        writeFile(f.sandbox.settingsFile(),
                  "REGEDIT4\n[HKEY_CURRENT_USER\\software\\Karvelin\\VoduveruDavoraUSB]\n"
                  "this line is damaged\n");
        LogImporter importer(&f.dm);
        if (optionsGiven)
            importer.setOptions(ImportOptions{true, true, false, f.backupFolder()});
        const FileImportResult r = importer.importFile(path);

        // The import fails only when it has to read the settings.
        QCOMPARE(r.failed(), !optionsGiven);
        QCOMPARE(f.count(QStringLiteral("DownloadReqTable")), optionsGiven ? 1 : 0);
        QCOMPARE(f.count(QStringLiteral("EventTable")), optionsGiven ? 3 : 0);
        if (!optionsGiven) {
            // A download of -1 means that no download row was made.
            QCOMPARE(r.download, -1);
            QVERIFY2(r.error.contains(QStringLiteral("Nothing from it was stored")) &&
                         r.error.contains(QStringLiteral("settings file")),
                     qPrintable(r.error));
            QVERIFY(QFile::exists(path));
        } else {
            QCOMPARE(r.outcome, FileOutcome::BackedUp);
        }
    }

    // A database is never taken for a log file: refused before anything is stored or moved,
    // whatever the file options say.
    void databaseIsNotALogFile_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the open database") << "open"
                                           << "not a log file but the open event database";
        QTest::newRow("another database named like a log") << "other"
                                                           << "not a log file but an SQLite database";
    }
    void databaseIsNotALogFile() {
        QFETCH(QString, which);
        QFETCH(QString, reason);
        ImportFixture f;
        // Delete on and warnings suppressed: the refusal must hold even then, and must come as the
        // single error shown.
        Info().SetVariable(ivDELETEONREADLOGFILE, true);
        Info().SetVariable(ivSUPPRESSWARNINGS, true);
        // The database the data module has open is offered as a log file.
        QString path = f.database;
        if (which == QLatin1String("other")) {
            path = f.stick + QStringLiteral("ABCDE1234_160315.fls");
            // A real database placed on the stick under a log file's name.
            TdmDataBase::createDatabase(path);
        }
        const QByteArray bytes = readFile(path);
        // Both backup settings are tried; the delete setting stays on throughout.
        for (const bool backup : {true, false}) {
            Info().SetVariable(ivBACKUPONREADLOGFILE, backup);
            // The asked list is cleared each round, so each round's single error is checked on its
            // own.
            f.prompts.asked.clear();
            LogImporter importer(&f.dm);
            const FileImportResult r = importer.importFile(path);
            QVERIFY(r.failed());
            QVERIFY2(r.error.contains(reason), qPrintable(r.error));
            QCOMPARE(r.download, -1);
            QCOMPARE(r.outcome, FileOutcome::Kept);
            QCOMPARE(readFile(path), bytes);
            // Either no backup folder was made, or nothing was put in it.
            QVERIFY(!QDir(f.backupFolder()).exists() || QDir(f.backupFolder()).isEmpty());
            QCOMPARE(f.count(QStringLiteral("DownloadReqTable")), 0);
            QCOMPARE(described(f.prompts), QStringList{QStringLiteral("Error Ok Ok: ") + r.error});
        }
    }

    // The one-line summary stays one line whatever the file is called.
    void summaryLineEscapes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("written");
        // A plain path and serial are written as they are, followed by one tab.
        QTest::newRow("plain") << "/stick/ABCDE1234_1.fls"
                               << "1234"
                               << "/stick/ABCDE1234_1.fls\tserial=1234 ";
        QTest::newRow("tab") << "/stick/AB\tCD1234.fls"
                             << "1234"
                             << "/stick/AB\\tCD1234.fls\tserial=1234 ";
        // A line feed becomes \n and a return \r, in the path and in the serial alike.
        QTest::newRow("line feed and return") << "/st\nick/ABCDE12\r4.fls"
                                              << "12\r4"
                                              << "/st\\nick/ABCDE12\\r4.fls\tserial=12\\r4 ";
        // A backslash is doubled, so "C:\stick" is written as "C:\\stick" and an escaped \t cannot
        // be confused with a real one.
        QTest::newRow("backslash") << "C:\\stick\\ABCDE1\\34.fls"
                                   << "1\\34"
                                   << "C:\\\\stick\\\\ABCDE1\\\\34.fls\tserial=1\\\\34 ";
    }
    void summaryLineEscapes() {
        QFETCH(QString, path);
        QFETCH(QString, serial);
        QFETCH(QString, written);
        // A default result given only a path and a serial; the remaining fields follow the prefix.
        FileImportResult r;
        r.filePath = path;
        r.serialNumber = serial;
        const QString line = logimport::summaryLine(r);
        QVERIFY2(line.startsWith(written), qPrintable(line));
        QVERIFY(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
        // Exactly one real tab, the one between the path and the fields.
        QCOMPARE(line.count(QLatin1Char('\t')), 1);
    }

    // A file the database refuses half-way is rolled back whole, stays where it is, and ends the import.
    void databaseFailureRollsTheFileBack_data() {
        QTest::addColumn<QString>("sabotage");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("direct");
        for (const bool direct : {true, false}) {
            const char* const path = direct ? "engine" : "Qt queries";
            // The trigger lets two events in and refuses the third, so the file fails part-way
            // through its 3 records.
            QTest::addRow("third event refused, %s", path)
                << "CREATE TRIGGER refuse BEFORE INSERT ON EventTable WHEN (SELECT COUNT(*) FROM EventTable) "
                   ">= 2 "
                   "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"
                << "disk is full" << direct;
            // With the table gone, the first event insert fails.
            QTest::addRow("event table missing, %s", path) << "DROP TABLE EventTable"
                                                           << "no such table" << direct;
        }
        // The download insert fails before any event is written; this row is tested on the engine
        // path only.
        QTest::newRow("download refused") << "CREATE TRIGGER refuse BEFORE INSERT ON DownloadReqTable BEGIN "
                                             "SELECT RAISE(ABORT, 'locked'); END"
                                          << "locked" << true;
    }
    void databaseFailureRollsTheFileBack() {
        QFETCH(QString, sabotage);
        QFETCH(QString, reason);
        QFETCH(bool, direct);

        ImportFixture f;
        // Backup on, so the check that the file stays where it is means something.
        Info().SetVariable(ivBACKUPONREADLOGFILE, true);
        // The obstacle is put in place before any file is written or read.
        f.exec(sabotage);
        const QString first = f.logFile(QStringLiteral("ABCDE1234_160315.fls"));
        const QString second = f.logFile(QStringLiteral("ABCDE4321_160317.fls"));
        const QByteArray firstBytes = readFile(first);
        LogImporter importer(&f.dm);
        ImportOptions options;
        options.directEngineWrites = direct;
        importer.setOptions(options);
        // Started at 10, so the rollback can be shown to restore the running count too.
        importer.setDwnldRecrd(10);
        QSignalSpy changed(&importer, &LogImporter::databaseChanged);
        const QList<FileImportResult> results = importer.importFiles({first, second});

        // The failure ends the batch; the second file is never opened.
        QCOMPARE(results.size(), 1); // the second file is not touched
        const FileImportResult& r = results.first();
        QVERIFY(r.failed());
        // The error names the file in native separators and carries the database's own reason.
        QVERIFY2(r.error.contains(QDir::toNativeSeparators(first)) && r.error.contains(reason),
                 qPrintable(r.error));
        QCOMPARE(r.download, -1);
        QCOMPARE(r.recordsStored, 0);
        QCOMPARE(r.outcome, FileOutcome::Kept);
        QCOMPARE(described(f.prompts), QStringList{QStringLiteral("Error Ok Ok: ") + r.error});
        QCOMPARE(f.count(QStringLiteral("DownloadReqTable")), 0);
        // After the drop the count cannot be taken; the failed query would read as 0 regardless.
        if (!sabotage.startsWith(QLatin1String("DROP")))
            QCOMPARE(f.count(QStringLiteral("EventTable")), 0);
        QCOMPARE(readFile(first), firstBytes);
        QVERIFY(QFile::exists(second));
        QVERIFY(QDir(f.backupFolder()).isEmpty());
        QCOMPARE(importer.DwnldRecrd(), quint64(10));
        // The rolled-back file raises no `databaseChanged`.
        QCOMPARE(changed.count(), 0);

        // The connection is usable again: once the obstacle is gone the same file goes in whole.
        f.exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
        // The table is recreated with the column types the imported events need.
        if (sabotage.startsWith(QLatin1String("DROP")))
            f.exec(QStringLiteral("CREATE TABLE EventTable (DownLoad INTEGER, LogEvent SMALLINT, EventString "
                                  "VARCHAR(30), EventState BOOLEAN, DateTime DATETIME, LimitValue DOUBLE, "
                                  "LimitEngSet DOUBLE)"));
        // The file is still on the stick, under the same path.
        const FileImportResult again = importer.importFile(first);
        QVERIFY2(!again.failed(), qPrintable(again.error));
        QCOMPARE(f.count(QStringLiteral("EventTable")), 3);
        // The backup setting takes effect once the import succeeds.
        QCOMPARE(again.outcome, FileOutcome::BackedUp);
    }

    void unreadableFileStopsTheImport_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        // The "missing" row never writes this file.
        QTest::newRow("missing") << "ABCDE1111_160101.fls" << false;
        // Here the path is a folder, so it cannot be read as a file.
        QTest::newRow("a folder") << "ABCDE1111_160101.fls" << true;
    }
    void unreadableFileStopsTheImport() {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        ImportFixture f;
        const QString bad = f.stick + name;
        if (folder)
            QDir().mkpath(bad);
        const QString good = f.logFile(QStringLiteral("ABCDE1234_160315.fls"));
        LogImporter importer(&f.dm);
        const QList<FileImportResult> results = importer.importFiles({bad, good});

        // Only the bad file's result: the good file is never reached.
        QCOMPARE(results.size(), 1);
        QVERIFY(results[0].failed());
        QVERIFY2(results[0].error.contains(QDir::toNativeSeparators(bad)), qPrintable(results[0].error));
        // Exactly one question, an Error.
        QCOMPARE(f.prompts.asked.size(), 1);
        QCOMPARE(f.prompts.asked[0].kind, Prompts::Kind::Error);
        QCOMPARE(f.count(QStringLiteral("DownloadReqTable")), 0);
        QVERIFY(QFile::exists(good));
    }

    // Without an open connection every sound record is refused with a warning; nothing is
    // stored, so the file may not leave its place.
    void closedConnectionWarnsPerRecord_data() {
        QTest::addColumn<bool>("noModule");
        QTest::newRow("module closed") << false;
        QTest::newRow("no module") << true;
    }
    void closedConnectionWarnsPerRecord() {
        QFETCH(bool, noModule);
        Sandbox sandbox;
        // Constructed but never handed over, like the fixture's, so that the questions asked are
        // still recorded.
        ScriptedPrompts prompts;
        // Backup is on, yet the file must stay, since nothing from it was stored.
        Info().SetVariable(ivBACKUPONREADLOGFILE, true);
        const QString path = sandbox.root() + QStringLiteral("/ABCDE1234_160315.fls");
        writeFile(path, readFile(QStringLiteral(QUENVARA_TEST_DATA "/ABCDE1234_160315.fls")));
        // A data module that is never opened.
        TdmDataBase closed;
        // A null module is accepted and behaves like a closed one.
        LogImporter importer(noModule ? nullptr : &closed);
        const FileImportResult r = importer.importFile(path);

        const QString warning = QStringLiteral("Warning Ok Ok: Connection to DataBase Failed");
        // One warning per sound record (three), then a closing message that says why nothing was
        // stored.
        QCOMPARE(described(prompts),
                 (QStringList{
                     warning, warning, warning,
                     closingDamaged("0 Records were stored in the Database; 3 records were not stored: no "
                                    "connection to the database")}));
        QVERIFY(!r.failed());
        QVERIFY(!r.clean);
        QCOMPARE(r.recordsStored, 0);
        QCOMPARE(r.download, -1);
        // The running count still advances for each record, although none was stored.
        QCOMPARE(importer.DwnldRecrd(), quint64(3));
        QCOMPARE(r.outcome, FileOutcome::Kept);
        QVERIFY(QFile::exists(path));
    }

    // After each file the download view stands on the new download and the event view counts
    // every event; the module tells its event grid once per file.
    void viewsFollowTheImport() {
        ImportFixture f;
        // The download and event views are opened before the import, so they must follow its
        // changes.
        f.dm.L3DownLoadTbl->open();
        f.dm.L3ForkLiftEventTbl->open();
        f.dm.EventDS->setDataSet(f.dm.L3ForkLiftEventTbl);
        QSignalSpy posted(&f.dm, &TdmDataBase::eventPosted);
        LogImporter importer(&f.dm);
        QSignalSpy changed(&importer, &LogImporter::databaseChanged);

        const FileImportResult a = importer.importFile(f.logFile(QStringLiteral("ABCDE1234_160315.fls")));
        QCOMPARE(f.dm.L3DownLoadTbl->fieldByName(QStringLiteral("DownLoad")).toLongLong(), a.download);
        QCOMPARE(f.dm.L3ForkLiftEventTbl->recordCount(), 3);
        // The rows up to index 2 are fetched by the view, so the next import must refresh rows the
        // view already holds.
        f.dm.L3ForkLiftEventTbl->valueAt(2, 0); // browsed: its rows are now held by the view

        const FileImportResult b = importer.importFile(f.logFile(QStringLiteral("ABCDE0000_160318.fls")));
        QCOMPARE(f.dm.L3DownLoadTbl->fieldByName(QStringLiteral("DownLoad")).toLongLong(), b.download);
        QCOMPARE(f.dm.L3DownLoadTbl->fieldByName(QStringLiteral("CraneID")).toString(),
                 QStringLiteral("0000"));

        const FileImportResult c = importer.importFile(f.logFile(QStringLiteral("ABCDE4321_160317.fls")));
        QCOMPARE(f.dm.L3DownLoadTbl->fieldByName(QStringLiteral("DownLoad")).toLongLong(), c.download);
        // One download row per file, the empty file's included.
        QCOMPARE(f.dm.L3DownLoadTbl->recordCount(), 3);
        // 3 + 0 + 2 = 5 events over the three files.
        QCOMPARE(f.dm.L3ForkLiftEventTbl->recordCount(), 5);
        // The last event, index 4, belongs to the third file's download.
        QCOMPARE(f.dm.L3ForkLiftEventTbl->valueAt(4, 0).toLongLong(), c.download);
        QCOMPARE(posted.count(), 2); // not for the empty file
        // `databaseChanged` fires once per file, the empty one included.
        QCOMPARE(changed.count(), 3);
    }
};

// `QTEST_GUILESS_MAIN` runs the tests under a `QCoreApplication`; no GUI is needed.
QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
