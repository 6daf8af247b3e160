// The "Read Log File" button: imports every ticked file of the list into the event database, on a
// worker thread; the window stays responsive and "Cancel" stops the import.
#include "checkfilemodel.h"
#include "core/database/datamodule.h"
#include "core/logimport/importer.h"
#include "core/shell/prompts.h"
#include "importrun.h"
#include "platform/usbwatcher.h"
#include "shell/guard.h"
#include "shell/mainwindow.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFileInfo>

// Runs the import of every ticked file on an ImportRun worker and keeps the window in step with
// it. The button, file list and cancel button stay in their running state until importFinished
// restores them. m_import is non-null from creation here until importFinished clears it, so a
// second click during a run does nothing. The database checks come first: with no data module, no
// connection or no database found at start-up, only the error is shown. With no file ticked, the
// run still starts, with an empty list.
void TMainFrm::ReadLogFileBTNClick() {
    if (m_import)
        return; // one import at a time
    if (!m_dm || !m_dm->connected() || !m_databaseFound) {
        // Start-up found no database: there is nowhere to put the events.
        Prompts::instance().error(QStringLiteral("No event database is open, so no log file can be read.\n"
                                                 "Use \"Load Database File\" in the DataBase menu first."));
        return;
    }
    QStringList paths;
    for (int i = 0; i < m_fileModel->count(); ++i) {
        if (m_fileModel->isChecked(i))
            paths << m_fileModel->filePath(i);
    }
    ui->ReadLogFileBTN->setText(QStringLiteral("Loading     Wait!!"));
    ui->ReadLogFileBTN->setEnabled(false);
    ui->ReadingFileLBL->setVisible(true);
    ui->CheckFileListBox->clearSelection();
    ui->CheckFileListBox->setEnabled(false);
    ui->CancelReadBTN->setEnabled(true);
    ui->CancelReadBTN->setVisible(true);

    // The worker gets the database file path rather than the window's data module, plus the
    // current DwnldRecrd counter; the advanced counter comes back through the run's outcome in
    // importFinished.
    m_import = new ImportRun(m_dm->databaseFile(), paths, DwnldRecrd, {}, this);
    // Highlights the row whose path equals the file the worker has begun. The match is exact
    // string equality, so a path spelled differently selects nothing.
    connect(m_import, &ImportRun::fileStarted, this, [this](const QString& path) {
        ui->ReadingFileLBL->setDataText(QFileInfo(path).fileName());
        ui->CheckFileListBox->clearSelection();
        for (int i = 0; i < m_fileModel->count(); ++i) {
            if (m_fileModel->filePath(i) == path)
                ui->CheckFileListBox->selectionModel()->select(m_fileModel->index(i), QItemSelectionModel::Select);
        }
    });
    // Below 100 the percent is appended, e.g. "a.fls (40%)"; at 100 only the name is shown. The
    // count shown here is replaced by DwnldRecrd when the run ends.
    connect(m_import, &ImportRun::progress, this, [this](const QString& fileName, int percent, quint64 count) {
        ui->NumEvents->setText(QString::number(count));
        ui->ReadingFileLBL->setDataText(percent < 100 ? QStringLiteral("%1 (%2%)").arg(fileName).arg(percent) : fileName);
    });
    connect(m_import, &ImportRun::fileDone, this, [this](const logimport::FileImportResult& result) {
        guarded([this, &result] { showImportedFile(result); });
    });
    connect(m_import, &ImportRun::finished, this, [this] { guarded([this] { importFinished(); }); });
    m_import->start();
}

void TMainFrm::CancelReadBTNClick() {
    if (!m_import)
        return;
    // Only asks the worker to stop; the controls are restored in importFinished. Disabling the
    // button keeps the request from being repeated.
    m_import->cancel();
    ui->CancelReadBTN->setEnabled(false);
}

void TMainFrm::showImportedFile(const logimport::FileImportResult& result) {
    // A negative download number means there is no download row for this file, so nothing is
    // refreshed.
    if (result.download < 0 || !m_dm)
        return;
    // The worker wrote through its own connection: the window's views read the new rows.
    TableView* downloads = m_dm->L3DownLoadTbl;
    // An open table is refreshed and a closed one is opened; either way it reads the rows the
    // worker stored. locate then moves to this file's row by its "DownLoad" field.
    if (downloads->isActive())
        downloads->refresh();
    else
        downloads->open();
    downloads->locate(QStringLiteral("DownLoad"), result.download);
    TableView* events = m_dm->L3ForkLiftEventTbl;
    if (events->isActive())
        events->refresh();
    else
        events->open();
    // Listeners are told only when this file stored at least one record.
    if (result.recordsStored > 0)
        emit m_dm->eventPosted();
}

void TMainFrm::importFinished() {
    // The outcome is read before the run is released. deleteLater defers the deletion to the event
    // loop, because this handler runs from the run's own finished signal.
    const ImportRun::Outcome outcome = m_import->outcome();
    m_import->deleteLater();
    m_import = nullptr;
    // The counter the worker advanced is kept, so the next import continues from it.
    DwnldRecrd = outcome.dwnldRecrd;
    ui->NumEvents->setText(QString::number(DwnldRecrd));
    ui->CheckFileListBox->selectionModel()->clearSelection();
    ui->ReadLogFileBTN->setEnabled(true);
    ui->ReadLogFileBTN->setText(QStringLiteral("Read Log File"));
    ui->ReadingFileLBL->setVisible(false);
    ui->CancelReadBTN->setVisible(false);
    // The folder is listed again, so the list matches what it holds after the import.
    m_fileModel->reread();
    ui->CheckFileListBox->setEnabled(true);
    emit importDone();

    // Both reports can appear for one run, and they come only after the window is usable again.
    if (!outcome.error.isEmpty())
        Prompts::instance().error(QStringLiteral("The log files could not be imported: ") + outcome.error);
    if (!outcome.notImported.isEmpty()) {
        QStringList names;
        for (const QString& path : outcome.notImported)
            names << QDir::toNativeSeparators(path);
        Prompts::instance().warning(QStringLiteral("These files were not imported; they were gone when their turn "
                                                   "came (was the stick removed?):\n") +
                                    names.join(QLatin1Char('\n')));
    }
    // "-" means no stick drive was found; then the viewer page is shown and the log file tab is
    // hidden.
    USBDrv = TUsbClass::GetDiskDrives();
    if (USBDrv == QLatin1String("-")) {
        setActivePage(ui->DBViewerSHT);
        setTabShown(ui->LogFileListSHT, false);
    }
}
