/*
 * Serves each unit summary as one table row to Qt views. setUnits replaces the whole list inside a
 * model reset, so views and any proxy drop their rows, selection and current index and read
 * everything anew. data answers per role: display text formatted for the user's locale, raw
 * numbers and dates under SortRole for a proxy to compare, alignment, a warning colour, kind
 * colours and a bold font. headerData gives the column titles and tool tips. The count columns
 * between FirstKind and MaxPeak share one path that maps the column to a code index.
 */
#include "fleetoverviewmodel.h"

#include "core/logimport/logformat.h"
#include "fleetcharts.h"

#include <QBrush>
#include <QFont>
#include <QLocale>

void FleetOverviewModel::setUnits(const QList<overview::UnitSummary>& units) {
    beginResetModel();
    m_units = units;
    endResetModel();
}

int FleetOverviewModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows or columns, so views never ask for children.
    return parent.isValid() ? 0 : int(m_units.size());
}

int FleetOverviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Formats with one decimal in the user's locale: 12.46 gives "12.5", or "12,5" in a locale with a
// decimal comma.
QString FleetOverviewModel::rateText(double rate) {
    return QLocale().toString(rate, 'f', 1);
}

QVariant FleetOverviewModel::data(const QModelIndex& index, int role) const {
    // Rows beyond the list get an empty value instead of being read, since at() would be out of
    // range for them.
    if (!index.isValid() || index.row() >= m_units.size())
        return {};
    const overview::UnitSummary& u = m_units.at(index.row());
    const int column = index.column();
    // The count columns run from FirstKind up to, but not including, MaxPeak: one per named code,
    // then one for all other codes.
    const bool kind = column >= FirstKind && column < MaxPeak;
    const auto kindCount = [&] {
        const int k = column - FirstKind;
        // Column FirstKind + 3 reads named[3]; the last kind column, where k equals kNamedKinds,
        // reads the other-codes count.
        return k < overview::kNamedKinds ? u.kinds.named[size_t(k)] : u.kinds.other;
    };
    if (role == Qt::DisplayRole) {
        if (kind)
            return QLocale().toString(kindCount());
        switch (column) {
        case PlantID:
            return u.plantId;
        case Description:
            return u.description;
        case Register:
            // A registered unit shows an empty cell; under the sort role the same column sorts as
            // 1 for registered and 0 for not.
            return u.registered ? QString() : QStringLiteral("not registered");
        case Downloads:
            return QLocale().toString(u.downloads);
        case Events:
            return QLocale().toString(u.events);
        case OverloadRate:
            return rateText(u.overloadsPerThousand());
        case MaxPeak:
            return overview::peakText(u.maxPeak);
        case FirstDate:
            return u.firstDate.toString(Qt::ISODate);
        case LastDate:
            return u.lastDate.toString(Qt::ISODate);
        default:
            return {};
        }
    }
    // Sort values are raw, so numbers compare as numbers and dates as dates: as text, "10" would
    // sort before "9".
    if (role == SortRole) {
        if (kind)
            return kindCount();
        switch (column) {
        case PlantID:
            return u.plantId;
        case Description:
            return u.description;
        case Register:
            return u.registered ? 1 : 0;
        case Downloads:
            return u.downloads;
        case Events:
            return u.events;
        case OverloadRate:
            return u.overloadsPerThousand();
        case MaxPeak:
            // A unit without a peak sorts as -1, below every peak of zero or more.
            return u.maxPeak ? *u.maxPeak : -1.0;
        case FirstDate:
            return u.firstDate;
        case LastDate:
            return u.lastDate;
        default:
            return {};
        }
    }
    // The text columns up to Register are left-aligned; every count, rate and date column is
    // right-aligned.
    if (role == Qt::TextAlignmentRole)
        return column <= Register ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                  : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // The colour is returned for registered units too, but their cell is empty, so it only shows
    // on the "not registered" text.
    if (role == Qt::ForegroundRole && column == Register)
        return QBrush(QColor(0xB0, 0x30, 0x00));
    // Only non-zero counts of codes 0, 2 and 9 take their chart colour, made darker by a factor of
    // 120 (about a sixth less bright); zero counts keep the plain text colour.
    if (role == Qt::ForegroundRole && kind && kindCount() > 0) {
        const int k = column - FirstKind;
        if (k == 0 || k == 2 || k == 9)
            return QBrush(fleetcharts::kindColor(k).darker(120));
    }
    // The page's column fitting measures cells with this font, so changing it changes the width
    // given to this column.
    if (role == Qt::FontRole && column == OverloadRate) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

QVariant FleetOverviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers go to the base class; the page hides the vertical header anyway.
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    const bool kind = section >= FirstKind && section < MaxPeak;
    if (role == Qt::DisplayRole) {
        if (kind)
            return fleetcharts::kindTitle(section - FirstKind);
        switch (section) {
        case PlantID:
            return QStringLiteral("Plant ID");
        case Description:
            return QStringLiteral("Description");
        case Register:
            return QStringLiteral("Unit register");
        case Downloads:
            return QStringLiteral("Downloads");
        case Events:
            return QStringLiteral("Events");
        case OverloadRate:
            return QStringLiteral("Overloads per 1,000");
        case MaxPeak:
            return QStringLiteral("Highest peak");
        case FirstDate:
            return QStringLiteral("First event");
        case LastDate:
            return QStringLiteral("Last event");
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        if (kind) {
            const int k = section - FirstKind;
            // A named code's tip joins its event name from the log format with its number; the
            // last kind column covers every code outside the named ones.
            return k < overview::kNamedKinds
                       ? QStringLiteral("Events \"%1\" (code %2)").arg(logformat::eventName(k)).arg(k)
                       : QStringLiteral("Events of codes outside 0 to 11");
        }
        switch (section) {
        case Downloads:
            return QStringLiteral("Downloads made in the range");
        case OverloadRate:
            return QStringLiteral("Over 90 %, over 100 % and peak-load events per 1,000 events of the unit");
        case MaxPeak:
            return QStringLiteral("The largest limit value of a \"Peak Load\" event");
        default:
            return {};
        }
    }
    return {};
}
