#pragma once
// Moving an event database to another place or engine: every table (units, downloads, events, file
// fingerprints) from a file or server into a new file or an empty server database. Download numbers
// are kept; rows keep their order. The target is written in one transaction and the counts are
// checked before it is committed; a new file is written under a temporary name and renamed into
// place at the end. So an error, a cancel or a broken connection leaves the target as it was.
//
// Threading: any one thread (the connections are made and closed here).
#include <QString>

#include <functional>

namespace copydb {

struct Counts {
    qint64 units = 0;
    qint64 downloads = 0;
    qint64 events = 0;
    qint64 files = 0;
    bool operator==(const Counts&) const = default;
};

// Told now and then: the table being copied and its rows so far. Answering false cancels.
using Progress = std::function<bool(const QString& table, qint64 rows)>;

// Copies `from` (a file, which must exist, or a server URI) to `to` (a file that does not exist yet
// or holds no events, or a server database without events). Throws EDatabaseError (refused target,
// engine errors, counts that differ), EInOutError (the file cannot be made) and EAbort (cancelled).
Counts copyDatabase(const QString& from, const QString& to, const Progress& progress = {});

} // namespace copydb
