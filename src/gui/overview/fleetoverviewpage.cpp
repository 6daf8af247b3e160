/*
 * Runs the fleet overview page: a table of unit summaries, sorted through a proxy on the model's
 * sort role, above three chart tabs for the selected unit's periods, its peak loads and the fleet
 * ranking. load reads the summaries for the chosen date range, refills the model and the ranking
 * and selects the kept unit again; a change of current row makes showCharts query that unit's
 * periods and peaks and redraw both unit charts. m_periods holds the periods last drawn and is
 * read later by bar clicks, tool tips and the printed summary, so it stays in step with the period
 * chart. Bar and dot clicks emit showEventsRequested; the export, save and print buttons ask for a
 * path through replaceable function members and report errors in a prompt.
 */
#include "fleetoverviewpage.h"

#include "core/database/datamodule.h"
#include "core/reports/fleetreport.h"
#include "core/shell/errors.h"
#include "core/shell/prompts.h"
#include "fleetcharts.h"
#include "fleetoverviewmodel.h"
#include "platform/paths.h"
#include "shell/guard.h"
#include "ui_fleetoverviewpage.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QImageWriter>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QSvgGenerator>
#include <QToolTip>
#include <QtCharts/QBarSet>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QStackedBarSeries>

namespace {

// The ranking chart shows this many units at most; the table has them all.
constexpr int kRankedUnits = 12;

// Each chart view draws antialiased and is at least 140 pixels high, even in a short splitter
// pane.
QChartView* newChartView(QWidget* parent) {
    auto* view = new QChartView(parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(140);
    return view;
}

// Sets a new chart on a view and lets the old one go.
void replaceChart(QChartView* view, QChart* chart) {
    // QChartView::setChart takes the new chart but only releases the old one, so it is deleted
    // here; the check keeps a chart that is set twice from being deleted while shown.
    QChart* old = view->chart();
    view->setChart(chart);
    if (old != chart)
        delete old;
}

QString rangeText(const overview::DayRange& r) {
    // Used by the info line when the range holds no events.
    return r.allDates()
               ? QStringLiteral("all dates")
               : QStringLiteral("%1 to %2").arg(r.from.toString(Qt::ISODate), r.to.toString(Qt::ISODate));
}

// Text of one period's bar for the tooltip: the period, the total and every kind it holds.
QString periodText(const overview::PeriodCounts& p, overview::Period kind) {
    // Months are named in the user's locale with their year, weeks by their first day in ISO form;
    // kinds with a count of zero are left out.
    QString text =
        kind == overview::Period::Month
            ? QStringLiteral("<b>%1</b>").arg(QLocale().toString(p.first, QStringLiteral("MMMM yyyy")))
            : QStringLiteral("<b>Week of %1</b>").arg(p.first.toString(Qt::ISODate));
    text += QStringLiteral("<br>%1 events").arg(QLocale().toString(p.kinds.total()));
    for (int k = 0; k < fleetcharts::kKindSets; ++k) {
        const qint64 n = k < overview::kNamedKinds ? p.kinds.named[size_t(k)] : p.kinds.other;
        if (n > 0)
            text += QStringLiteral("<br>%1: %2").arg(fleetcharts::kindTitle(k), QLocale().toString(n));
    }
    return text;
}

} // namespace

FleetOverviewPage::FleetOverviewPage(TdmDataBase& dataModule, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::FleetOverviewPage>()), m_dm(dataModule) {
    // The model sits behind a proxy, so every row number the page works with (selection,
    // selectRow, fitColumns) is a proxy row and is read through m_sorted, not m_model.
    ui->setupUi(this);
    m_model = new FleetOverviewModel(this);
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    // Sorting compares the model's SortRole values, ignoring case, so plant IDs and descriptions
    // in mixed case sort together.
    m_sorted->setSortRole(FleetOverviewModel::SortRole);
    m_sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    ui->UnitTable->setModel(m_sorted);
    ui->UnitTable->sortByColumn(FleetOverviewModel::PlantID, Qt::AscendingOrder);
    ui->UnitTable->verticalHeader()->hide();
    ui->UnitTable->verticalHeader()->setDefaultSectionSize(ui->UnitTable->fontMetrics().height() + 6);
    ui->UnitTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ui->UnitTable->horizontalHeader()->setHighlightSections(false);

    m_periodView = newChartView(this);
    m_peakView = newChartView(this);
    m_rankView = newChartView(this);
    m_periodView->setObjectName(QStringLiteral("PeriodChart"));
    m_peakView->setObjectName(QStringLiteral("PeakChart"));
    m_rankView->setObjectName(QStringLiteral("RankingChart"));
    ui->ChartTabs->addTab(m_periodView, QStringLiteral("Events of the unit"));
    ui->ChartTabs->addTab(m_peakView, QStringLiteral("Peak loads of the unit"));
    ui->ChartTabs->addTab(m_rankView, QStringLiteral("Fleet ranking"));
    // The charts get the larger part: on a small screen the table still shows a few rows.
    // The table and the charts share the height alike: in a small window a third of it showed
    // two rows of the table.
    ui->OverviewSplitter->setStretchFactor(0, 1);
    ui->OverviewSplitter->setStretchFactor(1, 1);
    // With equal stretch factors, sizes of 1 and 1 only set a proportion: the splitter scales them
    // to split its height in half.
    ui->OverviewSplitter->setSizes({1, 1});
    // Index 1 means months, as period() maps 0 to weeks and any other index to months.
    ui->PeriodCombo->setCurrentIndex(1);

    // The last 12 months up to today.
    const QDate today = QDate::currentDate();
    ui->OverviewToDate->setDate(today);
    // From a year back plus one day up to today, so with both ends counted the range spans 12
    // months, not 12 months and a day.
    ui->OverviewFromDate->setDate(today.addYears(-1).addDays(1));

    // One handler serves both date editors and the check box; each change reloads the whole table.
    const auto rangeChanged = [this] { guarded([this] { RangeChanged(); }); };
    connect(ui->OverviewFromDate, &QDateEdit::dateChanged, this, rangeChanged);
    connect(ui->OverviewToDate, &QDateEdit::dateChanged, this, rangeChanged);
    connect(ui->OverviewAllDates, &QCheckBox::toggled, this, rangeChanged);
    connect(ui->PeriodCombo, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { showCharts(); }); });
    // A change of current row redraws the unit charts; load relies on this through m_chartsShown.
    connect(ui->UnitTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { guarded([this] { showCharts(); }); });
    connect(ui->ExportCsvButton, &QPushButton::clicked, this,
            [this] { guarded([this] { ExportCsvClick(); }); });
    connect(ui->SaveChartButton, &QPushButton::clicked, this,
            [this] { guarded([this] { SaveChartClick(); }); });
    connect(ui->PrintSummaryButton, &QPushButton::clicked, this,
            [this] { guarded([this] { PrintSummaryClick(); }); });

    // The file questions are function members so they can be replaced; each click handler treats
    // an empty member or an empty answer as cancelled.
    askCsvFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), suggested,
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    };
    askPdfFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Print summary"), suggested,
                                            QStringLiteral("PDF files (*.pdf)"));
    };
    askChartFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save chart"), suggested,
                                            QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"));
    };
    // Draws the charts for no selected unit at once, so the tabs show the no-unit state before any
    // data is read.
    showCharts();
}

FleetOverviewPage::~FleetOverviewPage() = default;

void FleetOverviewPage::refresh() {
    // A hidden page only marks itself stale; showEvent reloads when it is shown again.
    m_stale = true;
    if (isVisible())
        load();
}

void FleetOverviewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Imports and record clearing change the numbers while the page is hidden: read them anew.
    guarded([this] { load(); });
}

void FleetOverviewPage::setRange(const QDate& from, const QDate& to) {
    {
        // Blocking the three editors keeps each setDate and setChecked from starting a load of its
        // own; the blockers end with the block, before the single RangeChanged below.
        const QSignalBlocker blockers[] = {QSignalBlocker(ui->OverviewFromDate),
                                           QSignalBlocker(ui->OverviewToDate),
                                           QSignalBlocker(ui->OverviewAllDates)};
        // An invalid date on either side means all dates; the date editors then keep their old
        // values.
        const bool all = !from.isValid() || !to.isValid();
        ui->OverviewAllDates->setChecked(all);
        if (!all) {
            ui->OverviewFromDate->setDate(from);
            ui->OverviewToDate->setDate(to);
        }
    }
    RangeChanged();
}

overview::DayRange FleetOverviewPage::range() const {
    if (ui->OverviewAllDates->isChecked())
        return {};
    // Dates given in reverse are swapped, so a from-date after the to-date still gives an ordered
    // range.
    return {qMin(ui->OverviewFromDate->date(), ui->OverviewToDate->date()),
            qMax(ui->OverviewFromDate->date(), ui->OverviewToDate->date())};
}

void FleetOverviewPage::RangeChanged() {
    // The date editors are disabled while all dates is checked, as range() then ignores them.
    ui->OverviewFromDate->setEnabled(!ui->OverviewAllDates->isChecked());
    ui->OverviewToDate->setEnabled(!ui->OverviewAllDates->isChecked());
    m_stale = true;
    load();
}

const QList<overview::UnitSummary>& FleetOverviewPage::units() const {
    return m_model->units();
}

void FleetOverviewPage::load() {
    // The plant ID is taken before the model reset drops the selection, so the same unit can be
    // selected again after reading.
    const QString keep = selectedUnit();
    QList<overview::UnitSummary> units;
    QString failure;
    if (m_dm.connected()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            // Only std::exception is caught here; the wait cursor is restored after the try
            // whether the read succeeded or threw one.
            units = overview::unitSummaries(QSqlDatabase::database(m_dm.connectionName(), false), range());
        } catch (const std::exception& e) {
            failure = errorMessage(e);
        }
        QApplication::restoreOverrideCursor();
    } else {
        failure = QStringLiteral("no database is open");
    }
    // On failure the model and ranking are still set, to empty lists, so no numbers of an earlier
    // range stay on screen.
    m_stale = false;
    m_model->setUnits(units);
    m_ranked = overview::rankedByOverloads(units);
    if (!failure.isEmpty()) {
        ui->OverviewInfo->setText(
            QStringLiteral("<span style=\"color:#b00000\">The overview could not be read: %1</span>")
                .arg(failure.toHtmlEscaped()));
    } else {
        // Totals are summed in qint64 over all units for the info line; overloads come from each
        // unit's kind counts.
        qint64 events = 0;
        qint64 overloads = 0;
        for (const overview::UnitSummary& u : units) {
            events += u.events;
            overloads += u.kinds.overloads();
        }
        ui->OverviewInfo->setText(units.isEmpty()
                                      ? QStringLiteral("No events in %1").arg(rangeText(range()))
                                      : QStringLiteral("%1 units, %2 events, %3 overloads")
                                            .arg(QLocale().toString(units.size()), QLocale().toString(events),
                                                 QLocale().toString(overloads)));
    }
    // A narrow window cuts the line short; the whole of it is in its tool tip.
    ui->OverviewInfo->setToolTip(ui->OverviewInfo->text());
    fitColumns();
    // Export is disabled only after a failed read; a successful read with no units leaves it
    // enabled.
    ui->ExportCsvButton->setEnabled(failure.isEmpty());
    // Selecting a unit draws its charts; without one (or the same row again) they are drawn here.
    const int chartsBefore = m_chartsShown;
    // Selecting a row emits currentRowChanged, which runs showCharts and bumps m_chartsShown; if
    // the counter did not move, no redraw happened and the charts are drawn below, so they are
    // drawn once either way. The kept unit is tried first, then the first row.
    if (!selectUnit(keep) && m_sorted->rowCount() > 0)
        ui->UnitTable->selectRow(0);
    if (m_chartsShown == chartsBefore)
        showCharts();
    // The ranking depends on m_ranked alone, not on the selection, so it is redrawn once per load.
    showRanking();
}

void FleetOverviewPage::fitColumns() {
    // The style measuring every cell of 2,000 units took 60-120 ms. The widest text of each column
    // is found by the font alone (the cells differ in nothing else), and only its cell and the
    // heading are measured as the table draws them.
    QTableView* table = ui->UnitTable;
    QHeaderView* header = table->horizontalHeader();
    const QFontMetrics plain(table->font());
    const int rows = m_sorted->rowCount();
    // Each column gets the larger of its heading's hint and the widest cell's hint, plus one pixel
    // for the grid line when the grid shows.
    for (int column = 0; column < m_sorted->columnCount(); ++column) {
        if (table->isColumnHidden(column))
            continue;
        int widestRow = -1;
        int widest = -1;
        // The font from FontRole is used when the model gives one, as for the bold rate column, so
        // bold text is not measured as plain.
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = m_sorted->index(row, column);
            const QString text = index.data().toString();
            const QVariant font = index.data(Qt::FontRole);
            const int advance = font.isValid() ? QFontMetrics(font.value<QFont>()).horizontalAdvance(text)
                                               : plain.horizontalAdvance(text);
            // Strictly greater keeps the first row on ties; an empty table leaves widestRow at -1
            // and the heading's width alone.
            if (advance > widest) {
                widest = advance;
                widestRow = row;
            }
        }
        int width = header->sectionSizeHint(column);
        if (widestRow >= 0)
            width = qMax(width, table->sizeHintForIndex(m_sorted->index(widestRow, column)).width() +
                                    (table->showGrid() ? 1 : 0));
        header->resizeSection(column, width);
    }
}

bool FleetOverviewPage::selectUnit(const QString& plantId) {
    // A null string, as selectedUnit returns with no current row, never matches; an empty but
    // non-null ID is still searched.
    if (plantId.isNull())
        return false;
    // Searches proxy rows in display order, comparing the raw plant ID from the sort role; the
    // first match is selected and scrolled into view.
    for (int row = 0; row < m_sorted->rowCount(); ++row) {
        if (m_sorted->index(row, FleetOverviewModel::PlantID).data(FleetOverviewModel::SortRole).toString() ==
            plantId) {
            ui->UnitTable->selectRow(row);
            ui->UnitTable->scrollTo(m_sorted->index(row, 0));
            return true;
        }
    }
    return false;
}

QString FleetOverviewPage::selectedUnit() const {
    const QModelIndex current = ui->UnitTable->selectionModel()->currentIndex();
    if (!current.isValid())
        return {};
    return m_sorted->index(current.row(), FleetOverviewModel::PlantID)
        .data(FleetOverviewModel::SortRole)
        .toString();
}

// Falls back to the bare ID when the unit is not in the model or has no description; otherwise the
// description follows in parentheses.
QString FleetOverviewPage::unitTitle(const QString& plantId) const {
    for (const overview::UnitSummary& u : m_model->units())
        if (u.plantId == plantId)
            return u.description.isEmpty() ? QStringLiteral("Unit %1").arg(plantId)
                                           : QStringLiteral("Unit %1 (%2)").arg(plantId, u.description);
    return QStringLiteral("Unit %1").arg(plantId);
}

overview::Period FleetOverviewPage::period() const {
    return ui->PeriodCombo->currentIndex() == 0 ? overview::Period::Week : overview::Period::Month;
}

void FleetOverviewPage::wireBars(QChart* chart, const std::function<void(int, int)>& clicked,
                                 const std::function<QString(int)>& describe) {
    for (QAbstractSeries* s : chart->series()) {
        auto* bars = qobject_cast<QAbstractBarSeries*>(s);
        if (!bars)
            continue;
        for (QBarSet* set : bars->barSets()) {
            // Bar sets without a "kind" property pass -1 as their kind to the click handler.
            const int kindSet = set->property("kind").isValid() ? set->property("kind").toInt() : -1;
            // describe gets the bar's index within its set; an empty text hides any shown tip.
            connect(set, &QBarSet::hovered, this, [describe](bool on, int index) {
                if (on)
                    QToolTip::showText(QCursor::pos(), describe(index));
                else
                    QToolTip::hideText();
            });
            // clicked and describe are captured by copy, so the callers' temporary lambdas can go
            // out of scope after wiring.
            connect(set, &QBarSet::clicked, this, [clicked, kindSet](int index) {
                // The click leaves the page: its bar's numbers must not stay on the screen.
                QToolTip::hideText();
                guarded([&] { clicked(index, kindSet); });
            });
        }
    }
}

void FleetOverviewPage::showCharts() {
    // Counts every draw, so load can tell whether a selection change has already redrawn the
    // charts.
    ++m_chartsShown;
    const QString unit = selectedUnit();
    const overview::DayRange r = range();
    // Cleared before the read, so a failed read or no unit leaves no periods for clicks, tool tips
    // or the printed summary.
    m_periods.clear();
    QList<overview::PeakPoint> peaks;
    QString failure;
    // Nothing is queried without a selected unit and an open database; the charts are then drawn
    // from empty lists.
    if (!unit.isEmpty() && m_dm.connected()) {
        try {
            const QSqlDatabase db = QSqlDatabase::database(m_dm.connectionName(), false);
            m_periods = overview::unitPeriods(db, unit, r, period());
            peaks = overview::unitPeaks(db, unit, r);
        } catch (const std::exception& e) {
            failure = errorMessage(e);
        }
    }
    const QString title = unit.isEmpty() ? QStringLiteral("No unit selected") : unitTitle(unit);
    ui->ChartUnitLabel->setText(
        unit.isEmpty() ? QStringLiteral("Select a unit in the table to chart its events.")
        : failure.isEmpty()
            ? QStringLiteral("<b>%1</b> &mdash; click a bar to see its events").arg(title.toHtmlEscaped())
            : QStringLiteral("<span style=\"color:#b00000\">The charts could not be read: %1</span>")
                  .arg(failure.toHtmlEscaped()));

    const overview::Period kind = period();
    QChart* periods = fleetcharts::periodChart(title, m_periods, kind);
    // With no unit selected the title is set to "No unit selected" here, whatever periodChart gave
    // the chart.
    if (unit.isEmpty())
        periods->setTitle(title);
    replaceChart(m_periodView, periods);
    wireBars(
        periods,
        [this, unit, r](int bar, int) {
            if (bar < 0 || bar >= m_periods.size())
                return;
            // The period, within the range shown.
            QDate from = m_periods.at(bar).first;
            QDate to = m_periods.at(bar).last;
            // The period is clipped to the range: with a range starting on the 10th, the month
            // holding that day is requested from the 10th, not from its first day.
            if (!r.allDates()) {
                from = qMax(from, r.from);
                to = qMin(to, r.to);
            }
            emit showEventsRequested(unit, from, to, false);
        },
        [this, kind](int bar) {
            return bar >= 0 && bar < m_periods.size()
                       ? periodText(m_periods.at(bar), kind) +
                             QStringLiteral("<br><i>Click to see the events</i>")
                       : QString();
        });

    QChart* peakChart = fleetcharts::peakChart(title, peaks);
    if (unit.isEmpty())
        peakChart->setTitle(title);
    replaceChart(m_peakView, peakChart);
    // Only scatter series get hover and click handlers; any other series of the peak chart stays
    // inert.
    for (QAbstractSeries* s : peakChart->series()) {
        if (auto* dots = qobject_cast<QScatterSeries*>(s)) {
            connect(dots, &QScatterSeries::hovered, this, [peaks](const QPointF& point, bool on) {
                if (!on) {
                    QToolTip::hideText();
                    return;
                }
                // The x value is milliseconds since the epoch; it is turned back into a local date
                // and matched by day against the captured peaks.
                const QDate day = QDateTime::fromMSecsSinceEpoch(qint64(point.x())).date();
                for (const overview::PeakPoint& p : peaks)
                    if (p.day == day)
                        QToolTip::showText(QCursor::pos(),
                                           QStringLiteral("<b>%1</b><br>Highest peak load: %2<br>%3 "
                                                          "peak-load events")
                                               .arg(day.toString(Qt::ISODate), overview::peakText(p.maxPeak),
                                                    QLocale().toString(p.peakEvents)));
            });
            connect(dots, &QScatterSeries::clicked, this, [this, unit](const QPointF& point) {
                QToolTip::hideText();
                guarded([&] {
                    const QDate day = QDateTime::fromMSecsSinceEpoch(qint64(point.x())).date();
                    // A dot stands for one day, so the requested range is that day alone.
                    emit showEventsRequested(unit, day, day, false);
                });
            });
        }
    }
}

void FleetOverviewPage::showRanking() {
    QChart* chart = fleetcharts::rankingChart(m_ranked, kRankedUnits);
    replaceChart(m_rankView, chart);
    // At most kRankedUnits bars: with 5 ranked units shown is 5, with 40 it is 12.
    const int shown = int(qMin<qsizetype>(kRankedUnits, m_ranked.size()));
    // Bars run from the bottom up: bar i is unit shown - 1 - i of the ranking.
    const auto unitOfBar = [this, shown](int bar) -> const overview::UnitSummary* {
        // With shown at 5, bar 0 maps to ranking index 4 and bar 4 to index 0, the highest unit.
        const int i = shown - 1 - bar;
        return i >= 0 && i < m_ranked.size() ? &m_ranked.at(i) : nullptr;
    };
    wireBars(
        chart,
        [this, unitOfBar](int bar, int) {
            if (const overview::UnitSummary* u = unitOfBar(bar)) {
                const overview::DayRange r = range();
                // The ranking click passes the page's current range, not one captured at drawing
                // time, and true as its last argument where the unit charts pass false.
                emit showEventsRequested(u->plantId, r.from, r.to, true);
            }
        },
        [unitOfBar](int bar) {
            const overview::UnitSummary* u = unitOfBar(bar);
            if (!u)
                return QString();
            // Plant ID and description are HTML-escaped because the tool tip is rich text.
            return QStringLiteral("<b>Unit %1</b>%2<br>%3 overloads per 1,000 events<br>%4 overloads of %5 "
                                  "events<br><i>Click to see the overloads</i>")
                .arg(u->plantId.toHtmlEscaped(),
                     u->description.isEmpty() ? QString()
                                              : QStringLiteral(" (%1)").arg(u->description.toHtmlEscaped()),
                     FleetOverviewModel::rateText(u->overloadsPerThousand()),
                     QLocale().toString(u->kinds.overloads()), QLocale().toString(u->events));
        });
}

QString FleetOverviewPage::suggestedName(const QString& what, const QString& suffix) const {
    const overview::DayRange r = range();
    const QString name =
        r.allDates() ? QStringLiteral("%1 all dates.%2").arg(what, suffix)
                     : QStringLiteral("%1 %2 to %3.%4")
                           .arg(what, r.from.toString(Qt::ISODate), r.to.toString(Qt::ISODate), suffix);
    // The name is joined to the Documents folder; with all dates the export's name reads "Fleet
    // summary all dates.csv".
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(name);
}

void FleetOverviewPage::ExportCsvClick() {
    const QString file =
        askCsvFile ? askCsvFile(suggestedName(QStringLiteral("Fleet summary"), QStringLiteral("csv")))
                   : QString();
    if (file.isEmpty())
        return;
    // exportCsvTo returns an error text that is empty on success; only a non-empty one brings up
    // the prompt.
    if (const QString why = exportCsvTo(file); !why.isEmpty())
        Prompts::instance().error(QStringLiteral("The fleet summary could not be exported to %1:\n%2")
                                      .arg(QDir::toNativeSeparators(file), why));
}

QString FleetOverviewPage::exportCsvTo(const QString& file) {
    return overview::exportCsvFile(m_model->units(), file);
}

void FleetOverviewPage::SaveChartClick() {
    // Index 2 is the ranking and 1 the peak chart, in the order the constructor added the tabs;
    // any other index is taken as the events chart.
    const QString what = ui->ChartTabs->currentIndex() == 2 ? QStringLiteral("Fleet ranking")
                         : ui->ChartTabs->currentIndex() == 1
                             ? QStringLiteral("Peak loads %1").arg(selectedUnit())
                             : QStringLiteral("Events %1").arg(selectedUnit());
    const QString file = askChartFile ? askChartFile(suggestedName(what, QStringLiteral("png"))) : QString();
    if (file.isEmpty())
        return;
    if (const QString why = saveChartTo(file); !why.isEmpty())
        Prompts::instance().error(QStringLiteral("The chart could not be saved to %1:\n%2")
                                      .arg(QDir::toNativeSeparators(file), why));
}

QString FleetOverviewPage::saveChartTo(const QString& file) {
    // A current tab that is not a QChartView is refused with a message instead of drawn.
    auto* view = qobject_cast<QChartView*>(ui->ChartTabs->currentWidget());
    if (!view)
        return QStringLiteral("no chart is shown");
    // Drawn at least at a size that reads well, whatever the window's size.
    const QSize size = view->size().expandedTo(QSize(900, 500));
    const QSize before = view->size();
    view->resize(size);
    QString why;
    if (file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        // The drawing goes to a side file first, so a failed render leaves an existing file at the
        // target untouched.
        const QString temporary = file + QStringLiteral(".part");
        {
            // Generator and painter live in this block: leaving it ends the painter and closes the
            // file before its size is checked.
            QSvgGenerator svg;
            svg.setFileName(temporary);
            svg.setSize(size);
            svg.setViewBox(QRect(QPoint(0, 0), size));
            svg.setTitle(view->chart()->title());
            QPainter painter;
            if (!painter.begin(&svg))
                why = QStringLiteral("the file cannot be written");
            else
                view->render(&painter);
        }
        // A missing or empty side file counts as failure even when begin succeeded.
        if (why.isEmpty() && (!QFileInfo(temporary).isFile() || QFileInfo(temporary).size() == 0))
            why = QStringLiteral("the file cannot be written");
        if (why.isEmpty()) {
            // The target is removed first because QFile::rename does not overwrite an existing
            // file.
            QFile::remove(file);
            if (!QFile::rename(temporary, file))
                why = QStringLiteral("the file cannot be written");
        }
        // Clears the side file after any failure; after a successful rename it no longer exists.
        QFile::remove(temporary);
    } else {
        // Twice the pixels, for print and for screens that show them.
        QImage image(size * 2, QImage::Format_ARGB32);
        // Filled white first, because a new ARGB32 image holds undefined pixels.
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.scale(2, 2);
            view->render(&painter);
        }
        // Any name not ending in .svg is written in PNG format, whatever its suffix.
        QImageWriter writer(file, "png");
        if (!writer.write(image))
            why = writer.errorString();
    }
    view->resize(before);
    return why;
}

namespace {
// A chart drawn into an image of the size it takes on the printed page (and twice the pixels).
// Laid out in a scene of its own, so it needs no window.
QImage chartImage(QChart* chart, const QSize& size) {
    // The scene is local, so the chart it owns is deleted when the function returns; each caller
    // passes a new chart and keeps no pointer to it.
    QGraphicsScene scene;
    scene.addItem(chart); // the scene owns the chart from here on
    chart->setGeometry(QRectF(QPointF(0, 0), size));
    scene.setSceneRect(QRectF(QPointF(0, 0), size));
    if (chart->layout())
        chart->layout()->activate();
    // Activating the layout and delivering the posted layout requests places axes, legend and plot
    // area before the scene is drawn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image(size * 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The scene rect is stretched over the whole image, which doubles every length.
    scene.render(&painter, QRectF(image.rect()), scene.sceneRect());
    return image;
}
} // namespace

void FleetOverviewPage::PrintSummaryClick() {
    const QString file =
        askPdfFile ? askPdfFile(suggestedName(QStringLiteral("Fleet summary"), QStringLiteral("pdf")))
                   : QString();
    if (file.isEmpty())
        return;
    // The wait cursor covers the chart drawing, the query and the PDF writing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString why = printSummaryTo(file);
    QApplication::restoreOverrideCursor();
    if (!why.isEmpty())
        Prompts::instance().error(QStringLiteral("The fleet summary could not be written to %1:\n%2")
                                      .arg(QDir::toNativeSeparators(file), why));
}

QString FleetOverviewPage::printSummaryTo(const QString& file) {
    // The charts as the page shows them, for the range and the selected unit.
    const QSize size(660, 600);
    QHash<QString, QImage> charts;
    // The printed ranking holds 15 units against 12 on the page; the hash keys match the object
    // names the constructor gave the chart views.
    charts.insert(QStringLiteral("RankingChart"), chartImage(fleetcharts::rankingChart(m_ranked, 15), size));
    const QString unit = selectedUnit();
    if (!unit.isEmpty()) {
        QList<overview::PeakPoint> peaks;
        try {
            // Peaks are read again for the page's range, while the periods come from m_periods as
            // last drawn; a failed read returns its message and writes no file.
            peaks = overview::unitPeaks(QSqlDatabase::database(m_dm.connectionName(), false), unit, range());
        } catch (const std::exception& e) {
            return errorMessage(e);
        }
        charts.insert(QStringLiteral("PeriodChart"),
                      chartImage(fleetcharts::periodChart(unitTitle(unit), m_periods, period()), size));
        charts.insert(QStringLiteral("PeakChart"),
                      chartImage(fleetcharts::peakChart(unitTitle(unit), peaks), size));
    }
    // With no template folder set, the program folder is used; without a selected unit the hash
    // holds only the ranking chart.
    return reports::writeFleetSummaryPdf(templateFolder.isEmpty() ? platformpaths::programFolder()
                                                                  : templateFolder,
                                         m_model->units(), range(), unit, charts, file);
}
