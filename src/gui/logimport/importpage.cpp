// The "Read Log File" button: imports every ticked file of the list into the event database.
#include "checkfilemodel.h"
#include "core/database/datamodule.h"
#include "core/logimport/importer.h"
#include "core/shell/prompts.h"
#include "platform/usbwatcher.h"
#include "shell/mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScopeGuard>

void TMainFrm::ReadLogFileBTNClick() {
    if (!Ms1 || !dmDataBase) {
        // Start-up found no database: there is nowhere to put the events.
        Prompts::instance().error(QStringLiteral("No event database is open, so no log file can be read.\n"
                                                 "Use \"Load Database File\" in the DataBase menu first."));
        return;
    }
    ui->ReadLogFileBTN->setText(QStringLiteral("Loading     Wait!!"));
    ui->ReadLogFileBTN->setEnabled(false);
    ui->ReadLogFileBTN->repaint();
    ui->ReadingFileLBL->setVisible(true);
    ui->CheckFileListBox->clearSelection();
    ui->CheckFileListBox->setEnabled(false);
    importTickedFiles();

    USBDrv = TUsbClass::GetDiskDrives();
    if (USBDrv == QLatin1String("-")) {
        setActivePage(ui->DBViewerSHT);
        setTabShown(ui->LogFileListSHT, false);
    }
}

void TMainFrm::importTickedFiles() {
    // The controls come back whatever happens to the import.
    auto restore = qScopeGuard([this] {
        ui->ReadLogFileBTN->setEnabled(true);
        ui->ReadLogFileBTN->setText(QStringLiteral("Read Log File"));
        ui->ReadingFileLBL->setVisible(false);
        m_fileModel->reread();
        ui->CheckFileListBox->setEnabled(true);
    });

    logimport::LogImporter importer(dmDataBase);
    importer.setDwnldRecrd(DwnldRecrd);
    importer.setProgressCallback([this](const logimport::ImportProgress& p) {
        ui->NumEvents->setText(QString::number(p.DwnldRecrd));
        ui->ReadingFileLBL->setDataText(p.bytesTotal > 0 && p.bytesRead < p.bytesTotal
                                            ? QStringLiteral("%1 (%2%)").arg(p.fileName).arg(p.bytesRead * 100 / p.bytesTotal)
                                            : p.fileName);
        // Paint the progress, but take no clicks while the import runs.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });

    const int count = m_fileModel->count();
    QItemSelectionModel* selection = ui->CheckFileListBox->selectionModel();
    for (int i = 0; i < count; ++i) {
        if (!m_fileModel->isChecked(i))
            continue;
        selection->select(m_fileModel->index(i), QItemSelectionModel::Select);
        ui->ReadingFileLBL->setDataText(m_fileModel->fileName(i));
        const logimport::FileImportResult result = importer.importFile(m_fileModel->filePath(i));
        DwnldRecrd = importer.DwnldRecrd();
        ui->NumEvents->setText(QString::number(DwnldRecrd));
        selection->clearSelection();
        if (result.failed())
            break; // the file is untouched and the user has been told why
    }
}
