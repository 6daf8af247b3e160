// The main window's life cycle: creation, first showing, closing and destruction, and the
// search for the database file.
#include "mainwindow.h"

#include "core/database/datamodule.h"
#include "core/shell/appfolders.h"
#include "core/shell/info.h"
#include "core/shell/localdates.h"
#include "core/shell/prompts.h"
#include "guard.h"
#include "platform/paths.h"
#include "platform/usbwatcher.h"
#include "quenvara_version.h"
#include "database/serialnumberdialog.h"
#include "reports/clearrecords.h"
#include "reports/reportselect.h"
#include "shutdown.h"
#include "splashscreen.h"
#include "ui_mainwindow.h"
#include "widgets/datasetmodel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

TMainFrm::TMainFrm(const AppContext& context, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TMainFrm>()), m_dm(&context.dataModule) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("MainFrm"));
    m_reportSelect = new TReportSelectFL(*m_dm, [this] { return AppPath; }, this);
    m_clearRecords = new TClearRecrds(*m_dm, this);
    connect(m_clearRecords, &TClearRecrds::recordsDeleted, this, [this] { guarded([this] { RecordsCleared(); }); });
    m_serialNumber = new TSerialNumberFRM(this);
    connect(m_dm, &TdmDataBase::eventPosted, this, [this] { guarded([this] { EventDSUpdateData(); }); });
    setUpdateService(context.updates);
    buildStatusBar();
    buildMenus();
    // A logger query waits this long for its reply, once.
    m_usbQueryTimer = new QTimer(this);
    m_usbQueryTimer->setObjectName(QStringLiteral("USBQueryTimer"));
    m_usbQueryTimer->setInterval(150);
    m_usbQueryTimer->setSingleShot(true);
    m_clrLogTimer = new QTimer(this);
    m_clrLogTimer->setObjectName(QStringLiteral("ClrLogTimer"));
    m_clrLogTimer->setInterval(150);
    createDataSources();
    setupLogFilePage();
    setupUnitRegisterPage();
    setupSettingsPage();
    setupReports();
    setupLoggerLink();
    wireHandlers();
    guarded([this] { FormCreate(); });
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::setSplash(TfSplashScreen* splash) { m_splash = splash; }

void TMainFrm::buildStatusBar() {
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
}

QLabel* TMainFrm::statusPanel(int index) const { return index >= 0 && index < 5 ? m_panels[index] : nullptr; }

void TMainFrm::buildMenus() {
    m_checkVersionPopupMenu = new QMenu(this);
    m_checkVersionPopupMenu->setObjectName(QStringLiteral("CheckVersionPopupMenu"));
    m_checkVersionPopupMenu->addAction(ui->CheckVersion);
    m_checkVersionPopupMenu->addAction(ui->DebugUpdate1);
    connect(ui->StatusBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_checkVersionPopupMenu->popup(ui->StatusBar->mapToGlobal(p)); });

    m_fileLoadPopupMenu = new QMenu(this);
    m_fileLoadPopupMenu->setObjectName(QStringLiteral("FileLoadPopupMenu"));
    m_fileLoadPopupMenu->addAction(ui->LoadFilefromDirectory1);
    connect(ui->EventDBGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_fileLoadPopupMenu->popup(ui->EventDBGrid->viewport()->mapToGlobal(p)); });

    m_checkFilePopupMenu = new QMenu(this);
    m_checkFilePopupMenu->setObjectName(QStringLiteral("CheckFilePopupMenu"));
    m_checkFilePopupMenu->addActions({ui->CheckAllFiles, ui->UnCheckAllFiles, ui->N3, ui->DeleteSelectedFile1});
}

void TMainFrm::wireHandlers() {
    connect(ui->PageCtrl, &QTabWidget::currentChanged, this, [this] {
        if (!m_pageFromCode)
            guarded([this] { PageCtrlChange(); });
    });
    connect(ui->SaveToDataBaseGB, &QPushButton::clicked, this, [this] { guarded([this] { SaveToDataBaseGBClick(); }); });
    connect(ui->DBGridDataSetRG, &RadioGroup::itemClicked, this, [this] { guarded([this] { DBGridDataSetRGClick(); }); });
    connect(ui->MainDBNav, &DBNavigator::clicked, this,
            [this](DBNavigator::Button b) { guarded([this, b] { MainDBNavClick(b); }); });
    connect(ui->EventDBGrid, &QTableView::clicked, this, [this](const QModelIndex& index) {
        guarded([this, index] { EventDBGridClickCell(index.row(), index.column()); });
    });
    wireUpdateMenu();
}

void TMainFrm::setActivePage(QWidget* page) {
    m_pageFromCode = true;
    ui->PageCtrl->setCurrentWidget(page);
    m_pageFromCode = false;
}

void TMainFrm::setTabShown(QWidget* page, bool shown) {
    const int index = ui->PageCtrl->indexOf(page);
    if (index < 0)
        return;
    m_pageFromCode = true;
    ui->PageCtrl->setTabVisible(index, shown);
    m_pageFromCode = false;
}

bool TMainFrm::isTabShown(QWidget* page) const {
    const int index = ui->PageCtrl->indexOf(page);
    return index >= 0 && ui->PageCtrl->isTabVisible(index);
}

void TMainFrm::FormCreate() {
    // 1
    LoginLevel = 0;
    UsbQueryActive = 0;
    ClearLogState = 0;
    // 2: first block
    ui->ClearDisplayUnit->setVisible(false);
    ui->DownloadBtn->setVisible(false);
    ui->StopDownLoadBTN->setVisible(false);
    ui->DBGridDataSetRG->setItemIndex(0);
    ui->DBGridDataSetRG->setVisible(false);
    ui->PrintBtn->move(111, 52);
    ui->ClearDisplayUnit->setEnabled(false);
    // 3
    CrnIDPos = 1026;
    AppPath = platformpaths::programFolder();
    // 4: second block, caption, icon and logo
    ui->SuppressWarningsCB->setVisible(false);
    ui->ShowDatabaseVersion1->setVisible(false);
    ui->N2->setVisible(false);
    ui->CopyFirmwareBTN->setVisible(false);
    setWindowTitle(QStringLiteral("ZedaZori Rive Vadovu (USB Stick)"));
    setWindowIcon(QIcon(QStringLiteral(":/quenvara/icon.png")));
    ui->LogoImage->setPixmap(QPixmap(QStringLiteral(":/quenvara/forklift.png")));
    ui->LogoImage->setScaledContents(true);
    // 5
    ui->Title1->setVisible(false);
    ui->Panel1->setVisible(false);
    ui->DataListView->setVisible(false);
    setTabShown(ui->SettingsSHT, false);
    // 6: a single-level creation; a missing data folder makes it fail, which is ignored
    QDir().mkdir(appfolders::backupFolder());
    // 7
    setTabShown(ui->CalDataSHT, false);
    ui->DBCtrls1Panel->setVisible(false);
    // 8
    LogToDataBase = false;
    ui->SaveToDataBaseGB->setText(QStringLiteral("Database Disabled"));
    // 9
    if (TUsbClass::GetDiskDrives() == QLatin1String("-")) {
        USBAttached = false;
        setTabShown(ui->LogFileListSHT, false);
        USBDrv = QStringLiteral("-");
    }
    // 10: third block
    USBEnabled = false;
    ui->LogFileGB->setVisible(false);
    ui->DownloadGB->setVisible(true);
    ui->DownloadBtn->setEnabled(false);
    ui->TxMemo->setVisible(false);
    ui->RxMemo->setVisible(true);
    ui->ConnectBtn->setEnabled(false);
    ui->ConnectBtn->setVisible(false);
    ui->DisconnectBtn->setEnabled(false);
    ui->DisconnectBtn->setVisible(false);
    ui->StopDownLoadBTN->setEnabled(false);
    ui->GetCraneIDBtn->setVisible(false);
    // 12
    m_databaseFound = databaseSearch();
    if (!m_databaseFound)
        return;
    // 13
    setActivePage(ui->DBViewerSHT);
    // 15
    DebugLog = false;
    // 16
    configureUpdateComponent();
    // 17: the first start records today as the day of the last update check
    if (Info().ReturnVariable(ivLASTVERSIONCHECK).toString().isEmpty())
        Info().SetVariable(ivLASTVERSIONCHECK, localdates::dateTimeToStr(QDateTime::currentDateTime()));
}

bool TMainFrm::databaseSearch() {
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
        if (!folder.isEmpty())
            candidate = folder + name;
        const bool exists = QFileInfo(candidate).isFile();
        if (exists && (counter == 1 || counter == 2)) {
            if (Prompts::instance().confirm(Prompts::Kind::Confirmation,
                                            QStringLiteral("Database Found in :- ") + QDir::toNativeSeparators(candidate) +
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
    if (!m_shown) {
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

void TMainFrm::FormShow() {
    AppPath = platformpaths::programFolder();
    ui->NumEvents->setText(QStringLiteral("0"));
    m_panels[2]->setText(QStringLiteral("V") + QStringLiteral(QUENVARA_VERSION));
    m_panels[4]->setText(QStringLiteral("Ver: ") + QStringLiteral(QUENVARA_COMMENTS));
    ui->Title2->setText(QStringLiteral("Ruvirovo Zivudu (USB)"));
    if (!m_dm)
        return;
    m_dm->ActivateDataSourceEventTable();
    m_dm->ActivateDataSourceDownLoadTable();
    ui->NumEvents->setText(QString::number(m_dm->L3ForkLiftEventTbl->recordCount()));
    ui->MainDBNav->setEnabled(true);
    ui->DBGridDataSetRG->setItemIndex(0);
    GetCraneIDBtnClick();
    setActivePage(ui->DBViewerSHT);
    if (QScreen* screen = this->screen())
        resize(width(), screen->availableGeometry().height() - 5);
    if (m_dm->connected()) {
        AllTablesFound();
        AddAllFields(m_dm->L3ForkLiftEventTbl);
        AddAllFields(m_dm->L3EquipmentTbl);
    } else {
        Prompts::instance().warning(QStringLiteral("Connection to DataBase Failed"));
    }
    m_dm->L3DownLoadTbl->last();
    DBGridDataSetRGClick();
    m_unitRegisterDS->setDataSet(m_dm->L3EquipmentTbl);
    auto* watcher = new TUsbClass(this);
    watcher->setObjectName(QStringLiteral("FUsb"));
    watcher->OnUsbInsertion = [this](QObject*, const QString&, const QString&, const QString&) {
        guarded([this] { UsbStickInserted(); });
    };
    watcher->OnUsbRemoval = [this](QObject*, const QString&, const QString&, const QString&) {
        guarded([this] { UsbStickRemoved(); });
    };
    m_usbWatcher = watcher;
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    guarded([this] { FormClose(); });
    QMainWindow::closeEvent(event);
}

void TMainFrm::FormClose() {
    // An import still running is cancelled: the file being read is not stored.
    delete m_import;
    m_import = nullptr;
    if (m_shutDown) {
        m_shutDown->show();
        m_shutDown->move(geometry().center() - m_shutDown->rect().center());
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    DisconnectUSB();
    if (m_shutDown)
        m_shutDown->close();
    delete m_usbWatcher;
    m_usbWatcher = nullptr;
}
