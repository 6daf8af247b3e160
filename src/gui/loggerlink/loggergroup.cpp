/*
 * Builds the Data Logger group and passes each button's click on as a signal of its own, leaving
 * all link work to whatever connects to those signals. Every button except Print starts hidden,
 * and Print is moved into the space they leave.
 */
#include "loggergroup.h"

#include "ui_loggergroup.h"

LoggerGroup::LoggerGroup(QWidget* parent) : QGroupBox(parent), ui(std::make_unique<Ui::LoggerGroup>()) {
    ui->setupUi(this);
    // The logger's replies cannot be read yet: only printing is offered.
    ui->DownloadBtn->setVisible(false);
    ui->DownloadBtn->setEnabled(false);
    ui->StopDownLoadBTN->setVisible(false);
    ui->StopDownLoadBTN->setEnabled(false);
    // Connect, disconnect, download and stop are hidden and disabled; crane-ID is only hidden.
    ui->ConnectBtn->setEnabled(false);
    ui->ConnectBtn->setVisible(false);
    ui->DisconnectBtn->setEnabled(false);
    ui->DisconnectBtn->setVisible(false);
    ui->GetCraneIDBtn->setVisible(false);
    ui->PrintBtn->move(111, 52);
    // Hidden buttons stay connected, so a button that is shown and enabled again fires its signal
    // without more wiring.
    connect(ui->ConnectBtn, &QPushButton::clicked, this, &LoggerGroup::connectClicked);
    connect(ui->DisconnectBtn, &QPushButton::clicked, this, &LoggerGroup::disconnectClicked);
    connect(ui->DownloadBtn, &QPushButton::clicked, this, &LoggerGroup::downloadClicked);
    connect(ui->StopDownLoadBTN, &QPushButton::clicked, this, &LoggerGroup::stopDownloadClicked);
    connect(ui->GetCraneIDBtn, &QPushButton::clicked, this, &LoggerGroup::getCraneIdClicked);
    connect(ui->PrintBtn, &QPushButton::clicked, this, &LoggerGroup::printClicked);
}

LoggerGroup::~LoggerGroup() = default;

void LoggerGroup::setDownloadEnabled(bool enabled) {
    // Only the enabled state changes; the button stays hidden.
    ui->DownloadBtn->setEnabled(enabled);
}

void LoggerGroup::setConnectText(const QString& text) {
    ui->ConnectBtn->setText(text);
}

void LoggerGroup::setUnitDescription(const QString& description) {
    ui->DownloadLBL->setDataText(description);
}
