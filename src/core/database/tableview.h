#pragma once
// A table view: one table of the database with a declared list of fields. Opening fails with
// an error naming the first declared field the table lacks. Rows are addressed through the
// table's row ids in the current sort order; the ids are read only when rows are browsed, and
// row values are fetched in small blocks as they are shown, so a large table costs little.
#include "dataset.h"

#include <QHash>
#include <QSqlDatabase>
#include <QVector>

class TableView : public DataSet {
    Q_OBJECT
public:
    TableView(const QString& objectName, const QString& tableName, const QStringList& declaredFields,
              QObject* parent = nullptr);

    void setConnectionName(const QString& name) { m_connection = name; }
    QString tableName() const { return m_table; }
    QStringList declaredFields() const { return m_declared; }
    // Fields added for further columns of the table (kept while the program runs).
    QStringList addedFields() const { return m_added; }
    void addField(const QString& column);
    // Columns of the table as the database reports them: name, declared type, hidden.
    struct Column {
        QString name;
        QString type;
        bool hidden = false;
    };
    QList<Column> columnDefinitions() const;
    // On a server, the tables and columns are read from its catalogue once per connection (one
    // statement for every table) and kept; what changes the tables on that connection forgets
    // them. Closing or opening a connection forgets them too.
    static void forgetCatalogue(const QString& connectionName);

    // A table whose row ids are read whole anyway (a list shown from its last row): its number
    // of rows comes with them, rather than from a count of its own first.
    void setCountFromKeys(bool on) { m_countFromKeys = on; }

    int recordCount() override;
    // Without counting the rows: a table of millions of events is not counted just to be opened.
    bool isEmpty() override;
    QVariant valueAt(int row, int field) override;

    // Sorting by one field; an empty name returns to the table's own order.
    void setSort(const QString& field, Qt::SortOrder order = Qt::AscendingOrder);
    QString sortField() const { return m_sortField; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // Finds the first row (in the current order) whose field equals the value exactly and makes
    // it current. False, with the cursor unchanged, when there is none.
    bool locate(const QString& field, const QVariant& value);

    // Editing: append or edit, set fields, then post (or cancel).
    void append();
    void edit();
    void setFieldValue(const QString& field, const QVariant& value);
    void post();
    void cancel();
    // Deletes the current row.
    void deleteRecord();
    // Re-reads the rows (after changes made by statements elsewhere).
    void refresh();

    // Row id of the current row (the engine's key), or -1.
    qint64 currentRowId();

protected:
    void checkBrowseMode() override;
    void doOpen() override;
    void doClose() override;

private:
    QSqlDatabase db() const;
    void ensureKeys();
    QString quotedFieldList() const;
    QString orderClause() const;
    void fetchBlock(int row);

    QString m_connection;
    QString m_table;
    QString m_tableActual; // the name as the database spells it
    QStringList m_declared;
    QStringList m_added;
    QString m_sortField;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    bool m_countFromKeys = false;
    bool m_keysLoaded = false;
    QVector<qint64> m_keys;
    int m_count = -1;        // cached record count while the keys are not loaded
    qint64 m_currentId = -1; // current row id while the keys are not loaded
    QHash<qint64, QVariantList> m_rows;
    qint64 m_editId = -1;
};
