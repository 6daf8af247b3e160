#pragma once
// Writing a report as a PDF file on a worker thread, so the window keeps answering and the user can
// cancel. The worker opens a connection of its own to the database file (Qt connections belong to
// the thread that made them) and makes the report again there from its source; the rows a report
// prints are read while its pages are painted, so the window's report cannot be handed over.
//
// Threading: created, started, cancelled and destroyed on the window's thread; its signals arrive
// there. Destroying a running one cancels it and waits for the worker (no file is left behind).
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThread;
class TdmDataBase;
namespace reports {
class Report;
}

// How a report is made: the database file and the steps that build it on a given connection.
// The steps run on the worker; their messages are kept, not shown (the window showed them when it
// made the report the first time).
struct ReportSource {
    QString databaseFile;
    std::function<std::unique_ptr<reports::Report>(TdmDataBase&)> build;
};

class PdfRun : public QObject {
    Q_OBJECT
public:
    // printTime: what the pages print as the print date (the preview's, so both show the same).
    PdfRun(ReportSource source, QString path, QDateTime printTime, QObject* parent = nullptr);
    ~PdfRun() override;

    void start();
    // Ends the writing after the current page; the file is not written. May come before start.
    void cancel();
    bool isRunning() const;

    struct Outcome {
        bool written = false;
        bool cancelled = false;
        int pages = 0;
        QString error; // why nothing was written, when it failed
    };
    // Complete once finished() was sent.
    const Outcome& outcome() const { return m_outcome; }

signals:
    void progress(int page, int pages);
    void finished();

private:
    void work();

    struct Shared;
    ReportSource m_source;
    QString m_path;
    QDateTime m_printTime;
    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
    Outcome m_outcome;
};
