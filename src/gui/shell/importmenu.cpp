// The DataBase menu's "Import Log Files..." and the stick's log files in the status bar.
#include "core/logimport/importer.h"
#include "core/shell/appfolders.h"
#include "core/shell/prompts.h"
#include "logfiles/logfilegroup.h"
#include "logfiles/logfilepage.h"
#include "loggerlink/loggergroup.h"
#include "mainwindow.h"
#include "modal.h"
#include "platform/paths.h"
#include "platform/usbwatcher.h"
#include "ui_mainwindow.h"
#include "units/unitregisterpage.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

namespace {
constexpr const char* kLogFolder = "FORKLIFT";
}

void TMainFrm::ImportLogFiles1Click() {
    if (m_logFileGroup->importRunning()) {
        Prompts::instance().information(
            QStringLiteral("Log files are being read; wait until that import has ended."));
        return;
    }
    QString folder = m_importFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // First the stick's log folder, else the program's data folder.
        const QString drive = TUsbClass::GetDiskDrives();
        if (drive != QLatin1String("-")) {
            folder = platformpaths::resolveCaseInsensitive(drive, QString::fromLatin1(kLogFolder));
            if (folder.isEmpty())
                folder = drive;
        } else {
            folder = appfolders::dataFolder();
        }
    }
    const QStringList chosen = pickLogFiles(this, folder);
    if (!chosen.isEmpty())
        importLogFiles(chosen);
}

void TMainFrm::importLogFiles(const QStringList& filesAndFolders) {
    QStringList files;
    QStringList foldersWithout;
    for (const QString& path : filesAndFolders) {
        const QFileInfo info(path);
        if (info.isDir()) {
            const QStringList inFolder = logimport::logFilesInFolder(path);
            if (inFolder.isEmpty())
                foldersWithout << QDir::toNativeSeparators(info.absoluteFilePath());
            files << inFolder;
        } else {
            files << info.absoluteFilePath();
        }
    }
    files.removeDuplicates();
    if (!filesAndFolders.isEmpty()) {
        const QFileInfo first(filesAndFolders.first());
        m_importFolder = first.isDir() ? first.absoluteFilePath() : first.absolutePath();
    }
    if (files.isEmpty()) {
        Prompts::instance().information(QStringLiteral("There are no log files (.fls) in ") +
                                        foldersWithout.join(QStringLiteral(", ")) + QLatin1Char('.'));
        return;
    }
    // The "Log File" group shows the files being read, the options in force and Cancel.
    m_logFileGroup->setVisible(true);
    m_loggerGroup->setVisible(false);
    m_logFileGroup->loadOptions();
    m_logFileGroup->importFiles(files);
    if (!m_logFileGroup->importRunning() && ui->PageCtrl->currentWidget() != m_logFiles) {
        // Refused (no database, or one that cannot be written): the panel follows the page again.
        m_logFileGroup->setVisible(false);
        m_loggerGroup->setVisible(ui->PageCtrl->currentWidget() != m_unitRegister);
    }
}

void TMainFrm::showStickStatus() {
    const QString drive = TUsbClass::GetDiskDrives();
    if (drive == QLatin1String("-")) {
        m_stickStatus->clear();
        m_stickStatus->hide();
        return;
    }
    // The stick's log folder in any letter case, or its root, as the log file list opens it.
    QString folder = platformpaths::resolveCaseInsensitive(drive, QString::fromLatin1(kLogFolder));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = drive;
    const qsizetype count = logimport::logFilesInFolder(folder).size();
    m_stickStatus->setText(count == 0   ? QStringLiteral("USB stick: no log files")
                           : count == 1 ? QStringLiteral("USB stick: 1 log file")
                                        : QStringLiteral("USB stick: %1 log files").arg(count));
    m_stickStatus->setToolTip(QDir::toNativeSeparators(folder));
    m_stickStatus->show();
}
