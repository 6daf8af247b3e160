/*
 * Builds the main window: its pages and top-panel groups, the report and clear-records dialogs,
 * the status bar, and the signal wiring between pages. It then runs start-up, with FormCreate in
 * the constructor and FormShow on the first show, and routes page changes, USB stick events and
 * the database menu commands. m_pageFromCode lets setActivePage and setTabShown switch tabs
 * without running PageCtrlChange, while leaving the unit register is still noticed. Status panel 3
 * shows the data module's connection state after each database command. Closing stops a running
 * import, disconnects the logger link and deletes the USB watcher.
 */
#include "mainwindow.h"

#include "core/database/datamodule.h"
#include "core/database/engine.h"
#include "core/shell/appfolders.h"
#include "core/shell/info.h"
#include "core/shell/localdates.h"
#include "core/shell/prompts.h"
#include "events/eventspage.h"
#include "guard.h"
#include "logfiles/logfilegroup.h"
#include "logfiles/logfilepage.h"
#include "loggerlink/loggergroup.h"
#include "loggerlink/loggerlinkpage.h"
#include "modal.h"
#include "overview/fleetoverviewpage.h"
#include "platform/paths.h"
#include "platform/usbwatcher.h"
#include "platform/volumes.h"
#include "quenvara_version.h"
#include "reports/clearrecords.h"
#include "reports/reportselect.h"
#include "settings/serverdialog.h"
#include "settings/settingspage.h"
#include "splashscreen.h"
#include "ui_mainwindow.h"
#include "units/unitregisterpage.h"
#include "viewer/viewerpage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// The stick's log folder name, looked up when the Log File List page is entered without a stick.
constexpr const char* kLogFolder = "FORKLIFT";
}

TMainFrm::TMainFrm(const AppContext& context, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TMainFrm>()), m_dm(&context.dataModule) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("MainFrm"));
    buildPages(context);
    // The report dialog is created once and reused. It reads its template folder through this
    // lambda at each print, so it follows AppPath, which FormCreate and FormShow set later.
    m_reportSelect = new TReportSelectFL(
        *m_dm, [this] { return AppPath; }, this);
    m_clearRecords = new TClearRecrds(*m_dm, this);
    setUpdateService(context.updates);
    buildStatusBar();
    wireHandlers();
    // FormCreate runs last, after the pages, dialogs, status bar and wiring exist. It runs behind
    // guarded, so an exception there does not leave the constructor.
    guarded([this] { FormCreate(); });
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::buildPages(const AppContext& context) {
    TdmDataBase& dm = context.dataModule;
    // The top panel: the two groups share one cell, only one of them is visible at a time.
    m_logFiles = new LogFilePage;
    m_logFileGroup = new LogFileGroup(dm, *m_logFiles);
    m_loggerGroup = new LoggerGroup;
    // Both groups go into cell 0,0. Every caller sets both visibilities together, so at most one
    // of them shows; the unit register hides both.
    ui->MainPanelLayout->addWidget(m_loggerGroup, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    ui->MainPanelLayout->addWidget(m_logFileGroup, 0, 0, Qt::AlignLeft | Qt::AlignTop);

    // The viewer gets the "load from directory" action directly.
    m_viewer = new ViewerPage(dm, ui->LoadFilefromDirectory1);
    m_loggerLink = new LoggerLinkPage(dm, context.hidLink, *m_loggerGroup);
    m_settings = new SettingsPage(dm);
    m_unitRegister = new UnitRegisterPage(dm);
    ui->PageCtrl->addTab(m_viewer, QStringLiteral("Database Viewer"));
    ui->PageCtrl->addTab(m_loggerLink, QStringLiteral("Debug Sheet"));
    ui->PageCtrl->addTab(m_settings, QStringLiteral("Settings / Options"));
    ui->PageCtrl->addTab(m_logFiles, QStringLiteral("Log File List"));
    ui->PageCtrl->addTab(m_unitRegister, QStringLiteral("Unit Register"));
    m_events = new EventsPage(dm);
    ui->PageCtrl->addTab(m_events, QStringLiteral("Events"));
    m_overview = new FleetOverviewPage(dm);
    ui->PageCtrl->addTab(m_overview, QStringLiteral("Fleet Overview"));
    // The Database Viewer tab is current at start.
    ui->PageCtrl->setCurrentIndex(0);
}

void TMainFrm::buildStatusBar() {
    // The minimum widths of the five panels, in pixels. Panel 2 shows the version, panel 3 the
    // database state and panel 4 the release comment.
    static const int widths[5] = {155, 150, 65, 170, 40};
    for (int i = 0; i < 5; ++i) {
        auto* panel = new QLabel(ui->StatusBar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setMinimumWidth(widths[i]);
        if (i == 2 || i == 4)
            panel->setAlignment(Qt::AlignCenter);
        // The last panel takes what is left, so the release text is never cut.
        ui->StatusBar->addPermanentWidget(panel, i == 4 ? 1 : 0);
        m_panels[i] = panel;
    }
    // Left of the panels: the stick that is there and its log files.
    m_stickStatus = new QLabel(ui->StatusBar);
    m_stickStatus->setObjectName(QStringLiteral("StickStatus"));
    m_stickStatus->hide();
    ui->StatusBar->addWidget(m_stickStatus);
    // The status bar's context menu offers the version check and the update debug action.
    m_checkVersionPopupMenu = new QMenu(this);
    m_checkVersionPopupMenu->setObjectName(QStringLiteral("CheckVersionPopupMenu"));
    m_checkVersionPopupMenu->addAction(ui->CheckVersion);
    m_checkVersionPopupMenu->addAction(ui->DebugUpdate1);
    connect(ui->StatusBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_checkVersionPopupMenu->popup(ui->StatusBar->mapToGlobal(p)); });
}

QLabel* TMainFrm::statusPanel(int index) const {
    // An index out of range gives null; index 5, for example, returns nullptr.
    return index >= 0 && index < 5 ? m_panels[index] : nullptr;
}

void TMainFrm::setSplash(TfSplashScreen* splash) {
    m_splash = splash;
}

void TMainFrm::wireHandlers() {
    // Wraps a member function in a slot that runs it behind guarded, so every menu handler gets
    // the same exception barrier.
    const auto handle = [this](void (TMainFrm::*handler)()) {
        return [this, handler] { guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(ui->PageCtrl, &QTabWidget::currentChanged, this, [this] {
        // Leaving the unit register saves a description being typed, whoever changes the page.
        QWidget* page = ui->PageCtrl->currentWidget();
        // The check uses m_previousPage, the page shown before this change. pageLeft therefore
        // fires even when setActivePage switches pages with m_pageFromCode raised.
        if (m_previousPage == m_unitRegister && page != m_unitRegister)
            guarded([this] { m_unitRegister->pageLeft(); });
        m_previousPage = page;
        // Tab changes made by setActivePage or setTabShown skip PageCtrlChange, so they neither
        // reset the top panel nor log the supervisor out.
        if (!m_pageFromCode)
            guarded([this] { PageCtrlChange(); });
    });
    connect(ui->LoadDatabaseFile1, &QAction::triggered, this, handle(&TMainFrm::LoadDatabaseFile1Click));
    connect(ui->ConnectDatabaseServer1, &QAction::triggered, this,
            handle(&TMainFrm::ConnectDatabaseServer1Click));
    connect(ui->ShowDatabaseVersion1, &QAction::triggered, this, handle(&TMainFrm::ShowVersion1Click));
    connect(ui->LoadFilefromDirectory1, &QAction::triggered, this,
            handle(&TMainFrm::LoadFilefromDirectory1Click));
    connect(ui->ImportLogFiles1, &QAction::triggered, this, handle(&TMainFrm::ImportLogFiles1Click));
    // Deleting log files changes the count shown for the stick, so the status bar asks again.
    connect(m_logFiles, &LogFilePage::filesDeleted, this, handle(&TMainFrm::showStickStatus));
    connect(ui->ClearOldRecords, &QAction::triggered, this, handle(&TMainFrm::ClearOldRecordsClick));
    connect(ui->ClearDisplayUnit, &QAction::triggered, m_loggerLink,
            [this] { guarded([this] { m_loggerLink->ClearLogGBClick(); }); });
    connect(m_loggerGroup, &LoggerGroup::printClicked, this, handle(&TMainFrm::PrintSelectClick));
    // Two slots hang on recordsDeleted: RecordsCleared updates the viewer's count, and the next
    // one refreshes the events page.
    connect(m_clearRecords, &TClearRecrds::recordsDeleted, this, handle(&TMainFrm::RecordsCleared));
    connect(m_clearRecords, &TClearRecrds::recordsDeleted, this,
            [this] { guarded([this] { m_events->refresh(); }); });
    wireUpdateMenu();
    wireHelpMenu();

    // What one page or group tells the others goes through here.
    connect(m_viewer, &ViewerPage::unitDescriptionChanged, m_loggerGroup, &LoggerGroup::setUnitDescription);
    connect(m_unitRegister, &UnitRegisterPage::navigated, m_viewer,
            [this](DBNavigator::Button b) { guarded([this, b] { m_viewer->MainDBNavClick(b); }); });
    // After each settings Reload the viewer's count and the events page are refreshed.
    connect(m_settings, &SettingsPage::reloaded, m_viewer,
            [this] { guarded([this] { m_viewer->showEventCount(); }); });
    connect(m_settings, &SettingsPage::reloaded, m_events,
            [this] { guarded([this] { m_events->refresh(); }); });
    connect(m_logFileGroup, &LogFileGroup::settingsChanged, this, handle(&TMainFrm::Reload));
    connect(m_logFileGroup, &LogFileGroup::eventCountChanged, m_viewer, &ViewerPage::setEventCount);
    connect(m_overview, &FleetOverviewPage::showEventsRequested, this,
            [this](const QString& unit, const QDate& from, const QDate& to, bool overloadsOnly) {
                // guarded runs the lambda before it returns, so capturing by reference sees the
                // slot's arguments while they still exist.
                guarded([&] {
                    m_events->showUnit(unit, from, to, overloadsOnly);
                    setActivePage(m_events);
                });
            });
    // A download chosen in the viewer opens the events page filtered to that download.
    connect(m_viewer, &ViewerPage::showEventsRequested, this, [this](qint64 download) {
        guarded([this, download] {
            m_events->showDownload(download);
            setActivePage(m_events);
        });
    });
    connect(m_logFileGroup, &LogFileGroup::importDone, this, [this] {
        guarded([this] {
            m_events->refresh();
            // No removable drive left: back to the viewer, the page's tab hidden.
            USBDrv = TUsbClass::GetDiskDrives();
            // "-" from GetDiskDrives is the no-removable-drive marker tested throughout this file.
            if (USBDrv == QLatin1String("-")) {
                setActivePage(m_viewer);
                setTabShown(m_logFiles, false);
                // The top panel follows the page: the viewer has the "Data Logger" group.
                m_logFileGroup->setVisible(false);
                m_loggerGroup->setVisible(true);
            } else if (ui->PageCtrl->currentWidget() != m_logFiles) {
                // An import from the menu showed the "Log File" group; the panel follows the page again.
                m_logFileGroup->setVisible(false);
                m_loggerGroup->setVisible(ui->PageCtrl->currentWidget() != m_unitRegister);
            }
            showStickStatus();
        });
        // Emitted outside guarded, so listeners hear of the finished import even if the refresh
        // above threw.
        emit importDone();
    });
    // Pushes the line edit's current text to the page first; after that, the two connections keep
    // the page and the line edit in step in both directions.
    m_loggerLink->setActiveCrane(ui->ActiveCraneRecord->text());
    connect(m_loggerLink, &LoggerLinkPage::activeCraneChanged, ui->ActiveCraneRecord, &QLineEdit::setText);
    connect(ui->ActiveCraneRecord, &QLineEdit::textChanged, m_loggerLink, &LoggerLinkPage::setActiveCrane);
    connect(m_loggerLink, &LoggerLinkPage::downloadStarted, this, [this] {
        // A new download resets the group's record counter and puts a progress caption on the
        // viewer.
        m_logFileGroup->DwnldRecrd = 0;
        m_viewer->setEventCountCaption(QStringLiteral("DownLoading Record :-"));
    });
}

void TMainFrm::setActivePage(QWidget* page) {
    // QTabWidget emits currentChanged synchronously, so the flag is raised exactly while that slot
    // runs and is lowered right after.
    m_pageFromCode = true;
    ui->PageCtrl->setCurrentWidget(page);
    m_pageFromCode = false;
}

void TMainFrm::setTabShown(QWidget* page, bool shown) {
    // A page that is not a tab is ignored.
    const int index = ui->PageCtrl->indexOf(page);
    if (index < 0)
        return;
    m_pageFromCode = true;
    // Hiding the current tab can move the current index, which emits currentChanged; the flag
    // keeps that from running PageCtrlChange.
    ui->PageCtrl->setTabVisible(index, shown);
    m_pageFromCode = false;
}

bool TMainFrm::isTabShown(QWidget* page) const {
    const int index = ui->PageCtrl->indexOf(page);
    return index >= 0 && ui->PageCtrl->isTabVisible(index);
}

void TMainFrm::FormCreate() {
    ui->ClearDisplayUnit->setVisible(false);
    ui->ClearDisplayUnit->setEnabled(false);
    AppPath = platformpaths::programFolder();
    ui->ShowDatabaseVersion1->setVisible(false);
    ui->N2->setVisible(false);
    setWindowTitle(QStringLiteral("ZedaZori Rive Vadovu (USB Stick)"));
    setWindowIcon(QIcon(QStringLiteral(":/quenvara/icon.png")));
    ui->LogoImage->setPixmap(QPixmap(QStringLiteral(":/quenvara/forklift.png")));
    ui->LogoImage->setScaledContents(true);
    ui->Title1->setVisible(false);
    ui->Panel1->setVisible(false);
    // The Settings and Debug Sheet tabs start hidden.
    setTabShown(m_settings, false);
    // A single-level creation; a missing data folder makes it fail, which is ignored.
    QDir().mkdir(appfolders::backupFolder());
    setTabShown(m_loggerLink, false);
    ui->DBCtrls1Panel->setVisible(false);
    // With no stick at start-up, the log file tab is hidden and USBDrv holds the "-" marker.
    if (TUsbClass::GetDiskDrives() == QLatin1String("-")) {
        USBAttached = false;
        setTabShown(m_logFiles, false);
        USBDrv = QStringLiteral("-");
    }
    m_logFileGroup->setVisible(false);
    m_loggerGroup->setVisible(true);
    // Without a database, the rest of start-up (viewer page, update component, first check date)
    // is skipped, and the log file group is told no database is available.
    m_databaseFound = databaseSearch();
    m_logFileGroup->setDatabaseAvailable(m_databaseFound);
    if (!m_databaseFound)
        return;
    setActivePage(m_viewer);
    configureUpdateComponent();
    // The first start records today as the day of the last update check.
    if (Info().ReturnVariable(ivLASTVERSIONCHECK).toString().isEmpty())
        Info().SetVariable(ivLASTVERSIONCHECK, localdates::dateTimeToStr(QDateTime::currentDateTime()));
}

bool TMainFrm::databaseSearch() {
    // A workstation on a database server has no file to look for (the data module said already
    // whether the server answered).
    if (dbengine::isServerUri(TdmDataBase::configuredDatabase()))
        return true;
    // Tries in order the stored folder plus name, then the data folder, then the program folder.
    // With a stale stored folder and the file in the data folder, counter 1 finds it, asks whether
    // to store the data folder, and returns true whatever the answer.
    const QString name = Info().ReturnVariable(ivDATABASENAME).toString();
    // The stored folder, a separator and the name (an empty folder still gets its separator).
    QString candidate = platformpaths::join(Info().ReturnVariable(ivDATABASEPATH).toString(), name);
    int counter = 0;
    for (;;) {
        if (QFileInfo(candidate).isFile())
            return true;
        ++counter;
        QString folder;
        if (counter == 1)
            folder = appfolders::dataFolder();
        else if (counter == 2)
            folder = AppPath;
        // From the third pass on, the folder is empty and the candidate keeps the program-folder
        // path. The third check therefore fails again and ends the search with an error and false.
        if (!folder.isEmpty())
            candidate = folder + name;
        const bool exists = QFileInfo(candidate).isFile();
        if (exists && (counter == 1 || counter == 2)) {
            // Cancel is the default answer. Declining leaves ivDATABASEPATH unchanged, but the
            // search still reports success.
            if (Prompts::instance().confirm(Prompts::Kind::Confirmation,
                                            QStringLiteral("Database Found in :- ") +
                                                QDir::toNativeSeparators(candidate) +
                                                QStringLiteral(" Update Registry?"),
                                            Prompts::Answer::Cancel))
                Info().SetVariable(ivDATABASEPATH, folder);
            return true;
        }
        if (counter >= 3 && !exists) {
            Prompts::instance().error(QStringLiteral("Database Filename doesn't exist :- ") +
                                      QDir::toNativeSeparators(candidate));
            return false;
        }
    }
}

void TMainFrm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FormShow runs on the first show only; later show events are only passed to QMainWindow.
    if (!m_shown) {
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

void TMainFrm::FormShow() {
    AppPath = platformpaths::programFolder();
    // Panel 2 carries the version and panel 4 the release comment; the last panel stretches.
    m_panels[2]->setText(QStringLiteral("V") + QStringLiteral(QUENVARA_VERSION));
    m_panels[4]->setText(QStringLiteral("Ver: ") + QStringLiteral(QUENVARA_COMMENTS));
    ui->Title2->setText(QStringLiteral("Ruvirovo Zivudu (USB)"));
    showDatabaseAccess();
    // The viewer's set-up and the view set-up below both show the number of events.
    m_viewer->holdEventCount(true);
    // The scope guard releases the hold when FormShow returns or throws, after both the viewer
    // set-up and the table set-up below have run.
    const auto release = qScopeGuard([this] { m_viewer->holdEventCount(false); });
    m_viewer->FormShow();
    m_loggerLink->GetCraneIDBtnClick();
    setActivePage(m_viewer);
    // The work area's height less 5 pixels, frame included, and never beyond the screen.
    if (QScreen* screen = this->screen())
        fitToAvailableScreen(*this, width(),
                             screen->availableGeometry().height() - 5 -
                                 qMax(0, frameGeometry().height() - height()));
    // With no connection the user is warned, but the download table, viewer and register set-up
    // below still run.
    if (m_dm->connected()) {
        AllTablesFound();
        AddAllFields(m_dm->L3ForkLiftEventTbl);
        AddAllFields(m_dm->L3EquipmentTbl);
    } else {
        Prompts::instance().warning(QStringLiteral("Connection to DataBase Failed"));
    }
    // Moves the download table to its last row before the viewer's data set is chosen.
    m_dm->L3DownLoadTbl->last();
    m_viewer->DBGridDataSetRGClick();
    m_unitRegister->bindRegister();
    // The watcher exists only from the first show on, and its callbacks run behind guarded.
    // FormClose deletes it.
    auto* watcher = new TUsbClass(this);
    watcher->setObjectName(QStringLiteral("FUsb"));
    watcher->OnUsbInsertion = [this](QObject*, const QString&, const QString&, const QString&) {
        guarded([this] { UsbStickInserted(); });
    };
    watcher->OnUsbRemoval = [this](QObject*, const QString&, const QString&, const QString&) {
        guarded([this] { UsbStickRemoved(); });
    };
    m_usbWatcher = watcher;
    showStickStatus();
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    guarded([this] { FormClose(); });
    QMainWindow::closeEvent(event);
}

void TMainFrm::FormClose() {
    // An import still running is cancelled: the file being read is not stored.
    m_logFileGroup->stopImport();
    // The shut-down notice, when set, is centred on the window. A pass over pending non-input
    // events paints it before the logger link disconnects, which may take a while.
    if (m_shutDown) {
        m_shutDown->show();
        m_shutDown->move(geometry().center() - m_shutDown->rect().center());
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    m_loggerLink->DisconnectUSB();
    if (m_shutDown)
        m_shutDown->close();
    // Deleted now rather than at the window's destruction, and the pointer cleared, so a second
    // FormClose deletes nothing.
    delete m_usbWatcher;
    m_usbWatcher = nullptr;
}

#ifdef Q_OS_WIN
bool TMainFrm::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // The device list follows plugging and unplugging (elsewhere the link watches by itself).
    if (eventType == "windows_generic_MSG" && static_cast<MSG*>(message)->message == WM_DEVICECHANGE)
        guarded([this] { m_loggerLink->WMDeviceChange(); });
    // The message is always passed on, so Qt still handles it.
    return QMainWindow::nativeEvent(eventType, message, result);
}
#endif

// ---- Page routing -----------------------------------------------------------------------

void TMainFrm::PageCtrlChange() {
    // Each tab change made by the user first resets the top panel to the Data Logger group; the
    // branches below change it for the log file list and the unit register.
    m_logFileGroup->setVisible(false);
    m_loggerGroup->setVisible(true);
    QWidget* page = ui->PageCtrl->currentWidget();
    if (page == m_settings) {
        m_settings->pageEntered();
    } else if (page == m_logFiles) {
        LogFileListPageEntry();
    } else if (page == m_viewer) {
        m_viewer->DBGridDataSetRGClick();
    } else if (page == m_unitRegister) {
        m_logFileGroup->setVisible(false);
        m_loggerGroup->setVisible(false);
        m_unitRegister->showRegister();
    } else {
        // Debug Sheet, Events and Fleet Overview land here and log the supervisor out if a
        // password is still typed.
        m_settings->otherPageEntered();
    }
}

void TMainFrm::Reload() {
    m_settings->Reload();
}

void TMainFrm::UsbStickInserted() {
    USBAttached = true;
    // Showing the tab here goes through setTabShown, so it does not run PageCtrlChange.
    setTabShown(m_logFiles, true);
    // The drive list follows the volumes that come and go.
    m_logFiles->refreshDrives();
    USBDrv = TUsbClass::GetDiskDrives();
    if (USBDrv != QLatin1String("-"))
        m_logFiles->setDrive(USBDrv);
    // Uses the page's currentDrive rather than USBDrv, so the folder shown follows the page's
    // drive even when GetDiskDrives returned "-".
    m_logFiles->showStickFolder(m_logFiles->currentDrive());
    showStickStatus();
}

void TMainFrm::UsbStickRemoved() {
    // The log file page falls back to the system volume's documents log folder.
    m_logFiles->setDrive(platformvolumes::systemVolume());
    m_logFiles->showDocumentsLogFolder(QStringLiteral("Forklift"));
    USBAttached = false;
    // The viewer is made current before the log file tab is hidden, so the tab being hidden is not
    // the current one.
    setActivePage(m_viewer);
    m_logFileGroup->setVisible(false);
    m_loggerGroup->setVisible(true);
    setTabShown(m_logFiles, false);
    USBDrv = QStringLiteral("-");
    // Another device may have gone: the status bar asks again.
    showStickStatus();
}

void TMainFrm::LogFileListPageEntry() {
    m_logFileGroup->setVisible(true);
    m_loggerGroup->setVisible(false);
    m_logFiles->showLogFilesOnly();
    // The stick branch is taken when either flag says a stick was seen. GetDiskDrives is asked
    // again, and the page keeps its drive if the stick has gone in the meantime.
    if (USBAttached || USBDrv != QLatin1String("-")) {
        USBDrv = TUsbClass::GetDiskDrives();
        if (USBDrv != QLatin1String("-"))
            m_logFiles->setDrive(USBDrv);
        m_logFiles->showStickFolder(m_logFiles->currentDrive());
    } else {
        m_logFiles->setDrive(platformvolumes::systemVolume());
        // Without a stick, the page shows the system volume and a documents folder named after
        // kLogFolder.
        m_logFiles->showDocumentsLogFolder(QString::fromLatin1(kLogFolder));
    }
    m_logFileGroup->loadOptions();
}

// ---- Menu commands ----------------------------------------------------------------------

void TMainFrm::LoadFilefromDirectory1Click() {
    m_logFileGroup->setVisible(true);
    m_loggerGroup->setVisible(false);
    setTabShown(m_logFiles, true);
    setActivePage(m_logFiles);
    m_logFiles->showLogFilesOnly();
    m_logFiles->setDrive(platformvolumes::systemVolume());
    // This command uses its own documents folder name, different from the stick's.
    m_logFiles->showDocumentsLogFolder(QStringLiteral("WIND_SPD"));
    // The boxes show the settings the import will use.
    m_logFileGroup->loadOptions();
}

void TMainFrm::LoadDatabaseFile1Click() {
    // BrowseBtnClick has already written the folder and name into the grid and opened the file.
    // The panel is refreshed even on failure, since openDatabase may have fallen back to the old
    // database or closed the connection.
    const bool loaded = m_settings->BrowseBtnClick();
    showDatabaseAccess();
    if (!loaded)
        return;
    const QFileInfo info(m_dm->databaseFile());
    // Stored with a trailing slash, the same form BrowseBtnClick puts into the grid.
    Info().SetVariable(ivDATABASEPATH, info.absolutePath() + QLatin1Char('/'));
    Info().SetVariable(ivDATABASENAME, info.fileName());
    Info().SetVariable(ivDATABASESERVER, QString()); // the file from now on
    m_databaseFound = true;
    m_logFileGroup->setDatabaseAvailable(true);
    // Reload rebuilds the settings grid from Info, replacing the grid's unsaved edits with the
    // values just stored.
    Reload();
    showDatabaseAccess();
}

void TMainFrm::ConnectDatabaseServer1Click() {
    ServerDialog dialog(this);
    const QString inUse = m_dm->databaseFile();
    // Prefills the dialog with the server in use, or else the last stored server URI. setUri
    // ignores anything that is not a server URI.
    dialog.setUri(dbengine::isServerUri(inUse) ? inUse : Info().ReturnVariable(ivDATABASESERVER).toString());
    if (runModal(dialog) != QDialog::Accepted)
        return;
    // connectUri carries the typed password; storedUri below leaves it out.
    const bool opened = m_settings->openDatabase(dialog.connectUri());
    showDatabaseAccess();
    if (!opened)
        return;
    // Kept without the password: that is in ~/.pgpass, or asked for again.
    Info().SetVariable(ivDATABASESERVER, dialog.storedUri());
    m_databaseFound = true;
    m_logFileGroup->setDatabaseAvailable(true);
    Reload();
    showDatabaseAccess();
}

void TMainFrm::showDatabaseAccess() {
    QLabel* panel = m_panels[3];
    // The checks run in order: no connection, then read-only, then server, then file. A file
    // database clears the panel, text and colour both.
    if (!m_dm->connected()) {
        // Nothing on screen may pass for the user's data.
        panel->setText(QStringLiteral("No database open"));
        panel->setToolTip(QString());
        panel->setStyleSheet(QStringLiteral("QLabel { background: #ff8080; font-weight: bold; }"));
    } else if (m_dm->readOnly()) {
        panel->setText(QStringLiteral("READ-ONLY database"));
        panel->setToolTip(TdmDataBase::readOnlyMessage(m_dm->databaseFile()));
        panel->setStyleSheet(QStringLiteral("QLabel { background: #ffd24d; font-weight: bold; }"));
    } else if (dbengine::isServerUri(m_dm->databaseFile())) {
        const dbengine::ServerAddress server = dbengine::serverAddress(m_dm->databaseFile());
        // Only the database name is shown; the tooltip has the full display name.
        panel->setText(QStringLiteral("Server: %1").arg(server.database));
        panel->setToolTip(dbengine::displayName(m_dm->databaseFile()));
        panel->setStyleSheet(QString());
    } else {
        panel->clear();
        panel->setToolTip(QString());
        panel->setStyleSheet(QString());
    }
}

void TMainFrm::ShowVersion1Click() {
    Prompts::instance().information(QStringLiteral("ADO Version is ") + m_dm->versionText() +
                                    QStringLiteral(" (Should be at least 2.8)"));
}

void TMainFrm::PrintSelectClick() {
    // The report dialog is reused, and only its dates are reset to now before each opening.
    m_reportSelect->setDates(QDateTime::currentDateTime());
    runModal(*m_reportSelect);
}

void TMainFrm::ClearOldRecordsClick() {
    m_clearRecords->setDates(QDateTime::currentDateTime());
    runModal(*m_clearRecords);
    // Reload runs after the dialog closes, whether or not any records were deleted.
    Reload();
}

void TMainFrm::RecordsCleared() {
    // Called from recordsDeleted; the events page refresh is a separate connection in
    // wireHandlers.
    m_viewer->showEventCount();
}
