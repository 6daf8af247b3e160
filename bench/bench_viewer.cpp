// Viewer speed: opens the Database Viewer on 100,000 downloads and 5,000,000 events, then times
// showing the page, sorting by each column and stepping with the navigator. Prints the figures
// and the peak memory. Usage: bench_viewer [downloads] [events]
#include "core/database/datamodule.h"
#include "core/shell/info.h"
#include "core/shell/updateservice.h"
#include "platform/keystore.h"
#include "shell/mainwindow.h"
#include "shell/programentry.h"
#include "widgets/dbnavigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {
// Reads the highest resident size the process has reached so far, as getrusage reports it
// (kilobytes on Linux). The figure only ever grows, so the two values printed at the end are both
// peaks, not the memory in use at that moment.
long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
// Milliseconds since the timer's last start or restart, keeping the fraction below a millisecond.
double ms(QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

// Fills the database named by the settings, which must already hold the tables, since only rows
// are inserted here. Journaling and syncing are switched off and both inserts share one
// transaction, so the millions of rows cost little time. The connection has its own name so that
// it does not meet the program's own connection.
void fill(const QString& file, int downloads, qint64 events) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(file);
    db.open();
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    db.transaction();
    // Downloads 1 to N, each with a random four-digit CraneID from 0000 to 4999, fifty to a day.
    // For example, i = 100 gives the DateTime 45002.
    q.exec(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < %1) "
            "INSERT INTO DownloadReqTable (CraneID, DateTime) SELECT printf('%04d', abs(random()) % 5000), "
            "45000 + i / 50.0 FROM n")
            .arg(downloads));
    // The counter runs from 0 to events - 1. Event i goes to download 1 + i % downloads, so with
    // 100,000 downloads and 5,000,000 events each download gets 50 events spread over the whole
    // range. All events are code 7 without a limit, a thousand to a day.
    q.exec(QStringLiteral(
               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i < %1 - 1) "
               "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, LimitEngSet) "
               "SELECT 1 + i % %2, 7, 'Powerup Forklift', 45000 + i / 1000.0, -1, -1 FROM n")
               .arg(events)
               .arg(downloads));
    // The rows are committed before the connection closes, so the window created later reads them
    // all.
    db.commit();
    q.finish();
    db.close();
}
} // namespace

// The environment is set before QApplication exists, so that the offscreen platform and the
// temporary home and configuration folders are in force. `home` is declared before `app`, so the
// folder outlives the application and is removed after it.
int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QApplication app(argc, argv);
    const int downloads = argc > 1 ? atoi(argv[1]) : 100000;
    const qint64 events = argc > 2 ? atoll(argv[2]) : 5000000;

    // RegPath must be set before any ReturnVariable call, and firstRunSetup runs before the path
    // is read. The database file named by the two settings is then the one the fill writes into.
    Info().setStore(std::make_shared<KeyStore>());
    Info().RegPath = QString::fromLatin1(kSettingsKeyPath);
    programentry::firstRunSetup();
    const QString file =
        Info().ReturnVariable(ivDATABASEPATH).toString() + Info().ReturnVariable(ivDATABASENAME).toString();
    QElapsedTimer t;
    t.start();
    fill(file, downloads, events);
    std::printf("filled %d downloads, %lld events in %.0f ms\n", downloads, static_cast<long long>(events),
                ms(t));
    // Peak memory before any window exists, to set against the peak after the viewer has worked.
    const long before = peakKb();

    // createWindows receives the update service by pointer. `windows` is declared after `updates`
    // and is reset before the end, so the service outlives the windows.
    OfflineUpdateService updates;
    t.restart();
    std::unique_ptr<programentry::Windows> windows = programentry::createWindows(&updates);
    TMainFrm* main = windows->mainWindow;
    main->show();
    // Handing the events to the loop lets the show and the first paint happen before the timer is
    // read.
    app.processEvents();
    std::printf("start-up and first showing of the viewer: %.1f ms\n", ms(t));

    // The children are looked up by their object names and used without a null check, so these
    // names must match the window's.
    auto* pages = main->findChild<QTabWidget*>(QStringLiteral("PageCtrl"));
    auto* grid = main->findChild<QTableView*>(QStringLiteral("EventDBGrid"));
    // Switching to the unit register first makes the switch back to the viewer a real page change
    // whose cost the timer measures.
    pages->setCurrentIndex(pages->indexOf(main->findChild<QWidget*>(QStringLiteral("UnitRegisterSHT"))));
    t.restart();
    pages->setCurrentIndex(pages->indexOf(main->findChild<QWidget*>(QStringLiteral("DBViewerSHT"))));
    app.processEvents();
    std::printf("showing the page again: %.1f ms\n", ms(t));

    // Indexed by column number; entry 0 stays empty because the sorting loop starts at column 1.
    const char* names[] = {"", "DownLoad", "Plant ID", "DownloadDateTime"};
    for (int c = 1; c <= 3; ++c) {
        for (Qt::SortOrder o : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            t.restart();
            // Each column is sorted both ways. processEvents lets the re-query and the repaint
            // finish inside the timed stretch.
            grid->sortByColumn(c, o);
            app.processEvents();
            std::printf("sort by %-16s %s: %.1f ms\n", names[c], o == Qt::AscendingOrder ? "asc " : "desc",
                        ms(t));
        }
    }
    auto* nav = main->findChild<DBNavigator*>(QStringLiteral("MainDBNav"));
    // The buttons are pressed in this order: First, Next, Last, Prior. Each press and the repaint
    // it causes are timed separately.
    for (DBNavigator::Button b :
         {DBNavigator::First, DBNavigator::Next, DBNavigator::Last, DBNavigator::Prior}) {
        t.restart();
        nav->press(b);
        app.processEvents();
        // QMetaEnum::fromType needs DBNavigator::Button to be declared with Q_ENUM, so that the
        // button's name can be printed.
        std::printf("navigator %-5s: %.1f ms\n", QMetaEnum::fromType<DBNavigator::Button>().valueToKey(b),
                    ms(t));
    }
    std::printf("peak memory: %.1f MB before the window, %.1f MB after\n", before / 1024.0,
                peakKb() / 1024.0);
    // The windows are destroyed explicitly while `updates` and `app` still exist.
    windows.reset();
    return 0;
}
