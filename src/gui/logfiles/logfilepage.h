#pragma once
// The "Log File List" page: the drive box, the folder tree and the list of log files with their
// ticks, and the list's context menu.
#include <QWidget>

#include <memory>

namespace Ui {
class LogFilePage;
}
class CheckFileModel;
class QFileSystemModel;
class QMenu;

class LogFilePage : public QWidget {
    Q_OBJECT
public:
    explicit LogFilePage(QWidget* parent = nullptr);
    ~LogFilePage() override;

    // The drive box's volume; "/" stands for the system volume.
    QString currentDrive() const;
    void setDrive(const QString& volume);
    // Fills the drive box again with the volumes there are now, keeping the chosen one.
    void refreshDrives();
    void showFolder(const QString& folder);
    QString shownFolder() const;
    // The stick's log folder (any letter case), or its root when it has none.
    void showStickFolder(const QString& volume);
    // The program's data folder, or the given folder below it when there is one.
    void showDocumentsLogFolder(const QString& preferredSubfolder);
    // Only logger files are listed.
    void showLogFilesOnly();
    CheckFileModel* fileList() const { return m_fileModel; }

    // For the import: the ticked files, marking the one being read, and the list re-read after.
    QStringList checkedFiles() const;
    void markFile(const QString& path);
    void clearMarks();
    void setListEnabled(bool enabled);
    void reread();

    // Handlers of the list's context menu.
    void CheckFilePopupMenuPopup();
    void CheckAllFilesClick();
    void UnCheckAllFilesClick();
    void DeleteSelectedFile1Click();

signals:
    // Files of the folder shown were deleted from the list's context menu.
    void filesDeleted();

private:
    std::unique_ptr<Ui::LogFilePage> ui;
    CheckFileModel* m_fileModel;
    QFileSystemModel* m_dirModel;
    QMenu* m_checkFilePopupMenu;
};
