// Events page and Fleet Overview speed on a large database: fills (once) a database with 200,000
// downloads, 20,000,000 events and 2,000 units, starts the main window offscreen and times the Events
// page (opening it, one download, one unit over one year, overloads of the whole fleet, sorting by
// each column and scrolling to the end and to the middle, and by date to a third) and the Fleet Overview (its
// table and charts for all dates and for one year, another unit's charts, per week). Prints the figures and
// the peak memory.
//   bench_events DATABASE [DOWNLOADS EVENTS UNITS]   (the file is filled when it does not exist;
//                                                    a postgresql:// URI is used as it is)
//   bench_events DATABASE --startup                  (times the start-up alone, and ends)
//   bench_events --sql FROM TO                       (prints the export statement of those days)
#include "core/database/datamodule.h"
#include "core/database/engine.h"
#include "core/events/eventquery.h"
#include "core/shell/info.h"
#include "core/shell/updateservice.h"
#include "gui/events/eventsmodel.h"
#include "gui/events/eventspage.h"
#include "gui/events/gridwindow.h"
#include "gui/overview/fleetoverviewpage.h"
#include "platform/keystore.h"
#include "shell/mainwindow.h"
#include "shell/programentry.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {
long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
double ms(QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

// Downloads in date order over two years from 1 March 2023, each of one unit; their events in the
// order a log file holds them, as imports store them; a mix of codes, one in eight an overload.
void fill(const QString& file, int downloads, qint64 events, int units) {
    TdmDataBase::createDatabase(file);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(file);
    db.open();
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    q.exec(QStringLiteral("PRAGMA cache_size=-262144"));
    db.transaction();
    q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i < %1 - 1) "
                          "INSERT INTO EquipmentTable (SerialNumber, Description) SELECT printf('%04d', i), "
                          "CASE i % 4 WHEN 0 THEN 'Reach truck ' WHEN 1 THEN 'Counterbalance, depot ' "
                          "WHEN 2 THEN 'Yard tug ' ELSE 'Order picker ' END || (i / 4 + 1) FROM n")
               .arg(units));
    q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < %1) "
                          "INSERT INTO DownloadReqTable (CraneID, DateTime) SELECT printf('%04d', i % %2), "
                          "45000 + i * 730.0 / %1 FROM n")
               .arg(downloads)
               .arg(units));
    const qint64 perDownload = qMax<qint64>(1, events / downloads);
    q.exec(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i < %1 - 1), "
            "c(i, code) AS (SELECT i, CASE (i * 7919) % 16 WHEN 0 THEN 0 WHEN 1 THEN 2 WHEN 2 THEN 9 "
            "WHEN 3 THEN 1 WHEN 4 THEN 3 WHEN 5 THEN 4 WHEN 6 THEN 5 WHEN 7 THEN 6 WHEN 8 THEN 8 "
            "WHEN 9 THEN 10 WHEN 10 THEN 11 WHEN 11 THEN 200 ELSE 7 END FROM n) "
            "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, LimitEngSet) "
            "SELECT 1 + i / %2, code, CASE code WHEN 0 THEN 'Over 90% Limit' WHEN 1 THEN 'Under 90% Limit' "
            "WHEN 2 THEN 'Over 100% Limit' WHEN 3 THEN 'Under 100% Limit' WHEN 4 THEN 'Relay Board Not "
            "Connected' WHEN 5 THEN 'Relay Board ReConnected' WHEN 6 THEN 'System Password Entered' "
            "WHEN 7 THEN 'Powerup Forklift' WHEN 8 THEN 'Pressure Txd Error' WHEN 9 THEN 'Peak Load' "
            "WHEN 10 THEN 'Wireless Load Not Connected' WHEN 11 THEN 'Wireless Load ReConnected' END, "
            "45000 + (1 + i / %2) * 730.0 / %3 - 3 + (i % %2) * 3.0 / %2 + 0.0000115, "
            "CASE WHEN code IN (4,5,6,7,8,10,11) THEN -1 ELSE ((i * 37) % 60000) / 100.0 END, "
            "CASE WHEN code IN (4,5,6,7,8,10,11) THEN -1 ELSE 2 END FROM c")
            .arg(events)
            .arg(perDownload)
            .arg(downloads));
    db.commit();
    q.finish();
    db.close();
}

// The statement with its values written in (they are numbers), for the sqlite3 shell.
QString inlined(const events::Statement& s) {
    QString sql = s.sql;
    for (const QVariant& v : s.values)
        sql.replace(sql.indexOf(QLatin1Char('?')), 1, QString::number(v.toDouble(), 'g', 17));
    return sql;
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc == 4 && qstrcmp(argv[1], "--sql") == 0) {
        events::EventFilter f;
        f.from = QDate::fromString(QString::fromLatin1(argv[2]), Qt::ISODate);
        f.to = QDate::fromString(QString::fromLatin1(argv[3]), Qt::ISODate);
        std::printf("%s;\n", qPrintable(inlined(events::rowStatement(f))));
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: bench_events DATABASE [DOWNLOADS EVENTS UNITS | --startup] | --sql FROM TO\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QApplication app(argc, argv);
    // A server database (postgresql://...) is used as it is; fill it with quenvara-cli copy-db.
    const QString name = QString::fromLocal8Bit(argv[1]);
    const bool server = dbengine::isServerUri(name);
    const QFileInfo database(name);
    const bool startupOnly = argc == 3 && qstrcmp(argv[2], "--startup") == 0;
    const int downloads = argc > 2 && !startupOnly ? atoi(argv[2]) : 200000; // when filling
    const qint64 events = argc > 3 ? atoll(argv[3]) : 20000000;
    const int units = argc > 4 ? atoi(argv[4]) : 2000;

    Info().setStore(std::make_shared<KeyStore>());
    Info().RegPath = QString::fromLatin1(kSettingsKeyPath);
    programentry::firstRunSetup();
    QElapsedTimer t;
    if (!server && !database.exists()) {
        t.start();
        fill(database.absoluteFilePath(), downloads, events, units);
        std::printf("filled %d downloads, %lld events, %d units in %.0f s\n", downloads,
                    static_cast<long long>(events), units, ms(t) / 1000);
        return 0;
    }
    if (server) {
        Info().SetVariable(ivDATABASESERVER, name);
    } else {
        Info().SetVariable(ivDATABASEPATH, database.absolutePath() + QLatin1Char('/'));
        Info().SetVariable(ivDATABASENAME, database.fileName());
    }
    const long before = peakKb();

    OfflineUpdateService updates;
    t.start();
    std::unique_ptr<programentry::Windows> windows = programentry::createWindows(&updates);
    TMainFrm* main = windows->mainWindow;
    main->show();
    app.processEvents();
    std::printf("start-up and first showing of the viewer: %.1f ms\n", ms(t));
    if (startupOnly)
        return 0;

    auto* pages = main->findChild<QTabWidget*>(QStringLiteral("PageCtrl"));
    auto* page = main->findChild<EventsPage*>(QStringLiteral("EventsPage"));
    auto* grid = page->findChild<QTableView*>(QStringLiteral("EventGrid"));
    // A step ends when the grid has painted its first screen of rows.
    const auto shown = [&](const char* what) {
        grid->viewport()->repaint();
        app.processEvents();
        std::printf("%-44s %8.1f ms  (%lld events, %.1f MB peak)\n", what, ms(t),
                    static_cast<long long>(page->model()->matchCount()), peakKb() / 1024.0);
    };
    t.restart();
    pages->setCurrentWidget(page);
    shown("opening the Events page");

    // A download from the middle and its unit.
    QSqlQuery middle(QSqlDatabase::database(windows->dataModule->connectionName(), false));
    middle.exec(QStringLiteral("SELECT DownLoad, CraneID FROM DownloadReqTable WHERE DownLoad = "
                               "(SELECT MAX(DownLoad) / 2 FROM DownloadReqTable)"));
    middle.next();
    const qint64 download = middle.value(0).toLongLong();
    const QString unit = middle.value(1).toString();
    middle.finish();
    t.restart();
    page->showDownload(download);
    shown("one download");

    events::EventFilter f;
    f.unit = unit;
    f.unitInDescription = true;
    f.from = QDate(2024, 1, 1);
    f.to = QDate(2024, 12, 31);
    t.restart();
    page->model()->setFilter(f);
    shown("one unit over one year");

    f = {};
    f.overloadsOnly = true;
    t.restart();
    page->model()->setFilter(f);
    shown("overloads only, whole fleet");

    t.restart();
    page->model()->setFilter({});
    shown("no filter again");
    for (int c = 0; c < int(events::Column::Count); ++c) {
        for (Qt::SortOrder o : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            t.restart();
            grid->sortByColumn(c, o);
            const QString what =
                QStringLiteral("sort by %1 %2")
                    .arg(events::columnTitle(events::Column(c)),
                         o == Qt::AscendingOrder ? QStringLiteral("asc") : QStringLiteral("desc"));
            shown(qPrintable(what));
        }
    }
    grid->sortByColumn(0, Qt::AscendingOrder);
    t.restart();
    // As a user drags the scroll bar to its end (the page's own for a long list).
    if (QScrollBar* bar = page->gridWindow()->scrollBar(); bar->isVisible())
        bar->setValue(bar->maximum());
    else
        grid->scrollToBottom();
    shown("scrolling to the end");
    t.restart();
    if (QScrollBar* bar = page->gridWindow()->scrollBar(); bar->isVisible())
        bar->setValue(bar->maximum() / 2);
    else
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
    shown("scrolling to the middle");
    // The same in the list by date.
    grid->sortByColumn(int(events::Column::Date), Qt::AscendingOrder);
    t.restart();
    if (QScrollBar* bar = page->gridWindow()->scrollBar(); bar->isVisible())
        bar->setValue(bar->maximum() / 3);
    else
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 3);
    shown("by date, scrolling to a third");

    // The Fleet Overview page: each step ends when the table and the charts are drawn.
    auto* overviewPage = main->findChild<FleetOverviewPage*>(QStringLiteral("FleetOverviewPage"));
    const auto drawn = [&](const char* what) {
        overviewPage->repaint();
        app.processEvents();
        std::printf("%-44s %8.1f ms  (%lld units, %.1f MB peak)\n", what, ms(t),
                    static_cast<long long>(overviewPage->units().size()), peakKb() / 1024.0);
    };
    t.restart();
    pages->setCurrentWidget(overviewPage);
    drawn("opening the Fleet Overview (last 12 months)");
    t.restart();
    overviewPage->setRange({}, {});
    drawn("overview table and charts, all dates");
    t.restart();
    overviewPage->setRange(QDate(2024, 1, 1), QDate(2024, 12, 31));
    drawn("overview table and charts, one year");
    t.restart();
    overviewPage->selectUnit(overviewPage->units().last().plantId);
    drawn("charts of another unit, one year");
    auto* period = overviewPage->findChild<QComboBox*>(QStringLiteral("PeriodCombo"));
    t.restart();
    period->setCurrentIndex(0);
    drawn("the same unit per week");
    std::printf("peak memory: %.1f MB before the window, %.1f MB after\n", before / 1024.0,
                peakKb() / 1024.0);
    windows.reset();
    return 0;
}
