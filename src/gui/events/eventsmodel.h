#pragma once
// The Events page's grid model: the filtered events in the database's order, read in blocks of
// rows as the view shows them. Only a few blocks are kept, so memory does not grow with the number
// of matching events; sorting is done by the database.
// Threading: user-interface thread only, on the data module's connection.
#include "core/events/eventquery.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QVariantList>

#include <optional>

class TdmDataBase;

class EventsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kBlockRows = 256;
    static constexpr int kKeptBlocks = 16;

    // The data module must outlive the model.
    explicit EventsModel(TdmDataBase& dataModule, QObject* parent = nullptr);

    // Counts the matching events and starts reading from the first row. Throws EDatabaseError.
    void setFilter(const events::EventFilter& filter);
    const events::EventFilter& filter() const { return m_filter; }
    // Re-reads after changes made elsewhere (an import, record clearing).
    void refresh();
    qint64 matchCount() const { return m_count; }
    // Reads the shown rows again (descriptions edited in the unit register) without counting again
    // or moving the view.
    void reloadRows();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    // The download of a row; -1 outside the rows.
    qint64 downloadAt(int row) const;

    // Long lists are shown through a window: the view sees only the rows on its screen, and the
    // page's own scroll bar moves the window over the whole list (a view keeps a header entry for
    // every row it is given: 150 MB and 200 ms for 20,000,000 rows).
    bool windowed() const { return m_count >= m_windowedFrom; }
    void setWindowedFrom(qint64 rows);
    // The list's row shown in the view's first row, and how many rows the view is given.
    void setWindow(qint64 first, int rows);
    qint64 windowFirst() const { return windowed() ? m_first : 0; }

private:
    // From this many matching events on, a sort by a key of the download reads through the
    // connection's order of the downloads; fewer are sorted faster on their own.
    static constexpr qint64 kOrderedFrom = 50000;
    // From this offset on, a block of a list in download order is found through the event summary.
    static constexpr qint64 kSeekFrom = 10000;
    // A block read through a sort index steps over about this many events at most; beyond, the
    // engine sorts what the filter picks.
    static constexpr qint64 kScannedAtMost = 500000;

    void recount();
    void forgetDownloadOrder();
    bool downloadOrderReady(const QSqlDatabase& db) const;
    // The part of each day a block by time of day can be read from (see events::timeOfDayWindow).
    std::optional<double> timeWindow(const QSqlDatabase& db, Qt::SortOrder order, qint64 rows) const;
    // A row of the whole list.
    const QVariantList* rowValues(qint64 row) const;

    TdmDataBase& m_dm;
    events::EventFilter m_filter;
    events::Sort m_sort;
    qint64 m_count = 0;
    qint64 m_windowedFrom = 1000000;
    qint64 m_first = 0;
    int m_windowRows = 64;
    mutable QHash<qint64, QList<QVariantList>> m_blocks; // by block number
    mutable QList<qint64> m_blockOrder;                  // least recently read first
    // The column the connection's download order was built for, and the one last tried (Count: none).
    mutable events::Column m_orderBuilt = events::Column::Count;
    mutable events::Column m_orderTried = events::Column::Count;
    // The number of events stored (for the share the filter keeps); empty until needed.
    mutable std::optional<qint64> m_stored;
    // Whether the connection's list of days is up to date, and whether building it was tried.
    mutable bool m_daysBuilt = false;
    mutable bool m_daysTried = false;
};
