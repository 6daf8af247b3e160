// The installed program: the layout `cmake --install` makes under a prefix, the desktop entry and
// AppStream metadata as the desktop's own tools check them, and the installed quenvara-cli
// printing a report with the templates from PREFIX/share/quenvara.
#include "core/database/datamodule.h"
#include "core/reports/reportprinting.h"
#include "core/shell/oledate.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Names the installed desktop entry, metainfo file and icons in layout and the validation tests.
const char* const kAppId = "com.karvelin.Quenvara";
// The single-unit report template, used by templateLookup.
const char* const kUnitTemplate = "Forklift Event Dwnl_Report.fr3";

// Creates an empty file and any missing parent folders; a failing QVERIFY returns from this helper
// only, so the failure is recorded but the caller carries on.
void touch(const QString& path) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Finds an external checker on PATH; a missing one ends the whole test program through qFatal
// instead of failing one test.
QString tool(const char* name) {
    const QString path = QStandardPaths::findExecutable(QLatin1String(name));
    if (path.isEmpty())
        qFatal("%s is needed by this test (scripts/install-deps.sh installs it)", name);
    return path;
}

// An event database with unit 1234 registered and one of its events.
QString eventDatabase(const Sandbox& sandbox) {
    const QString database = sandbox.dataFolder() + QStringLiteral("events.vuz");
    TdmDataBase::createDatabase(database);
    // Stored as an OLE automation date written with ten decimals, so the SQL literal keeps the
    // 07:00 time of day as a fraction of the day.
    const QString day = QString::number(oledate::fromDateAndTime(QDate(2026, 3, 10), QTime(7, 0)), 'f', 10);
    // installedCliPrintsReport expects these rows to come out as one page with one event, showing
    // "Reach truck" and "Over 100% Limit".
    execSql(database,
            {QStringLiteral("INSERT INTO EquipmentTable VALUES ('1234', 'Reach truck')"),
             QStringLiteral("INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES ('1234', %1)").arg(day),
             QStringLiteral("INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, "
                            "LimitEngSet) VALUES (1, 2, 'Over 100% Limit', %1, 1234, 0)")
                 .arg(day)});
    return database;
}

} // namespace

// initTestCase installs into a temporary prefix once, and every later test reads from that tree;
// QTemporaryDir removes it when the test object is destroyed.
class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir m_prefixDir;
    QString m_prefix;
    QString path(const QString& relative) const { return m_prefix + QLatin1Char('/') + relative; }

private slots:
    void initTestCase() {
        QVERIFY(m_prefixDir.isValid());
        m_prefix = m_prefixDir.path() + QStringLiteral("/opt prefix"); // a space must not matter
        // If this install fails, Qt Test runs none of the other test functions.
        const ProgramRun r = runProgram(QStringLiteral(QUENVARA_CMAKE),
                                        {QStringLiteral("--install"), QStringLiteral(QUENVARA_BUILD_DIR),
                                         QStringLiteral("--prefix"), m_prefix});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    }

    // Templates beside the program win; the installed data folder is the fallback.
    void templateLookup_data() {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside only") << true << false << "bin/";
        QTest::newRow("installed only") << false << true << "share/quenvara/";
        QTest::newRow("both") << true << true << "bin/";
        // With neither template present, templatePath returns an empty string.
        QTest::newRow("neither") << false << false << QString();
    }
    void templateLookup() {
        QFETCH(bool, beside);
        QFETCH(bool, installed);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        QDir().mkpath(root + QStringLiteral("bin"));
        if (beside)
            touch(root + QStringLiteral("bin/") + QLatin1String(kUnitTemplate));
        if (installed)
            touch(root + QStringLiteral("share/quenvara/") + QLatin1String(kUnitTemplate));
        // Given root/bin/, the lookup tries that folder first and then root/share/quenvara/, as
        // the rows show: with both present the bin copy is returned.
        const QString found =
            reports::templatePath(root + QStringLiteral("bin/"), QLatin1String(kUnitTemplate));
        QCOMPARE(found, expected.isEmpty() ? QString() : root + expected + QLatin1String(kUnitTemplate));
    }

    void layout_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("executable");
        const QString id = QLatin1String(kAppId);
        QTest::newRow("program") << "bin/quenvara" << true;
        QTest::newRow("cli") << "bin/quenvara-cli" << true;
        QTest::newRow("unit template") << "share/quenvara/Forklift Event Dwnl_Report.fr3" << false;
        QTest::newRow("fleet template") << "share/quenvara/Forklift Event All_Report.fr3" << false;
        QTest::newRow("desktop entry") << "share/applications/" + id + ".desktop" << false;
        QTest::newRow("metainfo") << "share/metainfo/" + id + ".metainfo.xml" << false;
        QTest::newRow("icon 48") << "share/icons/hicolor/48x48/apps/" + id + ".png" << false;
        QTest::newRow("icon 128") << "share/icons/hicolor/128x128/apps/" + id + ".png" << false;
        QTest::newRow("icon 256") << "share/icons/hicolor/256x256/apps/" + id + ".png" << false;
        QTest::newRow("icon svg") << "share/icons/hicolor/scalable/apps/" + id + ".svg" << false;
        QTest::newRow("udev rule") << "lib/udev/rules.d/70-quenvara-logger.rules" << false;
        QTest::newRow("cli manual") << "share/man/man1/quenvara-cli.1.gz" << false;
        QTest::newRow("program manual") << "share/man/man1/quenvara.1.gz" << false;
        QTest::newRow("copyright") << "share/doc/quenvara/copyright" << false;
        QTest::newRow("changelog") << "share/doc/quenvara/changelog.gz" << false;
        QTest::newRow("manual contents") << "share/doc/quenvara/Pelvorin/Pelvorin.html" << false;
        QTest::newRow("manual, getting started")
            << "share/doc/quenvara/Pelvorin/getting-started.html" << false;
        QTest::newRow("manual, troubleshooting")
            << "share/doc/quenvara/Pelvorin/troubleshooting.html" << false;
    }
    void layout() {
        QFETCH(QString, file);
        QFETCH(bool, executable);
        const QFileInfo info(path(file));
        QVERIFY2(info.isFile(), qPrintable(file + QStringLiteral(" is not installed")));
        QVERIFY(info.size() > 0);
        // Each listed file must exist, be non-empty and have the executable bit exactly when the
        // row says so, so a data file installed as executable also fails.
        QCOMPARE(info.isExecutable(), executable);
    }

    // The templates are not copied beside the installed programs: they come from share/quenvara.
    void noTemplatesBesideInstalledPrograms() {
        // Exactly these two files, sorted by name; any template installed into bin adds an entry
        // and fails the comparison.
        QCOMPARE(QDir(path(QStringLiteral("bin"))).entryList(QDir::Files, QDir::Name),
                 QStringList({QStringLiteral("quenvara"), QStringLiteral("quenvara-cli")}));
    }

    void desktopEntryValidates() {
        const ProgramRun r = runProgram(tool("desktop-file-validate"),
                                        {path(QStringLiteral("share/applications/") + QLatin1String(kAppId) +
                                              QStringLiteral(".desktop"))});
        // desktop-file-validate can exit 0 while still printing hints, so its output must also be
        // empty.
        QVERIFY2(r.exitCode == 0 && r.out.trimmed().isEmpty(), qPrintable(r.out + r.err));
    }

    void metainfoValidates() {
        const ProgramRun r =
            runProgram(tool("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                              path(QStringLiteral("share/metainfo/") + QLatin1String(kAppId) +
                                                   QStringLiteral(".metainfo.xml"))});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    }

    void manualPagesRender_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("cli") << "quenvara-cli.1.gz";
        QTest::newRow("program") << "quenvara.1.gz";
    }
    // groff reads the pages without a complaint (man -l would page them; -Tutf8 -ww warns only).
    void manualPagesRender() {
        QFETCH(QString, page);
        QProcess p;
        p.setProgram(QStringLiteral("sh"));
        // The page path goes in as $1 after the "sh" that fills $0, so the quoted "$1" keeps the
        // space in the prefix intact; -z discards groff's output, leaving only warnings on stderr.
        p.setArguments({QStringLiteral("-c"), QStringLiteral("gzip -dc \"$1\" | groff -man -Tutf8 -ww -z"),
                        QStringLiteral("sh"), path(QStringLiteral("share/man/man1/") + page)});
        p.start();
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        // Any warning from gzip or groff lands on stderr and fails this comparison.
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
    }

    void installedCliVersion() {
        const ProgramRun r =
            runProgram(path(QStringLiteral("bin/quenvara-cli")), {QStringLiteral("--version")});
        QCOMPARE(r.exitCode, 0);
        // Only the "quenvara-cli " prefix is checked, so any version string after it passes.
        QVERIFY2(r.out.startsWith(QStringLiteral("quenvara-cli ")), qPrintable(r.out));
    }

    // The installed cli, with no template beside it, prints a report laid out by the installed ones.
    void installedCliPrintsReport() {
        Sandbox sandbox;
        const QString database = eventDatabase(sandbox);
        const QString pdf = sandbox.root() + QStringLiteral("/unit.pdf");
        const ProgramRun r =
            runProgram(path(QStringLiteral("bin/quenvara-cli")),
                       {QStringLiteral("report"), QStringLiteral("--db"), database, QStringLiteral("--unit"),
                        QStringLiteral("1234"), QStringLiteral("--pdf"), pdf});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The cli's output line is the PDF path, a tab, then the page and event counts from the
        // rows eventDatabase inserted.
        QCOMPARE(r.out, pdf + QStringLiteral("\tpages=1 events=1\n"));
        QProcess text;
        // The trailing "-" makes pdftotext write the text to standard output, which is read below.
        text.start(tool("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString content = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(content.contains(QStringLiteral("Reach truck")), qPrintable(content));
        QVERIFY2(content.contains(QStringLiteral("Over 100% Limit")), qPrintable(content));
    }

    // Without the installed templates the cli says which one is missing and writes nothing.
    void installedCliWithoutTemplates() {
        QTemporaryDir other;
        const QString bin = other.path() + QStringLiteral("/bin/");
        QVERIFY(QDir().mkpath(bin));
        // The copied cli runs from a bin folder with no share/quenvara beside it, so neither
        // lookup place has a template.
        QVERIFY(QFile::copy(path(QStringLiteral("bin/quenvara-cli")), bin + QStringLiteral("quenvara-cli")));
        Sandbox sandbox;
        const QString database = eventDatabase(sandbox);
        const QString pdf = sandbox.root() + QStringLiteral("/all.pdf");
        const ProgramRun r = runProgram(bin + QStringLiteral("quenvara-cli"),
                                        {QStringLiteral("report"), QStringLiteral("--db"), database,
                                         QStringLiteral("--all"), QStringLiteral("--pdf"), pdf});
        QCOMPARE(r.exitCode, 2);
        // --all needs the fleet template, so the error must name that file, and exit code 2 with
        // no PDF shows nothing was written.
        QVERIFY2(r.err.contains(QStringLiteral("Forklift Event All_Report.fr3")), qPrintable(r.err));
        QVERIFY(!QFile::exists(pdf));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
