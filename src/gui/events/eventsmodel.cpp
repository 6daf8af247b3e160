#include "eventsmodel.h"

#include "core/database/datamodule.h"
#include "core/shell/errors.h"

#include <QColor>
#include <QCursor>
#include <QGuiApplication>
#include <QSqlError>

#include <QSqlQuery>
#include <algorithm>
#include <limits>

EventsModel::EventsModel(TdmDataBase& dataModule, QObject* parent)
    : QAbstractTableModel(parent), m_dm(dataModule) {}

void EventsModel::setFilter(const events::EventFilter& filter) {
    m_filter = filter;
    m_first = 0;
    recount();
}

void EventsModel::refresh() {
    forgetDownloadOrder();
    recount();
}

void EventsModel::forgetDownloadOrder() {
    m_orderBuilt = m_orderTried = events::Column::Count;
    m_daysBuilt = m_daysTried = false;
}

std::optional<double> EventsModel::timeWindow(const QSqlDatabase& db, Qt::SortOrder order,
                                              qint64 rows) const {
    if (m_sort.column != events::Column::Time || m_count < kOrderedFrom)
        return std::nullopt;
    if (!m_daysTried) {
        // Once until the database changes; a failure leaves the sort to the engine.
        m_daysTried = true;
        m_daysBuilt = events::buildDayList(db);
    }
    if (!m_daysBuilt)
        return std::nullopt;
    try {
        return events::timeOfDayWindow(db, m_filter, order, rows, m_count);
    } catch (const std::exception&) {
        return std::nullopt; // the engine sorts instead
    }
}

bool EventsModel::downloadOrderReady(const QSqlDatabase& db) const {
    if (!events::sortsByDownload(m_sort.column) || m_count < kOrderedFrom)
        return false;
    if (m_orderTried != m_sort.column) {
        // Once per column until the database changes; a failure leaves the sort to the engine.
        m_orderTried = m_sort.column;
        m_orderBuilt = events::buildDownloadOrder(db, m_sort.column) ? m_sort.column : events::Column::Count;
    }
    return m_orderBuilt == m_sort.column;
}

void EventsModel::recount() {
    beginResetModel();
    m_blocks.clear();
    m_blockOrder.clear();
    m_count = 0;
    m_stored.reset();
    try {
        if (m_dm.connected())
            m_count = events::countEvents(QSqlDatabase::database(m_dm.connectionName(), false), m_filter);
    } catch (...) {
        endResetModel();
        throw;
    }
    // The window stays where it was, within the new count.
    m_first = qBound<qint64>(0, m_first, qMax<qint64>(0, m_count - m_windowRows + 1));
    endResetModel();
}

void EventsModel::reloadRows() {
    forgetDownloadOrder(); // descriptions may have changed
    m_blocks.clear();
    m_blockOrder.clear();
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int EventsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    if (windowed())
        return int(qBound(qint64(0), m_count - m_first, qint64(m_windowRows)));
    // A view holds int rows; beyond that the count above still says how many match.
    return int(qMin<qint64>(m_count, std::numeric_limits<int>::max()));
}

void EventsModel::setWindowedFrom(qint64 rows) {
    beginResetModel();
    m_windowedFrom = qMax<qint64>(1, rows);
    endResetModel();
}

void EventsModel::setWindow(qint64 first, int rows) {
    first = qBound<qint64>(0, first, qMax<qint64>(0, m_count - 1));
    rows = qMax(1, rows);
    if (first == m_first && rows == m_windowRows)
        return;
    const int before = rowCount();
    if (windowed() && int(qBound(qint64(0), m_count - first, qint64(rows))) != before) {
        beginResetModel();
        m_first = first;
        m_windowRows = rows;
        endResetModel();
        return;
    }
    m_first = first;
    m_windowRows = rows;
    if (before > 0) {
        emit dataChanged(index(0, 0), index(before - 1, columnCount() - 1));
    }
}

int EventsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(events::Column::Count);
}

const QVariantList* EventsModel::rowValues(qint64 row) const {
    const qint64 block = row / kBlockRows;
    auto it = m_blocks.find(block);
    if (it == m_blocks.end()) {
        // Blocks in the second half are read from the end in the opposite order: the engine steps
        // over fewer rows, so the end of a long list comes as fast as its start.
        const qint64 first = block * kBlockRows;
        const qint64 end = qMin<qint64>(first + kBlockRows, m_count);
        const bool fromEnd = first > m_count / 2;
        events::Sort sort = m_sort;
        if (fromEnd)
            sort.order = sort.order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        const QSqlDatabase db = QSqlDatabase::database(m_dm.connectionName(), false);
        const dbengine::Engine engine = dbengine::engineOf(db);
        const qint64 limit = fromEnd ? end - first : kBlockRows;
        const qint64 offset = fromEnd ? m_count - end : first;
        // Deep in a list in download order, the event summary tells in which download the block
        // starts, so the engine need not step over every row before it.
        const bool ordered = downloadOrderReady(db);
        std::optional<events::DownloadSeek> seek;
        if ((m_sort.column == events::Column::DownLoad || ordered) && offset >= kSeekFrom) {
            try {
                seek = events::seekInDownloadOrder(db, m_filter, sort.order, offset, ordered);
            } catch (const std::exception&) {
                seek.reset(); // read by stepping over the rows instead
            }
        }
        // Ordered by an index of its own, a list that holds a large share of the events comes
        // quicker from that index than from the filter's: it then steps over (offset + limit)
        // divided by that share.
        if (engine == dbengine::Engine::SQLite && events::hasSortIndex(m_sort.column) &&
            m_count >= kOrderedFrom) {
            try {
                if (!m_stored)
                    m_stored = events::countEvents(db, {});
            } catch (const std::exception&) {
                m_stored = std::numeric_limits<qint64>::max(); // unknown: the filter's own indexes
            }
            sort.scanSortIndex =
                double(offset + limit) * double(*m_stored) <= double(kScannedAtMost) * double(m_count);
        }
        // By time of day, the first rows of either end come from the start or end of each day.
        const std::optional<double> window =
            ordered ? std::nullopt : timeWindow(db, sort.order, offset + limit);
        // Deep in a list by date, the summary's running totals per day tell the day the block starts in.
        std::optional<events::DaySeek> daySeek;
        if (m_sort.column == events::Column::Date && offset >= kSeekFrom) {
            try {
                daySeek = events::seekInDateOrder(db, m_filter, sort.order, offset, limit);
            } catch (const std::exception&) {
                daySeek.reset(); // read by stepping over the rows instead
            }
        }
        const auto read = [&](bool throughOrder, QList<QVariantList>& rows) {
            const events::Statement s =
                seek ? events::rowStatementFrom(m_filter, sort, seek->download, limit, seek->within, engine,
                                                throughOrder)
                : daySeek
                    ? events::rowStatementFrom(m_filter, sort, daySeek->day, limit, daySeek->within, engine)
                    : events::rowStatement(m_filter, sort, limit, offset, engine, throughOrder, window);
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.prepare(s.sql))
                return false;
            for (int i = 0; i < s.values.size(); ++i)
                q.bindValue(i, s.values.at(i));
            if (!q.exec())
                return false;
            while (q.next()) {
                QVariantList values;
                values.reserve(events::fLimitEngSet + 1);
                for (int f = 0; f <= events::fLimitEngSet; ++f)
                    values << q.value(f);
                rows << values;
            }
            return true;
        };
        QList<QVariantList> rows;
        if (!ordered) {
            // Columns without an index of their own make the engine sort every matching event.
            const bool slow = m_count >= kOrderedFrom && !window &&
                              m_sort.column != events::Column::DownLoad &&
                              m_sort.column != events::Column::Date;
            if (slow)
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            read(false, rows);
            if (slow)
                QGuiApplication::restoreOverrideCursor();
        } else if (!read(true, rows)) {
            // The order table is gone (the connection was opened again): the engine sorts from here on.
            m_orderBuilt = events::Column::Count;
            rows.clear();
            seek.reset(); // its place was one in the order table
            read(false, rows);
        }
        if (fromEnd)
            std::reverse(rows.begin(), rows.end());
        if (m_blockOrder.size() >= kKeptBlocks)
            m_blocks.remove(m_blockOrder.takeFirst());
        it = m_blocks.insert(block, rows);
        m_blockOrder << block;
    }
    const qsizetype inBlock = row % kBlockRows;
    return inBlock < it->size() ? &it->at(inBlock) : nullptr;
}

qint64 EventsModel::downloadAt(int row) const {
    if (row < 0 || row >= rowCount())
        return -1;
    const QVariantList* v = rowValues(windowFirst() + row);
    return v ? v->at(events::fDownLoad).toLongLong() : -1;
}

QVariant EventsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole) {
        const auto c = events::Column(index.column());
        if (c == events::Column::DownLoad || c == events::Column::Limit)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::ForegroundRole)
        return {};
    const QVariantList* v = rowValues(windowFirst() + index.row());
    if (!v)
        return {};
    if (role == Qt::ForegroundRole) {
        // Overloads stand out in dark red.
        const int code = v->at(events::fLogEvent).toInt();
        const bool overload = std::find(std::begin(events::kOverloadCodes), std::end(events::kOverloadCodes),
                                        code) != std::end(events::kOverloadCodes);
        return overload ? QVariant(QColor(0xa0, 0x10, 0x10)) : QVariant();
    }
    const QVariant& dateTime = v->at(events::fDateTime);
    switch (events::Column(index.column())) {
    case events::Column::DownLoad:
        return v->at(events::fDownLoad).toLongLong();
    case events::Column::PlantID:
        return v->at(events::fCraneID).toString();
    case events::Column::Description:
        return v->at(events::fDescription).toString().replace(QLatin1Char('\n'), QLatin1Char(' '));
    case events::Column::Date:
        return dateTime.isNull() ? QStringLiteral("no date") : events::dateText(dateTime);
    case events::Column::Time:
        return events::timeText(dateTime);
    case events::Column::Event: {
        const QString name = v->at(events::fEventString).toString();
        return name.isEmpty() ? QStringLiteral("code %1").arg(v->at(events::fLogEvent).toInt()) : name;
    }
    case events::Column::Limit:
        return events::limitText(v->at(events::fLimitValue), v->at(events::fLimitEngSet));
    case events::Column::Count:
        break;
    }
    return {};
}

QVariant EventsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return events::columnTitle(events::Column(section));
}

void EventsModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= int(events::Column::Count))
        return;
    m_sort = {events::Column(column), order};
    beginResetModel();
    m_first = 0;
    m_blocks.clear();
    m_blockOrder.clear();
    endResetModel();
}
