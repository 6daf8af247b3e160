/*
 * Writes a report to a PDF file on a worker thread. The worker opens its own connection, builds
 * the report from its source and paints the pages, while a prompt object for that thread keeps
 * error and warning texts instead of showing them. The only shared state is a cancel flag read
 * between pages, and the outcome is handed back once the thread has ended. start launches the
 * worker; cancel can come at any time, and destroying the object cancels and waits.
 */
#include "pdfrun.h"

#include "core/database/datamodule.h"
#include "core/reports/reportengine.h"
#include "core/shell/errors.h"
#include "core/shell/prompts.h"

#include <QStringList>
#include <QThread>

#include <atomic>

struct PdfRun::Shared {
    std::atomic_bool cancel{false};
};

namespace {

// The worker's prompts: nothing is shown from the worker; what went wrong is kept for the outcome.
class KeptPrompts : public Prompts {
public:
    // Every question gets its default answer, since nothing can be shown from the worker; only
    // error and warning texts are kept.
    Answer ask(Kind kind, const QString& text, Buttons, Answer defaultAnswer, const QString&) override {
        if (kind == Kind::Error || kind == Kind::Warning)
            m_problems << text;
        return defaultAnswer;
    }
    QString problems() const { return m_problems.join(QLatin1Char('\n')); }

private:
    QStringList m_problems;
};

} // namespace

PdfRun::PdfRun(ReportSource source, QString path, QDateTime printTime, QObject* parent)
    : QObject(parent), m_source(std::move(source)), m_path(std::move(path)),
      m_printTime(std::move(printTime)), m_shared(std::make_shared<Shared>()) {}

PdfRun::~PdfRun() {
    // Sets the flag and waits, so the worker never outlives the object it refers to.
    if (m_thread) {
        m_shared->cancel = true;
        m_thread->wait();
        delete m_thread;
    }
}

void PdfRun::start() {
    // A second start is ignored; a run cannot be restarted.
    if (m_thread)
        return;
    m_thread = QThread::create([this] { work(); });
    m_thread->setObjectName(QStringLiteral("pdf"));
    // The outcome is complete when the thread has ended; finished() is sent from here.
    connect(m_thread, &QThread::finished, this, &PdfRun::finished);
    m_thread->start();
}

void PdfRun::cancel() {
    m_shared->cancel = true;
}

bool PdfRun::isRunning() const {
    return m_thread && !m_thread->isFinished();
}

void PdfRun::work() {
    KeptPrompts prompts;
    // The thread's own prompts are used from here on and are removed before they go out of scope
    // at the end of work().
    Prompts::setThreadInstance(&prompts);
    Outcome outcome;
    try {
        TdmDataBase dm;
        dm.OpenDBConnection(m_source.databaseFile);
        std::unique_ptr<reports::Report> report = m_source.build ? m_source.build(dm) : nullptr;
        if (!report) {
            outcome.error = prompts.problems();
            // When the build failed without reporting a problem, a generic message stands in so
            // the outcome always carries a reason.
            if (outcome.error.isEmpty())
                outcome.error = QStringLiteral("The report could not be made.");
        } else {
            if (m_printTime.isValid())
                report->setPrintTime(m_printTime);
            const reports::RenderOutcome written = report->writePdf(m_path, [this](int page, int pages) {
                emit progress(page, pages);
                return !m_shared->cancel;
            });
            outcome.pages = written.pages;
            outcome.cancelled = written.cancelled;
            // A finished write counts as written; a cancelled one records the pages reached.
            outcome.written = !written.cancelled;
        }
    } catch (const std::exception& e) {
        outcome.error = errorMessage(e);
    }
    // A run that ended with no file and no error while the flag was set counts as cancelled, so
    // the caller does not show it as a failure.
    if (!outcome.written && outcome.error.isEmpty() && m_shared->cancel)
        outcome.cancelled = true;
    Prompts::setThreadInstance(nullptr);
    // Read by the window's thread only after the thread has finished.
    m_outcome = std::move(outcome);
}
