#pragma once
// The main window: the page control with its pages, the top panel's two groups, the menu and
// the status bar. Its handlers live in the files of the subsystems that fill them.
#include "appcontext.h"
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
class ImportRun;
class TdmDataBase;
class TReportSelectFL;
class TClearRecrds;
class TSerialNumberFRM;
class TfSplashScreen;
namespace logimport {
struct FileImportResult;
}

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    // Creates the dialogs it opens; the context's services must outlive the window.
    explicit TMainFrm(const AppContext& context, QWidget* parent = nullptr);
    ~TMainFrm() override;

    // Life cycle.
    void FormCreate();
    void FormShow();
    void FormClose();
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

    // Log file import, on a worker thread (importpage.cpp).
    void ReadLogFileBTNClick();
    void CancelReadBTNClick();
    bool importRunning() const { return m_import != nullptr; }

    // Statement lines that create table `Index`; empty for an unknown index.
    static void CreateTableSQL(int Index, QStringList& List);

    // Status bar panel 0..4.
    QLabel* statusPanel(int index) const;
    QDialog* shutDownNotice() const { return m_shutDown; }
    TdmDataBase& dataModule() const { return *m_dm; }
    // The splash the program shows before the window; an update that ends closes it.
    void setSplash(TfSplashScreen* splash);
    void setShutDownNotice(QDialog* notice) { m_shutDown = notice; }

    // Fields.
    QString AppPath;
    quint16 CrnIDPos = 0;
    bool LogToDataBase = false;
    bool USBAttached = false;
    QString USBDrv; // volume root of the stick; "-" for none; empty when never asked
    bool USBEnabled = false;
    bool DebugLog = false;
    quint64 DwnldRecrd = 0;
    quint8 LoginLevel = 0;     // 2 once the supervisor logged in
    quint8 UsbQueryActive = 0; // 1 while a logger query or download runs
    quint8 ClearLogState = 0;  // clear-log state machine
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

signals:
    // An import started by "Read Log File" has ended and the page's controls are back.
    void importDone();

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
    void showImportedFile(const logimport::FileImportResult& result);
    void importFinished();

    std::unique_ptr<Ui::TMainFrm> ui;
    TdmDataBase* m_dm; // never null; from the context
    TReportSelectFL* m_reportSelect = nullptr;
    TClearRecrds* m_clearRecords = nullptr;
    TSerialNumberFRM* m_serialNumber = nullptr;
    QPointer<TfSplashScreen> m_splash;
    QLabel* m_panels[5] = {};
    QMenu* m_checkVersionPopupMenu = nullptr;
    QMenu* m_fileLoadPopupMenu = nullptr;
    QMenu* m_checkFilePopupMenu = nullptr;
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
    ImportRun* m_import = nullptr; // the import running, owned by the window
};

