// Import speed of the real importer.
//
//   bench_import                       generate 1,000,000 records in a temporary folder and import them
//   bench_import generate FILE [N]     write a log file of N (1,000,000) mixed long and short records
//   bench_import import FILE DB [--views]
//                                      create DB (or use the empty server database a URI names) and
//                                      import FILE into it; --views opens the data
//                                      module's views first, as the window has them
//   bench_import fill DB EVENTS        create DB holding EVENTS events in downloads of 1,000,000:
//                                      every other one of unit 4242 (the generated log's unit) in
//                                      earlier years, the others of other units at the log's dates
//   bench_import into FILE DB [--half] import FILE into the filled DB; --half first stores the
//                                      first half of FILE's records as a download of their own
//                                      (not timed). What the run added is removed afterwards.
//
// Prints one line: records=N bytes=N seconds=S cpu_seconds=S peak_rss_kib=K direct=0|1 (wall and CPU
// time of the import alone; direct: the rows went straight to the engine).
#include "core/database/datamodule.h"
#include "core/database/engine.h"
#include "core/logimport/importer.h"
#include "core/logimport/logformat.h"
#include "core/shell/errors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>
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

// Day count of 1 January 2016 (the generated log's first day) and of the same day `years` earlier.
constexpr double kLogStart = 42370.0;
double yearsBefore(int years) {
    return kLogStart - 365.25 * years;
}

bool exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "bench_import: %s: %s\n", sql, error ? error : "?");
    sqlite3_free(error);
    return false;
}

int fill(const QString& database, qint64 events) {
    try {
        TdmDataBase::createDatabase(database);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import: %s\n", qPrintable(errorMessage(e)));
        return 1;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(database).constData(), &db) != SQLITE_OK)
        return 1;
    exec(db, "PRAGMA cache_size = -262144");
    if (!exec(db, "BEGIN"))
        return 1;
    sqlite3_stmt* download = nullptr;
    sqlite3_stmt* event = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES (?, ?)", -1, &download,
                       nullptr);
    sqlite3_prepare_v2(
        db,
        "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, LimitEngSet) "
        "VALUES (?, ?, 'Overload', ?, ?, ?)",
        -1, &event, nullptr);
    constexpr qint64 kPerDownload = 1000000;
    const qint64 downloads = (events + kPerDownload - 1) / kPerDownload;
    for (qint64 d = 0; d < downloads; ++d) {
        const bool sameUnit = d % 2 == 0;
        const QByteArray unit = sameUnit ? QByteArray("4242") : QByteArray::number(9000 + d);
        const double start = sameUnit ? yearsBefore(int(d / 2) + 1) : kLogStart;
        sqlite3_bind_text(download, 1, unit.constData(), int(unit.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(download, 2, start);
        if (sqlite3_step(download) != SQLITE_DONE)
            return 1;
        sqlite3_reset(download);
        const qint64 id = sqlite3_last_insert_rowid(db);
        const qint64 n = qMin(kPerDownload, events - d * kPerDownload);
        for (qint64 i = 0; i < n; ++i) {
            sqlite3_bind_int64(event, 1, id);
            sqlite3_bind_int(event, 2, int(i % 13));
            sqlite3_bind_double(event, 3, start + double(i) * 7.0 / 86400.0);
            sqlite3_bind_double(event, 4, double(500 + (i * 7) % 3000));
            sqlite3_bind_double(event, 5, double(i % 3));
            if (sqlite3_step(event) != SQLITE_DONE) {
                std::fprintf(stderr, "bench_import: %s\n", sqlite3_errmsg(db));
                return 1;
            }
            sqlite3_reset(event);
        }
    }
    sqlite3_finalize(download);
    sqlite3_finalize(event);
    const bool ok = exec(db, "COMMIT") && exec(db, "ANALYZE");
    sqlite3_close(db);
    return ok ? 0 : 1;
}

int importInto(const QString& logFile, const QString& database, bool views, bool existing = false,
               bool half = false) {
    try {
        // A server database gets its tables when it is opened.
        if (!existing && !dbengine::isServerUri(database))
            TdmDataBase::createDatabase(database);
        TdmDataBase dm;
        dm.OpenDBConnection(database);
        if (views) {
            dm.L3DownLoadTbl->open();
            dm.L3ForkLiftEventTbl->open();
        }
        logimport::LogImporter importer(&dm);
        importer.setOptions(logimport::ImportOptions{true, false, false, {}});

        qint64 lastBefore = 0;
        if (existing) {
            QSqlQuery q(QSqlDatabase::database(dm.connectionName()));
            q.exec(QStringLiteral("SELECT MAX(DownLoad) FROM DownloadReqTable"));
            q.next();
            lastBefore = q.value(0).toLongLong();
        }
        QTemporaryDir halfDir;
        if (half) {
            QFile whole(logFile);
            if (!whole.open(QIODevice::ReadOnly))
                return 1;
            // The generated records are whole: cut at a record boundary by reading the frames.
            const QByteArray bytes = whole.readAll();
            qint64 total = 0;
            for (logformat::LogReader count(bytes); count.next();)
                ++total;
            qsizetype cut = 0;
            qint64 records = 0;
            logformat::LogReader reader(bytes);
            while (reader.next() && ++records <= total / 2)
                cut = reader.position();
            const QString halfFile = halfDir.filePath(QStringLiteral("ABCDE4242_191231.fls"));
            QFile out(halfFile);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes.left(cut)) != cut)
                return 1;
            out.close();
            // Through a data module of its own: the timed import starts as the others do.
            TdmDataBase first;
            first.OpenDBConnection(database);
            logimport::LogImporter firstImporter(&first);
            firstImporter.setOptions(logimport::ImportOptions{true, false, false, {}});
            if (firstImporter.importFile(halfFile).failed())
                return 1;
        }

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
        std::printf(
            "records=%lld already=%lld bytes=%lld seconds=%.3f cpu_seconds=%.3f peak_rss_kib=%ld direct=%d\n",
            qlonglong(r.recordsStored), qlonglong(r.recordsAlready), qlonglong(QFileInfo(logFile).size()),
            seconds, cpu, peakRssKiB(), int(logimport::LogImporter::canWriteDirectly(dm)));
        if (existing) {
            // The filled database is used again by the next run.
            QSqlQuery q(QSqlDatabase::database(dm.connectionName()));
            for (const char* table : {"EventTable", "ImportedFileTable", "DownloadReqTable"}) {
                q.prepare(QStringLiteral("DELETE FROM %1 WHERE DownLoad > ?").arg(QLatin1String(table)));
                q.addBindValue(lastBefore);
                q.exec();
            }
        }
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
    if (mode == QLatin1String("fill") && args.size() >= 4)
        return fill(args.at(2), args.at(3).toLongLong());
    if (mode == QLatin1String("into") && args.size() >= 4)
        return importInto(args.at(2), args.at(3), false, true, args.value(4) == QLatin1String("--half"));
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
    std::fprintf(stderr,
                 "usage: bench_import [generate FILE [N] | import FILE DB [--views] | fill DB EVENTS | "
                 "into FILE DB [--half]]\n");
    return 2;
}
