#pragma once
// Log file import: reads one logger file at a time into the event database. Used by the window
// (one call per ticked file) and by the command-line tool.
//
// Per file: every option is settled first (nothing is read from the settings once rows are going
// in); a file that is an SQLite database (above all the open event database) is refused as not a
// log file. The file is read front to back in blocks; its download row (serial number from the
// name, the import time) and one event row per sound record go in within one transaction on the
// data module's connection. Damaged records are skipped, with a question unless warnings are
// suppressed; Cancel there stops the file, keeps what came before and leaves the file in place.
// After the commit the data module's download and event views are brought up to date, and only
// then is the file backed up, deleted or kept. A backup is copied under a temporary name, flushed
// and renamed into place before the original goes: it is never left half-written. A backup or
// delete that cannot be done leaves the file where it was and is said (disposalProblem).
//
// When anything fails while a file is being stored (the file can't be read, the database refuses a
// row or the commit), the file's transaction is rolled back: no download row, no events. The file
// is left where it was, an error naming it is shown, and the result says the import must stop.
//
// Never twice: every stored file leaves a fingerprint (size, SHA-256, record count, event span) in
// the fingerprint table. A file whose bytes match a download still in the database is not stored
// again unless the caller's policy or the user (Yes/No, No the default) says so; skipped, it is
// kept, backed up or deleted as the options say, since its events are safe. Of any other file the
// events the unit (serial number) has stored already are not stored again, counted as multisets
// over serial, code, date-time, limit value and scale; a file whose events are all stored already
// gets no download row.
//
// Questions and messages go through Prompts. Threading: the thread of the data module's connection.
#include "core/shell/prompts.h"

#include <QFile>
#include <QIODevice>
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
    Kept,     // where it was, under its own name
    BackedUp, // renamed to ".f~s" (with a number when the name is taken) and moved into the backup folder
    Deleted,
};
// "kept", "backed up", "deleted"
QString outcomeText(FileOutcome outcome);

// What becomes of a file that was imported before (same size and SHA-256, download still there).
enum class DuplicateFiles {
    Ask,    // Yes/No, No the default; skipped without a question when warnings are suppressed
    Skip,   // not stored again
    Import, // stored again as a new download, all of its events
};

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
    DuplicateFiles duplicateFiles = DuplicateFiles::Ask;
    // Unattended imports (the command-line tool) set this: nothing is asked, a damaged record is
    // skipped and reading goes on, a duplicate that would be asked about is skipped, a damaged file
    // is deleted only with deleteDamagedFiles, and every warning and error is handed to this
    // function (one line, the file's name not included) instead of the prompts. Left empty, the
    // questions and messages go through Prompts.
    std::function<void(const QString&)> report = nullptr;
    bool deleteDamagedFiles = false; // unattended only; otherwise the user is asked
};

struct FileImportResult {
    QString filePath;       // as given
    QString fileName;       // without its folder
    QString serialNumber;   // from the file name
    qint64 recordsRead = 0; // records taken from the file, sound and damaged (the closing count)
    qint64 recordsStored = 0;
    qint64 recordsDamaged = 0;
    // Sound records whose events the unit had stored already: not stored again.
    qint64 recordsAlready = 0;
    // The download a skipped whole-file duplicate was imported as; -1 otherwise.
    qint64 duplicateOf = -1;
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
    // The record at which the user stopped the file (cancelled); 0 otherwise.
    qint64 stoppedAtRecord = 0;
    // Why the file could not be backed up or deleted as asked (already shown); empty when it was
    // done. The rows stay stored; the file needs the user's attention.
    QString disposalProblem;
    // What went wrong (already shown); the import must not go on. With download -1 nothing of
    // the file was stored and the file is untouched; otherwise its rows were committed and what
    // came after them (refreshing the views, backing up or deleting the file) failed.
    QString error;
    bool failed() const { return !error.isEmpty(); }
    // Stored, but something about the file needs a look: damaged or refused records, a stop at a
    // damaged record, or a backup or delete that could not be done.
    // A skipped duplicate's damaged records were said when it was first imported.
    bool needsAttention() const {
        return (!clean && duplicateOf < 0) || cancelled || !disposalProblem.isEmpty();
    }
};

// The message that closes a file's import: "N Records were read into Database" for a clean file;
// when some events were stored already, how many were new and how many were already there;
// otherwise how many events were stored and how many records were damaged (or refused) and
// skipped; for a stopped file where it stopped and that the file was left in place.
QString closingText(const FileImportResult& result);

// The one line per file the command-line tool prints:
//   FILE<TAB>serial=S read=N stored=N already=N damaged=N download=N file=OUTCOME[ stopped-at=N]
// and for a skipped duplicate "download=- duplicate-of=N".
// The file name and serial number are escaped (escapedForLine) so that the line stays one line.
QString summaryLine(const FileImportResult& result);
// Backslash, TAB, line feed and carriage return written as \\, \t, \n and \r.
QString escapedForLine(const QString& text);

// The log files of a folder (not of the folders below it): the files whose names end in "fls" in
// any letter case, as the log file list shows them, sorted by name.
QStringList logFilesInFolder(const QString& folder);

// Why the file must not be imported as a log file, or empty when it may be: the open event
// database (openDatabase, may be empty) and its journal files, and any SQLite database.
QString whyNotALogFile(const QString& path, const QString& openDatabase);

// Moves a file to a new path that must not exist yet, so that the target is never seen
// half-written: a rename where the two share a file system; otherwise a copy under a temporary
// name in the target's folder, flushed to disk and renamed into place, and only then is the
// original removed. On failure the original stays where it was, nothing is left at the target or
// under a temporary name, and the reason is returned; empty on success. The temporary name is
// hidden (".NAME.XXXXXX.part"); one left by a copy that was killed is removed by the next copy to
// that name once nobody has written to it for ten minutes.
enum class MoveMethod { RenameOrCopy, CopyOnly };
QString moveFileSafely(const QString& from, const QString& to, MoveMethod method = MoveMethod::RenameOrCopy);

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
    // Settles the options of one file (settings read here, before anything is stored).
    void readOptions();
    bool suppressWarnings() const { return m_suppress; }
    void reportProgress(const ImportProgress& progress);
    bool backupOnRead() const { return m_backup; }
    bool deleteOnRead() const { return m_delete; }
    struct FileSurvey;
    // Reads the whole file once: its fingerprint and the span of its events. Rewinds it.
    static FileSurvey surveyFile(QFile& file);
    // The download of an earlier import of the same bytes that is still in the database; -1 if none.
    qint64 earlierImport(const FileSurvey& survey, double* importedAt) const;
    // A file that was imported before and is not to be stored again: its result, its disposal.
    void skipDuplicate(FileImportResult& result, const FileSurvey& survey, qint64 earlier);
    void storeRecords(QIODevice& file, FileImportResult& result, const FileSurvey* survey,
                      bool skipStoredEvents);
    void refreshViews(qint64 download, bool eventsAdded);
    void disposeOfFile(FileImportResult& result);
    // Records the failure in the result and shows it.
    void fail(FileImportResult& result, const QString& reason, bool stored);
    // Why storing failed, as the user is told: a lost server connection is said as such.
    QString failureReason(const std::exception& e) const;
    bool unattended() const { return bool(m_options.report); }
    // A message for the user: through the prompts, or to the report function when unattended
    // (which hears warnings and errors only).
    void tell(Prompts::Kind kind, const QString& text);

    TdmDataBase* m_dm;
    ImportOptions m_options;
    ProgressCallback m_progress;
    quint64 m_dwnldRecrd = 0;
    bool m_suppress = false;
    bool m_backup = false;
    bool m_delete = false;
    const std::atomic_bool* m_cancel = nullptr;
};

} // namespace logimport
