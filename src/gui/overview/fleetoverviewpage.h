#pragma once
// The "Fleet Overview" page: per unit, over a range of whole days (the last 12 months up to today
// unless changed, or all dates), the events of each kind, the highest peak load and the overloads
// per 1,000 events; charts of the selected unit (events per week or month stacked by kind, peak
// loads per day) and of the fleet (units ranked by overloads per 1,000 events). A click on a bar
// asks for the Events page filtered to that unit and period.
//
// The numbers come from the event summary kept by imports (see core/overview/fleetsummary.h), so
// reading them takes well under a second on a large database; they are read on the window's thread.
#include "core/overview/fleetsummary.h"

#include <QDate>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class FleetOverviewPage;
}
class FleetOverviewModel;
class QChart;
class QChartView;
class QSortFilterProxyModel;
class TdmDataBase;

class FleetOverviewPage : public QWidget {
    Q_OBJECT
public:
    // The data module must outlive the page.
    explicit FleetOverviewPage(TdmDataBase& dataModule, QWidget* parent = nullptr);
    ~FleetOverviewPage() override;

    // Re-reads the numbers (after an import, record clearing or another database); while the page
    // is hidden, when it shows next.
    void refresh();
    // Sets the range (invalid dates: all dates) and reads the numbers for it.
    void setRange(const QDate& from, const QDate& to);
    overview::DayRange range() const;

    // Selects a unit's row and shows its charts; false when the table has no such unit.
    bool selectUnit(const QString& plantId);
    QString selectedUnit() const;
    const QList<overview::UnitSummary>& units() const;

    // Handlers.
    void RangeChanged();
    void ExportCsvClick();
    void SaveChartClick();
    void PrintSummaryClick();
    // Write the table (CSV), the chart shown (PNG, or SVG for a name ending in .svg) or the fleet
    // summary (PDF: the table and the charts, laid out by its report template); the error text,
    // empty when written.
    QString printSummaryTo(const QString& file);
    QString exportCsvTo(const QString& file);
    QString saveChartTo(const QString& file);

    // Ask for the file to write; empty when cancelled. Tests answer them.
    std::function<QString(const QString& suggestedName)> askCsvFile;
    std::function<QString(const QString& suggestedName)> askChartFile;
    std::function<QString(const QString& suggestedName)> askPdfFile;
    // Where the report templates are looked for (the program's folder unless set).
    QString templateFolder;

signals:
    // The Events page should show this unit's events of the days From..To (all dates when invalid).
    void showEventsRequested(const QString& plantId, const QDate& from, const QDate& to, bool overloadsOnly);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    // Sizes the table's columns to their widest cell and their heading.
    void fitColumns();
    void showCharts();
    void showRanking();
    void wireBars(QChart* chart, const std::function<void(int bar, int kindSet)>& clicked,
                  const std::function<QString(int bar)>& describe);
    QString unitTitle(const QString& plantId) const;
    overview::Period period() const;
    QString suggestedName(const QString& what, const QString& suffix) const;

    std::unique_ptr<Ui::FleetOverviewPage> ui;
    TdmDataBase& m_dm;
    FleetOverviewModel* m_model;
    QSortFilterProxyModel* m_sorted;
    QChartView* m_periodView;
    QChartView* m_peakView;
    QChartView* m_rankView;
    QList<overview::PeriodCounts> m_periods; // of the selected unit, as charted
    int m_chartsShown = 0;                   // how often the charts were drawn
    QList<overview::UnitSummary> m_ranked;   // as charted
    bool m_stale = true;
};
