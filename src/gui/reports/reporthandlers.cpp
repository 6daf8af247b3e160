// The main window's report and record clearing commands.
#include "clearrecords.h"
#include "core/database/datamodule.h"
#include "reportselect.h"
#include "shell/guard.h"
#include "shell/mainwindow.h"
#include "shell/modal.h"
#include "ui_mainwindow.h"

#include <QDateTime>

void TMainFrm::setupReports() {
    connect(ui->PrintBtn, &QPushButton::clicked, this, [this] { guarded([this] { PrintSelectClick(); }); });
    connect(ui->ClearOldRecords, &QAction::triggered, this,
            [this] { guarded([this] { ClearOldRecordsClick(); }); });
}

void TMainFrm::PrintSelectClick() {
    if (!ReportSelectFL)
        return;
    ReportSelectFL->setDates(QDateTime::currentDateTime());
    runModal(*ReportSelectFL);
}

void TMainFrm::ClearOldRecordsClick() {
    if (!ClearRecrds)
        return;
    ClearRecrds->setDates(QDateTime::currentDateTime());
    runModal(*ClearRecrds);
    Reload();
}

void TMainFrm::RecordsCleared() {
    if (dmDataBase)
        ui->NumEvents->setText(QString::number(dmDataBase->L3ForkLiftEventTbl->recordCount()));
}
