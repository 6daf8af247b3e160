#pragma once
// "About Quenvara": the version and its release date, the database in use and its engine, and the
// libraries the program is built on with their licences.
#include <QDialog>

#include <memory>

namespace Ui {
class AboutDialog;
}
class TdmDataBase;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(const TdmDataBase& dataModule, QWidget* parent = nullptr);
    ~AboutDialog() override;

    // What the dialog says, as rich text.
    QString text() const;

private:
    std::unique_ptr<Ui::AboutDialog> ui;
};
