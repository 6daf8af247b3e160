// How long the window's event loop can go unserved while a log file imports on the worker thread.
//
//   bench_importstall [RECORDS]    generate RECORDS (1,000,000) mixed records in a temporary folder,
//                                  import them through the window's import run, and print
//
// records=N seconds=S longest_stall_ms=M ticks=T: a 1 ms precise timer runs on the main thread
// throughout; the longest gap between two of its ticks is the longest stall.
#include "core/database/datamodule.h"
#include "core/logimport/importer.h"
#include "gui/logfiles/importrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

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
    const qint64 records = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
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
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
        ++ticks;
    });
    QEventLoop loop;
    QObject::connect(&run, &ImportRun::finished, &loop, &QEventLoop::quit);
    clock.start();
    timer.start();
    run.start();
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    timer.stop();

    const ImportRun::Outcome& outcome = run.outcome();
    if (!outcome.error.isEmpty() || outcome.results.size() != 1 || outcome.results.first().failed()) {
        std::fprintf(stderr, "bench_importstall: the import failed\n");
        return 1;
    }
    std::printf("records=%lld seconds=%.3f longest_stall_ms=%.2f ticks=%lld\n",
                qlonglong(outcome.results.first().recordsStored), seconds, longestStall / 1e6,
                qlonglong(ticks));
    return 0;
}
