/*
 * Shows a drive box, a folder tree over a QFileSystemModel and a list of log files with ticks held
 * in a CheckFileModel, and lets other code steer them. Choosing a drive calls showFolder, which
 * roots the tree at that drive when the folder lies on it, selects and expands the folder and
 * refills the file list. A double click in the tree refills the list without moving the tree. The
 * import reads the ticked paths through checkedFiles, selects the file being read with markFile
 * and re-reads the list afterwards. Every handler the widgets trigger runs inside guarded.
 */
#include "logfilepage.h"

#include "checkfilemodel.h"
#include "core/shell/appfolders.h"
#include "core/shell/prompts.h"
#include "platform/paths.h"
#include "platform/volumes.h"
#include "shell/guard.h"
#include "ui_logfilepage.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QMenu>

namespace {
constexpr const char* kLogFolder = "FORKLIFT";
constexpr const char* kLogFileMask = "*fls;";

// The child folder of `parent` named `name` in any letter case; empty when there is none.
QString childFolder(const QString& parent, const QString& name) {
    const QString found = platformpaths::resolveCaseInsensitive(parent, name);
    // A match that is not a directory, such as a plain file of that name, gives an empty result
    // just as no match does.
    return !found.isEmpty() && QFileInfo(found).isDir() ? found : QString();
}
} // namespace

LogFilePage::LogFilePage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::LogFilePage>()) {
    ui->setupUi(this);
    ui->DataListView->setVisible(false);
    ui->CopyFirmwareBTN->setVisible(false);

    m_dirModel = new QFileSystemModel(this);
    m_dirModel->setObjectName(QStringLiteral("DirectoryModel"));
    // Only folders and drives go into the tree; files are listed by the checked-file model
    // instead.
    m_dirModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // An empty root path lets the model reach every drive, so the tree can be rooted at whichever
    // one the drive box names.
    m_dirModel->setRootPath(QString());
    ui->DirectoryListBox->setModel(m_dirModel);
    // Column 0 holds the name, so hiding the others leaves the tree showing names only.
    for (int c = 1; c < m_dirModel->columnCount(); ++c)
        ui->DirectoryListBox->hideColumn(c);
    ui->DirectoryListBox->setExpandsOnDoubleClick(true);

    m_fileModel = new CheckFileModel(this);
    m_fileModel->setObjectName(QStringLiteral("CheckFileModel"));
    ui->CheckFileListBox->setModel(m_fileModel);
    // Log files only, however the page is reached.
    showLogFilesOnly();
    ui->CheckFileListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);

    // The volume roots are stored as both text and data, because currentDrive, setDrive and
    // refreshDrives look them up by data.
    ui->DriveComboBox->clear();
    for (const QString& v : platformvolumes::volumeRoots())
        ui->DriveComboBox->addItem(v, v);

    // Changing the drive moves the folder tree to it; changing the folder refills the file list.
    connect(ui->DriveComboBox, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { showFolder(currentDrive()); }); });
    // A folder is opened with a double click; a single click only selects it.
    connect(ui->DirectoryListBox, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        guarded([this, index] { m_fileModel->setFolder(m_dirModel->filePath(index)); });
    });

    m_checkFilePopupMenu = new QMenu(this);
    m_checkFilePopupMenu->setObjectName(QStringLiteral("CheckFilePopupMenu"));
    m_checkFilePopupMenu->addActions(
        {ui->CheckAllFiles, ui->UnCheckAllFiles, ui->N3, ui->DeleteSelectedFile1});
    // The menu's items are enabled and relabelled before it pops up, so they match the ticks at
    // that moment; p arrives in viewport coordinates, which is why it is mapped through the
    // viewport.
    connect(ui->CheckFileListBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        guarded([this] { CheckFilePopupMenuPopup(); });
        m_checkFilePopupMenu->popup(ui->CheckFileListBox->viewport()->mapToGlobal(p));
    });
    connect(ui->CheckAllFiles, &QAction::triggered, this,
            [this] { guarded([this] { CheckAllFilesClick(); }); });
    connect(ui->UnCheckAllFiles, &QAction::triggered, this,
            [this] { guarded([this] { UnCheckAllFilesClick(); }); });
    connect(ui->DeleteSelectedFile1, &QAction::triggered, this,
            [this] { guarded([this] { DeleteSelectedFile1Click(); }); });
}

LogFilePage::~LogFilePage() = default;

QString LogFilePage::currentDrive() const {
    const QString v = ui->DriveComboBox->currentData().toString();
    // No current item, or an empty box, gives empty data and therefore "/".
    return v.isEmpty() ? QStringLiteral("/") : v;
}

void LogFilePage::setDrive(const QString& volume) {
    int index = ui->DriveComboBox->findData(volume);
    if (index < 0) {
        // A volume not in the list still moves the folder tree to it.
        ui->DriveComboBox->addItem(volume, volume);
        index = ui->DriveComboBox->count() - 1;
    }
    // Choosing the index that is already current emits no currentIndexChanged, so showFolder is
    // called directly; otherwise the index change fires the drive box's signal, which calls
    // showFolder.
    if (index == ui->DriveComboBox->currentIndex())
        showFolder(volume);
    else
        ui->DriveComboBox->setCurrentIndex(index);
}

void LogFilePage::refreshDrives() {
    const QString keep = currentDrive();
    // Blocking the signals keeps the clear and refill from calling showFolder, so the tree and the
    // file list stay where they are.
    const QSignalBlocker block(ui->DriveComboBox);
    ui->DriveComboBox->clear();
    for (const QString& v : platformvolumes::volumeRoots())
        ui->DriveComboBox->addItem(v, v);
    const int i = ui->DriveComboBox->findData(keep);
    if (i >= 0) {
        ui->DriveComboBox->setCurrentIndex(i);
    } else {
        // A drive that is no longer among the volumes is added back, so the box still names the
        // drive the tree is on.
        ui->DriveComboBox->addItem(keep, keep);
        ui->DriveComboBox->setCurrentIndex(ui->DriveComboBox->count() - 1);
    }
}

void LogFilePage::showFolder(const QString& folder) {
    // The tree shows the folders of the drive in the drive box.
    const QString drive = currentDrive();
    // This is a plain prefix test: with drive "/", every absolute folder starts with it and the
    // tree is rooted at "/", while a folder on another drive resets the root so that all drives
    // show.
    ui->DirectoryListBox->setRootIndex(folder.startsWith(drive) ? m_dirModel->index(drive) : QModelIndex());
    const QModelIndex index = m_dirModel->index(folder);
    // The model gives an invalid index for a path it does not know; the file list is still pointed
    // at that folder.
    if (index.isValid()) {
        ui->DirectoryListBox->setCurrentIndex(index);
        ui->DirectoryListBox->expand(index);
        ui->DirectoryListBox->scrollTo(index);
    }
    m_fileModel->setFolder(folder);
}

QString LogFilePage::shownFolder() const {
    return m_fileModel->folder();
}

void LogFilePage::showStickFolder(const QString& volume) {
    const QString logFolder = childFolder(volume, QString::fromLatin1(kLogFolder));
    // A log folder in any letter case on the volume is listed; without one, the volume's root is.
    showFolder(logFolder.isEmpty() ? volume : logFolder);
}

void LogFilePage::showDocumentsLogFolder(const QString& preferredSubfolder) {
    const QString base =
        GetMyDocuments() + QStringLiteral("/") + QString::fromLatin1(appfolders::kDataFolderName);
    const QString preferred = childFolder(base, preferredSubfolder);
    // When the data folder has no such subfolder, the data folder itself is shown.
    showFolder(preferred.isEmpty() ? base : preferred);
}

void LogFilePage::showLogFilesOnly() {
    m_fileModel->setMask(QString::fromLatin1(kLogFileMask));
}

QStringList LogFilePage::checkedFiles() const {
    QStringList paths;
    for (int i = 0; i < m_fileModel->count(); ++i) {
        if (m_fileModel->isChecked(i))
            paths << m_fileModel->filePath(i);
    }
    return paths;
}

void LogFilePage::markFile(const QString& path) {
    // Selection, not the tick, marks the file being read; clearing first leaves the selection on
    // that file alone, or on nothing when the path is not listed.
    clearMarks();
    for (int i = 0; i < m_fileModel->count(); ++i) {
        if (m_fileModel->filePath(i) == path)
            ui->CheckFileListBox->selectionModel()->select(m_fileModel->index(i),
                                                           QItemSelectionModel::Select);
    }
}

void LogFilePage::clearMarks() {
    ui->CheckFileListBox->clearSelection();
}

void LogFilePage::setListEnabled(bool enabled) {
    ui->CheckFileListBox->setEnabled(enabled);
}

void LogFilePage::reread() {
    m_fileModel->reread();
}

void LogFilePage::CheckFilePopupMenuPopup() {
    const int ticked = m_fileModel->checkedCount();
    ui->DeleteSelectedFile1->setEnabled(ticked > 0);
    // With no file ticked, Delete is disabled and its label keeps its last text; 1 ticked gives
    // "De&lete Selected File", and 3 give "De&lete Selected Files".
    if (ticked == 1)
        ui->DeleteSelectedFile1->setText(QStringLiteral("De&lete Selected File"));
    else if (ticked > 1)
        ui->DeleteSelectedFile1->setText(QStringLiteral("De&lete Selected Files"));
    ui->CheckAllFiles->setEnabled(true);
    ui->UnCheckAllFiles->setEnabled(true);
}

void LogFilePage::CheckAllFilesClick() {
    for (int i = 0; i < m_fileModel->count(); ++i)
        m_fileModel->setChecked(i, true);
    // The first row becomes current so the list shows its top; the message counts every row, all
    // of which are now ticked.
    if (m_fileModel->count() > 0)
        ui->CheckFileListBox->setCurrentIndex(m_fileModel->index(0));
    Prompts::instance().information(QString::number(m_fileModel->count()) +
                                    QStringLiteral(" Files Selected"));
}

void LogFilePage::UnCheckAllFilesClick() {
    for (int i = 0; i < m_fileModel->count(); ++i)
        m_fileModel->setChecked(i, false);
    Prompts::instance().information(QString::number(m_fileModel->count()) +
                                    QStringLiteral(" Files De-Selected"));
}

void LogFilePage::DeleteSelectedFile1Click() {
    const int count = m_fileModel->count();
    QItemSelectionModel* selection = ui->CheckFileListBox->selectionModel();
    for (int i = 0; i < count; ++i) {
        if (!m_fileModel->isChecked(i))
            continue;
        selection->select(m_fileModel->index(i), QItemSelectionModel::Select);
        // Each ticked file is selected and asked about in turn, and a No skips only that file. The
        // list is re-read after the loop, and filesDeleted is emitted even when nothing was
        // removed.
        if (Prompts::instance().yesNo(QStringLiteral("Delete :- ") + m_fileModel->fileName(i) +
                                      QStringLiteral("\n\r") + QStringLiteral("Are you sure?")))
            QFile::remove(m_fileModel->filePath(i));
    }
    m_fileModel->reread();
    emit filesDeleted();
}
