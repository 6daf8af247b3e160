// Speed of the all-equipment report and of record clearing on large databases.
//
//   bench_reports report [EVENTS]     a database of EVENTS (100,000) events of 20 registered units,
//                                     1,000 events a download; the all-equipment report of every date
//                                     written to PDF with the template beside the program
//   bench_reports clear [EVENTS] [DELETE]
//                                     a database of EVENTS (5,000,000) events over 1,000 days; the
//                                     events of the days holding DELETE (1,000,000) of them deleted,
//                                     with the downloads left without events
//
// Each prints one line of figures: times in seconds (wall), memory as resident set sizes in KiB.
// The report line gives the resident size after page 100 and after the last page: a report whose
// memory does not grow with its length shows the two close together.
#include "core/database/datamodule.h"
#include "core/reports/recordclearing.h"
#include "core/reports/reportprinting.h"
#include "core/shell/errors.h"
#include "core/shell/prompts.h"
#include "platform/paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long currentRssKiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * 4 : -1; // pages of 4 KiB
}

void exec(QSqlQuery& q, const QString& sql) {
    if (!q.exec(sql))
        throw EDatabaseError(sql + QStringLiteral(": ") + q.lastError().text());
}

// Events spread evenly over `days` days from 1 January 2020, `perDownload` to a download; units
// "U001".. take the downloads in turn. SQLite makes the rows itself, so filling is quick.
void fill(const QString& file, qint64 events, int units, qint64 perDownload, int days) {
    TdmDataBase::createDatabase(file);
    const QString name = QStringLiteral("bench-fill");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            throw EDatabaseError(db.lastError().text());
        QSqlQuery q(db);
        exec(q, QStringLiteral("PRAGMA journal_mode=OFF"));
        exec(q, QStringLiteral("PRAGMA synchronous=OFF"));
        db.transaction();
        const qint64 downloads = (events + perDownload - 1) / perDownload;
        const double start = 43831; // 1 January 2020
        for (int u = 1; u <= units; ++u)
            exec(q, QStringLiteral("INSERT INTO EquipmentTable VALUES ('U%1', 'Forklift %1, depot %2')")
                        .arg(u, 3, 10, QLatin1Char('0'))
                        .arg(u % 4 + 1));
        exec(q,
             QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                            "INSERT INTO DownloadReqTable (DownLoad, CraneID, DateTime) "
                            "SELECT x + 1, 'U' || substr('000' || (x % %2 + 1), -3, 3), %3 + x * %4 FROM n")
                 .arg(downloads - 1)
                 .arg(units)
                 .arg(start)
                 .arg(double(days) / double(downloads), 0, 'f', 9));
        // Each download's events follow one another in time; the downloads of all units interleave.
        exec(
            q,
            QStringLiteral(
                "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, LimitEngSet) "
                "SELECT x / %2 + 1, x % 13, "
                "CASE x % 13 WHEN 0 THEN 'Over 90% Limit' WHEN 1 THEN 'Under 90% Limit' "
                "WHEN 2 THEN 'Over 100% Limit' WHEN 3 THEN 'Under 100% Limit' "
                "WHEN 4 THEN 'Relay Board Not Connected' WHEN 5 THEN 'Relay Board ReConnected' "
                "WHEN 6 THEN 'System Password Entered' WHEN 7 THEN 'Powerup Forklift' "
                "WHEN 8 THEN 'Pressure Txd Error' WHEN 9 THEN 'Peak Load' "
                "WHEN 10 THEN 'Wireless Load Not Connected' WHEN 11 THEN 'Wireless Load ReConnected' "
                "ELSE NULL END, "
                "%3 + x * %4, "
                "CASE WHEN x % 13 IN (0, 1, 2, 3, 9, 12) THEN (500 + x * 7 % 3000) / 100.0 ELSE -1 END, "
                "CASE WHEN x % 13 IN (0, 1, 2, 3, 9, 12) THEN 2 ELSE -1 END FROM n")
                .arg(events - 1)
                .arg(perDownload)
                .arg(start)
                .arg(double(days) / double(events), 0, 'f', 12));
        if (!db.commit())
            throw EDatabaseError(db.lastError().text());
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

int benchReport(qint64 events) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.vuz"));
    fill(file, events, 20, 1000, 365);
    TdmDataBase dm;
    dm.OpenDBConnection(file);
    SilentPrompts prompts;
    Prompts::setInstance(&prompts);

    reports::DateSelection all;
    all.allDates = true;
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<reports::Report> report = reports::ReportAllData(dm, platformpaths::programFolder(), all);
    if (!report) {
        std::fprintf(stderr, "bench_reports: no report (is \"%s\" beside the program?)\n",
                     reports::kFleetReportTemplate);
        return 1;
    }
    const double prepare = timer.nsecsElapsed() / 1e9;
    long rssAt100 = -1;
    timer.restart();
    const reports::RenderOutcome outcome =
        report->writePdf(dir.filePath(QStringLiteral("report.pdf")), [&](int page, int) {
            if (page == 100)
                rssAt100 = currentRssKiB();
            return true;
        });
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long rssEnd = currentRssKiB();
    std::printf("events=%lld pages=%d prepare_seconds=%.3f render_seconds=%.3f pages_per_second=%.0f "
                "pdf_kib=%lld rss_page100_kib=%ld rss_end_kib=%ld peak_rss_kib=%ld\n",
                qlonglong(outcome.rows), outcome.pages, prepare, seconds, outcome.pages / seconds,
                qlonglong(QFileInfo(dir.filePath(QStringLiteral("report.pdf"))).size() / 1024), rssAt100,
                rssEnd, peakRssKiB());
    Prompts::setInstance(nullptr);
    return 0;
}

int benchClear(qint64 events, qint64 toDelete) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("clear.vuz"));
    const int days = 1000;
    QElapsedTimer timer;
    timer.start();
    fill(file, events, 20, 2500, days);
    const double fillSeconds = timer.nsecsElapsed() / 1e9;
    // The filled file must be on the disk first, or the deletion's commit would wait for it.
    ::sync();
    TdmDataBase dm;
    dm.OpenDBConnection(file);
    // The days that hold the wanted number of events, from the first.
    const int deleteDays = int(double(days) * double(toDelete) / double(events));
    const QDate first(2020, 1, 1);
    timer.restart();
    const recordclearing::ClearResult r =
        recordclearing::deleteRange(dm, first, first.addDays(deleteDays - 1));
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (r.outcome != recordclearing::Outcome::Done) {
        std::fprintf(stderr, "bench_reports: deletion failed: %s\n", qPrintable(r.error));
        return 1;
    }
    std::printf(
        "events=%lld days=%d deleted_events=%lld deleted_downloads=%lld seconds=%.3f fill_seconds=%.1f "
        "peak_rss_kib=%ld\n",
        qlonglong(events), deleteDays, qlonglong(r.events), qlonglong(r.downloads), seconds, fillSeconds,
        peakRssKiB());
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // Painting text needs the font system of a GUI application; no display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    try {
        if (mode == QLatin1String("report"))
            return benchReport(args.size() > 2 ? args.at(2).toLongLong() : 100000);
        if (mode == QLatin1String("clear"))
            return benchClear(args.size() > 2 ? args.at(2).toLongLong() : 5000000,
                              args.size() > 3 ? args.at(3).toLongLong() : 1000000);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_reports: %s\n", qPrintable(errorMessage(e)));
        return 1;
    }
    std::fprintf(stderr, "usage: bench_reports report [EVENTS] | clear [EVENTS] [DELETE]\n");
    return 2;
}
