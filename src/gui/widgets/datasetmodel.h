#pragma once
// Feeds a grid from a data source: rows are read from the data set as the grid shows them,
// sorting is done by the database, and the grid's current row follows the data set's cursor.
#include <QAbstractTableModel>
#include <QPointer>

#include "core/database/datasource.h"

class DataSet;

class QTableView;

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString field; // empty: an indicator column with no data
        QString header;
        int width = 64;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    };

    explicit DataSetModel(DataSource* source, QObject* parent = nullptr);

    void setColumns(const QList<Column>& columns);
    const QList<Column>& columns() const { return m_columns; }
    DataSource* dataSource() const { return m_source; }
    DataSet* dataSet() const;
    // Applies the column widths to a grid and keeps the grid's current row on the data set's cursor.
    void attach(QTableView* grid);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void rewire();
    void reset();
    void followCursor();
    QPointer<DataSource> m_source;
    QPointer<DataSet> m_wired;
    QPointer<QTableView> m_grid;
    QList<Column> m_columns;
    bool m_syncing = false;
};

// A stored day count as the user's locale writes a date and time; empty for no value.
QString displayDateTime(const QVariant& dayCount);
