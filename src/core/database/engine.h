#pragma once
// Straight access to the SQLite engine behind a Qt connection, for the few places where going
// through Qt's bound values costs more than the work itself (storing and summing millions of rows).
#include <QSqlDatabase>

struct sqlite3;

namespace dbengine {

// The engine handle of a Qt connection, when the connection was opened by the very engine library
// we are linked with. A Qt build may carry a private copy of the engine, whose handles must never
// reach ours: null then.
sqlite3* ownEngineHandle(const QSqlDatabase& db);

} // namespace dbengine
