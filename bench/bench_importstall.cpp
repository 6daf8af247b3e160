// How long the window's event loop can go unserved while a log file imports on the worker thread.
//
//   bench_importstall [RECORDS] [--window-thread]
//       generate RECORDS (1,000,000) mixed records in a temporary folder, import them through the
//       window's import run (or, with --window-thread, on the main thread itself, handling events
//       between progress reports as the window once did), and print
//
// records=N seconds=S longest_stall_ms=M p99_gap_ms=P ticks=T: a 1 ms precise timer runs on the
// main thread throughout; the longest gap between two of its ticks is the longest stall.
#include "core/database/datamodule.h"
#include "core/logimport/importer.h"
#include "gui/logfiles/importrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

void put16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

// Records cycling through every event code (about half of them short), one a second.
QByteArray makeLog(qint64 records) {
    QByteArray out;
    out.reserve(records * 12);
    for (qint64 i = 0; i < records; ++i) {
        const int code = int(i % 13);
        const qint64 s = i % 86400;
        out.append(char(code));
        out.append(char(s % 60));
        out.append(char(s / 60 % 60));
        out.append(char(s / 3600));
        out.append(char(0));
        put16(out, quint16((16 << 9) | (3 << 5) | (1 + int(i / 86400) % 28)));
        const bool isShort =
            code == 4 || code == 5 || code == 6 || code == 7 || code == 8 || code == 10 || code == 11;
        if (!isShort) {
            put16(out, quint16(500 + (i * 7) % 3000));
            out.append(char(i % 3));
        }
        put16(out, (i & 1) ? 0xAA55 : 0x55AA);
    }
    return out;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool onWindowThread = args.contains(QStringLiteral("--window-thread"));
    const qint64 records =
        args.size() > 1 && args.at(1) != QLatin1String("--window-thread") ? args.at(1).toLongLong() : 1000000;
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("ABCDE4242_160301.fls"));
    const QString db = dir.filePath(QStringLiteral("bench.vuz"));
    {
        QFile f(log);
        const QByteArray bytes = makeLog(records);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "bench_importstall: cannot write the log file\n");
            return 1;
        }
    }
    try {
        TdmDataBase::createDatabase(db);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_importstall: %s\n", e.what());
        return 1;
    }

    logimport::ImportOptions options;
    options.suppressWarnings = true;
    options.backupOnRead = false;
    options.deleteOnRead = false;
    ImportRun run(db, {log}, 0, options);

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    qint64 ticks = 0;
    QList<qint64> gaps;
    gaps.reserve(1 << 16);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestStall = std::max(longestStall, now - lastTick);
        gaps.append(now - lastTick);
        lastTick = now;
        ++ticks;
    });
    qint64 stored = -1;
    clock.start();
    timer.start();
    if (onWindowThread) {
        TdmDataBase dm;
        dm.OpenDBConnection(db);
        logimport::LogImporter importer(&dm);
        importer.setOptions(options);
        importer.setProgressCallback([](const logimport::ImportProgress&) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        const logimport::FileImportResult r = importer.importFile(log);
        stored = r.failed() ? -1 : r.recordsStored;
    } else {
        QEventLoop loop;
        QObject::connect(&run, &ImportRun::finished, &loop, &QEventLoop::quit);
        run.start();
        loop.exec();
        const ImportRun::Outcome& outcome = run.outcome();
        if (outcome.error.isEmpty() && outcome.results.size() == 1 && !outcome.results.first().failed())
            stored = outcome.results.first().recordsStored;
    }
    QCoreApplication::processEvents(); // the tick after the last stretch
    const double seconds = clock.nsecsElapsed() / 1e9;
    timer.stop();
    if (stored < 0) {
        std::fprintf(stderr, "bench_importstall: the import failed\n");
        return 1;
    }
    std::sort(gaps.begin(), gaps.end());
    const qint64 p99 = gaps.isEmpty() ? 0 : gaps.at(qsizetype(double(gaps.size() - 1) * 0.99));
    std::printf("records=%lld seconds=%.3f longest_stall_ms=%.2f p99_gap_ms=%.2f ticks=%lld\n",
                qlonglong(stored), seconds, longestStall / 1e6, p99 / 1e6, qlonglong(ticks));
    return 0;
}
