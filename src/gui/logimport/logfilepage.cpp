// Finding the stick, the page hub of the main window, and the "Log File List" page with its
// drive box, folder tree and ticked file list.
#include "checkfilemodel.h"
#include "core/database/datamodule.h"
#include "core/shell/appfolders.h"
#include "core/shell/info.h"
#include "core/shell/prompts.h"
#include "platform/paths.h"
#include "platform/usbwatcher.h"
#include "platform/volumes.h"
#include "shell/guard.h"
#include "shell/mainwindow.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QMenu>

namespace {
// kLogFolder is the folder looked for on a stick and under the documents data folder. kLogFileMask
// is handed as it stands to the file model's setMask.
constexpr const char* kLogFolder = "FORKLIFT";
constexpr const char* kLogFileMask = "*fls;";

// The child folder of `parent` named `name` in any letter case; empty when there is none.
QString childFolder(const QString& parent, const QString& name) {
    // Gives a path only when the resolved entry is a directory; a plain file with that name gives
    // an empty string.
    const QString found = platformpaths::resolveCaseInsensitive(parent, name);
    return !found.isEmpty() && QFileInfo(found).isDir() ? found : QString();
}
} // namespace

// The drive box is filled before its signal is connected, so the first fill does not move the
// folder tree.
void TMainFrm::setupLogFilePage() {
    m_dirModel = new QFileSystemModel(this);
    m_dirModel->setObjectName(QStringLiteral("DirectoryModel"));
    // Only directories and drives, without "." and "..". The tree never lists files; the
    // CheckFileModel does.
    m_dirModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // An empty root path makes the model start at the top of the file system, where the drives are
    // listed.
    m_dirModel->setRootPath(QString());
    ui->DirectoryListBox->setModel(m_dirModel);
    // Only column 0, the name, stays visible.
    for (int c = 1; c < m_dirModel->columnCount(); ++c)
        ui->DirectoryListBox->hideColumn(c);
    ui->DirectoryListBox->setExpandsOnDoubleClick(true);

    m_fileModel = new CheckFileModel(this);
    m_fileModel->setObjectName(QStringLiteral("CheckFileModel"));
    ui->CheckFileListBox->setModel(m_fileModel);
    ui->CheckFileListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);

    ui->DriveComboBox->clear();
    for (const QString& v : platformvolumes::volumeRoots())
        ui->DriveComboBox->addItem(v, v);

    // Changing the drive moves the folder tree to it; changing the folder refills the file list.
    connect(ui->DriveComboBox, &QComboBox::currentIndexChanged, this, [this] {
        guarded([this] { showFolder(currentDrive()); });
    });
    connect(ui->DirectoryListBox, &QTreeView::activated, this, [this](const QModelIndex& index) {
        // Activating or clicking a folder only refills the file list. It does not go through
        // showFolder, so the tree's root and expansion stay as they are.
        guarded([this, index] { m_fileModel->setFolder(m_dirModel->filePath(index)); });
    });
    connect(ui->DirectoryListBox, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        guarded([this, index] { m_fileModel->setFolder(m_dirModel->filePath(index)); });
    });

    connect(ui->CheckFileListBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The menu items are enabled and labelled first; then the menu opens at the click point
        // converted to screen coordinates.
        guarded([this] { CheckFilePopupMenuPopup(); });
        m_checkFilePopupMenu->popup(ui->CheckFileListBox->viewport()->mapToGlobal(p));
    });
    connect(ui->CheckAllFiles, &QAction::triggered, this, [this] { guarded([this] { CheckAllFilesClick(); }); });
    connect(ui->UnCheckAllFiles, &QAction::triggered, this, [this] { guarded([this] { UnCheckAllFilesClick(); }); });
    connect(ui->DeleteSelectedFile1, &QAction::triggered, this, [this] { guarded([this] { DeleteSelectedFile1Click(); }); });
    connect(ui->LoadFilefromDirectory1, &QAction::triggered, this,
            [this] { guarded([this] { LoadFilefromDirectory1Click(); }); });
    connect(ui->ReadLogFileBTN, &QPushButton::clicked, this, [this] { guarded([this] { ReadLogFileBTNClick(); }); });
    ui->CancelReadBTN->setVisible(false);
    connect(ui->CancelReadBTN, &QPushButton::clicked, this, [this] { guarded([this] { CancelReadBTNClick(); }); });

    // A state change from code runs the handler too: the exclusion of the two file options relies on it.
    connect(ui->DeleteOnReadCB, &QCheckBox::toggled, this, [this] { guarded([this] { DeleteOnReadCBClick(); }); });
    connect(ui->BackupOnReadCB, &QCheckBox::toggled, this, [this] { guarded([this] { BackupOnReadCBClick(); }); });
    connect(ui->SuppressWarningsCB, &QCheckBox::toggled, this, [this] { guarded([this] { SuppressWarningsCBClick(); }); });
}

QString TMainFrm::currentDrive() const {
    const QString v = ui->DriveComboBox->currentData().toString();
    // With no item selected, or empty item data, "/" is used.
    return v.isEmpty() ? QStringLiteral("/") : v;
}

void TMainFrm::setDrive(const QString& volume) {
    int index = ui->DriveComboBox->findData(volume);
    if (index < 0) {
        // A volume not in the list still moves the folder tree to it.
        ui->DriveComboBox->addItem(volume, volume);
        index = ui->DriveComboBox->count() - 1;
    }
    // Setting the index that is already current emits no currentIndexChanged, so showFolder is
    // called directly. Otherwise the connected signal calls showFolder(currentDrive()).
    if (index == ui->DriveComboBox->currentIndex())
        showFolder(volume);
    else
        ui->DriveComboBox->setCurrentIndex(index);
}

void TMainFrm::showFolder(const QString& folder) {
    // The tree shows the folders of the drive in the drive box.
    const QString drive = currentDrive();
    // A folder on the current drive roots the tree at that drive; for example, drive "E:/" with
    // folder "E:/FORKLIFT" roots it at "E:/". startsWith is a plain prefix test, and any other
    // folder shows the whole tree.
    ui->DirectoryListBox->setRootIndex(folder.startsWith(drive) ? m_dirModel->index(drive) : QModelIndex());
    const QModelIndex index = m_dirModel->index(folder);
    // An invalid index, for a folder the model does not know, leaves the tree's selection alone,
    // but the file list still moves to the folder.
    if (index.isValid()) {
        ui->DirectoryListBox->setCurrentIndex(index);
        ui->DirectoryListBox->expand(index);
        ui->DirectoryListBox->scrollTo(index);
    }
    m_fileModel->setFolder(folder);
}

QString TMainFrm::shownFolder() const { return m_fileModel->folder(); }

void TMainFrm::showStickFolder(const QString& volume) {
    // Shows the stick's log folder, whatever its letter case, when it has one; otherwise the stick
    // root.
    const QString logFolder = childFolder(volume, QString::fromLatin1(kLogFolder));
    showFolder(logFolder.isEmpty() ? volume : logFolder);
}

void TMainFrm::showDocumentsLogFolder(const QString& preferredSubfolder) {
    const QString base = GetMyDocuments() + QStringLiteral("/") + QString::fromLatin1(appfolders::kDataFolderName);
    // Without the preferred subfolder, the data folder itself is shown.
    const QString preferred = childFolder(base, preferredSubfolder);
    showFolder(preferred.isEmpty() ? base : preferred);
}

void TMainFrm::UsbStickInserted() {
    USBAttached = true;
    setTabShown(ui->LogFileListSHT, true);
    // The drive list follows the volumes that come and go.
    const QString keep = currentDrive();
    {
        // With signals blocked, clearing and refilling the box does not move the tree each time.
        // The kept drive is reselected, or added back when it is gone, so the selection survives
        // the rebuild.
        const QSignalBlocker block(ui->DriveComboBox);
        ui->DriveComboBox->clear();
        for (const QString& v : platformvolumes::volumeRoots())
            ui->DriveComboBox->addItem(v, v);
        const int i = ui->DriveComboBox->findData(keep);
        if (i >= 0)
            ui->DriveComboBox->setCurrentIndex(i);
        else
            ui->DriveComboBox->addItem(keep, keep), ui->DriveComboBox->setCurrentIndex(ui->DriveComboBox->count() - 1);
    }
    // "-" means no stick drive was found. The box then keeps the earlier drive, and
    // showStickFolder shows that drive's log folder or its root.
    USBDrv = TUsbClass::GetDiskDrives();
    if (USBDrv != QLatin1String("-"))
        setDrive(USBDrv);
    showStickFolder(currentDrive());
}

void TMainFrm::UsbStickRemoved() {
    setDrive(platformvolumes::systemVolume());
    showDocumentsLogFolder(QStringLiteral("Forklift"));
    USBAttached = false;
    setActivePage(ui->DBViewerSHT);
    ui->LogFileGB->setVisible(false);
    ui->DownloadGB->setVisible(true);
    setTabShown(ui->LogFileListSHT, false);
    // "-" marks that there is no stick for LogFileListPageEntry and importFinished.
    USBDrv = QStringLiteral("-");
}

void TMainFrm::PageCtrlChange() {
    // Every page change first shows the download group. The log file page and the unit register
    // page then hide it again.
    ui->LogFileGB->setVisible(false);
    ui->DownloadGB->setVisible(true);
    QWidget* page = ui->PageCtrl->currentWidget();
    if (page == ui->SettingsSHT) {
        ui->SetPswrdBtn->setEnabled(false);
        ui->PasswordEDT->setFocus();
        ui->PasswordEDT->clear();
        UpDateRegistrySettings();
        // Only LoginLevel 2 enables the settings editors; any other level leaves them disabled.
        const bool supervisor = LoginLevel == 2;
        ui->RegisterStrGrid->setEnabled(supervisor);
        ui->ReloadBtn->setEnabled(supervisor);
        ui->SaveBtn->setEnabled(supervisor);
        ui->BrowseBtn->setEnabled(supervisor);
    } else if (page == ui->LogFileListSHT) {
        LogFileListPageEntry();
    } else if (page == ui->DBViewerSHT) {
        DBGridDataSetRGClick();
    } else if (page == ui->UnitRegisterSHT) {
        ui->LogFileGB->setVisible(false);
        ui->DownloadGB->setVisible(false);
        // The equipment table is opened on the first visit and stays open afterwards.
        if (!m_dm->L3EquipmentTbl->isActive())
            m_dm->L3EquipmentTbl->open();
        m_unitRegisterDS->setDataSet(m_dm->L3EquipmentTbl);
    } else if (!ui->PasswordEDT->text().isEmpty()) {
        LoginLevel = 0;
    }
}

void TMainFrm::LogFileListPageEntry() {
    ui->LogFileGB->setVisible(true);
    ui->DownloadGB->setVisible(false);
    m_fileModel->setMask(QString::fromLatin1(kLogFileMask));
    // Either flag leads to a fresh drive query. A stick that has gone since leaves the drive box
    // where it was.
    if (USBAttached || USBDrv != QLatin1String("-")) {
        USBDrv = TUsbClass::GetDiskDrives();
        if (USBDrv != QLatin1String("-"))
            setDrive(USBDrv);
        ui->DriveComboBox->update();
        showStickFolder(currentDrive());
    } else {
        setDrive(platformvolumes::systemVolume());
        showDocumentsLogFolder(QString::fromLatin1(kLogFolder));
    }
    // Each setting is read just before its box is set; a box that changes runs its handler.
    ui->SuppressWarningsCB->setChecked(Info().ReturnVariable(ivSUPPRESSWARNINGS).toBool());
    ui->BackupOnReadCB->setChecked(Info().ReturnVariable(ivBACKUPONREADLOGFILE).toBool());
    // Trace with both options saved as true: setting Backup runs its handler, which unticks Delete
    // and saves Delete as false. This line then reads false, so Backup wins.
    ui->DeleteOnReadCB->setChecked(Info().ReturnVariable(ivDELETEONREADLOGFILE).toBool());
}

void TMainFrm::DeleteOnReadCBClick() {
    // Ticking one option unticks the other. That setChecked fires the other handler too, which
    // saves both values and reloads. Both values are saved again here, so the stored pair matches
    // the boxes.
    if (ui->DeleteOnReadCB->isChecked())
        ui->BackupOnReadCB->setChecked(false);
    Info().SetVariable(ivDELETEONREADLOGFILE, ui->DeleteOnReadCB->isChecked());
    Info().SetVariable(ivBACKUPONREADLOGFILE, ui->BackupOnReadCB->isChecked());
    Reload();
}

void TMainFrm::BackupOnReadCBClick() {
    if (ui->BackupOnReadCB->isChecked())
        ui->DeleteOnReadCB->setChecked(false);
    Info().SetVariable(ivDELETEONREADLOGFILE, ui->DeleteOnReadCB->isChecked());
    Info().SetVariable(ivBACKUPONREADLOGFILE, ui->BackupOnReadCB->isChecked());
    Reload();
}

void TMainFrm::SuppressWarningsCBClick() {
    Info().SetVariable(ivSUPPRESSWARNINGS, ui->SuppressWarningsCB->isChecked());
    Reload();
}

void TMainFrm::CheckFilePopupMenuPopup() {
    // With no file ticked, delete is disabled and its label is left as it was. One ticked file
    // gives the singular label; more give the plural.
    const int ticked = m_fileModel->checkedCount();
    ui->DeleteSelectedFile1->setEnabled(ticked > 0);
    if (ticked == 1)
        ui->DeleteSelectedFile1->setText(QStringLiteral("De&lete Selected File"));
    else if (ticked > 1)
        ui->DeleteSelectedFile1->setText(QStringLiteral("De&lete Selected Files"));
    ui->CheckAllFiles->setEnabled(true);
    ui->UnCheckAllFiles->setEnabled(true);
}

void TMainFrm::CheckAllFilesClick() {
    // Ticks every row and makes the first one current. The message counts all rows, whether or not
    // they were ticked before.
    for (int i = 0; i < m_fileModel->count(); ++i)
        m_fileModel->setChecked(i, true);
    if (m_fileModel->count() > 0)
        ui->CheckFileListBox->setCurrentIndex(m_fileModel->index(0));
    Prompts::instance().information(QString::number(m_fileModel->count()) + QStringLiteral(" Files Selected"));
}

void TMainFrm::UnCheckAllFilesClick() {
    for (int i = 0; i < m_fileModel->count(); ++i)
        m_fileModel->setChecked(i, false);
    Prompts::instance().information(QString::number(m_fileModel->count()) + QStringLiteral(" Files De-Selected"));
}

void TMainFrm::DeleteSelectedFile1Click() {
    const int count = m_fileModel->count();
    QItemSelectionModel* selection = ui->CheckFileListBox->selectionModel();
    // The count is taken once, and the model is reread only after the loop, so the indexes stay
    // stable while files are removed. Each ticked file is asked about separately, and "No" skips
    // only that file.
    for (int i = 0; i < count; ++i) {
        if (!m_fileModel->isChecked(i))
            continue;
        selection->select(m_fileModel->index(i), QItemSelectionModel::Select);
        if (Prompts::instance().yesNo(QStringLiteral("Delete :- ") + m_fileModel->fileName(i) + QStringLiteral("\n\r") +
                                      QStringLiteral("Are you sure?")))
            QFile::remove(m_fileModel->filePath(i));
    }
    m_fileModel->reread();
}

void TMainFrm::LoadFilefromDirectory1Click() {
    ui->LogFileGB->setVisible(true);
    ui->DownloadGB->setVisible(false);
    // Shows and opens the log file page, then moves to the documents data folder's "WIND_SPD"
    // subfolder, or to the data folder itself.
    setTabShown(ui->LogFileListSHT, true);
    setActivePage(ui->LogFileListSHT);
    setDrive(platformvolumes::systemVolume());
    showDocumentsLogFolder(QStringLiteral("WIND_SPD"));
}
