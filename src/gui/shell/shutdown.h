#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TfShutDown;
}

// The small notice shown while the program closes.
class TfShutDown : public QDialog {
    Q_OBJECT
public:
    explicit TfShutDown(QWidget* parent = nullptr);
    ~TfShutDown() override;

private:
    std::unique_ptr<Ui::TfShutDown> ui;
};
