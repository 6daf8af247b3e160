// Never twice: a file imported before is recognised by its bytes, events a unit has stored before
// are not stored again, and fingerprints go with the downloads that are cleared.
#include "core/database/datamodule.h"
#include "core/logimport/importer.h"
#include "core/reports/recordclearing.h"
#include "core/shell/info.h"
#include "core/shell/oledate.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using logimport::FileImportResult;
using logimport::FileOutcome;
using logimport::LogImporter;

// Registers FileOutcome and Prompts::Answer as meta-types, so QTest::addColumn and QFETCH can
// carry them as row values.
Q_DECLARE_METATYPE(FileOutcome)
Q_DECLARE_METATYPE(Prompts::Answer)

namespace {

// A sound long record on 15/03/2016 at 14:30:<second>, code 2, the given limit value, scale 2.
QByteArray rec(int second, int limit = 1234) {
    // Builds one 12-byte record: the code byte, then second, minute and hour, a zero byte, the
    // packed date and the limit value (each written low byte first), then the scale byte and two
    // fixed bytes.
    QByteArray out;
    out.append(char(2));
    out.append(char(second));
    out.append(char(30));
    out.append(char(14));
    out.append(char(0));
    // The date packs year 16 from bit 9, month in bits 5 to 8 and day in the low five bits. Here
    // 16 << 9 = 8192, plus 3 << 5 = 96, plus 15 gives 8303, which is written as 0x6F then 0x20.
    const quint16 date = quint16((16 << 9) | (3 << 5) | 15);
    out.append(char(date & 0xFF));
    out.append(char(date >> 8));
    // Only the low 16 bits of limit are written. 1234 becomes 0xD2, 0x04, and the 999 used below
    // becomes 0xE7, 0x03.
    out.append(char(limit & 0xFF));
    out.append(char(limit >> 8));
    out.append(char(2));
    out.append(char(0xAA));
    out.append(char(0x55));
    return out;
}

// What is done to the database after (or before) the first import.
enum class Between { Nothing, ClearFirst, OlderFileBefore };

// Each test builds its own fixture: a sandbox, a newly created and opened database file, scripted
// prompts and a stick folder under the sandbox root.
struct Fixture {
    Sandbox sandbox;
    ScriptedPrompts prompts;
    TdmDataBase dm;
    QString database;
    QString stick;

    Fixture() {
        database = sandbox.dataFolder() + QStringLiteral("events.vuz");
        TdmDataBase::createDatabase(database);
        dm.OpenDBConnection(database);
        stick = sandbox.root() + QStringLiteral("/stick/FORKLIFT/");
        QDir().mkpath(stick);
        // These settings outlive the temporary Info object, so every fixture turns backup, delete
        // and warning suppression off. secondImport changes two of them per row, and this reset
        // keeps one row's values from reaching the next.
        Info().SetVariable(ivBACKUPONREADLOGFILE, false);
        Info().SetVariable(ivDELETEONREADLOGFILE, false);
        Info().SetVariable(ivSUPPRESSWARNINGS, false);
    }
    // Writes the bytes into the stick folder and returns the full path that is handed to the
    // importer.
    QString put(const QString& name, const QByteArray& bytes) {
        writeFile(stick + name, bytes);
        return stick + name;
    }
    // Gives -1 when the statement fails or returns no row. No row count can equal -1, so a broken
    // query fails the comparison instead of passing it.
    qint64 scalar(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(dm.connectionName()));
        return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
    }
    // QVERIFY2 in a helper only returns from the helper: the failure is recorded, but the calling
    // test goes on running.
    void exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(dm.connectionName()));
        QVERIFY2(q.exec(sql), qPrintable(sql));
    }
};

} // namespace

class TestDuplicates : public QObject {
    Q_OBJECT
private slots:
    // Each row describes two imports (names and bytes), what happens between them, and the
    // settings and scripted answer for the second import. It then gives what the second import
    // must report and what the tables must hold afterwards. duplicateOf is -1 when the second file
    // is not taken as a duplicate. stored and already count records; downloads and events count
    // table rows.
    void secondImport_data() {
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QString>("secondName");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<Between>("between");
        QTest::addColumn<bool>("suppress");
        QTest::addColumn<bool>("backup");
        QTest::addColumn<Prompts::Answer>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<qint64>("duplicateOf");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("already");
        QTest::addColumn<bool>("newDownload");
        QTest::addColumn<qint64>("downloads");
        QTest::addColumn<qint64>("events");
        QTest::addColumn<FileOutcome>("outcome");
        QTest::addColumn<QString>("closing"); // the last message; empty: none after the question

        // Both names carry unit number 1234 but different dates, so a and b differ only in name.
        const QString a = QStringLiteral("ABCDE1234_160315.fls");
        const QString b = QStringLiteral("ABCDE1234_160316.fls");
        // Three sound records at 14:30:01, 14:30:02 and 14:30:03, 36 bytes in all.
        const QByteArray three = rec(1) + rec(2) + rec(3);
        using A = Prompts::Answer;
        // Answering Yes imports the whole file again as a new download. All three records are
        // stored again (already is 0), giving 2 downloads and 6 events.
        QTest::newRow("same file, Yes")
            << a << three << a << three << Between::Nothing << false << false << A::Yes << true << qint64(-1)
            << qint64(3) << qint64(0) << true << qint64(2) << qint64(6) << FileOutcome::Kept
            << QStringLiteral("3 Records were read into Database");
        // With No and backups on, nothing is stored and no download is made. The file is backed
        // up, and no message follows the question.
        QTest::newRow("same file, No, backed up")
            << a << three << a << three << Between::Nothing << false << true << A::No << true << qint64(1)
            << qint64(0) << qint64(3) << false << qint64(1) << qint64(3) << FileOutcome::BackedUp
            << QString();
        // With warnings suppressed, no question is asked and the file is skipped as a duplicate,
        // just as with No.
        QTest::newRow("same file, warnings suppressed")
            << a << three << a << three << Between::Nothing << true << false << A::Yes << false << qint64(1)
            << qint64(0) << qint64(3) << false << qint64(1) << qint64(3) << FileOutcome::Kept << QString();
        // The same bytes under another name are still asked about and skipped, so the match is
        // made on content. The question names the second file.
        QTest::newRow("same file under another name")
            << a << three << b << three << Between::Nothing << false << false << A::No << true << qint64(1)
            << qint64(0) << qint64(3) << false << qint64(1) << qint64(3) << FileOutcome::Kept << QString();
        // The bytes differ, so no question is asked. The first two records match stored events,
        // and only records 3 and 4 go into a new download.
        QTest::newRow("file extends an earlier one")
            << a << rec(1) + rec(2) << b << rec(1) + rec(2) + rec(3) + rec(4) << Between::Nothing << false
            << false << A::No << false << qint64(-1) << qint64(2) << qint64(2) << true << qint64(2)
            << qint64(4) << FileOutcome::Kept
            << QStringLiteral(
                   "2 new Records were read into Database; 2 were already there and not stored again");
        // Matching counts copies: one of the two identical records pairs with the stored event,
        // the other is stored, and two events result.
        QTest::newRow("two identical events, one stored")
            << a << rec(1) << b << rec(1) + rec(1) << Between::Nothing << false << false << A::No << false
            << qint64(-1) << qint64(1) << qint64(1) << true << qint64(2) << qint64(2) << FileOutcome::Kept
            << QStringLiteral(
                   "1 new Record was read into Database; 1 was already there and not stored again");
        // A record at the same time but with limit 999 is not counted as already stored, so the
        // limit value is part of the match.
        QTest::newRow("same time, other limit value")
            << a << rec(1) << b << rec(1, 999) << Between::Nothing << false << false << A::No << false
            << qint64(-1) << qint64(1) << qint64(0) << true << qint64(2) << qint64(2) << FileOutcome::Kept
            << QStringLiteral("1 Records were read into Database");
        // Unit 5678's records at the same times as unit 1234's are new, so the unit is part of the
        // match as well.
        QTest::newRow("same events, other unit")
            << a << three << QStringLiteral("ABCDE5678_160316.fls") << rec(3) + rec(2) << Between::Nothing
            << false << false << A::No << false << qint64(-1) << qint64(2) << qint64(0) << true << qint64(2)
            << qint64(5) << FileOutcome::Kept << QStringLiteral("2 Records were read into Database");
        // When every record is already stored, no download is made (downloads stays 1) and the
        // file is backed up. The closing message still reports 0 new records.
        QTest::newRow("every event stored already, backed up")
            << a << three << b << rec(3) + rec(1) << Between::Nothing << false << true << A::No << false
            << qint64(-1) << qint64(0) << qint64(2) << false << qint64(1) << qint64(3)
            << FileOutcome::BackedUp
            << QStringLiteral(
                   "0 new Records were read into Database; 2 were already there and not stored again");
        // An empty file still gets a download and a fingerprint on its first import, so the second
        // import is recognised and asked about.
        QTest::newRow("empty file twice")
            << a << QByteArray() << a << QByteArray() << Between::Nothing << false << false << A::No << true
            << qint64(1) << qint64(0) << qint64(0) << false << qint64(1) << qint64(0) << FileOutcome::Kept
            << QString();
        // Clearing 15 March removes download 1 together with its fingerprint. The same bytes then
        // go in without a question as a new download, and one download remains.
        QTest::newRow("first download cleared")
            << a << three << a << three << Between::ClearFirst << false << false << A::No << false
            << qint64(-1) << qint64(3) << qint64(0) << true << qint64(1) << qint64(3) << FileOutcome::Kept
            << QStringLiteral("3 Records were read into Database");
        // The fingerprint table is missing at the start, yet the first import must still leave a
        // fingerprint, and the second import is recognised as usual.
        QTest::newRow("older database file")
            << a << three << a << three << Between::OlderFileBefore << false << false << A::No << true
            << qint64(1) << qint64(0) << qint64(3) << false << qint64(1) << qint64(3) << FileOutcome::Kept
            << QString();
    }
    void secondImport() {
        QFETCH(QString, firstName);
        QFETCH(QByteArray, first);
        QFETCH(QString, secondName);
        QFETCH(QByteArray, second);
        QFETCH(Between, between);
        QFETCH(bool, suppress);
        QFETCH(bool, backup);
        QFETCH(Prompts::Answer, answer);
        QFETCH(bool, asked);
        QFETCH(qint64, duplicateOf);
        QFETCH(qint64, stored);
        QFETCH(qint64, already);
        QFETCH(bool, newDownload);
        QFETCH(qint64, downloads);
        QFETCH(qint64, events);
        QFETCH(FileOutcome, outcome);
        QFETCH(QString, closing);

        Fixture f;
        // The fingerprint table and an event index are dropped before the first import. The count
        // check after that import shows the table has been made again.
        if (between == Between::OlderFileBefore) {
            f.exec(QStringLiteral("DROP TABLE ImportedFileTable"));
            f.exec(QStringLiteral("DROP INDEX EventTable_DownLoad_DateTime"));
        }
        LogImporter importer(&f.dm);
        const FileImportResult r1 = importer.importFile(f.put(firstName, first));
        QVERIFY(!r1.failed());
        QCOMPARE(r1.download, qint64(1));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM ImportedFileTable")), qint64(1));
        if (between == Between::ClearFirst) {
            // The range covers all three records of the first file, so exactly one download goes,
            // and its fingerprint goes with it.
            const auto cleared = recordclearing::deleteRange(f.dm, QDate(2016, 3, 15), QDate(2016, 3, 15));
            QCOMPARE(cleared.downloads, qint64(1));
            QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM ImportedFileTable")), qint64(0));
        }
        // ImportedAt is read before the second import because the expected question shows it. With
        // no row (ClearFirst) 0.0 is used, in a row where no question is expected. finish() ends
        // the statement so that it holds nothing open while the importer writes.
        QSqlQuery firstImport(QSqlDatabase::database(f.dm.connectionName()));
        QVERIFY(firstImport.exec(QStringLiteral("SELECT ImportedAt FROM ImportedFileTable")));
        const double importedAt = firstImport.next() ? firstImport.value(0).toDouble() : 0.0;
        firstImport.finish();

        // The row's settings apply only to the second import; the first always runs with the
        // fixture's defaults. asked is cleared so that only the second import's prompts are seen,
        // and the script holds a single answer.
        Info().SetVariable(ivSUPPRESSWARNINGS, suppress);
        Info().SetVariable(ivBACKUPONREADLOGFILE, backup);
        f.prompts.asked.clear();
        f.prompts.script = {answer};
        const FileImportResult r = importer.importFile(f.put(secondName, second));

        QVERIFY2(!r.failed(), qPrintable(r.error));
        // The question shows the date in the default locale's short format, so the expected text
        // is built the same way.
        const QString question =
            QStringLiteral("%1 was already imported on %2 as download 1. Import it again?")
                .arg(secondName, QLocale().toString(oledate::toDateTime(importedAt), QLocale::ShortFormat));
        // asked counts as true only when the very first prompt is the question. A row whose first
        // prompt is the closing message counts as not asked.
        QCOMPARE(!f.prompts.asked.isEmpty() && f.prompts.asked.first().text == question, asked);
        if (asked) {
            QCOMPARE(f.prompts.asked.first().buttons, Prompts::Buttons::YesNo);
            QCOMPARE(f.prompts.asked.first().defaultAnswer, Prompts::Answer::No);
        }
        QCOMPARE(r.duplicateOf, duplicateOf);
        QCOMPARE(r.recordsStored, stored);
        QCOMPARE(r.recordsAlready, already);
        // download is 0 or more exactly when the second import made a new download.
        QCOMPARE(r.download >= 0, newDownload);
        QCOMPARE(r.outcome, outcome);
        QVERIFY(!r.needsAttention());
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM DownloadReqTable")), downloads);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), events);
        // Every download has its fingerprint, and no fingerprint is without its download.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM ImportedFileTable f JOIN DownloadReqTable d "
                                         "ON d.DownLoad = f.DownLoad")),
                 downloads);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM ImportedFileTable")), downloads);
        // Only Plain prompts are collected. The question is of another kind, so the closing
        // message is compared on its own.
        QStringList messages;
        for (const auto& a : f.prompts.asked)
            if (a.kind == Prompts::Kind::Plain)
                messages << a.text;
        QCOMPARE(messages, closing.isEmpty() ? QStringList{} : QStringList{closing});
        // For a skipped duplicate, the summary line from its second tab-separated field on reports
        // read equal to already, nothing stored and no download. It ends with the outcome text,
        // spaces turned into dashes. For "same file, No, backed up" that gives read=3 and
        // already=3.
        if (duplicateOf >= 0)
            QCOMPARE(
                logimport::summaryLine(r).section(QLatin1Char('\t'), 1),
                QStringLiteral("serial=1234 read=%1 stored=0 already=%1 damaged=0 download=- duplicate-of=1 "
                               "file=%2")
                    .arg(already)
                    .arg(logimport::outcomeText(outcome).replace(QLatin1Char(' '), QLatin1Char('-'))));
    }

    // The fingerprint: the download, the file's name, size and SHA-256, its records and their span.
    void fingerprintRow() {
        Fixture f;
        // Seconds 9, 1 and 5 come out of order. FirstEvent and LastEvent must therefore be the
        // earliest and latest times, 14:30:01 and 14:30:09, not the first and last records in the
        // file.
        const QByteArray bytes = rec(9) + rec(1) + rec(5);
        LogImporter importer(&f.dm);
        const FileImportResult r = importer.importFile(f.put(QStringLiteral("ABCDE1234_160315.fls"), bytes));
        QCOMPARE(r.download, qint64(1));
        QSqlQuery q(QSqlDatabase::database(f.dm.connectionName()));
        QVERIFY(q.exec(
            QStringLiteral("SELECT DownLoad, FileName, FileSize, SHA256, Records, FirstEvent, LastEvent, "
                           "ImportedAt FROM ImportedFileTable")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), qint64(1));
        QCOMPARE(q.value(1).toString(), QStringLiteral("ABCDE1234_160315.fls"));
        // The whole file is 36 bytes.
        QCOMPARE(q.value(2).toLongLong(), qint64(bytes.size()));
        // The hash covers the whole file and is stored as lowercase hex, as toHex gives it.
        QCOMPARE(q.value(3).toString(),
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        // All three records are counted.
        QCOMPARE(q.value(4).toLongLong(), qint64(3));
        QCOMPARE(oledate::toDateTime(q.value(5).toDouble()), QDateTime(QDate(2016, 3, 15), QTime(14, 30, 1)));
        QCOMPARE(oledate::toDateTime(q.value(6).toDouble()), QDateTime(QDate(2016, 3, 15), QTime(14, 30, 9)));
        // ImportedAt holds the time of import, so it must lie within 600 seconds of now.
        QVERIFY(qAbs(oledate::toDateTime(q.value(7).toDouble()).secsTo(QDateTime::currentDateTime())) < 600);
        // There is exactly one fingerprint row.
        QVERIFY(!q.next());
    }

    // A file stopped at a damaged record was not read to its end: no fingerprint, and importing it
    // again stores only what the first time did not.
    void stoppedFileLeavesNoFingerprint() {
        Fixture f;
        QByteArray damaged = rec(2);
        // Zeroing the last two of its 12 bytes makes the second record damaged, while the first
        // stays sound.
        damaged[10] = 0;
        damaged[11] = 0;
        const QByteArray bytes = rec(1) + damaged + rec(3) + rec(4);
        LogImporter importer(&f.dm);
        // Cancel answers the prompt raised at the damaged record. Only record 1 was stored before
        // it, and a file not read to its end gets no fingerprint.
        f.prompts.script = {Prompts::Answer::Cancel};
        const QString path = f.put(QStringLiteral("ABCDE1234_160315.fls"), bytes);
        const FileImportResult r1 = importer.importFile(path);
        QVERIFY(r1.cancelled);
        QCOMPARE(r1.recordsStored, qint64(1));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM ImportedFileTable")), qint64(0));

        // With no fingerprint, the file is read again. Record 1 is found already there and one
        // more record is stored, making two events in all.
        f.prompts.script = {Prompts::Answer::Ok};
        const FileImportResult r2 = importer.importFile(path);
        QCOMPARE(r2.duplicateOf, qint64(-1));
        QCOMPARE(r2.recordsAlready, qint64(1));
        QCOMPARE(r2.recordsStored, qint64(1));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM EventTable")), qint64(2));
    }
};

QTEST_MAIN(TestDuplicates)
#include "tst_duplicates.moc"
