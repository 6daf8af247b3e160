#pragma once
// The "Settings / Options" page: the settings grid, the supervisor login that unlocks it, saving
// and reloading, and picking another database file.
#include <QWidget>

#include <memory>

namespace Ui {
class SettingsPage;
}
class TdmDataBase;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // The data module must outlive the page.
    explicit SettingsPage(TdmDataBase& dataModule, QWidget* parent = nullptr);
    ~SettingsPage() override;

    // Handlers.
    void UpDateRegistrySettings();
    // The grid again, the views activated; many commands end with it.
    void Reload();
    void ReloadBtnClick() { Reload(); }
    void SaveBtnClick();
    // Picks a database file and opens it; false when the user cancelled or it could not be used.
    bool BrowseBtnClick();
    // Opens a database file or server URI; on failure says why and goes back to the one before.
    bool openDatabase(const QString& database);
    void PasswordEDTChange();
    void SetPswrdBtnClick();

    // The page was chosen: a fresh login box, the grid locked unless the supervisor is logged in.
    void pageEntered();
    // Another page (not one of the program's main pages) was chosen with a password typed: the
    // supervisor is logged out.
    void otherPageEntered();

    quint8 LoginLevel = 0; // 2 once the supervisor logged in

signals:
    // Reload ended: the views show the database as it is.
    void reloaded();

private:
    std::unique_ptr<Ui::SettingsPage> ui;
    TdmDataBase& m_dm;
};
