// Import speed of the real importer.
//
//   bench_import                       generate 1,000,000 records in a temporary folder and import them
//   bench_import generate FILE [N]     write a log file of N (1,000,000) mixed long and short records
//   bench_import import FILE DB [--views]
//                                      create DB and import FILE into it; --views opens the data
//                                      module's views first, as the window has them
//
// Prints one line: records=N bytes=N seconds=S cpu_seconds=S peak_rss_kib=K direct=0|1 (wall and CPU
// time of the import alone; direct: the rows went straight to the engine).
#include "core/database/datamodule.h"
#include "core/logimport/importer.h"
#include "core/shell/errors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr qint64 kDefaultRecords = 1000000;

void put16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

// Chronological records cycling through every event code, so about half are short; the same
// sequence as the baseline program reads.
QByteArray makeLog(qint64 records) {
    QByteArray out;
    out.reserve(records * 12);
    int year = 16, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    for (qint64 i = 0; i < records; ++i) {
        const int code = int(i % 13); // 0..12; 12 has no name
        out.append(char(code));
        out.append(char(second));
        out.append(char(minute));
        out.append(char(hour));
        out.append(char(0));
        put16(out, quint16((year << 9) | (month << 5) | day));
        const bool isShort =
            code == 4 || code == 5 || code == 6 || code == 7 || code == 8 || code == 10 || code == 11;
        if (!isShort) {
            put16(out, quint16(500 + (i * 7) % 3000));
            out.append(char(i % 3));
        }
        put16(out, (i & 1) ? 0xAA55 : 0x55AA);
        // Seven seconds between events; 28 days to a month keep every date valid.
        second += 7;
        if (second >= 60) {
            second -= 60;
            if (++minute == 60) {
                minute = 0;
                if (++hour == 24) {
                    hour = 0;
                    if (++day > 28) {
                        day = 1;
                        if (++month > 12) {
                            month = 1;
                            ++year;
                        }
                    }
                }
            }
        }
    }
    return out;
}

bool writeLog(const QString& path, qint64 records) {
    QFile f(path);
    const QByteArray bytes = makeLog(records);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// User and system time of this process, in seconds.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int importInto(const QString& logFile, const QString& database, bool views) {
    try {
        TdmDataBase::createDatabase(database);
        TdmDataBase dm;
        dm.OpenDBConnection(database);
        if (views) {
            dm.L3DownLoadTbl->open();
            dm.L3ForkLiftEventTbl->open();
        }
        logimport::LogImporter importer(&dm);
        importer.setOptions(logimport::ImportOptions{true, false, false, {}});

        QElapsedTimer timer;
        const double cpuBefore = cpuSeconds();
        timer.start();
        const logimport::FileImportResult r = importer.importFile(logFile);
        const double seconds = timer.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds() - cpuBefore;
        if (r.failed()) {
            std::fprintf(stderr, "bench_import: %s\n", qPrintable(r.error));
            return 1;
        }
        std::printf("records=%lld bytes=%lld seconds=%.3f cpu_seconds=%.3f peak_rss_kib=%ld direct=%d\n",
                    qlonglong(r.recordsStored), qlonglong(QFileInfo(logFile).size()), seconds, cpu,
                    peakRssKiB(), int(logimport::LogImporter::canWriteDirectly(dm)));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import: %s\n", qPrintable(errorMessage(e)));
        return 1;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);

    if (mode == QLatin1String("generate") && args.size() >= 3) {
        const qint64 records = args.size() >= 4 ? args.at(3).toLongLong() : kDefaultRecords;
        if (!writeLog(args.at(2), records)) {
            std::fprintf(stderr, "bench_import: cannot write %s\n", qPrintable(args.at(2)));
            return 1;
        }
        return 0;
    }
    if (mode == QLatin1String("import") && args.size() >= 4)
        return importInto(args.at(2), args.at(3), args.value(4) == QLatin1String("--views"));
    if (args.size() == 1) {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("ABCDE4242_200101.fls"));
        if (!dir.isValid() || !writeLog(log, kDefaultRecords)) {
            std::fprintf(stderr, "bench_import: cannot write the log file\n");
            return 1;
        }
        return importInto(log, dir.filePath(QStringLiteral("bench.vuz")), false);
    }
    std::fprintf(stderr, "usage: bench_import [generate FILE [N] | import FILE DB [--views]]\n");
    return 2;
}
