#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TSerialNumberFRM;
}
class QLineEdit;

// "Serial Number Entry": asks for the serial number of a new unit. Created once; it keeps the
// last number typed between openings.
class TSerialNumberFRM : public QDialog {
    Q_OBJECT
public:
    explicit TSerialNumberFRM(QWidget* parent = nullptr);
    ~TSerialNumberFRM() override;
    QLineEdit* serialNumberEdit() const;

private:
    std::unique_ptr<Ui::TSerialNumberFRM> ui;
};
