#pragma once
// The main window: the page control with its pages, the top panel's two groups, the menu and
// the status bar. Its handlers live in the files of the subsystems that fill them.
#include "core/loggerlink/loggerprotocol.h"
#include "core/shell/updateservice.h"
#include "widgets/dbnavigator.h"

#include <QByteArray>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <optional>

namespace Ui {
class TMainFrm;
}
class QLabel;
class QMenu;
class QTimer;
class HidLink;
class TableView;
class DataSource;
class DataSetModel;
class QDialog;
class CheckFileModel;
class QFileSystemModel;

// Program-wide state of the main window's module.
extern quint8 LoginLevel;     // 2 once the supervisor logged in
extern quint8 UsbQueryActive; // 1 while a logger query or download runs
extern quint8 ClearLogState;  // clear-log state machine

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    // Life cycle.
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    // Looks for the database file in its three places; false when it is nowhere.
    bool databaseSearch();

    // Page hub: runs when the user changes the page (not when code does).
    void PageCtrlChange();
    // Makes a page the active one from code (PageCtrlChange does not run).
    void setActivePage(QWidget* page);
    void setTabShown(QWidget* page, bool shown);
    bool isTabShown(QWidget* page) const;

    // Database viewer.
    void DBGridDataSetRGClick();
    void DownloadPlantIDQuery();
    bool ListDownLoads();
    void MainDBNavClick(DBNavigator::Button button);
    void EventDBGridClickCell(int row, int column);
    void SaveToDataBaseGBClick();
    void EventDSUpdateData();
    void showUnitDescription();

    // Schema check and repair.
    bool AllTablesFound();
    bool AllFieldsFound();
    void AddAllFields(TableView* dataSet);

    // Settings.
    void Reload();
    void UpDateRegistrySettings();

    // Stick discovery and the log file list page.
    void UsbStickInserted();
    void UsbStickRemoved();
    void LogFileListPageEntry();
    void showStickFolder(const QString& volume);
    void showDocumentsLogFolder(const QString& preferredSubfolder);
    void DisplayUnitRegister() {}

    // Unit register.
    void UnitRegisterNavigatorBtnInsert();
    void UnitRegisterNavigatorBtnPost();
    void showUnitDescriptionEdit();

    // Settings page, supervisor login and database files.
    void ReloadBtnClick() { Reload(); }
    void SaveBtnClick();
    // Picks a database file and opens it; false when the user cancelled or it could not be used.
    bool BrowseBtnClick();
    void PasswordEDTChange();
    void SetPswrdBtnClick();
    void LoadDatabaseFile1Click();
    void ShowVersion1Click();
    // The drive box's volume; "/" stands for the system volume.
    QString currentDrive() const;
    void setDrive(const QString& volume);
    void showFolder(const QString& folder);
    QString shownFolder() const;
    CheckFileModel* fileList() const { return m_fileModel; }

    // Option check boxes of the "Log File" group.
    void DeleteOnReadCBClick();
    void BackupOnReadCBClick();
    void SuppressWarningsCBClick();

    // The file list's context menu.
    void CheckFilePopupMenuPopup();
    void CheckAllFilesClick();
    void UnCheckAllFilesClick();
    void DeleteSelectedFile1Click();
    void LoadFilefromDirectory1Click();
    void CopyFirmwareBTNClick() {}

    // Log file import.
    void ReadLogFileBTNClick();
    void importTickedFiles();

    // Statement lines that create table `Index`; empty for an unknown index.
    static void CreateTableSQL(int Index, QStringList& List);

    // Status bar panel 0..4.
    QLabel* statusPanel(int index) const;
    QDialog* shutDownNotice() const { return m_shutDown; }
    void setShutDownNotice(QDialog* notice) { m_shutDown = notice; }

    // Fields.
    QString AppPath;
    quint16 CrnIDPos = 0;
    bool LogToDataBase = false;
    bool USBAttached = false;
    QString USBDrv; // volume root of the stick; "-" for none; empty when never asked
    bool USBEnabled = false;
    bool DebugLog = false;
    std::optional<QByteArray> Ms1; // import buffer; absent when the database search failed
    quint64 DwnldRecrd = 0;
    bool databaseFound() const { return m_databaseFound; }

    // ---- Update check: the status bar's menu and the end of a threaded update (updatemenu.cpp).
    // The update component; not owned (the program entry keeps it for the whole run).
    QPointer<UpdateService> WebUpdate1;
    void setUpdateService(UpdateService* service);
    // Creation: points the update component at the server with the program's account.
    void configureUpdateComponent();
    void CheckVersionClick();
    void DebugUpdate1Click();
    void WebUpdate1ThreadUpdateDone();

private:
    void wireUpdateMenu();
    bool m_updateAccountSet = false;
    // ---- end of the update check

public:
    // ---- Reports and record clearing (reports/reporthandlers.cpp).
    // "&Print": the report selection dialog with today's dates.
    void PrintSelectClick();
    // "Clear Old Records": the record clearing dialog with today's dates, then a reload.
    void ClearOldRecordsClick();
    // After records were deleted: the event count of the viewer.
    void RecordsCleared();

private:
    void setupReports();
    // ---- end of reports and record clearing

public:
    // ---- Logger link over USB HID (loggerlink/loggerpage.cpp). Its controls are hidden and the
    // device is never opened (USBEnabled stays false), so every command goes nowhere; they work
    // all the same, ready for when the logger's replies can be read.
    // The HID component; owned by the window.
    HidLink* nrHid1 = nullptr;
    quint16 LogPos = 0;    // position of the next log page request
    bool LogPage2 = false; // false while the first page of a download is requested
    QByteArray OutStr;     // the output report last sent

    void ConnectUSB();
    void DisconnectUSB();
    void DownloadBtnClick();
    void DownLoadStopGBClick();
    void SendQuery(quint16 position);
    void LoadTxMemo(const QString& Cmnd);
    void nrHid1AfterReceive(const QByteArray& buffer, int count);
    void nrHid1Close();
    void USBConnectTimerTimer();
    void USBQueryTimerTimer();
    void MemoDblClick();
    void AdvGlowButton1Click();
    void WMDeviceChange();
    // Logger commands.
    void GetCraneIDBtnClick();
    void GetCraneID();
    void ReadBoardTypeGBClick() { GetBoardType(); }
    void GetBoardType();
    void GetLogEventGBClick();
    void ClearLogGBClick();
    void ClrLogTimerTimer() { ClearLogStateMachine(); }
    void ClearLogStateMachine();
    void ClearLog();

private:
    void setupLoggerLink();
    void fillDeviceBox();
    void sendCommand(const loggerlink::Command& command);
#ifdef Q_OS_WIN
protected:
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif
    // ---- end of the logger link

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildStatusBar();
    void buildMenus();
    void wireHandlers();
    void createDataSources();
    void setupLogFilePage();
    void setupUnitRegisterPage();
    void setupSettingsPage();

    std::unique_ptr<Ui::TMainFrm> ui;
    QLabel* m_panels[5] = {};
    QMenu* m_checkVersionPopupMenu = nullptr;
    QMenu* m_fileLoadPopupMenu = nullptr;
    QMenu* m_checkFilePopupMenu = nullptr;
    QTimer* m_usbConnectTimer = nullptr;
    QTimer* m_usbQueryTimer = nullptr;
    QTimer* m_clrLogTimer = nullptr;
    DataSource* m_mainDBGridDS = nullptr;
    DataSource* m_unitRegisterDS = nullptr;
    DataSetModel* m_mainGridModel = nullptr;
    DataSetModel* m_unitGridModel = nullptr;
    QPointer<QDialog> m_shutDown;
    QObject* m_usbWatcher = nullptr;
    bool m_shown = false;
    bool m_pageFromCode = false;
    bool m_databaseFound = false;
    QString m_tableNames; // names of the database's tables, one a line
    CheckFileModel* m_fileModel = nullptr;
    QFileSystemModel* m_dirModel = nullptr;
};

// The one main window (null before the program entry creates it).
extern TMainFrm* MainFrm;
