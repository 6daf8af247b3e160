#pragma once
// The fleet overview's charts, built from the overview's numbers: a unit's events per period
// stacked by kind, its peak loads over time and the fleet ranked by overloads per 1,000 events.
// Used by the page and by the printed summary, so both show the same charts.
#include "core/overview/fleetsummary.h"

#include <QColor>
#include <QList>
#include <QString>

class QChart;

namespace fleetcharts {

// The bar sets of the period chart, in stacking order: codes 0..11, then "other codes".
inline constexpr int kKindSets = overview::kNamedKinds + 1;
// The colour of a kind: overloads (over 90 %, over 100 %, peak load) in strong colours, the
// others muted.
QColor kindColor(int kindSet);
// A short name of a kind for legends and column titles ("Over 90%", ..., "Other codes").
QString kindTitle(int kindSet);
// The period's label on the chart's axis: "Mar 16" for a month, "14 Mar 16" (its Monday) for a week.
QString periodLabel(const overview::PeriodCounts& period, overview::Period kind);

// The charts; the caller owns them. An empty list gives a chart that says there is nothing to show.
QChart* periodChart(const QString& unitTitle, const QList<overview::PeriodCounts>& periods,
                    overview::Period kind);
QChart* peakChart(const QString& unitTitle, const QList<overview::PeakPoint>& peaks);
// The first `top` units of a ranking, the highest at the top.
QChart* rankingChart(const QList<overview::UnitSummary>& ranked, int top);

} // namespace fleetcharts
