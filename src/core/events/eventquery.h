#pragma once
// The events of the database as one filtered, sorted list: the statement behind the Events page,
// its grid and the CSV export. Filters combine (AND); every user value is bound, never pasted.
#include "core/database/engine.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>

namespace events {

// The codes "overloads only" keeps: over 90 %, over 100 %, peak load.
inline constexpr int kOverloadCodes[] = {0, 2, 9};
// Codes 0..11 have names; any other code is one of the "other codes".
inline constexpr int kNamedCodes = 12;

struct EventFilter {
    // A unit: its serial number exactly; with unitInDescription also any unit whose register
    // description contains the text (case-insensitive for ASCII letters). Empty: every unit.
    QString unit;
    bool unitInDescription = false;
    // One download.
    std::optional<qint64> download;
    // Whole days, both included; set together. Events without a date are left out by a range.
    QDate from;
    QDate to;
    // Event kinds: when set, only these codes (plus, with otherCodes, every code outside 0..11).
    std::optional<QList<int>> codes;
    bool otherCodes = false;
    // Only codes 0, 2 and 9 (together with the kinds above).
    bool overloadsOnly = false;

    bool hasDateRange() const { return from.isValid() && to.isValid(); }
    bool operator==(const EventFilter&) const = default;
};

// The grid's columns, in order; also the sort keys.
enum class Column { DownLoad, PlantID, Description, Date, Time, Event, Limit, Count };
QString columnTitle(Column column);

struct Sort {
    Column column = Column::DownLoad;
    Qt::SortOrder order = Qt::AscendingOrder;
    // A file keeps an index for the event and limit orders. When the filter keeps a large share of
    // the events, the first rows come quicker from reading that index and testing the filter on
    // each event than from the filter's own indexes and a sort of every event they pick: set this
    // then (the rows are the same either way).
    bool scanSortIndex = false;
};
// Whether a file's list in this order comes from an index of its own (see Sort::scanSortIndex).
bool hasSortIndex(Column column);

// A statement with its bound values, in order.
struct Statement {
    QString sql;
    QVariantList values;
};

// Columns every row statement gives, in this order.
enum RowField {
    fDownLoad,
    fCraneID,
    fDescription,
    fDateTime,
    fLogEvent,
    fEventString,
    fLimitValue,
    fLimitEngSet
};

// The rows matching the filter, in the sort's order (events of equal keys in the order they were
// logged); limit < 0 means all rows.
// The engine's own spelling where the two differ (a file's unless told).
// throughDownloadOrder: read through the connection's order table (buildDownloadOrder) when the
// sort is by a key of the download.
// timeWindow: a file's list by time of day read from the part of each day timeOfDayWindow gave.
Statement rowStatement(const EventFilter& filter, const Sort& sort = {}, qint64 limit = -1, qint64 offset = 0,
                       dbengine::Engine engine = dbengine::Engine::SQLite, bool throughDownloadOrder = false,
                       std::optional<double> timeWindow = std::nullopt);

// The same, from a place on in the sort's direction: a download for a sort by DownLoad, a day for
// a sort by Date (see seekInDateOrder), a place in the order table when read through it (see
// seekInDownloadOrder).
Statement rowStatementFrom(const EventFilter& filter, const Sort& sort, std::optional<qint64> start,
                           qint64 limit, qint64 offset, dbengine::Engine engine = dbengine::Engine::SQLite,
                           bool throughDownloadOrder = false,
                           std::optional<double> timeWindow = std::nullopt);

// Where the row at offset lies in the list in download order (either direction), or in the order
// of the connection's order table: its download (its place in the order table) and its place among
// that download's matching events. From the fleet overview's day rows, without stepping over the
// rows before it; empty when the filter cannot be told from them. Throws EDatabaseError when the
// engine refuses.
struct DownloadSeek {
    qint64 download = 0;
    qint64 within = 0;
};
std::optional<DownloadSeek> seekInDownloadOrder(const QSqlDatabase& db, const EventFilter& filter,
                                                Qt::SortOrder order, qint64 offset,
                                                bool throughDownloadOrder = false);

// Where the row at offset lies in the list by date (either direction): its day (empty for the
// events without a date, which come first ascending) and its place among that day's matching
// events in the list's order. From the fleet overview's day rows, without stepping over the rows
// before it. Empty when the filter cannot be told from them, and, descending, when the `rows` rows
// from there may reach the events without a date at the end. Throws EDatabaseError when the engine
// refuses. Read the block with rowStatementFrom and the day as its start.
struct DaySeek {
    std::optional<qint64> day;
    qint64 within = 0;
};
std::optional<DaySeek> seekInDateOrder(const QSqlDatabase& db, const EventFilter& filter, Qt::SortOrder order,
                                       qint64 offset, qint64 rows);

// Plant ID and Description are the same for all events of a download: sorting by them is sorting
// the downloads. A file's connection keeps the downloads in such an order in a table of its own, so
// that the first rows need no sort of every event. true when the column is such a key.
bool sortsByDownload(Column column);
// Lists the downloads in the column's order (again) in the connection's order table. false when it
// cannot (a server, a key of the events themselves, a file without the fleet overview's day rows);
// the row statement then sorts the events. The table reflects the database as it is now: build it
// again after imports, clearing and changes to the unit register.
bool buildDownloadOrder(const QSqlDatabase& db, Column column);
// A file has no index by time of day. The events that come first in that order lie at the start
// of their day (ascending) or at its end (descending), and the date-time index finds those day by
// day; the days with events come from a table of the connection's own. buildDayList lists them
// (again: after imports and clearing, as buildDownloadOrder); false when it cannot (a server).
bool buildDayList(const QSqlDatabase& db);
// The part of a day (a fraction under 1) from which the first `rows` rows of the list by time of
// day in this direction can be read: every event within it of a day's start (or end), plus the
// events without a date or before 1900 when they come first. Empty when that part would be most of
// the day: the engine then sorts every matching event. `matching` is the number of events the
// filter keeps. Throws EDatabaseError when the engine refuses.
std::optional<double> timeOfDayWindow(const QSqlDatabase& db, const EventFilter& filter, Qt::SortOrder order,
                                      qint64 rows, qint64 matching);

// The number of rows matching the filter.
Statement countStatement(const EventFilter& filter, dbengine::Engine engine = dbengine::Engine::SQLite);

// The number of events matching the filter; from the fleet overview's day rows when they can tell
// it (no pass over the events), else counted. Throws EDatabaseError when the engine refuses.
qint64 countEvents(const QSqlDatabase& db, const EventFilter& filter);

// What the page header says about one download.
struct DownloadSummary {
    bool exists = false;
    QString serialNumber;
    QString description;
    qint64 events = 0;
    QVariant firstEvent; // day counts; null when no event of the download has a date
    QVariant lastEvent;
};
DownloadSummary downloadSummary(const QSqlDatabase& db, qint64 download);

// Texts of a row as the grid and the CSV file show them.
// "YYYY-MM-DD" and "HH:MM:SS" of a stored day count, rounded to the nearest second; empty for null.
QString dateText(const QVariant& dayCount);
QString timeText(const QVariant& dayCount);
// The shortest decimal that reads back as the same single-precision value; empty for an event
// without a limit (stored as -1 together with scale -1, or null).
QString limitText(const QVariant& limitValue, const QVariant& limitEngSet);
QString engSetText(const QVariant& limitEngSet);

} // namespace events
