/* The floor for import speed: the same rows as the importer writes, by hand, in plain C on sqlite3.
 * One transaction, one prepared statement, the program's schema with its indexes.
 *
 *   bench_import_baseline FILE DB     (DB must not exist)
 *
 * Prints one line: records=N bytes=N seconds=S cpu_seconds=S peak_rss_kib=K (wall and CPU time from
 * reading the file to the commit). */
#include <sqlite3.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

/* Statements run in this order on the new file; the CREATE TABLE statements have no IF NOT EXISTS,
   so a file that already holds these tables fails here and the program exits. */
static const char* const kSchema[] = {
    "CREATE TABLE DownloadReqTable ( DownLoad INTEGER PRIMARY KEY AUTOINCREMENT, CraneID VARCHAR(30), "
    "DateTime DATETIME, FromDate DATETIME, ToDate DATETIME )",
    "CREATE INDEX IF NOT EXISTS DownloadReqTable_CraneID ON DownloadReqTable (CraneID)",
    "CREATE TABLE EquipmentTable ( SerialNumber VARCHAR(15), Description VARCHAR(50) )",
    "CREATE INDEX IF NOT EXISTS EquipmentTable_SerialNumber ON EquipmentTable (SerialNumber)",
    "CREATE TABLE EventTable ( DownLoad INTEGER, LogEvent SMALLINT, EventString VARCHAR(30), EventState "
    "BOOLEAN, "
    "DateTime DATETIME, LimitValue DOUBLE, LimitEngSet DOUBLE )",
    "CREATE INDEX IF NOT EXISTS EventTable_DownLoad_DateTime ON EventTable (DownLoad, DateTime)",
    "CREATE INDEX IF NOT EXISTS EventTable_DateTime ON EventTable (DateTime)",
    "CREATE INDEX IF NOT EXISTS EventTable_LogEvent_DownLoad ON EventTable (LogEvent, DownLoad)",
    "CREATE INDEX IF NOT EXISTS EventTable_LimitValue_DownLoad ON EventTable (LimitValue, DownLoad)",
};

/* Names indexed by event code 0 to 11; any higher code is stored with a NULL name. */
static const char* const kNames[12] = {
    "Over 90% Limit",
    "Under 90% Limit",
    "Over 100% Limit",
    "Under 100% Limit",
    "Relay Board Not Connected",
    "Relay Board ReConnected",
    "System Password Entered",
    "Powerup Forklift",
    "Pressure Txd Error",
    "Peak Load",
    "Wireless Load Not Connected",
    "Wireless Load ReConnected",
};

/* A short record is 9 bytes: code, 4-byte time, 2-byte date and a 2-byte terminator. Every other
   code adds a 2-byte value and a 1-byte exponent, making 12. */
static int isShort(int code) {
    return code == 4 || code == 5 || code == 6 || code == 7 || code == 8 || code == 10 || code == 11;
}
/* Little-endian 16-bit word, as the log stores all its words. */
static unsigned u16(const unsigned char* p) {
    return (unsigned)p[0] | ((unsigned)p[1] << 8);
}
/* A record is accepted only when its last two bytes read as one of these two words. */
static int isTerm(unsigned w) {
    return w == 0x55AA || w == 0xAA55;
}

/* Days since 1970-01-01 of a civil date (proleptic Gregorian). */
static long daysFromCivil(long y, unsigned m, unsigned d) {
    /* Shifts the year so that March is month 0 and a leap day falls at the year's end. For
       1970-01-01 this gives y=1969, era=4, yoe=369, doy=306, doe=135080, and
       4*146097+135080-719468 = 0. */
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long)doe - 719468;
}
static int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return days[m - 1];
}

/* Day count since 1899-12-30; 0 when the date does not exist. */
static int decodeDateTime(uint32_t ts, unsigned ds, double* out) {
    /* Date word bits: day 0-4, month 5-8, years after 2000 in 9-15. For example, 2016-01-01 is
       (16<<9)|(1<<5)|1 = 8225, which decodes to 16801-(-25569) = 42370 days. */
    int day = ds & 0x1F, month = (ds >> 5) & 0x0F, year = ds >> 9;
    if (day == 0)
        day = 1;
    if (month == 0 || month > 12)
        month = 1;
    if (year >= 100)
        year = 11;
    year += 2000;
    /* Out-of-range fields are replaced by defaults above, but a day past its month's end (30
       February) yields no date and the row gets NULL. */
    if (day > daysInMonth(year, month))
        return 0;
    /* Seconds are in the low byte, minutes in the next and hours in the third; the top byte is not
       read. For example, 12:00:00 adds 43200*1000/86400000 = 0.5 day. */
    int hours = (ts >> 16) & 0xFF, mins = (ts >> 8) & 0xFF, secs = ts & 0xFF;
    if (hours > 23)
        hours = 0;
    if (mins > 59)
        mins = 0;
    if (secs > 59)
        secs = 0;
    const long days = daysFromCivil(year, (unsigned)month, (unsigned)day) - daysFromCivil(1899, 12, 30);
    *out = (double)days + (hours * 3600 + mins * 60 + secs) * 1000 / 86400000.0;
    return 1;
}

static double cpuSeconds(void) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/* Ends the process at once; the open transaction and statements are left as they are. */
static void fail(sqlite3* db, const char* what) {
    fprintf(stderr, "bench_import_baseline: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
    exit(1);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_import_baseline FILE DB\n");
        return 2;
    }
    sqlite3* db = NULL;
    if (sqlite3_open(argv[2], &db) != SQLITE_OK)
        fail(db, "open");
    for (size_t i = 0; i < sizeof kSchema / sizeof kSchema[0]; ++i)
        if (sqlite3_exec(db, kSchema[i], NULL, NULL, NULL) != SQLITE_OK)
            fail(db, kSchema[i]);

    /* Timing starts after the schema exists, so table and index creation is not counted, while
       reading the file is. */
    struct timespec t0, t1;
    const double cpu0 = cpuSeconds();
    clock_gettime(CLOCK_MONOTONIC, &t0);

    FILE* f = fopen(argv[1], "rb");
    if (!f)
        fail(NULL, "cannot open the log file");
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* Asks for at least one byte so that an empty file does not look like an allocation failure;
       such a file stores no events. */
    unsigned char* buf = malloc(size > 0 ? (size_t)size : 1);
    if (!buf || fread(buf, 1, (size_t)size, f) != (size_t)size)
        fail(NULL, "cannot read the log file");
    fclose(f);

    /* Every row goes into a single transaction that is committed once at the end. */
    if (sqlite3_exec(db, "BEGIN", NULL, NULL, NULL) != SQLITE_OK)
        fail(db, "begin");
    sqlite3_stmt* dl = NULL;
    /* One download row with a fixed unit and date; every event below refers to its rowid. */
    if (sqlite3_prepare_v2(db, "INSERT INTO DownloadReqTable (CraneID, DateTime) VALUES (?, ?)", -1, &dl,
                           NULL))
        fail(db, "prepare download");
    sqlite3_bind_text(dl, 1, "4242", -1, SQLITE_STATIC);
    sqlite3_bind_double(dl, 2, 45000.5);
    if (sqlite3_step(dl) != SQLITE_DONE)
        fail(db, "download");
    sqlite3_finalize(dl);
    const sqlite3_int64 download = sqlite3_last_insert_rowid(db);

    sqlite3_stmt* ins = NULL;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO EventTable (DownLoad, LogEvent, EventString, DateTime, LimitValue, "
                           "LimitEngSet) VALUES (?, ?, ?, ?, ?, ?)",
                           -1, &ins, NULL))
        fail(db, "prepare events");
    /* Bound once, because sqlite3_reset keeps bindings, so this value stays in place for every
       step. */
    sqlite3_bind_int64(ins, 1, download);

    long records = 0;
    long pos = 0;
    while (pos < size) {
        const int code = buf[pos];
        const long len = isShort(code) ? 9 : 12;
        /* The expected length comes from the code byte alone, so a wrong code or a truncated tail
           shows up as a missing terminator. */
        if (pos + len > size || !isTerm(u16(buf + pos + len - 2))) {
            /* Damaged: drop up to and including the next terminator (none in generated files). */
            long at = pos + len - 2;
            /* Scans forward one byte at a time from where the terminator should have been and
               resumes just past the first one found, or at the end of the buffer; the skipped
               bytes are not counted as a record. */
            while (at + 2 <= size && !isTerm(u16(buf + at)))
                ++at;
            pos = at + 2 <= size ? at + 2 : size;
            continue;
        }
        const uint32_t ts = (uint32_t)buf[pos + 1] | ((uint32_t)buf[pos + 2] << 8) |
                            ((uint32_t)buf[pos + 3] << 16) | ((uint32_t)buf[pos + 4] << 24);
        const unsigned ds = u16(buf + pos + 5);
        double limit = -1, engSet = -1;
        if (!isShort(code)) {
            const unsigned raw = u16(buf + pos + 7);
            const int e = buf[pos + 9];
            double v = raw;
            /* The exponent byte scales the raw value: raw 1234 with exponent 2 gives 12.34 and
               with exponent 1 gives 123.4. */
            if (e == 2)
                v = raw / 100.0;
            else if (e == 1)
                v = raw / 10.0;
            /* Rounding through float stores the single-precision value rather than the exact
               quotient. */
            limit = (double)(float)v;
            engSet = e;
        }
        double when;
        sqlite3_bind_int(ins, 2, code);
        if (code < 12)
            sqlite3_bind_text(ins, 3, kNames[code], -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(ins, 3);
        if (decodeDateTime(ts, ds, &when))
            sqlite3_bind_double(ins, 4, when);
        else
            sqlite3_bind_null(ins, 4);
        sqlite3_bind_double(ins, 5, limit);
        sqlite3_bind_double(ins, 6, engSet);
        if (sqlite3_step(ins) != SQLITE_DONE)
            fail(db, "event");
        /* Every per-row parameter is bound again on each pass, so the reset only needs to rewind
           the statement. */
        sqlite3_reset(ins);
        ++records;
        pos += len;
    }
    sqlite3_finalize(ins);
    if (sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK)
        fail(db, "commit");
    /* The clock stops after the commit; freeing the buffer and closing the database fall outside
       the timing. */
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const double cpu = cpuSeconds() - cpu0;
    free(buf);
    sqlite3_close(db);

    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    /* A negative nanosecond difference is added as a negative fraction, so the total stays correct
       across a second boundary. */
    const double seconds = (double)(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
    printf("records=%ld bytes=%ld seconds=%.3f cpu_seconds=%.3f peak_rss_kib=%ld\n", records, size, seconds,
           cpu, usage.ru_maxrss);
    return 0;
}
