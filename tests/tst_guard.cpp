// An error escaping a handler is never lost: it goes to standard error with its class and message
// whatever "Log Errors" says, and into the error log as well when the setting is on.
#include "core/shell/appfolders.h"
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "shell/guard.h"
#include "testsupport.h"

#include <QPushButton>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {
// Everything the process writes to standard error while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture() {
        // The test library keeps messages for its own log; the program has Qt's own handler.
        m_testHandler = qInstallMessageHandler(nullptr);
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }
    QString text() {
        restore();
        QFile f(m_file.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

private:
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
        qInstallMessageHandler(m_testHandler);
    }
    QtMessageHandler m_testHandler = nullptr;
    QTemporaryFile m_file;
    int m_saved = -1;
};
} // namespace

class TestGuard : public QObject {
    Q_OBJECT
private slots:
    void throwingHandler_data() {
        QTest::addColumn<bool>("logErrors");
        QTest::newRow("Log Errors off") << false;
        QTest::newRow("Log Errors on") << true;
    }
    void throwingHandler() {
        QFETCH(bool, logErrors);
        Sandbox sandbox;
        ScriptedPrompts prompts;
        QVERIFY(QDir().mkpath(sandbox.dataFolder()));
        Info().SetVariable(ivLOGFILE, logErrors);

        QPushButton button;
        bool after = false;
        QObject::connect(&button, &QPushButton::clicked, &button, [&after] {
            guarded([&after] {
                throw EInOutError(QStringLiteral("the stick went away"));
                after = true;
            });
        });
        StandardErrorCapture capture;
        button.click();
        const QString err = capture.text();

        QVERIFY(!after); // the handler ended where the error arose
        QVERIFY2(err.contains(QStringLiteral("EInOutError: the stick went away")), qPrintable(err));
        QVERIFY(prompts.asked.isEmpty()); // and the user saw nothing
        const QString log = appfolders::errorLogFile();
        QCOMPARE(QFile::exists(log), logErrors);
        if (logErrors) {
            const QString text = QString::fromUtf8(readFile(log));
            QVERIFY(text.contains(QStringLiteral(
                "Error Class: EInOutError\r\nError Message: the stick went away\r\n-->>\r\n")));
        }
    }

    void unknownErrorsAreNamedToo() {
        Sandbox sandbox;
        StandardErrorCapture capture;
        QVERIFY(!guarded([] { throw 42; }));
        QVERIFY(capture.text().contains(QStringLiteral("Unknown error")));
    }

    void unwritableLogIsReported() {
        Sandbox sandbox; // no data folder: the log cannot be written
        Info().SetVariable(ivLOGFILE, true);
        StandardErrorCapture capture;
        QVERIFY(!guarded([] { throw EDatabaseError(QStringLiteral("locked")); }));
        const QString err = capture.text();
        QVERIFY(err.contains(QStringLiteral("EDatabaseError: locked")));
        QVERIFY2(err.contains(QStringLiteral("The error log could not be written")), qPrintable(err));
    }
};

QTEST_MAIN(TestGuard)
#include "tst_guard.moc"
