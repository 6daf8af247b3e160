#pragma once
// Event reports: the statements that fill the report data sets, and the two reports (one unit,
// all registered equipment) up to the point where they are shown or written. Used by the report
// selection dialog and by the command-line tool, so both give the same report.
//
// Dates select whole days: an event is in the range From..To when its stored time falls on one of
// those days, whatever the time of day; the comparison is numeric on the stored day counts,
// [From, To + 1). Events without a time are in no range (they appear when all dates are chosen).
// User text (the plant ID) and the dates travel as bound values.
//
// Messages go through Prompts. Threading: the thread of the data module's connection.
#include "reportengine.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class TdmDataBase;

namespace reports {

inline constexpr const char* kUnitReportTemplate = "Forklift Event Dwnl_Report.fr3";
inline constexpr const char* kFleetReportTemplate = "Forklift Event All_Report.fr3";

struct DateSelection {
    bool allDates = false; // "No Date (All)"
    QDateTime from;        // the first day; the report variables carry the time of day as well
    QDateTime to;          // the last day
};

// Fills L3EquipmentQuery with the registered unit whose serial number is the plant ID.
void refillUnitLookup(TdmDataBase& dm, const QString& plantId);
// Gives L3EventQuery the events of every download of the plant ID, by download and time. The rows
// are read when the report prints them; the query is not opened here.
void selectUnitEvents(TdmDataBase& dm, const QString& plantId, const DateSelection& dates);
// Gives L3EventQuery the events of every registered unit, by serial number, download, description
// and time. Not opened here either.
void selectFleetEvents(TdmDataBase& dm, const DateSelection& dates);
// Fills L3DownLoadEventQuery with every download and leaves it on its last row; answers the serial
// number of each download whose unit is not registered, in download order (one per download).
QStringList walkDownloadsForUnregisteredUnits(TdmDataBase& dm);
// True when L3EventQuery's statement gives at least one row.
bool eventQueryHasRows(TdmDataBase& dm);

// The report of one unit, ready to be shown; null when its template is missing or unusable (the
// user has been told).
std::unique_ptr<Report> ReportByPlantID(TdmDataBase& dm, const QString& templateFolder,
                                        const QString& plantId, const DateSelection& dates);
// How often an unregistered unit is named before the all-equipment report: once for each of its
// downloads (the window's way) or once per unit.
enum class UnregisteredNotice { PerDownload, OncePerUnit };

// The report of all registered equipment; null after the messages about unregistered units when
// there is nothing to print, or when the template is missing or unusable.
std::unique_ptr<Report> ReportAllData(TdmDataBase& dm, const QString& templateFolder,
                                      const DateSelection& dates,
                                      UnregisteredNotice notice = UnregisteredNotice::PerDownload);

// The template file: beside the program first, then in the installed data folder
// (PREFIX/share/quenvara when the program is PREFIX/bin/NAME). Empty when neither holds it.
QString templatePath(const QString& programFolder, const QString& templateName);

// Loads a template (found by templatePath), sets FromDate, ToDate (day counts, or 0 for all dates) and
// PrintDownloadDate, and checks that every name it uses exists. Null, after a message, when the
// file is missing or has an error.
std::unique_ptr<Report> loadReport(TdmDataBase& dm, const QString& templateFolder,
                                   const QString& templateName, const DateSelection& dates,
                                   int printDownloadDate);

// Messages of the reports.
QString notSetUpMessage(const QString& serialNumber);
QString noDataMessage();
QString missingTemplateMessage(const QString& templateName);

} // namespace reports
