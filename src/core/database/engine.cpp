#include "engine.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

namespace dbengine {

sqlite3* ownEngineHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    sqlite3* engine = *static_cast<sqlite3* const*>(handle.constData());
    if (!engine)
        return nullptr;
    // Built from other sources: the layouts may differ, so nothing more is asked of the handle.
    QSqlQuery source(db);
    if (!source.exec(QStringLiteral("SELECT sqlite_source_id()")) || !source.next() ||
        source.value(0).toString() != QLatin1String(sqlite3_sourceid()))
        return nullptr;
    // The same sources: the connection's file layer is one of our library's exactly when the
    // connection was opened by our library (a second copy has file layers of its own).
    sqlite3_vfs* vfs = nullptr;
    if (sqlite3_file_control(engine, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !vfs ||
        sqlite3_vfs_find(vfs->zName) != vfs)
        return nullptr;
    return engine;
}

} // namespace dbengine
