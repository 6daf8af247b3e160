/*
 * Runs the log-file import from the group box. The buttons start and cancel an ImportRun, and the
 * two disposal tick boxes exclude each other and write themselves to the settings. While a run
 * goes on, the file list is disabled and marked. importFiles checks the server, an open database
 * and write access, then starts the run. Each finished file refreshes the window's tables.
 * importFinished restores the controls, rereads the folder and reports the problems, with a
 * summary for more than one file. m_import is non-null only while a run exists.
 */
#include "logfilegroup.h"

#include "core/database/datamodule.h"
#include "core/logimport/importer.h"
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "core/shell/prompts.h"
#include "importrun.h"
#include "importsummary.h"
#include "logfilepage.h"
#include "shell/guard.h"
#include "shell/modal.h"
#include "ui_logfilegroup.h"

#include <QDir>
#include <QFileInfo>

LogFileGroup::LogFileGroup(TdmDataBase& dataModule, LogFilePage& files, QWidget* parent)
    : QGroupBox(parent), ui(std::make_unique<Ui::LogFileGroup>()), m_dm(dataModule), m_files(files) {
    ui->setupUi(this);
    ui->SuppressWarningsCB->setVisible(false);
    ui->CancelReadBTN->setVisible(false);
    connect(ui->ReadLogFileBTN, &QPushButton::clicked, this,
            [this] { guarded([this] { ReadLogFileBTNClick(); }); });
    connect(ui->CancelReadBTN, &QPushButton::clicked, this,
            [this] { guarded([this] { CancelReadBTNClick(); }); });
    // A state change from code runs the handler too: the exclusion of the two file options relies on it.
    connect(ui->DeleteOnReadCB, &QCheckBox::toggled, this,
            [this] { guarded([this] { DeleteOnReadCBClick(); }); });
    connect(ui->BackupOnReadCB, &QCheckBox::toggled, this,
            [this] { guarded([this] { BackupOnReadCBClick(); }); });
    connect(ui->SuppressWarningsCB, &QCheckBox::toggled, this,
            [this] { guarded([this] { SuppressWarningsCBClick(); }); });
}

// Deleting a running ImportRun cancels it and waits for its worker, so no worker is left
// signalling a destroyed group.
LogFileGroup::~LogFileGroup() {
    stopImport();
}

void LogFileGroup::stopImport() {
    delete m_import;
    m_import = nullptr;
}

// Each setChecked that changes a box fires its toggled handler. That handler writes the setting
// back and emits settingsChanged; the disposal handlers write both disposal settings.
void LogFileGroup::loadOptions() {
    // Each setting is read just before its box is set.
    ui->SuppressWarningsCB->setChecked(Info().ReturnVariable(ivSUPPRESSWARNINGS).toBool());
    ui->BackupOnReadCB->setChecked(Info().ReturnVariable(ivBACKUPONREADLOGFILE).toBool());
    ui->DeleteOnReadCB->setChecked(Info().ReturnVariable(ivDELETEONREADLOGFILE).toBool());
}

// Ticking Delete clears Backup, whose own handler also runs. Both settings are then written from
// the boxes' final states, so at most one of them is stored as true.
void LogFileGroup::DeleteOnReadCBClick() {
    if (ui->DeleteOnReadCB->isChecked())
        ui->BackupOnReadCB->setChecked(false);
    Info().SetVariable(ivDELETEONREADLOGFILE, ui->DeleteOnReadCB->isChecked());
    Info().SetVariable(ivBACKUPONREADLOGFILE, ui->BackupOnReadCB->isChecked());
    emit settingsChanged();
}

void LogFileGroup::BackupOnReadCBClick() {
    if (ui->BackupOnReadCB->isChecked())
        ui->DeleteOnReadCB->setChecked(false);
    Info().SetVariable(ivDELETEONREADLOGFILE, ui->DeleteOnReadCB->isChecked());
    Info().SetVariable(ivBACKUPONREADLOGFILE, ui->BackupOnReadCB->isChecked());
    emit settingsChanged();
}

void LogFileGroup::SuppressWarningsCBClick() {
    Info().SetVariable(ivSUPPRESSWARNINGS, ui->SuppressWarningsCB->isChecked());
    emit settingsChanged();
}

void LogFileGroup::ReadLogFileBTNClick() {
    importFiles(m_files.checkedFiles());
}

void LogFileGroup::importFiles(const QStringList& paths) {
    if (m_import)
        return; // one import at a time
    // A server that was lost stops the import here, before any control changes or any run is
    // created.
    if (m_databaseAvailable) {
        try {
            // A server that went away since the window last asked it: better said now than by the
            // import (which connects on its own) or by a window that no longer shows what was stored.
            m_dm.ensureServerConnection();
        } catch (const QvError& e) {
            Prompts::instance().error(QStringLiteral("The log files could not be imported: ") + e.message() +
                                      QStringLiteral("\n\nNothing was stored and the files were left where "
                                                     "they are; import them again when the server is back."));
            return;
        }
    }
    if (!m_databaseAvailable || !m_dm.connected()) {
        // Start-up found no database: there is nowhere to put the events.
        Prompts::instance().error(QStringLiteral("No event database is open, so no log file can be read.\n"
                                                 "Use \"Load Database File\" in the DataBase menu first."));
        return;
    }
    if (m_dm.readOnly()) {
        // Nothing could be stored, and a backup would move files that were never imported.
        Prompts::instance().error(
            QStringLiteral("No log file was read: the database cannot be written.\n\n") +
            TdmDataBase::readOnlyMessage(m_dm.databaseFile()));
        return;
    }
    // The paths are kept for the summary at the end. The Read button and the file list stay
    // disabled until importFinished.
    m_importPaths = paths;
    ui->ReadLogFileBTN->setText(QStringLiteral("Loading     Wait!!"));
    ui->ReadLogFileBTN->setEnabled(false);
    ui->ReadingFileLBL->setVisible(true);
    m_files.clearMarks();
    m_files.setListEnabled(false);
    ui->CancelReadBTN->setEnabled(true);
    ui->CancelReadBTN->setVisible(true);

    // The run starts from the current DwnldRecrd with default options. It is parented to the
    // group, but it is deleted in importFinished or stopImport.
    m_import = new ImportRun(m_dm.databaseFile(), paths, DwnldRecrd, {}, this);
    connect(m_import, &ImportRun::fileStarted, this, [this](const QString& path) {
        ui->ReadingFileLBL->setDataText(QFileInfo(path).fileName());
        m_files.markFile(path);
    });
    connect(m_import, &ImportRun::progress, this,
            [this](const QString& fileName, int percent, quint64 count) {
                emit eventCountChanged(count);
                ui->ReadingFileLBL->setDataText(
                    percent < 100 ? QStringLiteral("%1 (%2%)").arg(fileName).arg(percent) : fileName);
            });
    connect(m_import, &ImportRun::fileDone, this, [this](const logimport::FileImportResult& result) {
        guarded([this, &result] { showImportedFile(result); });
    });
    connect(m_import, &ImportRun::finished, this, [this] { guarded([this] { importFinished(); }); });
    m_import->start();
}

void LogFileGroup::CancelReadBTNClick() {
    if (!m_import)
        return;
    // Only the cancel flag is set. The controls return to normal when finished arrives, and the
    // disabled button turns further clicks away meanwhile.
    m_import->cancel();
    ui->CancelReadBTN->setEnabled(false);
}

void LogFileGroup::showImportedFile(const logimport::FileImportResult& result) {
    // A result without a download stored nothing, so the tables are left as they are. Otherwise
    // the download table is refreshed or opened and moved to the new download. The event table is
    // refreshed or opened, and eventPosted is emitted only when records were stored.
    if (result.download < 0)
        return;
    // The worker wrote through its own connection: the window's views read the new rows (through
    // a new session if the server went away and came back during the import).
    m_dm.ensureServerConnection();
    TableView* downloads = m_dm.L3DownLoadTbl;
    if (downloads->isActive())
        downloads->refresh();
    else
        downloads->open();
    downloads->locate(QStringLiteral("DownLoad"), result.download);
    TableView* events = m_dm.L3ForkLiftEventTbl;
    if (events->isActive())
        events->refresh();
    else
        events->open();
    if (result.recordsStored > 0)
        emit m_dm.eventPosted();
}

void LogFileGroup::importFinished() {
    // The outcome is copied before the run is scheduled for deletion. Clearing m_import at once
    // lets the next import start.
    const ImportRun::Outcome outcome = m_import->outcome();
    m_import->deleteLater();
    m_import = nullptr;
    // The outcome's count equals the starting count when nothing was imported, so this assignment
    // never drops below the start value.
    DwnldRecrd = outcome.dwnldRecrd;
    emit eventCountChanged(DwnldRecrd);
    m_files.clearMarks();
    ui->ReadLogFileBTN->setEnabled(true);
    ui->ReadLogFileBTN->setText(QStringLiteral("Read Log File"));
    ui->ReadingFileLBL->setVisible(false);
    ui->CancelReadBTN->setVisible(false);
    // The folder is reread because imported files may have been deleted or backed up under another
    // name.
    m_files.reread();
    m_files.setListEnabled(true);

    if (!outcome.error.isEmpty())
        Prompts::instance().error(QStringLiteral("The log files could not be imported: ") + outcome.error);
    if (!outcome.notImported.isEmpty()) {
        QStringList names;
        for (const QString& path : outcome.notImported)
            names << QDir::toNativeSeparators(path);
        Prompts::instance().warning(
            QStringLiteral("These files were not imported; they were gone when their turn "
                           "came (was the stick removed?):\n") +
            names.join(QLatin1Char('\n')));
    }
    // Several files in one go: one window with every file's figures and fate.
    if (m_importPaths.size() > 1) {
        ImportSummary summary(ImportSummary::rowsFor(m_importPaths, outcome), window());
        runModal(summary);
    }
    emit importDone();
}
