#include "importrun.h"

#include "core/database/datamodule.h"
#include "core/shell/errors.h"
#include "core/shell/prompts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

// What the window's thread and the worker both touch.
struct ImportRun::Shared {
    std::atomic_bool cancel{false};
    // The window no longer answers: questions take their default button.
    std::atomic_bool abandoned{false};
};

namespace {

// The worker's prompts: each question is put to the window thread's prompts, and the worker waits.
class WindowThreadPrompts : public Prompts {
public:
    WindowThreadPrompts(QObject* windowSide, std::shared_ptr<ImportRun::Shared> shared)
        : m_windowSide(windowSide), m_shared(std::move(shared)) {}

    Answer ask(Kind kind, const QString& text, Buttons buttons, Answer defaultAnswer,
               const QString& caption) override {
        struct Pending {
            QSemaphore done;
            Answer answer;
        };
        auto pending = std::make_shared<Pending>();
        pending->answer = defaultAnswer;
        if (m_shared->abandoned)
            return defaultAnswer;
        QMetaObject::invokeMethod(
            m_windowSide,
            [pending, kind, text, buttons, defaultAnswer, caption] {
                try {
                    pending->answer = Prompts::instance().ask(kind, text, buttons, defaultAnswer, caption);
                } catch (...) {
                    pending->answer = defaultAnswer;
                }
                pending->done.release();
            },
            Qt::QueuedConnection);
        // Waits for the answer, but not for a window that has stopped listening.
        while (!pending->done.tryAcquire(1, 50)) {
            if (m_shared->abandoned)
                return defaultAnswer;
        }
        return pending->answer;
    }

private:
    QObject* m_windowSide;
    std::shared_ptr<ImportRun::Shared> m_shared;
};

} // namespace

ImportRun::ImportRun(QString databaseFile, QStringList paths, quint64 dwnldRecrd,
                     logimport::ImportOptions options, QObject* parent)
    : QObject(parent), m_databaseFile(std::move(databaseFile)), m_paths(std::move(paths)),
      m_dwnldRecrdAtStart(dwnldRecrd), m_options(std::move(options)), m_shared(std::make_shared<Shared>()) {
    qRegisterMetaType<logimport::FileImportResult>();
    m_outcome.dwnldRecrd = dwnldRecrd;
}

ImportRun::~ImportRun() {
    if (m_thread) {
        m_shared->cancel = true;
        m_shared->abandoned = true;
        m_thread->wait();
        delete m_thread;
    }
}

void ImportRun::start() {
    if (m_thread)
        return;
    m_thread = QThread::create([this] { work(); });
    m_thread->setObjectName(QStringLiteral("import"));
    // The outcome is complete when the thread has ended; finished() is sent from here.
    connect(m_thread, &QThread::finished, this, &ImportRun::finished);
    m_thread->start();
}

void ImportRun::cancel() {
    m_shared->cancel = true;
}

bool ImportRun::isRunning() const {
    return m_thread && !m_thread->isFinished();
}

void ImportRun::work() {
    WindowThreadPrompts prompts(this, m_shared);
    Prompts::setThreadInstance(&prompts);
    Outcome outcome;
    outcome.dwnldRecrd = m_dwnldRecrdAtStart;
    try {
        TdmDataBase dm;
        dm.OpenDBConnection(m_databaseFile);
        logimport::ImportOptions options = m_options;
        options.refreshViews = false;
        logimport::LogImporter importer(&dm);
        importer.setOptions(options);
        importer.setDwnldRecrd(m_dwnldRecrdAtStart);
        importer.setCancelFlag(&m_shared->cancel);
        importer.setProgressCallback([this](const logimport::ImportProgress& p) {
            const int percent =
                p.bytesTotal > 0 && p.bytesRead < p.bytesTotal ? int(p.bytesRead * 100 / p.bytesTotal) : 100;
            emit progress(p.fileName, percent, p.DwnldRecrd);
        });
        for (qsizetype i = 0; i < m_paths.size(); ++i) {
            const QString& path = m_paths.at(i);
            if (m_shared->cancel) {
                outcome.cancelled = true;
                break;
            }
            // A stick pulled out during the import: the files already read are done, the rest wait.
            if (!QFileInfo::exists(path)) {
                outcome.notImported << path;
                continue;
            }
            emit fileStarted(path);
            const logimport::FileImportResult result = importer.importFile(path);
            outcome.dwnldRecrd = importer.DwnldRecrd();
            outcome.results << result;
            emit fileDone(result);
            if (result.stopped) {
                outcome.cancelled = true;
                break;
            }
            if (result.failed()) {
                if (!QFileInfo::exists(path)) {
                    // Gone while it was being read: nothing of it was stored.
                    outcome.notImported << path;
                    continue;
                }
                break; // the importer has said why and that the import stops
            }
        }
    } catch (const std::exception& e) {
        outcome.error = errorMessage(e);
    }
    Prompts::setThreadInstance(nullptr);
    // Read by the window's thread only after the thread has finished.
    m_outcome = std::move(outcome);
}
