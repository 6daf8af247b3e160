#pragma once
// The fleet overview's unit table: one row per unit, sorted by any column through the sort role,
// which gives numbers as numbers and dates as dates.
#include "core/overview/fleetsummary.h"

#include <QAbstractTableModel>

class FleetOverviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        PlantID,
        Description,
        Register,
        Downloads,
        Events,
        OverloadRate,
        FirstKind, // the counts of codes 0..11 and of other codes follow, in code order
        MaxPeak = FirstKind + overview::kNamedKinds + 1,
        FirstDate,
        LastDate,
        ColumnCount
    };
    static constexpr int SortRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    void setUnits(const QList<overview::UnitSummary>& units);
    const QList<overview::UnitSummary>& units() const { return m_units; }
    const overview::UnitSummary& unit(int row) const { return m_units.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The text of the overloads-per-1,000 column ("12.5").
    static QString rateText(double rate);

private:
    QList<overview::UnitSummary> m_units;
};
