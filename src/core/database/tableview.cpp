#include "tableview.h"

#include "core/shell/errors.h"
#include "engine.h"

#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <optional>

namespace {
// Rows asked for per fetch, starting at the row wanted: a read of row 100 fetches those of rows
// 100 to 163 that are not cached yet.
constexpr int kBlock = 64;
// Once more than 2048 rows are cached, fetchBlock empties the cache before its next fetch, so the
// cache stays near 2048 plus one block.
constexpr int kCacheLimit = 2048;

// Doubles each embedded double quote and wraps the name in double quotes: a"b becomes "a""b".
QString quoteIdent(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// The message starts with the dataset's object name, followed by the driver's error text.
[[noreturn]] void sqlFailed(const QSqlQuery& q, const QString& what) {
    throw EDatabaseError(QStringLiteral("%1: %2").arg(what, q.lastError().text()));
}

// A server's tables of the current schema with their columns, by the table's name in lower case.
struct ServerTable {
    QString name; // as the server spells it
    QList<TableView::Column> columns;
};
using ServerCatalogue = QHash<QString, ServerTable>;

// Kept per connection (each thread has connections of its own, hence the lock).
QMutex g_catalogueLock;
// Keyed by connection name; forgetCatalogue drops an entry so that the next lookup on that
// connection reads the catalogue again.
QHash<QString, ServerCatalogue> g_catalogues;

// One statement for every table, from the server's own catalogue (its information schema takes
// milliseconds for each table); a domain's name stands for its type, as a column of the
// program's day counts is known by it.
ServerCatalogue readServerCatalogue(QSqlDatabase& d, const QString& objectName) {
    // The LEFT JOIN keeps tables that have no columns, which come back with a null column name.
    // Ordering by oid lets the first table created win a letter-case clash, and columns arrive in
    // their declared order.
    QSqlQuery q(d);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT c.relname, a.attname, format_type(a.atttypid, NULL) FROM pg_class c "
            "JOIN pg_namespace n ON n.oid = c.relnamespace "
            "LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
            "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p', 'v', 'm', 'f') "
            "ORDER BY c.oid, a.attnum")))
        sqlFailed(q, objectName);
    ServerCatalogue catalogue;
    while (q.next()) {
        const QString table = q.value(0).toString();
        const QString key = table.toLower();
        // Keys are in lower case, so look-ups ignore letter case while name keeps the server's
        // spelling.
        auto it = catalogue.find(key);
        if (it == catalogue.end())
            it = catalogue.insert(key, ServerTable{table, {}});
        else if (it->name != table)
            continue; // two tables whose names differ in letter case only: the first one made
        if (q.value(1).isNull())
            continue; // a table without columns
        // The type is upper-cased, so the day-count domain reads as DATETIME, the same spelling a
        // file's schema declares.
        const QString name = q.value(1).toString();
        // The row number a server table carries for the program counts as hidden, as a file's is.
        it->columns.append(
            TableView::Column{name, q.value(2).toString().toUpper(), name == QLatin1String("rowid")});
    }
    return catalogue;
}

// The table of the server's catalogue (read once per connection); null when there is none.
std::optional<ServerTable> serverTable(QSqlDatabase& d, const QString& connection, const QString& table,
                                       const QString& objectName) {
    // The lock is held while the catalogue is read, so a second thread on the same connection
    // waits instead of reading it twice.
    QMutexLocker lock(&g_catalogueLock);
    auto it = g_catalogues.find(connection);
    if (it == g_catalogues.end())
        it = g_catalogues.insert(connection, readServerCatalogue(d, objectName));
    const auto found = it->constFind(table.toLower());
    if (found == it->constEnd())
        return std::nullopt;
    // Returned as a copy, so it stays usable after the lock is released.
    return *found;
}
} // namespace

void TableView::forgetCatalogue(const QString& connectionName) {
    QMutexLocker lock(&g_catalogueLock);
    g_catalogues.remove(connectionName);
}

TableView::TableView(const QString& objectName, const QString& tableName, const QStringList& declaredFields,
                     QObject* parent)
    : DataSet(parent), m_table(tableName), m_declared(declaredFields) {
    setObjectName(objectName);
}

QSqlDatabase TableView::db() const {
    return QSqlDatabase::database(m_connection, false);
}

QList<TableView::Column> TableView::columnDefinitions() const {
    QList<Column> cols;
    QSqlDatabase d = db();
    if (!d.isOpen())
        throw EDatabaseError(QStringLiteral("%1: the database is not open").arg(objectName()));
    QSqlQuery q(d);
    if (dbengine::isServer(d)) {
        const std::optional<ServerTable> table = serverTable(d, m_connection, m_table, objectName());
        return table ? table->columns : cols;
    }
    // table_xinfo also reports hidden columns (of virtual tables and generated columns).
    if (!q.exec(QStringLiteral("PRAGMA table_xinfo(%1)").arg(quoteIdent(m_table))))
        sqlFailed(q, objectName());
    // table_xinfo's columns used here: 1 is the name, 2 the declared type, 6 the hidden flag.
    while (q.next())
        cols.append(Column{q.value(1).toString(), q.value(2).toString(), q.value(6).toInt() == 1});
    return cols;
}

// Added fields are matched like declared ones at the next open; an active view is reopened so the
// field takes effect at once, which also resets its ids and cache.
void TableView::addField(const QString& column) {
    m_added.append(column);
    if (isActive()) {
        close();
        open();
    }
}

// Finds the table without regard to letter case and keeps the engine's spelling in m_tableActual
// for every later statement. Each declared field, then each added field, must match a column, or
// EDatabaseError is thrown.
void TableView::doOpen() {
    QSqlDatabase d = db();
    if (!d.isOpen())
        throw EDatabaseError(QStringLiteral("%1: the database is not open").arg(objectName()));
    QList<Column> cols;
    if (dbengine::isServer(d)) {
        const std::optional<ServerTable> table = serverTable(d, m_connection, m_table, objectName());
        if (!table)
            throw EDatabaseError(QStringLiteral("%1: Table '%2' does not exist").arg(objectName(), m_table));
        m_tableActual = table->name;
        cols = table->columns;
    } else {
        QSqlQuery q(d);
        q.prepare(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = ? COLLATE NOCASE"));
        q.addBindValue(m_table);
        if (!q.exec())
            sqlFailed(q, objectName());
        if (!q.next())
            throw EDatabaseError(QStringLiteral("%1: Table '%2' does not exist").arg(objectName(), m_table));
        m_tableActual = q.value(0).toString();
        cols = columnDefinitions();
    }
    QStringList names;
    QList<FieldKind> kinds;
    for (const QString& f : m_declared + m_added) {
        const Column* found = nullptr;
        // No break: should two columns differ only in letter case, the last one matched is used.
        for (const Column& c : cols)
            if (QString::compare(c.name, f, Qt::CaseInsensitive) == 0)
                found = &c;
        if (!found)
            throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), f));
        names << found->name;
        kinds << fieldKindOfDeclaredType(found->type);
    }
    setFields(names, kinds);
    // Nothing is read yet: ids, rows and the count are loaded only when first needed.
    m_keysLoaded = false;
    m_keys.clear();
    m_rows.clear();
    m_count = -1;
    m_currentId = -1;
}

void TableView::doClose() {
    m_keysLoaded = false;
    m_keys.clear();
    m_rows.clear();
    m_count = -1;
    m_currentId = -1;
}

QString TableView::quotedFieldList() const {
    QStringList quoted;
    for (const QString& f : fieldNames())
        quoted << quoteIdent(f);
    return quoted.join(QLatin1Char(','));
}

// With no sort field, rows come in the order they were added. Sorting by LimitValue descending
// gives " ORDER BY <sort key>, rowid DESC"; the rowid tie-break makes the order total, so each row
// keeps one position.
QString TableView::orderClause() const {
    if (m_sortField.isEmpty())
        return QStringLiteral(" ORDER BY rowid");
    // Ties follow the same direction, so one index scan serves the whole order.
    const QString dir = m_sortOrder == Qt::AscendingOrder ? QStringLiteral("ASC") : QStringLiteral("DESC");
    const int field = fieldIndex(m_sortField);
    const bool text = field >= 0 && fieldKind(field) == FieldKind::Text;
    return QStringLiteral(" ORDER BY %1, rowid %2")
        .arg(dbengine::sortKey(dbengine::engineOf(db()), quoteIdent(m_sortField), m_sortOrder, text), dir);
}

// Loads every row id of the view in display order, once per open, sort or refresh. On a server
// with no sort field: count 5, min 10, max 14 gives 14 - 10 + 1 = 5, so ids 10 to 14 are
// generated; with max 20 there is a gap, and each id is read.
void TableView::ensureKeys() {
    if (m_keysLoaded || !isActive())
        return;
    QSqlDatabase d = db();
    QSqlQuery q(d);
    q.setForwardOnly(true);
    m_keys.clear();
    bool known = false;
    if (m_sortField.isEmpty() && dbengine::isServer(d)) {
        // A server numbers the rows in the order they are added, and old rows go first: when the
        // numbers have no gap, the smallest, the largest and the count say them all, without
        // sending each over the network (200,000 downloads are 1.4 MB).
        if (!q.exec(QStringLiteral("SELECT COUNT(*), MIN(rowid), MAX(rowid) FROM %1")
                        .arg(quoteIdent(m_tableActual))) ||
            !q.next())
            sqlFailed(q, objectName());
        const qint64 count = q.value(0).toLongLong();
        const qint64 first = q.value(1).toLongLong();
        const qint64 last = q.value(2).toLongLong();
        // Releases the result before the same query object runs the id statement.
        q.finish();
        // An empty table takes this branch; the count > 0 test keeps its null MIN and MAX, read as
        // 0, from producing an id.
        if (count == 0 || last - first + 1 == count) {
            m_keys.reserve(count);
            for (qint64 id = first; count > 0 && id <= last; ++id)
                m_keys.append(id);
            known = true;
        }
    }
    if (!known) {
        if (!q.exec(QStringLiteral("SELECT rowid FROM %1%2").arg(quoteIdent(m_tableActual), orderClause())))
            sqlFailed(q, objectName());
        while (q.next())
            m_keys.append(q.value(0).toLongLong());
    }
    m_keysLoaded = true;
    // From here recordCount answers from the loaded ids.
    m_count = -1;
    // Keep the row that was current while only its id was known.
    if (m_currentId >= 0) {
        const int pos = int(m_keys.indexOf(m_currentId));
        m_currentId = -1;
        if (pos >= 0)
            setCursor(pos, false, false);
    }
}

// With m_countFromKeys the ids are always loaded and counted; otherwise a COUNT(*) is cached in
// m_count until the next reset.
int TableView::recordCount() {
    if (!isActive())
        return 0;
    if (m_countFromKeys)
        ensureKeys();
    if (m_keysLoaded)
        return int(m_keys.size());
    if (m_count < 0) {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoteIdent(m_tableActual))) || !q.next())
            sqlFailed(q, objectName());
        m_count = q.value(0).toInt();
    }
    return m_count;
}

// Uses a known count when there is one; otherwise asks for a single row instead of counting the
// table.
bool TableView::isEmpty() {
    if (!isActive())
        return true;
    if (m_keysLoaded || m_count >= 0)
        return recordCount() == 0;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(quoteIdent(m_tableActual))))
        sqlFailed(q, objectName());
    return !q.next();
}

// Collects up to kBlock uncached ids from row onward and reads them with one IN list of numbers.
// Column 0 of the result is the rowid, so field i is read from column i + 1.
void TableView::fetchBlock(int row) {
    if (m_rows.size() > kCacheLimit)
        m_rows.clear();
    QStringList ids;
    QVector<qint64> wanted;
    for (int r = row; r < m_keys.size() && r < row + kBlock; ++r) {
        if (!m_rows.contains(m_keys.at(r))) {
            wanted << m_keys.at(r);
            ids << QString::number(m_keys.at(r));
        }
    }
    if (wanted.isEmpty())
        return;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT rowid,%1 FROM %2 WHERE rowid IN (%3)")
                    .arg(quotedFieldList(), quoteIdent(m_tableActual), ids.join(QLatin1Char(',')))))
        sqlFailed(q, objectName());
    const int n = fieldCount();
    while (q.next()) {
        QVariantList values;
        values.reserve(n);
        for (int i = 0; i < n; ++i)
            values << q.value(i + 1);
        m_rows.insert(q.value(0).toLongLong(), values);
    }
    // Rows deleted behind our back read as empty rather than being fetched again and again.
    for (qint64 id : wanted)
        if (!m_rows.contains(id))
            m_rows.insert(id, QVariantList(n));
}

// Null for a closed view, an unknown field or a row out of range. A cache miss fetches the block
// starting at that row, so reading forward costs one query per 64 rows.
QVariant TableView::valueAt(int row, int field) {
    if (!isActive() || field < 0 || field >= fieldCount())
        return {};
    ensureKeys();
    if (row < 0 || row >= m_keys.size())
        return {};
    const qint64 id = m_keys.at(row);
    auto it = m_rows.constFind(id);
    if (it == m_rows.constEnd()) {
        fetchBlock(row);
        it = m_rows.constFind(id);
        if (it == m_rows.constEnd())
            return {};
    }
    return it->value(field);
}

// While the ids are not loaded, an id remembered by post or refresh answers without loading them;
// otherwise recNo is mapped through the ids. -1 when there is no current row.
qint64 TableView::currentRowId() {
    if (!isActive())
        return -1;
    if (!m_keysLoaded)
        return m_currentId >= 0 ? m_currentId : (ensureKeys(), recNo() >= 0 ? m_keys.value(recNo(), -1) : -1);
    return recNo() >= 0 ? m_keys.value(recNo(), -1) : -1;
}

// The name is stored in the field's own spelling. On a closed view an unknown name is kept
// unchecked; on an open one it throws. An open view reloads its ids in the new order and keeps the
// same record current, or else moves to the first row.
void TableView::setSort(const QString& field, Qt::SortOrder order) {
    QString actual = field;
    if (!field.isEmpty()) {
        const int idx = fieldIndex(field);
        if (isActive() && idx < 0)
            fieldNotFound(field);
        if (idx >= 0)
            actual = fieldNames().at(idx);
    }
    m_sortField = actual;
    m_sortOrder = order;
    if (!isActive())
        return;
    const qint64 current = currentRowId();
    m_keysLoaded = false;
    m_currentId = -1;
    ensureKeys();
    emit rowsReset();
    const int pos = current >= 0 ? int(m_keys.indexOf(current)) : -1;
    if (pos >= 0)
        setCursor(pos, false, false);
    else if (!m_keys.isEmpty())
        setCursor(0, true, false);
}

// The engine finds the first match in the current sort order; its id is then looked up among the
// loaded ids, and false is returned when it is not there. A pending edit is posted only when the
// current row changes.
bool TableView::locate(const QString& field, const QVariant& value) {
    if (!isActive())
        throw EDatabaseError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    const int idx = fieldIndex(field);
    if (idx < 0)
        fieldNotFound(field);
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT rowid FROM %1 WHERE %2 = ?%3 LIMIT 1")
                  .arg(quoteIdent(m_tableActual), quoteIdent(fieldNames().at(idx)), orderClause()));
    q.addBindValue(value);
    if (!q.exec())
        sqlFailed(q, objectName());
    if (!q.next())
        return false;
    const qint64 id = q.value(0).toLongLong();
    ensureKeys();
    const int pos = int(m_keys.indexOf(id));
    if (pos < 0)
        return false;
    if (pos != recNo())
        checkBrowseMode();
    setCursor(pos, false, false);
    return true;
}

// Every field starts null, and post leaves null fields to the column defaults.
void TableView::append() {
    if (!isActive())
        throw EDatabaseError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    m_buffer = QVariantList(fieldCount());
    setState(State::Insert);
}

// Copies the current row into the buffer and remembers its id, which post's UPDATE targets.
void TableView::edit() {
    if (!isActive())
        throw EDatabaseError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    if (state() == State::Edit || state() == State::Insert)
        return;
    const qint64 id = currentRowId();
    if (id < 0)
        throw EDatabaseError(QStringLiteral("%1: Cannot edit: the dataset is empty").arg(objectName()));
    m_buffer.clear();
    for (int i = 0; i < fieldCount(); ++i)
        m_buffer << valueAt(recNo(), i);
    m_editId = id;
    setState(State::Edit);
}

// Only the buffer changes; nothing reaches the database before post.
void TableView::setFieldValue(const QString& field, const QVariant& value) {
    if (state() != State::Edit && state() != State::Insert)
        throw EDatabaseError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    const int idx = fieldIndex(field);
    if (idx < 0)
        fieldNotFound(field);
    m_buffer[idx] = value;
}

// An insert writes only the non-null buffered fields; an update writes every field of the row with
// the id remembered by edit.
void TableView::post() {
    if (state() != State::Edit && state() != State::Insert)
        throw EDatabaseError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    QSqlQuery q(db());
    if (state() == State::Insert) {
        QStringList cols, marks;
        QVariantList values;
        for (int i = 0; i < fieldCount(); ++i) {
            if (m_buffer.at(i).isNull())
                continue; // leave it to the column's default (the engine numbers the key)
            cols << quoteIdent(fieldNames().at(i));
            marks << QStringLiteral("?");
            values << m_buffer.at(i);
        }
        const QString sql =
            cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdent(m_tableActual))
                           : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(quoteIdent(m_tableActual), cols.join(QLatin1Char(',')),
                                      marks.join(QLatin1Char(',')));
        if (!q.prepare(sql))
            sqlFailed(q, objectName());
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec())
            sqlFailed(q, objectName());
        // The new row goes last: appended to the loaded ids whatever the sort order, or, without
        // ids, remembered in m_currentId and placed at the last row.
        const qint64 id = q.lastInsertId().toLongLong();
        m_buffer.clear();
        setState(State::Browse);
        if (m_keysLoaded) {
            m_keys.append(id);
            emit rowsChanged();
            setCursor(int(m_keys.size()) - 1, false, false);
        } else {
            // An unknown count stays unknown, and recordCount will count again.
            if (m_count >= 0)
                ++m_count;
            m_currentId = id;
            emit rowsChanged();
            setCursor(recordCount() - 1, false, false);
        }
    } else {
        QStringList sets;
        for (int i = 0; i < fieldCount(); ++i)
            sets << quoteIdent(fieldNames().at(i)) + QStringLiteral("=?");
        if (!q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?")
                           .arg(quoteIdent(m_tableActual), sets.join(QLatin1Char(',')))))
            sqlFailed(q, objectName());
        for (const QVariant& v : std::as_const(m_buffer))
            q.addBindValue(v);
        q.addBindValue(m_editId);
        if (!q.exec())
            sqlFailed(q, objectName());
        // Drops the cached copy so the next read fetches the updated values.
        m_rows.remove(m_editId);
        m_buffer.clear();
        setState(State::Browse);
        emit rowsChanged();
    }
    emit posted();
}

// Posts a pending edit before a move; on failure it emits postRefused with the message and
// rethrows, so the caller does not go on.
void TableView::checkBrowseMode() {
    if (state() == State::Edit || state() == State::Insert) {
        try {
            post();
        } catch (const QvError& e) {
            emit postRefused(e.message());
            throw;
        }
    }
}

// Discards the buffer; nothing has been written.
void TableView::cancel() {
    if (state() == State::Edit || state() == State::Insert) {
        m_buffer.clear();
        setState(State::Browse);
    }
}

// A pending edit is discarded, not posted; the ids are loaded so the current position maps to a
// rowid.
void TableView::deleteRecord() {
    if (!isActive())
        throw EDatabaseError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    cancel();
    ensureKeys();
    const int row = recNo();
    if (row < 0 || row >= m_keys.size())
        throw EDatabaseError(QStringLiteral("%1: Cannot delete: the dataset is empty").arg(objectName()));
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(quoteIdent(m_tableActual)));
    q.addBindValue(m_keys.at(row));
    if (!q.exec())
        sqlFailed(q, objectName());
    m_rows.remove(m_keys.at(row));
    m_keys.removeAt(row);
    emit rowsChanged();
    const int n = int(m_keys.size());
    // The row after the deleted one becomes current (or the new last row).
    if (n == 0)
        setCursor(-1, true, true, true);
    else
        setCursor(qMin(row, n - 1), false, false, true);
}

// Discards a pending edit and every cached id, row and count, then keeps the same record current
// when it still exists.
void TableView::refresh() {
    if (!isActive())
        return;
    cancel();
    const bool hadKeys = m_keysLoaded;
    const qint64 current = currentRowId();
    m_keysLoaded = false;
    m_keys.clear();
    m_rows.clear();
    m_count = -1;
    m_currentId = -1;
    if (!hadKeys) {
        // Nobody browses this view: count again and keep the current row by its id, without
        // reading every row id of what may be a very large table.
        m_currentId = current;
        emit rowsReset();
        const int n = recordCount();
        // The cursor stays where it was and is clamped to the new end: recNo 7 with 5 rows gives
        // row 4.
        const int row = n == 0 ? -1 : (recNo() >= 0 && recNo() < n ? recNo() : n - 1);
        setCursor(row, n == 0, n == 0, true);
        return;
    }
    ensureKeys();
    emit rowsReset();
    if (m_keys.isEmpty()) {
        setCursor(-1, true, true, true);
        return;
    }
    const int pos = current >= 0 ? int(m_keys.indexOf(current)) : -1;
    // The record current before the refresh stays current when its id is still there; otherwise
    // the first row becomes current.
    setCursor(pos >= 0 ? pos : 0, pos <= 0, false, true);
}
