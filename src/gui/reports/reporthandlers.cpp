// The main window's report and record clearing commands.
#include "clearrecords.h"
#include "core/database/datamodule.h"
#include "reportselect.h"
#include "shell/guard.h"
#include "shell/mainwindow.h"
#include "shell/modal.h"
#include "ui_mainwindow.h"

#include <QDateTime>

// Each command runs inside guarded so a thrown error does not escape the slot.
void TMainFrm::setupReports() {
    connect(ui->PrintBtn, &QPushButton::clicked, this, [this] { guarded([this] { PrintSelectClick(); }); });
    connect(ui->ClearOldRecords, &QAction::triggered, this,
            [this] { guarded([this] { ClearOldRecordsClick(); }); });
}

void TMainFrm::PrintSelectClick() {
    if (!m_reportSelect)
        return;
    // The dialog's dates start at today on every opening.
    m_reportSelect->setDates(QDateTime::currentDateTime());
    runModal(*m_reportSelect);
}

void TMainFrm::ClearOldRecordsClick() {
    if (!m_clearRecords)
        return;
    m_clearRecords->setDates(QDateTime::currentDateTime());
    runModal(*m_clearRecords);
    // Reload runs after the dialog closes, whether or not anything was deleted.
    Reload();
}

void TMainFrm::RecordsCleared() {
    // Shows the event table's row count; without a data module there is nothing to read.
    if (m_dm)
        ui->NumEvents->setText(QString::number(m_dm->L3ForkLiftEventTbl->recordCount()));
}
