// The error log: four-line entries appended with CR LF, only with "Log Errors" on.
#include "core/shell/appfolders.h"
#include "core/shell/errorlog.h"
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "testsupport.h"

#include <QtTest>

class TestErrorLog : public QObject {
    Q_OBJECT
private slots:
    // The rows sit on the 12-hour clock's edges. Hour 0 prints as 12 am and hour 12 as 12 pm.
    // 11:59:59 prints as 11:59 am, so seconds are dropped, not rounded up to noon. The day is
    // padded to two digits and the month is a three-letter English name.
    void timeStamp_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        QTest::newRow("afternoon") << QDateTime(QDate(2016, 2, 16), QTime(15, 7))
                                   << QStringLiteral("Error Time Stamp: 03:07 pm on 16/Feb/2016");
        QTest::newRow("half past midnight") << QDateTime(QDate(2020, 1, 5), QTime(0, 30))
                                            << QStringLiteral("Error Time Stamp: 12:30 am on 05/Jan/2020");
        QTest::newRow("half past noon") << QDateTime(QDate(2020, 12, 31), QTime(12, 30))
                                        << QStringLiteral("Error Time Stamp: 12:30 pm on 31/Dec/2020");
        QTest::newRow("just before noon") << QDateTime(QDate(2021, 7, 1), QTime(11, 59, 59))
                                          << QStringLiteral("Error Time Stamp: 11:59 am on 01/Jul/2021");
    }
    void timeStamp() {
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        // The locale is given outright as UK English, so the month names and am/pm markers do not
        // depend on the machine the test runs on.
        QCOMPARE(errorlog::timeStampLine(when, QLocale(QLocale::English, QLocale::UnitedKingdom)), expected);
    }

    void handlerHonoursLogErrors_data() {
        QTest::addColumn<bool>("logErrors");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    // Each row sends two exceptions through the application handler. Neither row may raise a
    // prompt, and with the setting off the log file must not even be created.
    void handlerHonoursLogErrors() {
        QFETCH(bool, logErrors);
        Sandbox sandbox;
        ScriptedPrompts prompts;
        // The data folder is made first so that the log can be written. unwritableLogIsDropped
        // covers the case where it is missing.
        QDir().mkpath(sandbox.dataFolder());
        Info().SetVariable(ivLOGFILE, logErrors);
        ApplicationEventsException(EDatabaseError(QStringLiteral("first failure")));
        // This is a standard exception rather than one of the program's own classes. Its class
        // line is only checked for the prefix, because the name reported for it is not fixed by
        // this test.
        ApplicationEventsException(std::runtime_error("second failure"));
        const QString log = appfolders::errorLogFile();
        QVERIFY(prompts.asked.isEmpty()); // nothing is ever shown
        if (!logErrors) {
            QVERIFY(!QFile::exists(log));
            return;
        }
        const QString text = QString::fromUtf8(readFile(log));
        // Splitting on CR LF gives two entries of four lines, 8 lines, plus the empty text after
        // the final CR LF, 9 in all. Index 4 is the second entry's time stamp, which is left
        // unchecked.
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 9); // two entries of four lines and the empty rest after the last CR LF
        QVERIFY(lines.at(0).startsWith(QStringLiteral("Error Time Stamp: ")));
        QCOMPARE(lines.at(1), QStringLiteral("Error Class: EDatabaseError"));
        QCOMPARE(lines.at(2), QStringLiteral("Error Message: first failure"));
        QCOMPARE(lines.at(3), QStringLiteral("-->>"));
        QVERIFY(lines.at(5).startsWith(QStringLiteral("Error Class: ")));
        QCOMPARE(lines.at(6), QStringLiteral("Error Message: second failure"));
        QCOMPARE(lines.at(7), QStringLiteral("-->>"));
        QCOMPARE(lines.at(8), QString());
        // Any LF without a CR just before it would mean a bare line end got into the file.
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    }

    void appendsAfterExistingContent() {
        Sandbox sandbox;
        // appendEntry is handed the path directly, so this test needs neither the setting nor
        // appfolders.
        const QString log = sandbox.dataFolder() + QStringLiteral("ZodareveRor Error.log");
        // An earlier entry cut short (no line end) stays, and the new entry starts on its own line.
        writeFile(log, "Error Time Stamp: old\r\nError Class: X\r\nError Mess");
        // appendEntry returns true once the entry is written. The test then checks that the
        // partial old text is kept and that CR LF is added before the new stamp.
        QVERIFY(errorlog::appendEntry(log, EInOutError(QStringLiteral("disk full"))));
        const QByteArray text = readFile(log);
        QVERIFY(
            text.startsWith("Error Time Stamp: old\r\nError Class: X\r\nError Mess\r\nError Time Stamp: "));
        QVERIFY(text.endsWith("Error Class: EInOutError\r\nError Message: disk full\r\n-->>\r\n"));
    }

    void unwritableLogIsDropped() {
        Sandbox sandbox;
        ScriptedPrompts prompts;
        Info().SetVariable(ivLOGFILE, true);
        // No data folder: the log cannot be written, and the handler still returns quietly.
        QVERIFY(!LogError(EDatabaseError(QStringLiteral("x"))));
        ApplicationEventsException(EDatabaseError(QStringLiteral("x")));
        QVERIFY(!QFile::exists(appfolders::errorLogFile()));
        QVERIFY(prompts.asked.isEmpty());
    }

    void damagedSettingsDoNotEscapeTheHandler() {
        Sandbox sandbox;
        // The settings file holds text that cannot be read as settings. The handler must swallow
        // whatever reading it causes.
        writeFile(sandbox.settingsFile(), "garbage");
        ApplicationEventsException(EDatabaseError(QStringLiteral("x"))); // must not throw
        // The unreadable settings are left byte for byte as they were, and no log appears in the
        // data folder.
        QCOMPARE(readFile(sandbox.settingsFile()), QByteArray("garbage"));
        QVERIFY(!QFile::exists(sandbox.dataFolder() + QStringLiteral("ZodareveRor Error.log")));
    }
};

QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_errorlog.moc"
