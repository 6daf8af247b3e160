/*
 * Deletes a range of days of events and their left-over downloads after showing the user the
 * counts and asking. The deletion runs on a worker thread with its own connection while a
 * window-modal progress dialog, fed by a timer, can cancel it. DeleteRecordsGBClick drives the
 * steps in order: count, confirm, DeleteEventRecordRange (deletes, keeps the result in m_last,
 * shows the event message), DeleteDownloadRecordRange (reads m_last for the download message),
 * then the tables are re-opened and recordsDeleted is sent. Nothing is re-read or signalled when
 * no events went.
 */
#include "clearrecords.h"

#include "core/database/datamodule.h"
#include "core/shell/errorlog.h"
#include "core/shell/errors.h"
#include "core/shell/prompts.h"
#include "shell/guard.h"
#include "ui_clearrecords.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {
// The engine's words, on a line of their own, when there are any.
QString engineReason(const QString& error) {
    // An engine text of "disk full" becomes "\ndisk full", so it sits on its own line under the
    // message; an empty error adds nothing.
    return error.isEmpty() ? QString() : QStringLiteral("\n") + error;
}
} // namespace

TClearRecrds::TClearRecrds(TdmDataBase& dataModule, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TClearRecrds>()), m_dm(dataModule) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("ClearRecrds"));
    // With no frame there is no title bar to move the dialog by, so showEvent places it.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    connect(ui->DeleteRecordsGB, &QPushButton::clicked, this,
            [this] { guarded([this] { DeleteRecordsGBClick(); }); });
    connect(ui->CloseDeleteRecsGB, &QPushButton::clicked, this,
            [this] { guarded([this] { CloseDeleteRecsGBClick(); }); });
}

TClearRecrds::~TClearRecrds() = default;

void TClearRecrds::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centres the dialog on the screen it is on, or on the primary screen when it has none yet.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TClearRecrds::setDates(const QDateTime& when) {
    ui->FromDateTimePicker->setDate(when.date());
    ui->ToDateTimePicker->setDate(when.date());
}

void TClearRecrds::DeleteRecordsGBClick() {
    // The user sees what would go before anything goes.
    const QDate from = ui->FromDateTimePicker->date();
    const QDate to = ui->ToDateTimePicker->date();
    // A failed count stops everything before the question, so nothing is deleted from a range the
    // user could not see.
    const recordclearing::ClearCounts counts = recordclearing::countRange(m_dm, from, to);
    if (!counts.ok) {
        Prompts::instance().error(QStringLiteral("The records could not be counted; nothing was deleted.\n") +
                                  counts.error);
        return;
    }
    // When the range holds no events the question is skipped and the deletion runs straight away;
    // "No" is the default answer.
    if (counts.events > 0 &&
        !Prompts::instance().yesNo(recordclearing::confirmDeletionMessage(counts, from, to),
                                   Prompts::Answer::No))
        return;
    const qint64 n = DeleteEventRecordRange();
    // Zero means a failure, a cancel or nothing deleted; the views are not re-read and
    // recordsDeleted is not sent.
    if (n == 0)
        return;
    DeleteDownloadRecordRange();
    // The views show the tables as they are now.
    TdmDataBase& dm = m_dm;
    // Both tables are closed before either is re-opened, then their data sources are activated
    // again so the bound views show the rows that are left.
    dm.L3ForkLiftEventTbl->close();
    dm.L3DownLoadTbl->close();
    dm.L3ForkLiftEventTbl->open();
    dm.L3DownLoadTbl->open();
    dm.ActivateDataSourceEventTable();
    dm.ActivateDataSourceDownLoadTable();
    emit recordsDeleted();
}

qint64 TClearRecrds::DeleteEventRecordRange() {
    // Clears the previous run's result first, so DeleteDownloadRecordRange cannot report an older
    // deletion after this one fails.
    m_last = recordclearing::ClearResult();
    // A range of 0..0 shows a busy bar until the timer learns the total; the dialog only appears
    // after 500 ms, and it stays open until reset() below.
    QProgressDialog progress(QStringLiteral("Deleting records..."), QStringLiteral("Cancel"), 0, 0, this);
    progress.setObjectName(QStringLiteral("DeleteProgress"));
    progress.setWindowTitle(QStringLiteral("Clear Records"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setAutoClose(false);

    // The deletion runs on a worker with a connection of its own, so the window keeps painting and
    // the progress moves; the worker reads the cancel flag between its steps.
    struct Shared {
        std::atomic_bool cancel{false};
        std::atomic<qint64> done{0};
        std::atomic<qint64> total{0};
    } shared;
    const QString file = m_dm.databaseFile();
    const QDate from = ui->FromDateTimePicker->date();
    const QDate to = ui->ToDateTimePicker->date();
    recordclearing::ClearResult result;
    // The worker refers to shared and result on this stack; they stay alive because wait() is
    // called before the function returns. An exception leaves EventsFailed with its message.
    std::unique_ptr<QThread> worker(QThread::create([&shared, &result, file, from, to] {
        try {
            TdmDataBase dm;
            dm.OpenDBConnection(file);
            result = recordclearing::deleteRange(dm, from, to, [&shared](qint64 done, qint64 total) {
                shared.done = done;
                shared.total = total;
                // Returning false asks deleteRange to stop at its next step.
                return !shared.cancel;
            });
        } catch (const std::exception& e) {
            result.outcome = recordclearing::Outcome::EventsFailed;
            result.error = errorMessage(e);
        }
    }));
    // The dialog's unit is a row; counts beyond what a progress bar takes are scaled down.
    QTimer step;
    step.setInterval(50);
    connect(&step, &QTimer::timeout, &progress, [&progress, &shared] {
        const qint64 total = shared.total;
        // With 3,500,000 rows the scale is 4, so the maximum becomes 875,000 and 2,000,000 done
        // shows as 500,000, which keeps both within int.
        const qint64 scale = total > 1000000 ? total / 1000000 + 1 : 1;
        progress.setMaximum(int(total / scale));
        progress.setValue(int(shared.done / scale));
        if (progress.wasCanceled())
            shared.cancel = true;
    });
    QEventLoop loop;
    // finished is sent from the worker thread, so it reaches the loop queued and is not lost even
    // if the worker ends before exec() starts.
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    step.start();
    loop.exec();
    // Waiting after the loop makes sure the worker has fully ended before result is read.
    worker->wait();
    step.stop();
    m_last = result;
    progress.reset();
    // The engine's text is logged whatever the outcome, as well as being shown to the user.
    if (!m_last.error.isEmpty())
        qCWarning(lcErrors).noquote() << QStringLiteral("Clearing records failed: ") + m_last.error;
    switch (m_last.outcome) {
    case recordclearing::Outcome::Done:
        Prompts::instance().information(recordclearing::eventsDeletedMessage(m_last.events));
        return m_last.events;
    case recordclearing::Outcome::EventsFailed:
        Prompts::instance().information(
            QStringLiteral("Error Deleting Event Records!\nNo records were deleted.") +
            engineReason(m_last.error));
        return 0;
    case recordclearing::Outcome::DownloadsFailed:
        // One transaction: the events are still there too.
        Prompts::instance().information(
            QStringLiteral("Error Deleting Download Records!\nNo records were deleted.") +
            engineReason(m_last.error));
        return 0;
    case recordclearing::Outcome::Cancelled:
        Prompts::instance().information(QStringLiteral("Deleting was cancelled: no records were deleted."));
        return 0;
    }
    return 0;
}

void TClearRecrds::DeleteDownloadRecordRange() {
    // The download message only appears when the deletion completed and its download clean-up ran.
    if (m_last.outcome == recordclearing::Outcome::Done && m_last.cleanupRan)
        Prompts::instance().information(recordclearing::downloadsDeletedMessage(m_last.downloads));
}

void TClearRecrds::CloseDeleteRecsGBClick() {
    close();
}
