/*
 * Builds the serial number dialog from its designer form, and wires the add button to accept and
 * the cancel button to reject, so a caller reads serialNumberEdit() after an accepted run.
 */
#include "serialnumberdialog.h"

#include "ui_serialnumber.h"

TSerialNumberFRM::TSerialNumberFRM(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TSerialNumberFRM>()) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("SerialNumberFRM"));
    connect(ui->AddTestGB, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelAddGB, &QPushButton::clicked, this, &QDialog::reject);
}

TSerialNumberFRM::~TSerialNumberFRM() = default;

QLineEdit* TSerialNumberFRM::serialNumberEdit() const {
    return ui->SerialNumEDT;
}
