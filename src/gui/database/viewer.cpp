// The "Database Viewer" page: the downloads grid, its navigator, the unit description of the
// current download and the event count.
#include "core/database/datamodule.h"
#include "shell/guard.h"
#include "shell/mainwindow.h"
#include "ui_mainwindow.h"
#include "widgets/datasetmodel.h"

#include <QHeaderView>
#include <QTableView>

void TMainFrm::createDataSources() {
    m_mainDBGridDS = new DataSource(QStringLiteral("MainDBGridDS"), nullptr, this);
    m_mainGridModel = new DataSetModel(m_mainDBGridDS, this);
    m_mainGridModel->setObjectName(QStringLiteral("MainDBGridModel"));
    m_mainGridModel->attach(ui->EventDBGrid);
    // Sorting starts on no column: the rows keep the table's order until a header is clicked.
    ui->EventDBGrid->setSortingEnabled(false);
    ui->EventDBGrid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    ui->EventDBGrid->verticalHeader()->hide();
    ui->UnitRegisterSG->verticalHeader()->hide();
    ui->MainDBNav->setDataSource(m_mainDBGridDS);
    ui->MainDBNav->setVisibleButtons({DBNavigator::First, DBNavigator::Prior, DBNavigator::Next, DBNavigator::Last});

    m_unitRegisterDS = new DataSource(QStringLiteral("UnitRegisterDS"), nullptr, this);
    m_unitGridModel = new DataSetModel(m_unitRegisterDS, this);
    m_unitGridModel->setObjectName(QStringLiteral("UnitRegisterModel"));
    m_unitGridModel->setColumns({{QString(), QString(), 20},
                                 {QStringLiteral("SerialNumber"), QStringLiteral("SerialNumber"), 120,
                                  Qt::AlignRight | Qt::AlignVCenter},
                                 {QStringLiteral("Description"), QStringLiteral("Description"), 450}});
    m_unitGridModel->attach(ui->UnitRegisterSG);
    ui->UnitRegisterNavigator->setDataSource(m_unitRegisterDS);
}

void TMainFrm::DownloadPlantIDQuery() {
    Query* q = m_dm->L3DownLoadEventQuery;
    const QString crane = m_dm->L3DownLoadTbl->fieldText(QStringLiteral("CraneID"));
    // The serial number travels as a bound value: a quote in it is just a character.
    q->setStatement(QStringLiteral("SELECT * FROM EquipmentTable WHERE EquipmentTable.SerialNumber = ?"));
    q->bindValue(crane);
    q->open();
}

void TMainFrm::showUnitDescription() {
    Query* q = m_dm->L3DownLoadEventQuery;
    const int field = q->fieldIndex(QStringLiteral("Description"));
    ui->DownloadLBL->setDataText(q->isActive() && field >= 0 && q->recNo() >= 0 ? q->valueAt(q->recNo(), field).toString()
                                                                                  : QString());
}

void TMainFrm::DBGridDataSetRGClick() {
    DownloadPlantIDQuery();
    showUnitDescription();
    ui->NumEvents->setText(QString::number(m_dm->L3ForkLiftEventTbl->recordCount()));
    m_mainDBGridDS->setDataSet(m_dm->L3DownLoadTbl);
    ui->MainDBNav->setVisible(true);
    ui->EventDBGrid->setUpdatesEnabled(false);
    m_mainGridModel->setColumns({{QString(), QString(), 20},
                                 {QStringLiteral("DownLoad"), QStringLiteral("DownLoad"), 70},
                                 {QStringLiteral("CraneID"), QStringLiteral("Plant ID"), 250},
                                 {QStringLiteral("DateTime"), QStringLiteral("DownloadDateTime"), 200}});
    ui->EventDBGrid->setSortingEnabled(true);
    ui->EventDBGrid->setUpdatesEnabled(true);
}

bool TMainFrm::ListDownLoads() {
    TableView* downloads = m_dm->L3DownLoadTbl;
    if (downloads->bof() && downloads->eof())
        return false;
    // The event list of the download would be replaced by the unit look-up straight away on the
    // same query object, so only the look-up is run: reading every event of a large download
    // into memory for nothing would stall the navigator.
    DownloadPlantIDQuery();
    showUnitDescription();
    return true;
}

void TMainFrm::MainDBNavClick(DBNavigator::Button) {
    if (m_mainDBGridDS->dataSet() != m_dm->L3DownLoadTbl)
        return;
    ListDownLoads();
    DBGridDataSetRGClick();
    DownloadPlantIDQuery();
    showUnitDescription();
}

void TMainFrm::EventDBGridClickCell(int row, int) {
    if (ui->DBGridDataSetRG->itemIndex() != 0)
        return;
    const QString downloadText = m_mainGridModel->index(row, 1).data().toString();
    if (auto* table = qobject_cast<TableView*>(m_mainDBGridDS->dataSet()))
        table->locate(QStringLiteral("DownLoad"), downloadText);
    DownloadPlantIDQuery();
    showUnitDescription();
}

void TMainFrm::SaveToDataBaseGBClick() {
    LogToDataBase = !LogToDataBase;
    ui->SaveToDataBaseGB->setText(LogToDataBase ? QStringLiteral("Save 2 Database") : QStringLiteral("Database Disabled"));
}

void TMainFrm::EventDSUpdateData() {
    m_dm->EventDS->setEnabled(true);
    if (DataSet* d = m_dm->EventDS->dataSet())
        d->open();
    ui->EventDBGrid->viewport()->update();
}
