#pragma once
// The main window composes the program: the menu, the page control with its pages, the top panel
// with its groups, and the status bar. It routes page changes and the stick coming and going to
// the pages, runs the start-up checks of the database and the update menu; each page owns its
// controls and handlers.
//
//   ViewerPage        "Database Viewer"     (DBViewerSHT)      viewer/
//   LoggerLinkPage    "Debug Sheet"         (CalDataSHT)       loggerlink/ with the top panel's LoggerGroup
//   SettingsPage      "Settings / Options"  (SettingsSHT)      settings/
//   LogFilePage       "Log File List"       (LogFileListSHT)   logfiles/ with the top panel's LogFileGroup
//   UnitRegisterPage  "Unit Register"       (UnitRegisterSHT)  units/
//   EventsPage        "Events"              (EventsPage)       events/
//
// The Help menu, F1 and the help window are in helpmenu.cpp; "Import Log Files..." and the stick
// in the status bar in importmenu.cpp.
#include "appcontext.h"
#include "core/shell/updateservice.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace Ui {
class TMainFrm;
}
class QLabel;
class QMenu;
class TableView;
class TdmDataBase;
class TReportSelectFL;
class TClearRecrds;
class TfSplashScreen;
class ViewerPage;
class LoggerLinkPage;
class LoggerGroup;
class SettingsPage;
class LogFilePage;
class LogFileGroup;
class UnitRegisterPage;
class EventsPage;
class HelpWindow;
class FleetOverviewPage;

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    // Creates the pages and the dialogs it opens; the context's services must outlive the window.
    explicit TMainFrm(const AppContext& context, QWidget* parent = nullptr);
    ~TMainFrm() override;

    // Life cycle.
    void FormCreate();
    void FormShow();
    void FormClose();
    // Looks for the database file in its three places; false when it is nowhere.
    bool databaseSearch();
    bool databaseFound() const { return m_databaseFound; }

    // Page hub: runs when the user changes the page (not when code does).
    void PageCtrlChange();
    // Makes a page the active one from code (PageCtrlChange does not run).
    void setActivePage(QWidget* page);
    void setTabShown(QWidget* page, bool shown);
    bool isTabShown(QWidget* page) const;

    // Stick discovery: the log file page comes and goes with the stick.
    void UsbStickInserted();
    void UsbStickRemoved();
    void LogFileListPageEntry();

    // Schema check and repair (schemacheck.cpp).
    bool AllTablesFound();
    void AddAllFields(TableView* dataSet);
    // Statement lines that create table `Index`; empty for an unknown index.
    static void CreateTableSQL(int Index, QStringList& List);

    // Menu commands.
    void LoadDatabaseFile1Click();
    void ConnectDatabaseServer1Click();
    void ShowVersion1Click();
    void LoadFilefromDirectory1Click();
    // "Import Log Files...": files or a folder picked anywhere, imported as "Read Log File" does.
    void ImportLogFiles1Click();
    // Imports these files and the log files of these folders.
    void importLogFiles(const QStringList& filesAndFolders);
    // "&Print": the report selection dialog with today's dates.
    void PrintSelectClick();
    // "Clear Old Records": the record clearing dialog with today's dates, then a reload.
    void ClearOldRecordsClick();
    // After records were deleted: the event count of the viewer.
    void RecordsCleared();

    // The status bar tells about a stick that is there: "USB stick: N log files"; empty without one.
    void showStickStatus();
    QLabel* stickStatus() const { return m_stickStatus; }

    // ---- Help (helpmenu.cpp).
    // F1: the manual's page of the page or dialog that holds `focus` (the current page for the
    // window's own controls); the contents when it has none.
    void showHelpFor(QWidget* focus);
    QUrl helpTopicFor(QWidget* focus) const;
    void HelpContents1Click();
    void KeyboardShortcuts1Click();
    void AboutQuenvara1Click();
    // The help window; null until help was first shown.
    HelpWindow* helpWindow() const;

    // Status bar panel 3 marks a database that cannot be written.
    void showDatabaseAccess();
    // Status bar panel 0..4.
    QLabel* statusPanel(int index) const;
    QDialog* shutDownNotice() const { return m_shutDown; }
    void setShutDownNotice(QDialog* notice) { m_shutDown = notice; }
    TdmDataBase& dataModule() const { return *m_dm; }
    // The splash the program shows before the window; an update that ends closes it.
    void setSplash(TfSplashScreen* splash);

    QString AppPath;
    bool USBAttached = false;
    QString USBDrv; // volume root of the stick; "-" for none; empty when never asked
    bool DebugLog = false;

    // ---- Update check: the status bar's menu and the end of a threaded update (updatemenu.cpp).
    // The update component; not owned (the program entry keeps it for the whole run).
    QPointer<UpdateService> WebUpdate1;
    void setUpdateService(UpdateService* service);
    // Creation: points the update component at the server with the program's account.
    void configureUpdateComponent();
    void CheckVersionClick();
    void DebugUpdate1Click();
    void WebUpdate1ThreadUpdateDone();

signals:
    // An import started by "Read Log File" has ended and the window has followed the stick.
    void importDone();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

private:
    void buildStatusBar();
    void buildPages(const AppContext& context);
    void wireHandlers();
    void wireUpdateMenu();
    void wireHelpMenu();
    // Shows the manual's page in the help window, which belongs to the modal dialog in front, if any.
    void openHelp(const QUrl& url);
    // The settings page's reload, which many commands end with.
    void Reload();

    std::unique_ptr<Ui::TMainFrm> ui;
    TdmDataBase* m_dm; // never null; from the context
    ViewerPage* m_viewer = nullptr;
    LoggerLinkPage* m_loggerLink = nullptr;
    LoggerGroup* m_loggerGroup = nullptr;
    SettingsPage* m_settings = nullptr;
    LogFilePage* m_logFiles = nullptr;
    LogFileGroup* m_logFileGroup = nullptr;
    UnitRegisterPage* m_unitRegister = nullptr;
    EventsPage* m_events = nullptr;
    FleetOverviewPage* m_overview = nullptr;
    TReportSelectFL* m_reportSelect = nullptr;
    TClearRecrds* m_clearRecords = nullptr;
    QPointer<TfSplashScreen> m_splash;
    QLabel* m_panels[5] = {};
    QLabel* m_stickStatus = nullptr;
    QPointer<HelpWindow> m_help;
    QObject* m_helpKeys = nullptr; // F1 in every window of the program
    QString m_importFolder;        // where "Import Log Files..." last picked
    QMenu* m_checkVersionPopupMenu = nullptr;
    QPointer<QDialog> m_shutDown;
    QObject* m_usbWatcher = nullptr;
    bool m_updateAccountSet = false;
    bool m_shown = false;
    bool m_pageFromCode = false;
    QWidget* m_previousPage = nullptr; // the page shown before the current one
    bool m_databaseFound = false;
    QString m_tableNames; // names of the database's tables, one a line
};
