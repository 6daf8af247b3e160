#pragma once
// The fleet summary as a printed report: the fleet overview's unit table over a range of days and
// its charts (handed in as images), laid out by a template like the event reports and written as
// PDF by the report engine.
//
// The template prints FleetSummaryDataSet, one row per unit: PlantID, Description, Registered
// (1 or 0), Downloads, Events, OverloadRate (overloads per 1,000 events, one decimal), the counts
// Over90 ... WirelessBack and OtherCodes, MaxPeak (text, empty without a peak-load event),
// FirstDate and LastDate (day counts, null without a dated event). Variables: FromDate and ToDate
// (day counts, 0 for all dates), SelectedUnit (the unit whose charts are printed, may be empty).
//
// Threading: any one thread (no database is read).
#include "core/overview/fleetsummary.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

namespace reports {

inline constexpr const char* kFleetSummaryTemplate = "Fleet Summary_Report.fr3";
inline constexpr const char* kFleetSummaryDataSet = "FleetSummaryDataSet";

// Writes the PDF file (it appears only when complete). The images go to the template's image
// elements by name. The error text, empty when written.
QString writeFleetSummaryPdf(const QString& templateFolder, const QList<overview::UnitSummary>& units,
                             const overview::DayRange& range, const QString& selectedUnit,
                             const QHash<QString, QImage>& charts, const QString& path);

} // namespace reports
