// The "Unit Register" page: the units by serial number with their descriptions.
#include "core/database/datamodule.h"
#include "core/shell/prompts.h"
#include "serialnumberdialog.h"
#include "shell/guard.h"
#include "shell/mainwindow.h"
#include "shell/modal.h"
#include "ui_mainwindow.h"

#include <QLineEdit>

// Wires the unit register's navigator: Insert and Post run this page's handlers, and Delete asks
// first with Cancel as the default, so silent prompts decline the deletion.
void TMainFrm::setupUnitRegisterPage() {
    DBNavigator* nav = ui->UnitRegisterNavigator;
    nav->setVisibleButtons({DBNavigator::First, DBNavigator::Prior, DBNavigator::Next, DBNavigator::Last,
                            DBNavigator::Insert, DBNavigator::Delete, DBNavigator::Post});
    nav->setAction(DBNavigator::Insert, [this] { UnitRegisterNavigatorBtnInsert(); });
    nav->setAction(DBNavigator::Post, [this] { UnitRegisterNavigatorBtnPost(); });
    nav->setConfirmDelete([] {
        return Prompts::instance().confirm(Prompts::Kind::Confirmation, QStringLiteral("Delete record?"),
                                           Prompts::Answer::Cancel);
    });
    // The viewer's navigator handler runs after every button of this one too.
    connect(nav, &DBNavigator::clicked, this, [this](DBNavigator::Button b) { guarded([this, b] { MainDBNavClick(b); }); });

    // "Unit Description" edits the current unit; moving to another unit or posting saves it.
    connect(m_unitRegisterDS, &DataSource::dataSetChanged, this, [this](DataSet* d) {
        // A null data set has no signals to connect to.
        if (!d)
            return;
        connect(d, &DataSet::currentRowChanged, this, [this] { guarded([this] { showUnitDescriptionEdit(); }); });
        connect(d, &DataSet::activeChanged, this, [this] { guarded([this] { showUnitDescriptionEdit(); }); });
        connect(d, &DataSet::rowsChanged, this, [this] { guarded([this] { showUnitDescriptionEdit(); }); });
    });
    connect(ui->DBAdvEdit1, &QLineEdit::textEdited, this, [this](const QString& text) {
        guarded([this, &text] {
            auto* table = qobject_cast<TableView*>(m_unitRegisterDS->dataSet());
            // With no open table or no current row, the typed text is written nowhere.
            if (!table || !table->isActive() || table->recNo() < 0)
                return;
            table->edit();
            table->setFieldValue(QStringLiteral("Description"), text);
        });
    });
    ui->DBAdvEdit1->setMaxLength(50);
}

void TMainFrm::showUnitDescriptionEdit() {
    DataSet* d = m_unitRegisterDS->dataSet();
    const bool usable = d && d->isActive() && d->recNo() >= 0;
    const QString text = usable ? d->fieldText(QStringLiteral("Description")) : QString();
    // Comparing first leaves the cursor where it is when the text already matches.
    if (ui->DBAdvEdit1->text() != text)
        ui->DBAdvEdit1->setText(text);
    // The edit is disabled whenever there is no current unit to describe.
    ui->DBAdvEdit1->setEnabled(usable);
}

void TMainFrm::UnitRegisterNavigatorBtnInsert() {
    // Nothing is added when there is no serial number dialog or when it is cancelled.
    if (!m_serialNumber || runModal(*m_serialNumber) != QDialog::Accepted)
        return;
    TableView* units = m_dm->L3EquipmentTbl;
    if (!units->isActive())
        units->open();
    const QString serial = m_serialNumber->serialNumberEdit()->text();
    // A serial number already in the table is refused with a warning, and nothing is appended.
    if (units->locate(QStringLiteral("SerialNumber"), serial)) {
        Prompts::instance().warning(QStringLiteral("Duplicate Unit Serial Number"));
        return;
    }
    units->append();
    units->setFieldValue(QStringLiteral("SerialNumber"), serial);
    // post() stores the new row; refresh() then rereads the table.
    units->post();
    units->refresh();
}

// Stores pending changes to the current unit, such as a typed description, then rereads the table.
void TMainFrm::UnitRegisterNavigatorBtnPost() {
    TableView* units = m_dm->L3EquipmentTbl;
    units->post();
    units->refresh();
}
