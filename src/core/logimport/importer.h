#pragma once
// Log file import: reads one logger file at a time into the event database. Used by the window
// (one call per ticked file) and by the command-line tool.
//
// Per file: the file is read whole; its download row (serial number from the name, the import time)
// and one event row per sound record go in within one transaction on the data module's connection.
// Damaged records are skipped, with a question unless warnings are suppressed. After the commit
// the data module's download and event views are brought up to date, and only then is the file
// backed up, deleted or kept.
//
// When anything fails while a file is being stored (the file can't be read, the database refuses a
// row or the commit), the file's transaction is rolled back: no download row, no events. The file
// is left where it was, an error naming it is shown, and the result says the import must stop.
//
// Questions and messages go through Prompts. Threading: the thread of the data module's connection.
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

class TdmDataBase;

namespace logimport {

// Extension a backed-up log file gets.
inline constexpr const char* kBackupExtension = ".f~s";

// What became of a log file after its import.
enum class FileOutcome {
    Kept,        // where it was, under its own name
    BackedUp,    // renamed to ".f~s" and moved into the backup folder
    LeftRenamed, // renamed to ".f~s" in its own folder; the backup folder already held that name
    Deleted,
};
// "kept", "backed up", "left renamed", "deleted"
QString outcomeText(FileOutcome outcome);

// What the caller decides instead of the stored settings. An empty member is read from the
// settings ("Suppress Warnings", "Backup On Read", "Delete On Read") at the point of use.
struct ImportOptions {
    std::optional<bool> suppressWarnings;
    std::optional<bool> backupOnRead;
    std::optional<bool> deleteOnRead;
    QString backupFolder; // empty: the backup folder below the documents folder
    // Event rows go straight through the engine's own interface when the connection allows it
    // (many times faster); false sends them through Qt's bound queries. The rows are the same.
    bool directEngineWrites = true;
    // After each commit the data module's download and event views re-read their rows. False when
    // the module is a worker's own and the window brings its views up to date itself.
    bool refreshViews = true;
};

struct FileImportResult {
    QString filePath;       // as given
    QString fileName;       // without its folder
    QString serialNumber;   // from the file name
    qint64 recordsRead = 0; // records taken from the file, sound and damaged (the closing count)
    qint64 recordsStored = 0;
    qint64 recordsDamaged = 0;
    // No damaged record and no record refused for want of a connection.
    bool clean = false;
    // The user stopped the file at a damaged record; what came before it is stored.
    bool cancelled = false;
    // Cancelled while the file was read: nothing of it was stored, the file is untouched.
    bool stopped = false;
    // DownLoad number of the file's download row; -1 when none was stored.
    qint64 download = -1;
    FileOutcome outcome = FileOutcome::Kept;
    QString finalPath; // where the file is now; empty when deleted
    // What went wrong (already shown); the import must not go on. With download -1 nothing of
    // the file was stored and the file is untouched; otherwise its rows were committed and what
    // came after them (refreshing the views, backing up or deleting the file) failed.
    QString error;
    bool failed() const { return !error.isEmpty(); }
};

struct ImportProgress {
    QString fileName; // without its folder
    qint64 recordsRead = 0;
    qint64 recordsStored = 0;
    quint64 DwnldRecrd = 0; // the running count of sound records
    qint64 bytesRead = 0;
    qint64 bytesTotal = 0;
};

class LogImporter : public QObject {
    Q_OBJECT
public:
    // The data module may be null or closed: sound records are then refused with a warning each.
    // It must outlive the importer.
    explicit LogImporter(TdmDataBase* dataModule, QObject* parent = nullptr);

    void setOptions(const ImportOptions& options) { m_options = options; }
    const ImportOptions& options() const { return m_options; }

    // Called when a file starts (nothing read yet), at most about every 100 ms while it is read,
    // and when its records are done. Runs on the importing thread; may process events.
    using ProgressCallback = std::function<void(const ImportProgress&)>;
    void setProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }

    // Running count of sound records over all files and imports (also those a closed connection
    // refused); a file that is rolled back takes its records off again. Never reset by an import.
    quint64 DwnldRecrd() const { return m_dwnldRecrd; }
    void setDwnldRecrd(quint64 count) { m_dwnldRecrd = count; }

    // Raised from another thread, it stops the file being read (rolled back, see
    // FileImportResult::stopped). The flag must outlive the importer's imports.
    void setCancelFlag(const std::atomic_bool* flag) { m_cancel = flag; }

    // Whether event rows can go straight to the engine on the module's open connection.
    static bool canWriteDirectly(const TdmDataBase& dataModule);

    // Imports one file. Never throws; a failure is in the result's error.
    FileImportResult importFile(const QString& path);
    // Imports the files in order and stops after the first one that failed (the last result).
    QList<FileImportResult> importFiles(const QStringList& paths);

signals:
    // A file's rows are committed and the data module's views show them.
    void databaseChanged(qint64 download);
    // A file is done (also when it failed).
    void fileImported(const logimport::FileImportResult& result);

private:
    bool suppressWarnings();
    void reportProgress(const ImportProgress& progress);
    bool backupOnRead();
    bool deleteOnRead();
    void storeRecords(const QByteArray& bytes, FileImportResult& result);
    void refreshViews(qint64 download, bool eventsAdded);
    void disposeOfFile(FileImportResult& result);
    // Records the failure in the result and shows it.
    void fail(FileImportResult& result, const QString& reason, bool stored);

    TdmDataBase* m_dm;
    ImportOptions m_options;
    ProgressCallback m_progress;
    quint64 m_dwnldRecrd = 0;
    const std::atomic_bool* m_cancel = nullptr;
};

} // namespace logimport
