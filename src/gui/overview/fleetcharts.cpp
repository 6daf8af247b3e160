/*
 * Builds the overview charts: stacked bars of event kinds per week or month, a daily peak-load
 * line with dots, and a horizontal ranking of units by overloads per 1,000 events. Each chart
 * starts from newChart, which sets its title, legend and margins, and each value axis comes from
 * countAxis. A kind-set number indexes both the colour table and the title table. Charts are
 * created without a parent and returned to the caller. An empty input still yields a chart, with a
 * note in its title and no series.
 */
#include "fleetcharts.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace fleetcharts {
namespace {

QChart* newChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignRight);
    QFont small = chart->legend()->font();
    // The legend font is 85% of its default size.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    chart->legend()->setFont(small);
    chart->setMargins(QMargins(4, 4, 4, 4));
    return chart;
}

// A value axis from 0 to a round number above the largest value.
QValueAxis* countAxis(double largest, const QString& title) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setMin(0);
    // Example: a largest value of 37 gives a maximum of 39.96, which applyNiceNumbers then rounds
    // to a tidy bound. A largest value of 0 gives the range 0 to 1, so the axis is never empty.
    axis->setMax(largest > 0 ? largest * 1.08 : 1);
    axis->applyNiceNumbers();
    // Whole-number labels are used from 10 upward and on an empty axis; one decimal is used below
    // 10.
    axis->setLabelFormat(largest >= 10 || largest == 0 ? QStringLiteral("%.0f") : QStringLiteral("%.1f"));
    return axis;
}

} // namespace

// Kind sets 0, 2 and 9 have fixed strong colours. Any other set takes a muted colour by its index
// modulo the 10 entries, so set 12 gets the third muted colour. The size_t conversion keeps even a
// negative set inside the table.
QColor kindColor(int kindSet) {
    switch (kindSet) {
    case 0: // over 90 %
        return QColor(0xE6, 0x7E, 0x00);
    case 2: // over 100 %
        return QColor(0xD0, 0x10, 0x10);
    case 9: // peak load
        return QColor(0x8E, 0x00, 0x4B);
    default: {
        // Muted blues, greens and greys, told apart by lightness.
        static const QColor muted[] = {QColor(0x9F, 0xB8, 0xD0), QColor(0xC4, 0xD3, 0xE0),
                                       QColor(0xA8, 0xC6, 0xA0), QColor(0xC9, 0xDB, 0xC2),
                                       QColor(0xB8, 0xB8, 0xB8), QColor(0xD8, 0xC8, 0xA8),
                                       QColor(0x7F, 0x9F, 0xBF), QColor(0xBF, 0xA8, 0xC8),
                                       QColor(0x90, 0xB0, 0xB0), QColor(0xD6, 0xD6, 0xD6)};
        return muted[size_t(kindSet) % std::size(muted)];
    }
    }
}

QString kindTitle(int kindSet) {
    static const char* const titles[kKindSets] = {
        "Over 90%", "Under 90%", "Over 100%", "Under 100%",    "Relay lost",    "Relay back", "Password",
        "Power-up", "Txd error", "Peak load", "Wireless lost", "Wireless back", "Other codes"};
    // A set outside 0 to kKindSets-1 gets an empty title.
    return kindSet >= 0 && kindSet < kKindSets ? QString::fromLatin1(titles[kindSet]) : QString();
}

QString periodLabel(const overview::PeriodCounts& period, overview::Period kind) {
    // The C locale keeps month names English whatever the system locale. Months show a
    // three-letter month and a two-digit year; weeks add the day first.
    return kind == overview::Period::Month ? QLocale::c().toString(period.first, QStringLiteral("MMM yy"))
                                           : QLocale::c().toString(period.first, QStringLiteral("dd MMM yy"));
}

QChart* periodChart(const QString& unitTitle, const QList<overview::PeriodCounts>& periods,
                    overview::Period kind) {
    QChart* chart = newChart(QStringLiteral("%1: events per %2")
                                 .arg(unitTitle, kind == overview::Period::Month ? QStringLiteral("month")
                                                                                 : QStringLiteral("week")));
    if (periods.isEmpty()) {
        chart->setTitle(chart->title() + QStringLiteral(" (no dated events in the range)"));
        return chart;
    }
    auto* series = new QStackedBarSeries;
    QStringList labels;
    double largest = 0;
    for (const overview::PeriodCounts& p : periods) {
        labels << periodLabel(p, kind);
        // The tallest bar is the total of all kinds in one period, since the kinds stack.
        largest = std::max(largest, double(p.kinds.total()));
    }
    // Overloads at the bottom of each bar, where they are seen first; kinds without events are left out.
    const int order[kKindSets] = {2, 0, 9, 1, 3, 4, 5, 6, 7, 8, 10, 11, 12};
    for (const int k : order) {
        auto* set = new QBarSet(kindTitle(k));
        set->setColor(kindColor(k));
        set->setBorderColor(kindColor(k).darker(130));
        // Stores the kind number on the set, so it can be read back from the set later.
        set->setProperty("kind", k);
        qint64 sum = 0;
        for (const overview::PeriodCounts& p : periods) {
            const qint64 n = k < overview::kNamedKinds ? p.kinds.named[size_t(k)] : p.kinds.other;
            sum += n;
            *set << double(n);
        }
        // An appended set belongs to the series. A set with no events in any period is deleted
        // here instead.
        if (sum > 0)
            series->append(set);
        else
            delete set;
    }
    series->setBarWidth(0.8);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    // Above 12 labels they are turned upright; above 60 they are hidden.
    if (labels.size() > 12) {
        // Upright and a little smaller, so a year of months fits under the bars of a small window.
        x->setLabelsAngle(-90);
        QFont small = x->labelsFont();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        x->setLabelsFont(small);
    }
    if (labels.size() > 60)
        x->setLabelsVisible(false); // too many to read; hovering names each bar
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    QValueAxis* y = countAxis(largest, QStringLiteral("Events"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    return chart;
}

QChart* peakChart(const QString& unitTitle, const QList<overview::PeakPoint>& peaks) {
    QChart* chart = newChart(QStringLiteral("%1: highest peak load per day").arg(unitTitle));
    chart->legend()->hide();
    if (peaks.isEmpty()) {
        chart->setTitle(chart->title() + QStringLiteral(" (no peak-load events in the range)"));
        return chart;
    }
    auto* line = new QLineSeries;
    line->setName(QStringLiteral("Peak load"));
    line->setColor(kindColor(9));
    auto* dots = new QScatterSeries;
    dots->setName(QStringLiteral("Peak load"));
    dots->setColor(kindColor(9));
    dots->setBorderColor(kindColor(9).darker(130));
    dots->setMarkerSize(peaks.size() > 100 ? 4 : 7);
    double largest = 0;
    for (const overview::PeakPoint& p : peaks) {
        // Each point sits at noon of its day, inside an axis range that runs from midnight of the
        // first day to midnight after the last day.
        const double at = double(p.day.startOfDay().addSecs(12 * 3600).toMSecsSinceEpoch());
        line->append(at, p.maxPeak);
        dots->append(at, p.maxPeak);
        largest = std::max(largest, p.maxPeak);
    }
    chart->addSeries(line);
    chart->addSeries(dots);
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("yyyy-MM-dd"));
    const QDateTime first = peaks.first().day.startOfDay();
    const QDateTime last = peaks.last().day.addDays(1).startOfDay();
    x->setRange(first, last);
    // One tick per day boundary, held between 2 and 7. For example, three days give daysTo 3, plus
    // 1, so 4 ticks.
    x->setTickCount(std::clamp(int(first.daysTo(last)) + 1, 2, 7));
    chart->addAxis(x, Qt::AlignBottom);
    line->attachAxis(x);
    dots->attachAxis(x);
    QValueAxis* y = countAxis(largest, QStringLiteral("Peak load"));
    chart->addAxis(y, Qt::AlignLeft);
    line->attachAxis(y);
    dots->attachAxis(y);
    return chart;
}

QChart* rankingChart(const QList<overview::UnitSummary>& ranked, int top) {
    const int shown = std::min<int>(top, int(ranked.size()));
    // The title names the total count only when the list is cut to top.
    QChart* chart = newChart(ranked.size() > shown
                                 ? QStringLiteral("Overloads per 1,000 events: the %1 highest of %2 units")
                                       .arg(shown)
                                       .arg(ranked.size())
                                 : QStringLiteral("Overloads per 1,000 events"));
    chart->legend()->hide();
    if (shown == 0) {
        chart->setTitle(chart->title() + QStringLiteral(" (no events in the range)"));
        return chart;
    }
    auto* series = new QHorizontalBarSeries;
    auto* set = new QBarSet(QStringLiteral("Overloads per 1,000 events"));
    set->setColor(kindColor(2));
    set->setBorderColor(kindColor(2).darker(130));
    QStringList labels;
    double largest = 0;
    // The axis runs from the bottom up: the highest goes in last.
    for (int i = shown - 1; i >= 0; --i) {
        const overview::UnitSummary& u = ranked.at(i);
        *set << u.overloadsPerThousand();
        labels << u.plantId;
        largest = std::max(largest, u.overloadsPerThousand());
    }
    series->append(set);
    series->setBarWidth(0.75);
    chart->addSeries(series);
    auto* units = new QBarCategoryAxis;
    units->append(labels);
    // Each bar carries its figure at its end.
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    // "@value" is shown with up to 4 digits of precision.
    series->setLabelsPrecision(4);
    set->setLabelColor(Qt::black);
    // Plant IDs are short: never cut to "...".
    units->setTruncateLabels(false);
    chart->addAxis(units, Qt::AlignLeft);
    series->attachAxis(units);
    QValueAxis* x = countAxis(largest, QStringLiteral("Overloads per 1,000 events"));
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    return chart;
}

} // namespace fleetcharts
