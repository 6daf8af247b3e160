#pragma once

#include <QSqlDatabase>

struct sqlite3;

namespace sqliteengine {

// The engine handle of a Qt connection, when the connection was opened by the very engine library
// we are linked with, so that our calls may go straight to the engine. A Qt build may carry a
// private copy of the engine, whose handles must never reach ours: null then (and for any other
// driver).
sqlite3* ownEngineHandle(const QSqlDatabase& db);

} // namespace sqliteengine
