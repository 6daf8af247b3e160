/*
 * Shows a report in a print preview window and saves it as PDF through a PdfRun on a worker.
 * showReportPreview sets the print time once so the preview and any saved file agree, then either
 * passes the report to a replaceable runner or opens the real dialog. The real dialog paints pages
 * on request with a cancellable progress window, and a tool bar action calls saveReportAsPdf with
 * the report's source. saveReportAsPdf waits in a local event loop until the worker finishes, then
 * reports a failure.
 */
#include "reportpreview.h"

#include "shell/modal.h"

#include "core/reports/reportengine.h"
#include "core/shell/prompts.h"
#include "shell/guard.h"

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QToolBar>

namespace {

// Empty unless setPreviewRunner was given one; while empty the real preview window is used.
PreviewRunner g_runner;

// A progress window for a long report; answers false once the user pressed "Cancel".
class PageProgress {
public:
    PageProgress(QWidget* parent, const QString& label)
        : m_dialog(label, QStringLiteral("Cancel"), 0, 0, parent) {
        m_dialog.setObjectName(QStringLiteral("ReportProgress"));
        m_dialog.setWindowTitle(QStringLiteral("Report"));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(500);
        m_dialog.setAutoReset(false);
        m_dialog.setAutoClose(false);
    }
    reports::Progress callback() {
        // The callback refers to this object, so it must only be used while the PageProgress
        // exists; here it lives for one render call.
        return [this](int page, int pages) {
            if (m_dialog.maximum() != pages)
                m_dialog.setMaximum(pages);
            m_dialog.setLabelText(QStringLiteral("Page %1 of %2").arg(page).arg(pages));
            m_dialog.setValue(page); // lets the window answer while pages are painted
            return !m_dialog.wasCanceled();
        };
    }

private:
    QProgressDialog m_dialog;
};

} // namespace

void setPreviewRunner(PreviewRunner runner) {
    g_runner = std::move(runner);
}

bool saveReportAsPdf(const ReportSource& source, const QDateTime& printTime, const QString& path,
                     QWidget* parent) {
    QProgressDialog dialog(QStringLiteral("Writing the PDF file..."), QStringLiteral("Cancel"), 0, 0, parent);
    dialog.setObjectName(QStringLiteral("PdfProgress"));
    dialog.setWindowTitle(QStringLiteral("Report"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(500);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    PdfRun run(source, path, printTime);
    QEventLoop loop;
    QObject::connect(&run, &PdfRun::progress, &dialog, [&dialog](int page, int pages) {
        // After a cancel, page updates are ignored so the "Stopping..." label stays until the
        // worker ends.
        if (dialog.wasCanceled())
            return;
        if (dialog.maximum() != pages)
            dialog.setMaximum(pages);
        dialog.setLabelText(QStringLiteral("Page %1 of %2").arg(page).arg(pages));
        dialog.setValue(page);
    });
    QObject::connect(&dialog, &QProgressDialog::canceled, &run, [&run, &dialog] {
        dialog.setLabelText(QStringLiteral("Stopping..."));
        run.cancel();
    });
    QObject::connect(&run, &PdfRun::finished, &loop, &QEventLoop::quit);
    run.start();
    // Returns once the worker has ended; the run is finished by the time it is destroyed at the
    // end of this function.
    loop.exec();
    dialog.reset();
    const PdfRun::Outcome& outcome = run.outcome();
    // A cancel is not reported as an error; only a run that neither wrote nor was cancelled is.
    if (!outcome.written && !outcome.cancelled)
        Prompts::instance().error(QStringLiteral("The report could not be saved:\n") + outcome.error);
    return outcome.written;
}

void showReportPreview(reports::Report& report, const ReportSource& source, QWidget* parent) {
    // The preview and a saved PDF print the same time.
    if (!report.printTime().isValid())
        report.setPrintTime(QDateTime::currentDateTime());
    // The runner replaces the window completely; nothing is shown and the call returns at once.
    if (g_runner) {
        g_runner(report, source);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(report.pageLayout());
    printer.setDocName(report.layout().title);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(QStringLiteral("ReportPreview"));
    preview.setWindowTitle(report.layout().title.isEmpty() ? QStringLiteral("Report")
                                                           : report.layout().title);
    fitToAvailableScreen(preview, 900, 1000);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&report, &preview](QPrinter* device) {
                         guarded([&] {
                             PageProgress progress(&preview, QStringLiteral("Preparing the pages..."));
                             // A cancel leaves the pages painted so far in the preview.
                             report.render(*device, progress.callback());
                         });
                     });
    // Only the first tool bar found gets the action; with none, the preview has no save button.
    if (auto* bar = preview.findChild<QToolBar*>()) {
        bar->addSeparator();
        QAction* save = bar->addAction(QStringLiteral("Save as PDF..."));
        save->setObjectName(QStringLiteral("SaveAsPdf"));
        save->setToolTip(QStringLiteral("Save the report as a PDF file"));
        // report and source are captured by reference; they stay alive because the action can only
        // fire while exec() below is running.
        QObject::connect(save, &QAction::triggered, &preview, [&report, &source, &preview] {
            guarded([&] {
                const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
                QString name =
                    report.layout().title.isEmpty() ? QStringLiteral("Report") : report.layout().title;
                const QString path =
                    QFileDialog::getSaveFileName(&preview, QStringLiteral("Save as PDF"),
                                                 QDir(folder).filePath(name + QStringLiteral(".pdf")),
                                                 QStringLiteral("PDF files (*.pdf)"));
                if (!path.isEmpty())
                    saveReportAsPdf(source, report.printTime(), path, &preview);
            });
        });
    }
    preview.exec();
}
