/*
 * Builds the notice dialog shown while the program closes: a non-modal tool window with a title
 * bar.
 */
#include "shutdown.h"

#include "ui_shutdown.h"

TfShutDown::TfShutDown(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfShutDown>()) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("fShutDown"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
}

TfShutDown::~TfShutDown() = default;
