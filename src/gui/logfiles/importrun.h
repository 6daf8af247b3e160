#pragma once
// One file import on a worker thread, so the window keeps painting, its timers keep running and
// the user can cancel. The worker opens a connection of its own to the database file (Qt
// connections belong to the thread that made them); it asks its questions on the window's thread
// and waits for the answers. Results come back through queued signals.
//
// Threading: created, started, cancelled and destroyed on the window's thread; its signals arrive
// there. Destroying a running import cancels it and waits for the worker (a question still on the
// way is answered with its default button).
#include "core/logimport/importer.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>

class QThread;

class ImportRun : public QObject {
    Q_OBJECT
public:
    ImportRun(QString databaseFile, QStringList paths, quint64 dwnldRecrd, logimport::ImportOptions options,
              QObject* parent = nullptr);
    ~ImportRun() override;

    void start();
    // Stops the file being read (nothing of it is stored) and every file after it.
    void cancel();
    bool isRunning() const;

    struct Outcome {
        QList<logimport::FileImportResult> results; // the files that were imported or failed
        QStringList notImported;                    // gone when their turn came (a stick pulled out)
        bool cancelled = false;                     // Cancel stopped the import
        QString error;                              // the database could not be opened
        quint64 dwnldRecrd = 0;
    };

signals:
    void fileStarted(const QString& path);
    // About every 100 ms: the file being read, how far (0..100) and the running record count.
    void progress(const QString& fileName, int percent, quint64 dwnldRecrd);
    void fileDone(const logimport::FileImportResult& result);
    void finished();

public:
    // Valid once finished() was sent.
    const Outcome& outcome() const { return m_outcome; }

    // The state the window's thread and the worker share.
    struct Shared;

private:
    void work(); // on the worker thread

    const QString m_databaseFile;
    const QStringList m_paths;
    const quint64 m_dwnldRecrdAtStart;
    const logimport::ImportOptions m_options;
    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
    Outcome m_outcome;
};
