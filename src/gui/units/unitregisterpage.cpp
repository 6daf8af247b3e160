#include "unitregisterpage.h"

#include "core/database/datamodule.h"
#include "core/shell/prompts.h"
#include "serialnumberdialog.h"
#include "shell/guard.h"
#include "shell/modal.h"
#include "ui_unitregisterpage.h"
#include "widgets/datasetmodel.h"

#include <QHeaderView>
#include <QLineEdit>

UnitRegisterPage::UnitRegisterPage(TdmDataBase& dataModule, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::UnitRegisterPage>()), m_dm(dataModule) {
    ui->setupUi(this);
    m_serialNumber = new TSerialNumberFRM(this);
    m_unitRegisterDS = new DataSource(QStringLiteral("UnitRegisterDS"), nullptr, this);
    m_unitGridModel = new DataSetModel(m_unitRegisterDS, this);
    m_unitGridModel->setObjectName(QStringLiteral("UnitRegisterModel"));
    m_unitGridModel->setColumns({{QString(), QString(), 20},
                                 {QStringLiteral("SerialNumber"), QStringLiteral("SerialNumber"), 120,
                                  Qt::AlignRight | Qt::AlignVCenter},
                                 {QStringLiteral("Description"), QStringLiteral("Description"), 450}});
    m_unitGridModel->attach(ui->UnitRegisterSG);
    ui->UnitRegisterSG->verticalHeader()->hide();

    DBNavigator* nav = ui->UnitRegisterNavigator;
    nav->setDataSource(m_unitRegisterDS);
    nav->setVisibleButtons({DBNavigator::First, DBNavigator::Prior, DBNavigator::Next, DBNavigator::Last,
                            DBNavigator::Insert, DBNavigator::Delete, DBNavigator::Post});
    nav->setAction(DBNavigator::Insert, [this] { UnitRegisterNavigatorBtnInsert(); });
    nav->setAction(DBNavigator::Post, [this] { UnitRegisterNavigatorBtnPost(); });
    nav->setConfirmDelete([] {
        return Prompts::instance().confirm(Prompts::Kind::Confirmation, QStringLiteral("Delete record?"),
                                           Prompts::Answer::Cancel);
    });
    connect(nav, &DBNavigator::clicked, this, &UnitRegisterPage::navigated);

    // "Unit Description" edits the current unit; moving to another unit or posting saves it.
    connect(m_unitRegisterDS, &DataSource::dataSetChanged, this, [this](DataSet* d) {
        if (!d)
            return;
        connect(d, &DataSet::currentRowChanged, this,
                [this] { guarded([this] { showUnitDescriptionEdit(); }); });
        connect(d, &DataSet::activeChanged, this, [this] { guarded([this] { showUnitDescriptionEdit(); }); });
        connect(d, &DataSet::rowsChanged, this, [this] { guarded([this] { showUnitDescriptionEdit(); }); });
    });
    connect(ui->DBAdvEdit1, &QLineEdit::textEdited, this, [this](const QString& text) {
        guarded([this, &text] {
            auto* table = qobject_cast<TableView*>(m_unitRegisterDS->dataSet());
            if (!table || !table->isActive() || table->recNo() < 0)
                return;
            table->edit();
            table->setFieldValue(QStringLiteral("Description"), text);
        });
    });
    ui->DBAdvEdit1->setMaxLength(50);
}

UnitRegisterPage::~UnitRegisterPage() = default;

void UnitRegisterPage::showRegister() {
    if (!m_dm.L3EquipmentTbl->isActive())
        m_dm.L3EquipmentTbl->open();
    bindRegister();
}

void UnitRegisterPage::bindRegister() {
    m_unitRegisterDS->setDataSet(m_dm.L3EquipmentTbl);
}

void UnitRegisterPage::showUnitDescriptionEdit() {
    DataSet* d = m_unitRegisterDS->dataSet();
    const bool usable = d && d->isActive() && d->recNo() >= 0;
    const QString text = usable ? d->fieldText(QStringLiteral("Description")) : QString();
    if (ui->DBAdvEdit1->text() != text)
        ui->DBAdvEdit1->setText(text);
    ui->DBAdvEdit1->setEnabled(usable);
}

void UnitRegisterPage::UnitRegisterNavigatorBtnInsert() {
    if (runModal(*m_serialNumber) != QDialog::Accepted)
        return;
    TableView* units = m_dm.L3EquipmentTbl;
    if (!units->isActive())
        units->open();
    const QString serial = m_serialNumber->serialNumberEdit()->text();
    if (units->locate(QStringLiteral("SerialNumber"), serial)) {
        Prompts::instance().warning(QStringLiteral("Duplicate Unit Serial Number"));
        return;
    }
    units->append();
    units->setFieldValue(QStringLiteral("SerialNumber"), serial);
    units->post();
    units->refresh();
}

void UnitRegisterPage::UnitRegisterNavigatorBtnPost() {
    TableView* units = m_dm.L3EquipmentTbl;
    units->post();
    units->refresh();
}
