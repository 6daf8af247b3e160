/*
 * Turns the fleet overview's unit summaries into a PDF through the report engine. The summaries
 * are copied into an in-memory, read-only data set. Its rows line up with the field list the set
 * declares when it opens. The template is loaded, and its data set lookup is answered with that
 * set by name. The day range, the selected unit and the chart images are handed in as variables
 * and images before the engine checks the template and writes the file. Any exception thrown on
 * the way comes back as message text, and an empty string means the PDF was written.
 */
#include "fleetreport.h"

#include "core/database/dataset.h"
#include "core/shell/errors.h"
#include "core/shell/oledate.h"
#include "reportengine.h"
#include "reportprinting.h"

#include <QLocale>

namespace reports {
namespace {

// The unit table as a data set the report engine can print: rows held in memory, read-only.
class UnitRows : public DataSet {
public:
    // Row values must follow the order doOpen names: six fixed fields, one value per entry of
    // u.kinds.named, then OtherCodes, MaxPeak, FirstDate and LastDate. Dates become day numbers,
    // and an invalid date gives a null value rather than a day.
    explicit UnitRows(const QList<overview::UnitSummary>& units) {
        setObjectName(QLatin1String(kFleetSummaryDataSet));
        for (const overview::UnitSummary& u : units) {
            QVariantList row{u.plantId,   u.description, u.registered ? 1 : 0,
                             u.downloads, u.events,      QString::number(u.overloadsPerThousand(), 'f', 1)};
            for (const qint64 n : u.kinds.named)
                row << n;
            row << u.kinds.other << overview::peakText(u.maxPeak)
                << (u.firstDate.isValid() ? QVariant(oledate::dayNumber(u.firstDate)) : QVariant())
                << (u.lastDate.isValid() ? QVariant(oledate::dayNumber(u.lastDate)) : QVariant());
            m_rows.append(row);
        }
    }
    // A closed set reports no records even though its rows were built in the constructor.
    int recordCount() override { return isActive() ? int(m_rows.size()) : 0; }
    // QList::value turns a row or field out of range into an invalid QVariant instead of failing.
    QVariant valueAt(int row, int field) override { return m_rows.value(row).value(field); }

protected:
    // The names and kinds are two parallel lists, so each kind column appends one name and one
    // Integer together to keep them the same length.
    void doOpen() override {
        QStringList names{QStringLiteral("PlantID"),    QStringLiteral("Description"),
                          QStringLiteral("Registered"), QStringLiteral("Downloads"),
                          QStringLiteral("Events"),     QStringLiteral("OverloadRate")};
        QList<FieldKind> kinds{FieldKind::Text,    FieldKind::Text,    FieldKind::Integer,
                               FieldKind::Integer, FieldKind::Integer, FieldKind::Text};
        for (const char* name : overview::kKindColumns) {
            names << QLatin1String(name);
            kinds << FieldKind::Integer;
        }
        names << QStringLiteral("OtherCodes") << QStringLiteral("MaxPeak") << QStringLiteral("FirstDate")
              << QStringLiteral("LastDate");
        kinds << FieldKind::Integer << FieldKind::Text << FieldKind::DateTime << FieldKind::DateTime;
        setFields(names, kinds);
    }
    void doClose() override {}

private:
    QList<QVariantList> m_rows;
};

} // namespace

QString writeFleetSummaryPdf(const QString& templateFolder, const QList<overview::UnitSummary>& units,
                             const overview::DayRange& range, const QString& selectedUnit,
                             const QHash<QString, QImage>& charts, const QString& path) {
    // An empty path means the template was not found, and no file is written.
    const QString file = templatePath(templateFolder, QLatin1String(kFleetSummaryTemplate));
    if (file.isEmpty())
        return missingTemplateMessage(QLatin1String(kFleetSummaryTemplate));
    try {
        UnitRows rows(units);
        // Opened before the report is built, so the field list exists and recordCount is not stuck
        // at 0.
        rows.open();
        // The lookup captures rows by reference, and rows is declared before report so it is
        // destroyed after it. Names are matched ignoring case, and any other data set name gets
        // nullptr.
        Report report(ReportTemplate::load(file), [&rows](const QString& name) -> DataSet* {
            return name.compare(QLatin1String(kFleetSummaryDataSet), Qt::CaseInsensitive) == 0 ? &rows
                                                                                               : nullptr;
        });
        // Both variables use 0 for all dates instead of a day number.
        report.setVariable(QStringLiteral("FromDate"),
                           range.allDates() ? QVariant(0) : QVariant(oledate::dayNumber(range.from)));
        report.setVariable(QStringLiteral("ToDate"),
                           range.allDates() ? QVariant(0) : QVariant(oledate::dayNumber(range.to)));
        report.setVariable(QStringLiteral("SelectedUnit"), selectedUnit);
        for (auto it = charts.constBegin(); it != charts.constEnd(); ++it)
            report.setImage(it.key(), it.value());
        // Checking first means a template fault is thrown before any output is written.
        report.check();
        report.writePdf(path);
    } catch (const std::exception& e) {
        return errorMessage(e);
    }
    return {};
}

} // namespace reports
