#pragma once
// Deleting old records: the events of a range of whole days, then every download that has no
// event left. Both go in one transaction, so either both are done or nothing is.
//
// The range From..To takes every event whose stored time falls on one of those days, whatever the
// time of day ([From, To + 1) on the stored day counts); events without a time are never in it.
// When no event is in the range nothing else is touched, not even downloads that had no events
// before. Counts are 64-bit: a large deletion reports its true size.
//
// Threading: the thread of the data module's connection.
#include <QDate>
#include <QString>

#include <functional>

class TdmDataBase;

namespace recordclearing {

enum class Outcome {
    Done,            // committed (possibly deleting nothing)
    EventsFailed,    // the event deletion failed: nothing deleted
    DownloadsFailed, // the download clean-up (or the commit) failed: nothing deleted
    Cancelled,       // stopped by the user: nothing deleted
};

struct ClearResult {
    Outcome outcome = Outcome::Done;
    qint64 events = 0;       // events deleted (0 unless Done)
    qint64 downloads = 0;    // downloads deleted (0 unless Done)
    bool cleanupRan = false; // the download clean-up ran (only when events were deleted)
    QString error;           // the engine's words when something failed
};

// Told as the work goes on (rows deleted so far, rows to delete); answering false cancels.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// Deletes the events of the days From..To and the downloads left without events, in one transaction
// on the data module's connection. Failures are reported in the result, never thrown.
ClearResult deleteRange(TdmDataBase& dm, const QDate& from, const QDate& to, const Progress& progress = {});

// What deleteRange would delete, counted before anything is deleted.
struct ClearCounts {
    qint64 events = 0;    // events on the days From..To
    qint64 downloads = 0; // downloads that would be left without events (none when no event is in range)
    bool ok = true;       // false when the counting failed (error says why)
    QString error;
};
ClearCounts countRange(TdmDataBase& dm, const QDate& from, const QDate& to);

// The question asked before a deletion: "Delete N events (and the M downloads left without
// events) from D1 to D2?"
QString confirmDeletionMessage(const ClearCounts& counts, const QDate& from, const QDate& to);

// Messages of the record clearing.
QString eventsDeletedMessage(qint64 count);
QString downloadsDeletedMessage(qint64 count);

} // namespace recordclearing
