#pragma once
// The top panel's "Log File" group: "Read Log File" and its Cancel, the options for what becomes
// of a file once read, and the name of the file being read. The import runs on a worker thread
// (ImportRun); the window stays responsive, and no second import starts while one runs.
#include <QGroupBox>

#include <memory>

namespace Ui {
class LogFileGroup;
}
namespace logimport {
struct FileImportResult;
}
class ImportRun;
class LogFilePage;
class TdmDataBase;

class LogFileGroup : public QGroupBox {
    Q_OBJECT
public:
    // Reads the files ticked on `files`; the data module and the page must outlive the group.
    LogFileGroup(TdmDataBase& dataModule, LogFilePage& files, QWidget* parent = nullptr);
    ~LogFileGroup() override;

    // Whether start-up (or "Load Database File") found a database to import into.
    void setDatabaseAvailable(bool available) { m_databaseAvailable = available; }
    // The option boxes show the settings (each box that changes runs its handler).
    void loadOptions();
    // Cancels a running import and waits for the worker (the file being read is not stored).
    void stopImport();
    bool importRunning() const { return m_import != nullptr; }

    // Running count of sound records read, over every import of this run.
    quint64 DwnldRecrd = 0;

    // Imports these files as "Read Log File" does the ticked ones: the same options, questions and
    // messages, and a summary window at the end when there was more than one file.
    void importFiles(const QStringList& paths);

    // Handlers.
    void ReadLogFileBTNClick();
    void CancelReadBTNClick();
    void DeleteOnReadCBClick();
    void BackupOnReadCBClick();
    void SuppressWarningsCBClick();

signals:
    // An option changed in the settings: the settings page reloads.
    void settingsChanged();
    // The running record count moved.
    void eventCountChanged(quint64 count);
    // An import has ended and the group's controls are back.
    void importDone();

private:
    void showImportedFile(const logimport::FileImportResult& result);
    void importFinished();

    std::unique_ptr<Ui::LogFileGroup> ui;
    TdmDataBase& m_dm;
    LogFilePage& m_files;
    bool m_databaseAvailable = false;
    ImportRun* m_import = nullptr; // the import running; owned here
    QStringList m_importPaths;     // the files of the import running or last run
};
