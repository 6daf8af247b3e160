/*
 * Adapts the data set of a DataSource to a Qt table model: rows are the data set's records, and
 * columns are the field list given to setColumns. rewire follows the source to whichever data set
 * it holds and turns that set's row, open/close and reset signals into model resets. attach links
 * one QTableView, and the grid's current row and the data set's recNo are kept in step both ways.
 * m_syncing stops the two directions from feeding each other. A column without a field is the
 * marker column, showing ▶ on the current row.
 */
#include "datasetmodel.h"

#include "core/database/datasource.h"
#include "core/database/tableview.h"
#include "core/shell/oledate.h"
#include "shell/guard.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTableView>

// Turns a day count into the local short date plus HH:mm:ss through oledate::toDateTime. Null
// gives empty text, and a value that is not a number is shown as its own text.
QString displayDateTime(const QVariant& dayCount) {
    if (dayCount.isNull() || !dayCount.isValid())
        return {};
    bool ok = false;
    const double d = dayCount.toDouble(&ok);
    if (!ok)
        return dayCount.toString();
    const QDateTime dt = oledate::toDateTime(d);
    const QLocale locale;
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(dt.time(), QStringLiteral("HH:mm:ss"));
}

DataSetModel::DataSetModel(DataSource* source, QObject* parent)
    : QAbstractTableModel(parent), m_source(source) {
    // A null source is allowed: the model then has no data set and no rows.
    if (m_source)
        connect(m_source, &DataSource::dataSetChanged, this, &DataSetModel::rewire);
    rewire();
}

DataSet* DataSetModel::dataSet() const {
    return m_source ? m_source->dataSet() : nullptr;
}

void DataSetModel::rewire() {
    // Every connection from the old data set to this model is dropped before the new set is wired,
    // so the old set's signals no longer reset this model.
    if (m_wired)
        disconnect(m_wired, nullptr, this, nullptr);
    m_wired = dataSet();
    if (m_wired) {
        connect(m_wired, &DataSet::rowsReset, this, &DataSetModel::reset);
        connect(m_wired, &DataSet::rowsChanged, this, &DataSetModel::reset);
        connect(m_wired, &DataSet::activeChanged, this, &DataSetModel::reset);
        connect(m_wired, &DataSet::currentRowChanged, this, &DataSetModel::followCursor);
    }
    reset();
}

void DataSetModel::reset() {
    // The model holds no rows of its own, so an empty reset makes views ask again; followCursor
    // then selects the current row anew.
    beginResetModel();
    endResetModel();
    followCursor();
}

void DataSetModel::setColumns(const QList<Column>& columns) {
    beginResetModel();
    m_columns = columns;
    endResetModel();
    // Widths reach only a grid that is already attached; attach applies them otherwise.
    if (m_grid) {
        for (int i = 0; i < m_columns.size(); ++i)
            m_grid->setColumnWidth(i, m_columns.at(i).width);
    }
    followCursor();
}

void DataSetModel::attach(QTableView* grid) {
    m_grid = grid;
    grid->setModel(this);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int i = 0; i < m_columns.size(); ++i)
        grid->setColumnWidth(i, m_columns.at(i).width);
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Ignored while followCursor is itself setting the grid's row, so a data-set move
                // does not come back as a second moveTo.
                if (m_syncing || !current.isValid())
                    return;
                if (DataSet* d = dataSet()) {
                    m_syncing = true;
                    guarded([&] { d->moveTo(current.row()); });
                    m_syncing = false;
                }
            });
    followCursor();
}

void DataSetModel::followCursor() {
    // With a marker column, column 0 is repainted on each cursor move, because both the old and
    // the new current row change their arrow.
    if (rowCount() > 0 && !m_columns.isEmpty() && m_columns.first().field.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DisplayRole});
    if (!m_grid || m_syncing || !m_grid->selectionModel())
        return;
    DataSet* d = dataSet();
    // A closed or missing data set gives -1, which clears the selection.
    const int row = d && d->isActive() ? d->recNo() : -1;
    m_syncing = true;
    if (row >= 0 && row < rowCount()) {
        // Column 1 when there is one, else column 0; three columns give index(row, 1).
        const QModelIndex idx = index(row, qMin(1, columnCount() - 1));
        m_grid->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
        m_grid->scrollTo(idx);
    } else {
        m_grid->selectionModel()->clear();
    }
    m_syncing = false;
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    DataSet* d = dataSet();
    // A disabled source shows 0 rows even when its data set is open.
    if (!d || !d->isActive() || (m_source && !m_source->enabled()))
        return 0;
    int n = 0;
    guarded([&] { n = d->recordCount(); });
    return n;
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= m_columns.size())
        return {};
    const Column& c = m_columns.at(index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(c.alignment);
    DataSet* d = dataSet();
    if (role != Qt::DisplayRole || !d || !d->isActive())
        return {};
    if (c.field.isEmpty()) // the indicator column marks the current row
        return index.row() == d->recNo() ? QStringLiteral("▶") : QString();
    QVariant out;
    guarded([&] {
        const int field = d->fieldIndex(c.field);
        // A field the data set does not have leaves the cell empty.
        if (field < 0)
            return;
        const QVariant v = d->valueAt(index.row(), field);
        // DateTime fields are shown as text through displayDateTime; all other values are passed
        // on as they are.
        out = d->fieldKind(field) == DataSet::FieldKind::DateTime ? QVariant(displayDateTime(v)) : v;
    });
    return out;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_columns.size())
        return m_columns.at(section).header;
    return QAbstractTableModel::headerData(section, orientation, role);
}

void DataSetModel::sort(int column, Qt::SortOrder order) {
    auto* table = qobject_cast<TableView*>(dataSet());
    if (!table || !table->isActive() || column < 0 || column >= m_columns.size() ||
        m_columns.at(column).field.isEmpty())
        return;
    guarded([&] { table->setSort(m_columns.at(column).field, order); });
}
