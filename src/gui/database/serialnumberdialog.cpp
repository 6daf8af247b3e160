/*
 * A dialog for entering a serial number: the add button accepts, cancel rejects, and callers read
 * the text through serialNumberEdit.
 */
#include "serialnumberdialog.h"

#include "ui_serialnumber.h"

TSerialNumberFRM* SerialNumberFRM = nullptr;

TSerialNumberFRM::TSerialNumberFRM(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TSerialNumberFRM>()) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("SerialNumberFRM"));
    connect(ui->AddTestGB, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelAddGB, &QPushButton::clicked, this, &QDialog::reject);
}

TSerialNumberFRM::~TSerialNumberFRM() {
    // Clears the global pointer only when it names this dialog.
    if (SerialNumberFRM == this)
        SerialNumberFRM = nullptr;
}

QLineEdit* TSerialNumberFRM::serialNumberEdit() const { return ui->SerialNumEDT; }
