#pragma once
// The fleet overview: per-unit counts of the event kinds over a range of whole days, a unit's
// events per week or month and its peak loads over time, and the CSV form of the unit table.
//
// The numbers come from EventSummaryTable, one row per download and day (day null for events
// without a date) with the day's counts per kind, its highest peak load and its first and last
// event time. Imports add the rows of each new download in the same transaction as its events;
// record clearing deletes the rows of the days it clears. Whole-day ranges are exact on it: a day
// row holds only events of that day. A file made before the table existed gets it, filled from
// EventTable, the first time ensureEventSummary runs on it.
//
// Threading: every function works on the connection it is given, on that connection's thread.
#include "core/database/engine.h"

#include <QDate>
#include <QIODevice>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <array>
#include <map>
#include <optional>

namespace overview {

inline constexpr const char* kSummaryTable = "EventSummaryTable";
// Codes 0..11 have names; every other code counts as "other".
inline constexpr int kNamedKinds = 12;
// The count columns of the summary table and of the CSV file, codes 0..11 in code order.
inline constexpr std::array<const char*, kNamedKinds> kKindColumns = {
    "Over90",   "Under90", "Over100",  "Under100", "RelayLost",    "RelayBack",
    "Password", "Powerup", "TxdError", "Peak",     "WirelessLost", "WirelessBack"};
inline constexpr int kPeakLoadCode = 9;

inline constexpr char kCsvHeader[] =
    "PlantID,Description,Downloads,Events,FirstDate,LastDate,MaxPeak,Over90,Under90,Over100,Under100,"
    "RelayLost,RelayBack,Password,Powerup,TxdError,Peak,WirelessLost,WirelessBack,Other";

// Creates the summary table and its index when the file lacks them and fills it from the events
// stored, in one transaction. True when it was created now. Throws EDatabaseError.
bool ensureEventSummary(const QSqlDatabase& db);
// A file's index of the day rows by day with their counts: the running totals by date of the
// Events page read it alone. Made with the table; older files get it when they are opened.
QString fileDayIndexName();
QString fileDayIndexStatement();
// Whether the database has the summary table (it is then exact). Throws EDatabaseError.
bool summaryExists(const QSqlDatabase& db);
// Sums the stored events up again from scratch (after the events were copied in whole).
void refillEventSummary(const QSqlDatabase& db);
// The statement that fills the empty summary table from every stored event, in the engine's words.
QString fillStatement(dbengine::Engine engine);
// The summary rows of one download gathered while its events are written (the importer's way: no
// second pass over the new events), then stored in the writer's transaction. Gives the rows
// ensureEventSummary would make from the same events.
class DaySummaries {
public:
    void add(int code, const std::optional<double>& dateTime, double limitValue, double limitEngSet);
    // Throws EDatabaseError.
    void store(const QSqlDatabase& db, qint64 download) const;
    bool isEmpty() const { return m_days.empty(); }

private:
    struct Day {
        qint64 events = 0;
        std::array<qint64, kNamedKinds + 1> kinds{};
        std::optional<double> maxPeak;
        std::optional<double> first, last;
    };
    std::map<std::optional<qint64>, Day> m_days; // by whole day; empty for events without a date
};
// The number of stored events, from the summary when the file has it (no pass over EventTable);
// empty when it has none yet. Throws EDatabaseError.
std::optional<qint64> storedEventCount(const QSqlDatabase& db);
// The statement that deletes the summary rows of whole days [first, end) (two bound day counts).
QString deleteDaysStatement();

// Whole days, both included; invalid dates mean all dates (events without a date included).
struct DayRange {
    QDate from;
    QDate to;
    bool allDates() const { return !from.isValid() || !to.isValid(); }
    bool contains(const QDate& day) const { return allDates() || (day >= from && day <= to); }
};

struct KindCounts {
    std::array<qint64, kNamedKinds> named{};
    qint64 other = 0;
    qint64 total() const;
    // Over 90 %, over 100 % and peak loads: what "overloads only" shows on the Events page.
    qint64 overloads() const;
    KindCounts& operator+=(const KindCounts& o);
};

struct UnitSummary {
    QString plantId;
    QString description;     // empty when the unit is not in the unit register
    bool registered = false; // the unit register holds the plant id
    qint64 downloads = 0;
    qint64 events = 0;
    KindCounts kinds;
    std::optional<double> maxPeak; // the highest limit value of a peak-load event
    QDate firstDate;               // invalid when no event of the unit in the range has a date
    QDate lastDate;
    // Overloads per 1,000 events; 0 without events.
    double overloadsPerThousand() const;
};

// One row per unit with events in the range, ordered by plant id. Throws EDatabaseError.
QList<UnitSummary> unitSummaries(const QSqlDatabase& db, const DayRange& range);
// The units with the most overloads per 1,000 events first (ties: more events first, then plant id).
QList<UnitSummary> rankedByOverloads(QList<UnitSummary> units);

enum class Period { Week, Month };
struct PeriodCounts {
    QDate first; // Monday of the week or first of the month
    QDate last;  // Sunday or last day of the month
    KindCounts kinds;
};
// The dated events of one unit in the range per week or month, every period from the first to the
// last one with events (empty ones included). Throws EDatabaseError.
QList<PeriodCounts> unitPeriods(const QSqlDatabase& db, const QString& plantId, const DayRange& range,
                                Period period);

struct PeakPoint {
    QDate day;
    double maxPeak = 0;
    qint64 peakEvents = 0;
};
// The highest peak load of each day of one unit with peak-load events in the range, in day
// order. Throws EDatabaseError.
QList<PeakPoint> unitPeaks(const QSqlDatabase& db, const QString& plantId, const DayRange& range);

// The CSV file of the unit table: UTF-8, CRLF line ends, RFC 4180 quoting, kCsvHeader first.
void writeCsv(const QList<UnitSummary>& units, QIODevice& out);
// Written into a temporary file beside `path` and renamed when complete; the error text, empty
// when it went through.
QString exportCsvFile(const QList<UnitSummary>& units, const QString& path);
// MaxPeak as the file writes it: the shortest decimal that reads back as the same
// single-precision value; empty without a peak.
QString peakText(const std::optional<double>& peak);

} // namespace overview
