// A log file import on its worker thread: the window's thread keeps handling events, Cancel stops
// with nothing half-stored, questions are asked on the window's thread, and files that vanish
// (a stick pulled out) are reported as not imported.
#include "core/database/datamodule.h"
#include "core/logimport/importer.h"
#include "gui/logfiles/importrun.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

// Remembers on which thread each question was asked.
class ThreadRecordingPrompts : public ScriptedPrompts {
public:
    QList<QThread*> threads;
    Answer ask(Kind kind, const QString& text, Buttons buttons, Answer defaultAnswer,
               const QString& caption) override {
        threads << QThread::currentThread();
        return ScriptedPrompts::ask(kind, text, buttons, defaultAnswer, caption);
    }
};

// Options that leave every source file where it is (no backup copy, no deletion on read) and keep
// warnings on, so questions and the closing count reach the prompts under test.
logimport::ImportOptions keepFiles() {
    logimport::ImportOptions options;
    options.suppressWarnings = false;
    options.backupOnRead = false;
    options.deleteOnRead = false;
    return options;
}

} // namespace

// Qt Test calls init before and cleanup after each test function, so every test starts with a new
// sandbox, an empty log folder and a newly created database.
class TestImportRun : public QObject {
    Q_OBJECT

    std::unique_ptr<Sandbox> m_sandbox;
    QString m_db;
    QString m_folder;

    // Row count of one table in the test database; the name goes into the SQL as given, so only
    // fixed table names are passed.
    qint64 count(const char* table) {
        return queryScalar(m_db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
    }

private slots:
    void init() {
        m_sandbox = std::make_unique<Sandbox>();
        // The trailing slash lets file names be appended directly;
        // filesGoneBeforeTheirTurnAreReported deletes this whole folder to make files vanish.
        m_folder = m_sandbox->root() + QStringLiteral("/stick/forklift/");
        QVERIFY(QDir().mkpath(m_folder));
        m_db = m_sandbox->root() + QStringLiteral("/scratch.vuz");
        TdmDataBase::createDatabase(m_db);
    }
    // Resetting drops the sandbox before the next init builds a new one.
    void cleanup() { m_sandbox.reset(); }

    void windowKeepsHandlingEventsAndCancelStoresNothing() {
        ThreadRecordingPrompts prompts;
        const QString small = m_folder + QStringLiteral("ABCDE1234_160315.fls");
        QVERIFY(QFile::copy(QStringLiteral(QUENVARA_TEST_DATA "/ABCDE1234_160315.fls"), small));
        const QString large = m_folder + QStringLiteral("ABCDE4242_160301.fls");
        // Large enough that its import sends several progress reports below 100%, which leaves
        // time to cancel in the middle of it.
        writeFile(large, makeSoundLog(2000000));

        // Files are imported in list order, so the small file is stored before the large one
        // starts; the 0 is the starting record total, which the outcome's dwnldRecrd builds on (0
        // plus the small file's records here).
        ImportRun run(m_db, {small, large}, 0, keepFiles());
        QSignalSpy finished(&run, &ImportRun::finished);
        // A timer of the window's thread, counting its ticks while the import runs.
        int ticksWhileRunning = 0;
        QTimer timer;
        timer.setInterval(5);
        // Ticks count only while the run is running, so ten or more of them prove the window's
        // event loop kept turning during the import.
        connect(&timer, &QTimer::timeout, this, [&] {
            if (run.isRunning())
                ++ticksWhileRunning;
        });
        // Cancel once the large file is well under way and the timer has been seen ticking.
        QList<int> percents;
        connect(&run, &ImportRun::progress, this, [&](const QString& fileName, int percent, quint64) {
            // Skips the small file and the final 100% report, so percents holds only the large
            // file's mid-file progress.
            if (fileName != QFileInfo(large).fileName() || percent >= 100)
                return;
            percents << percent;
            // Waiting for both three reports and ten ticks keeps the checks below from passing on
            // an early cancel; if the ticks never reach ten, no cancel happens, the import
            // completes and outcome.cancelled fails.
            if (percents.size() >= 3 && ticksWhileRunning >= 10)
                run.cancel();
        });
        timer.start();
        run.start();
        // QSignalSpy::wait runs an event loop on this thread, which is what delivers the timer
        // ticks and the progress signals here.
        QVERIFY(finished.wait(120000));
        timer.stop();

        QVERIFY2(ticksWhileRunning >= 10, qPrintable(QString::number(ticksWhileRunning)));
        QVERIFY(percents.size() >= 3);
        const ImportRun::Outcome& outcome = run.outcome();
        QVERIFY(outcome.cancelled);
        QCOMPARE(outcome.results.size(), 2);
        QVERIFY(outcome.results.at(0).download >= 0);
        // The cancelled large file ends as stopped with download -1, and DownloadReqTable below
        // holds only the small file's row.
        QVERIFY(outcome.results.at(1).stopped);
        QCOMPARE(outcome.results.at(1).download, qint64(-1));
        // The small file is stored whole, nothing of the large one; the large file is untouched.
        QCOMPARE(count("DownloadReqTable"), qint64(1));
        QCOMPARE(count("EventTable"), qint64(outcome.results.at(0).recordsStored));
        QCOMPARE(outcome.dwnldRecrd, quint64(outcome.results.at(0).recordsStored));
        // The large file's size is unchanged from what makeSoundLog wrote for 2000000 records, so
        // cancelling left it untouched.
        QCOMPARE(QFileInfo(large).size(), qint64(2000000) * 12);
        // Its closing count was told on the window's thread.
        QCOMPARE(prompts.texts().filter(QStringLiteral(" Records were read into Database")).size(), 1);
        for (QThread* t : prompts.threads)
            QCOMPARE(t, QThread::currentThread());
    }

    void damagedRecordQuestionOnTheWindowThread_data() {
        QTest::addColumn<Prompts::Answer>("answer");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("OK reads on") << Prompts::Answer::Ok << false;
        QTest::newRow("Cancel stops the file") << Prompts::Answer::Cancel << true;
    }
    void damagedRecordQuestionOnTheWindowThread() {
        QFETCH(Prompts::Answer, answer);
        QFETCH(bool, cancelled);
        ThreadRecordingPrompts prompts;
        // The single scripted answer is used for the damaged-record question the file raises
        // first.
        prompts.script = {answer};
        const QString damaged = m_folder + QStringLiteral("ABCDE5678_160316.fls");
        QVERIFY(QFile::copy(QStringLiteral(QUENVARA_TEST_DATA "/ABCDE5678_160316.fls"), damaged));
        ImportRun run(m_db, {damaged}, 0, keepFiles());
        QSignalSpy finished(&run, &ImportRun::finished);
        run.start();
        QVERIFY(finished.wait(60000));
        QCOMPARE(prompts.texts().first(),
                 QStringLiteral("Found Termination in Record 1 But record discarded"));
        QVERIFY(!prompts.threads.isEmpty());
        for (QThread* t : prompts.threads)
            QCOMPARE(t, QThread::currentThread());
        QCOMPARE(run.outcome().results.size(), 1);
        QCOMPARE(run.outcome().results.first().cancelled, cancelled);
        // Cancel on that question marks only this file's result as cancelled; the run as a whole
        // is not, unlike run.cancel() in the first test.
        QCOMPARE(run.outcome().cancelled, false);
    }

    void filesGoneBeforeTheirTurnAreReported() {
        // The stick goes while the worker waits for the first file's closing count to be seen: the
        // files after it are gone.
        class StickPuller : public ScriptedPrompts {
        public:
            QString folder;
            Answer ask(Kind kind, const QString& text, Buttons buttons, Answer defaultAnswer,
                       const QString& caption) override {
                // Deleting the folder on the first question, the first file's closing count, means
                // the second and third files are gone when their turns come.
                QDir(folder).removeRecursively();
                return ScriptedPrompts::ask(kind, text, buttons, defaultAnswer, caption);
            }
        } prompts;
        prompts.folder = m_folder;
        QStringList paths;
        for (const char* name : {"ABCDE1234_160315.fls", "ABCDE5678_160316.fls", "ABCDE4321_160317.fls"}) {
            paths << m_folder + QLatin1String(name);
            QVERIFY(QFile::copy(QStringLiteral(QUENVARA_TEST_DATA "/") + QLatin1String(name), paths.last()));
        }
        ImportRun run(m_db, paths, 0, keepFiles());
        QSignalSpy finished(&run, &ImportRun::finished);
        run.start();
        QVERIFY(finished.wait(60000));
        const ImportRun::Outcome& outcome = run.outcome();
        QVERIFY(!outcome.cancelled);
        QCOMPARE(outcome.results.size(), 1);
        // The vanished files are listed in input order and give no result, and the run is not
        // counted as cancelled.
        QCOMPARE(outcome.notImported, QStringList({paths.at(1), paths.at(2)}));
        // The file read before the stick went is stored whole.
        QVERIFY(outcome.results.first().download >= 0);
        QCOMPARE(count("DownloadReqTable"), qint64(1));
        QCOMPARE(count("EventTable"), outcome.results.first().recordsStored);
    }

    void databaseThatCannotBeOpened() {
        ScriptedPrompts prompts;
        // The database path does not exist, so the run ends with an error and returns the starting
        // total 7 as it was given.
        ImportRun run(m_sandbox->root() + QStringLiteral("/missing.vuz"),
                      {m_folder + QStringLiteral("x.fls")}, 7, keepFiles());
        QSignalSpy finished(&run, &ImportRun::finished);
        run.start();
        QVERIFY(finished.wait(60000));
        QVERIFY(!run.outcome().error.isEmpty());
        QCOMPARE(run.outcome().dwnldRecrd, quint64(7));
    }
};

QTEST_MAIN(TestImportRun)
#include "tst_importrun.moc"
