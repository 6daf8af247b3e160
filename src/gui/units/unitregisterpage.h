#pragma once
// The "Unit Register" page: the units by serial number with their descriptions, and the dialog
// that asks for a new unit's serial number.
#include "widgets/dbnavigator.h"

#include <QWidget>

#include <memory>

namespace Ui {
class UnitRegisterPage;
}
class DataSource;
class DataSetModel;
class TdmDataBase;
class TSerialNumberFRM;

class UnitRegisterPage : public QWidget {
    Q_OBJECT
public:
    // The data module must outlive the page.
    explicit UnitRegisterPage(TdmDataBase& dataModule, QWidget* parent = nullptr);
    ~UnitRegisterPage() override;

    // Shows the units table (the page was chosen), opening it when it is closed.
    void showRegister();
    // Points the grid at the units table as it is (the window's start).
    void bindRegister();
    // The user leaves the page: a description being typed is saved, as moving to another unit does.
    void pageLeft();

    // Handlers.
    void UnitRegisterNavigatorBtnInsert();
    void UnitRegisterNavigatorBtnPost();
    void showUnitDescriptionEdit();
    void UnitRegisterNavigatorBtnDelete();

private:
    // Saves a pending edit of the current unit; when the database refuses it, says so, drops the
    // edit (the grid shows what is stored) and returns false.
    bool postPendingEdit();
    QString currentSerial() const;

public:
signals:
    // After any button of the navigator has run.
    void navigated(DBNavigator::Button button);

private:
    std::unique_ptr<Ui::UnitRegisterPage> ui;
    TdmDataBase& m_dm;
    DataSource* m_unitRegisterDS;
    DataSetModel* m_unitGridModel;
    TSerialNumberFRM* m_serialNumber;
};
