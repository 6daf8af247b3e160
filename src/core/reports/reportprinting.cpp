/*
 * Builds the two event reports, one for a single unit picked by its plant id and one for the whole
 * fleet, and shows the user a prompt when a template is missing, a template name is wrong, a unit
 * is not registered or there is no data. The select functions set a statement and its bound values
 * on the data module's shared event query. loadReport then builds a Report that finds its data
 * sets through the module and sets its variables. checked runs the report's name check last,
 * because check runs the printed data set's statement. Template errors end in a prompt and a null
 * report.
 */
#include "reportprinting.h"

#include "core/database/engine.h"

#include "core/database/datamodule.h"
#include "core/shell/errors.h"
#include "core/shell/oledate.h"
#include "core/shell/prompts.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace reports {

namespace {

// The columns both event statements give; the templates bind to these names.
const char* const kEventColumns =
    "SELECT EventTable.DownLoad, EventTable.EventString, EventTable.LogEvent, EventTable.DateTime, "
    "EventTable.LimitValue, EventTable.LimitEngSet, DownloadReqTable.CraneID, "
    "DownloadReqTable.DateTime AS DownloadDateTime";

// The bounds of whole days From..To as stored day counts: [From, To + 1).
QPair<double, double> dayBounds(const DateSelection& dates) {
    // The upper bound is the day after To, so the whole last day counts: with From and To on the
    // same day d, an event at noon (d + 0.5) falls inside [d, d + 1).
    return {oledate::dayNumber(dates.from.date()), oledate::dayNumber(dates.to.date()) + 1};
}

} // namespace

// Looks beside the program first, then in the installed share folder above it; the empty result is
// what loadReport treats as a missing template.
QString templatePath(const QString& programFolder, const QString& templateName) {
    const QString beside = platformpaths::join(programFolder, templateName);
    if (QFileInfo(beside).isFile())
        return beside;
    const QString installed = QDir::cleanPath(
        platformpaths::join(programFolder, QStringLiteral("../share/quenvara/") + templateName));
    return QFileInfo(installed).isFile() ? installed : QString();
}

QString notSetUpMessage(const QString& serialNumber) {
    return QStringLiteral("Unit Serial Number ") + serialNumber +
           QStringLiteral(" not Setup and Won't be printed!");
}

QString noDataMessage() {
    return QStringLiteral("Please Setup Descriptions for Unit Serial Numbers or Select Valid Date Range\n"
                          "- no data in the date range selected -");
}

QString missingTemplateMessage(const QString& templateName) {
    return QStringLiteral("Report Framework\n\"") + templateName + QStringLiteral("\"\nfile Not found!");
}

// Opens the module's equipment query on the rows whose serial number equals the plant id; there
// may be none.
void refillUnitLookup(TdmDataBase& dm, const QString& plantId) {
    Query* q = dm.L3EquipmentQuery;
    q->setStatement(QStringLiteral("SELECT * FROM EquipmentTable WHERE SerialNumber = ?"));
    q->bindValue(plantId);
    q->open();
}

// Only sets the statement and binds its values; the query is not opened here. The values are bound
// in the order of the placeholders: the plant id, then the two day bounds when a range is chosen.
void selectUnitEvents(TdmDataBase& dm, const QString& plantId, const DateSelection& dates) {
    Query* q = dm.L3EventQuery;
    QString sql =
        QLatin1String(kEventColumns) + QStringLiteral(" FROM DownloadReqTable INNER JOIN EventTable"
                                                      " ON DownloadReqTable.DownLoad = EventTable.DownLoad"
                                                      " WHERE DownloadReqTable.CraneID = ?");
    if (!dates.allDates)
        sql += QStringLiteral(" AND EventTable.DateTime >= ? AND EventTable.DateTime < ?");
    // The row id last: events of the same second stay in the order they were logged.
    const dbengine::Engine engine = dbengine::engineOf(QSqlDatabase::database(dm.connectionName(), false));
    // The download comes first, so each download's events stay together and in time order within
    // it.
    sql += QStringLiteral(" ORDER BY DownloadReqTable.DownLoad, %1, EventTable.rowid")
               .arg(dbengine::sortKey(engine, QStringLiteral("EventTable.DateTime"), Qt::AscendingOrder));
    q->setStatement(sql);
    q->bindValue(plantId);
    if (!dates.allDates) {
        const auto [first, end] = dayBounds(dates);
        q->bindValue(first);
        q->bindValue(end);
    }
}

// Has no unit filter. The inner join with EquipmentTable leaves out events of units that have no
// equipment row; walkDownloadsForUnregisteredUnits reports those units separately.
void selectFleetEvents(TdmDataBase& dm, const DateSelection& dates) {
    Query* q = dm.L3EventQuery;
    QString sql = QLatin1String(kEventColumns) +
                  QStringLiteral(
                      ", EquipmentTable.Description"
                      " FROM EventTable INNER JOIN DownloadReqTable"
                      " ON EventTable.DownLoad = DownloadReqTable.DownLoad"
                      " INNER JOIN EquipmentTable ON EquipmentTable.SerialNumber = DownloadReqTable.CraneID");
    if (!dates.allDates)
        sql += QStringLiteral(" WHERE EventTable.DateTime >= ? AND EventTable.DateTime < ?");
    const dbengine::Engine engine = dbengine::engineOf(QSqlDatabase::database(dm.connectionName(), false));
    sql += QStringLiteral(" ORDER BY %1, DownloadReqTable.DownLoad, %2, %3, EventTable.rowid")
               .arg(dbengine::sortKey(engine, QStringLiteral("DownloadReqTable.CraneID"), Qt::AscendingOrder,
                                      true),
                    dbengine::sortKey(engine, QStringLiteral("EquipmentTable.Description"),
                                      Qt::AscendingOrder, true),
                    dbengine::sortKey(engine, QStringLiteral("EventTable.DateTime"), Qt::AscendingOrder));
    q->setStatement(sql);
    if (!dates.allDates) {
        const auto [first, end] = dayBounds(dates);
        q->bindValue(first);
        q->bindValue(end);
    }
}

// Gives one entry for each download whose CraneID is null or not registered, so a unit with three
// downloads appears three times. A null serial gives an empty string.
QStringList walkDownloadsForUnregisteredUnits(TdmDataBase& dm) {
    // The registered serial numbers, read once; a look-up per download would cost a statement each.
    QSet<QString> registered;
    {
        QSqlQuery units(QSqlDatabase::database(dm.connectionName(), false));
        units.setForwardOnly(true);
        if (!units.exec(
                QStringLiteral("SELECT SerialNumber FROM EquipmentTable WHERE SerialNumber IS NOT NULL")))
            throw EDatabaseError(QStringLiteral("EquipmentTable: ") + units.lastError().text());
        while (units.next())
            registered.insert(units.value(0).toString());
    }
    Query* downloads = dm.L3DownLoadEventQuery;
    downloads->setStatement(QStringLiteral("SELECT * FROM DownloadReqTable"));
    downloads->open();
    QStringList unregistered;
    const int crane = downloads->fieldIndex(QStringLiteral("CraneID"));
    for (downloads->first(); !downloads->eof(); downloads->next()) {
        // The value is read by the record number and the CraneID column index, both looked up once
        // before the loop.
        const QVariant serial = downloads->valueAt(downloads->recNo(), crane);
        if (serial.isNull() || !registered.contains(serial.toString()))
            unregistered << serial.toString();
    }
    return unregistered;
}

bool eventQueryHasRows(TdmDataBase& dm) {
    // True when the forward-only statement yields at least one row.
    return dm.L3EventQuery->openForwardOnly()->next();
}

std::unique_ptr<Report> loadReport(TdmDataBase& dm, const QString& templateFolder,
                                   const QString& templateName, const DateSelection& dates,
                                   int printDownloadDate) {
    const QString path = templatePath(templateFolder, templateName);
    if (path.isEmpty()) {
        Prompts::instance().warning(missingTemplateMessage(templateName));
        return nullptr;
    }
    try {
        // The report can outlive the module; the guarded pointer makes the lookup answer null
        // instead of using a destroyed module.
        QPointer<TdmDataBase> module(&dm);
        auto report =
            std::make_unique<Report>(ReportTemplate::load(path), [module](const QString& name) -> DataSet* {
                return module ? module->reportDataSet(name) : nullptr;
            });
        // With all dates chosen, both FromDate and ToDate are 0; otherwise each is the stored day
        // count of the chosen date-time, time of day included.
        report->setVariable(QStringLiteral("FromDate"),
                            dates.allDates ? QVariant(0) : QVariant(oledate::fromDateTime(dates.from)));
        report->setVariable(QStringLiteral("ToDate"),
                            dates.allDates ? QVariant(0) : QVariant(oledate::fromDateTime(dates.to)));
        // 1 for the unit report and 0 for the fleet report, as their callers pass.
        report->setVariable(QStringLiteral("PrintDownloadDate"), printDownloadDate);
        return report;
    } catch (const ETemplateError& e) {
        Prompts::instance().error(e.message());
        return nullptr;
    }
}

namespace {
// Names are checked against the data once the variables are all set.
std::unique_ptr<Report> checked(std::unique_ptr<Report> report) {
    // A report that failed to load stays null without a second prompt.
    if (!report)
        return report;
    try {
        // A database error from running the statement is not caught and reaches the caller.
        report->check();
    } catch (const ETemplateError& e) {
        Prompts::instance().error(e.message());
        return nullptr;
    }
    return report;
}
} // namespace

std::unique_ptr<Report> ReportByPlantID(TdmDataBase& dm, const QString& templateFolder,
                                        const QString& plantId, const DateSelection& dates) {
    // The equipment lookup and the event statement are set before the template is loaded, so the
    // check finds both ready.
    refillUnitLookup(dm, plantId);
    selectUnitEvents(dm, plantId, dates);
    std::unique_ptr<Report> report =
        loadReport(dm, templateFolder, QLatin1String(kUnitReportTemplate), dates, 1);
    if (report)
        report->setVariable(QStringLiteral("PlantID"), plantId);
    return checked(std::move(report));
}

std::unique_ptr<Report> ReportAllData(TdmDataBase& dm, const QString& templateFolder,
                                      const DateSelection& dates, UnregisteredNotice notice) {
    QSet<QString> named;
    for (const QString& serial : walkDownloadsForUnregisteredUnits(dm)) {
        // With OncePerUnit, a unit named by several downloads is prompted for once; otherwise each
        // of its downloads prompts again.
        if (notice == UnregisteredNotice::OncePerUnit && named.contains(serial))
            continue;
        named.insert(serial);
        Prompts::instance().information(notSetUpMessage(serial));
    }
    selectFleetEvents(dm, dates);
    // With no rows, the template is never loaded and the user gets the no-data notice instead of
    // an empty report.
    if (!eventQueryHasRows(dm)) {
        Prompts::instance().information(noDataMessage());
        return nullptr;
    }
    return checked(loadReport(dm, templateFolder, QLatin1String(kFleetReportTemplate), dates, 0));
}

} // namespace reports
