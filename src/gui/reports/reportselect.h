#pragma once
// "Select Report": prints the events of one unit (by plant ID) or of all registered equipment,
// over a date range or all dates. Created once; it keeps its grouping, the "No Date (All)" box, the
// plant ID and the unit navigator's position between openings (the dates are reset at each one).
#include "core/reports/reportprinting.h"

#include <QDialog>
#include <QTime>

#include <functional>
#include <memory>

namespace Ui {
class TReportSelectFL;
}
class TdmDataBase;

class TReportSelectFL : public QDialog {
    Q_OBJECT
public:
    // The data module must outlive the dialog; the folder is asked at every print.
    TReportSelectFL(TdmDataBase& dataModule, std::function<QString()> templateFolder,
                    QWidget* parent = nullptr);
    ~TReportSelectFL() override;

    // Sets both pickers to the date, keeping its time of day for the report variables.
    void setDates(const QDateTime& when);
    reports::DateSelection dateSelection() const;
    // Where the templates are: the program's folder.
    QString templateFolder() const;

    // Handlers.
    void FormShow();
    void ReportGroupingRGClick();
    void NoDateRangeCBClick();
    void PlantID_EDTExit();
    void DBAdvGlowNavigator1Click();
    void PrintGBClick();
    void ClosePrintGBClick();
    void ReportByPlantID();
    void ReportAllData();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showUnitDescription();
    void bindDataModule();

    std::unique_ptr<Ui::TReportSelectFL> ui;
    TdmDataBase& m_dm;
    std::function<QString()> m_templateFolder;
    QTime m_timeOfDay; // the pickers show the date only; the variables carry this time too
    bool m_bound = false;
};
