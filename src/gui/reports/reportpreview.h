#pragma once
// The preview window of a report: the pages as they will print, with printing, page set-up and
// saving as PDF from its tool bar. Tests replace how it is shown, so nothing blocks.
#include "pdfrun.h"

#include <QString>
#include <functional>

class QWidget;
namespace reports {
class Report;
}

// Shows the report in the preview window (modal); returns when the user closes it. "Save as PDF..."
// writes the report made again from its source on a worker.
void showReportPreview(reports::Report& report, const ReportSource& source, QWidget* parent);
using PreviewRunner = std::function<void(reports::Report&, const ReportSource&)>;
// Replaces how previews are shown (null restores the real window).
void setPreviewRunner(PreviewRunner runner);

// Writes the report made from its source to a PDF file on a worker, with a progress window that
// can cancel; the window keeps answering meanwhile. The file appears only when complete. False
// when cancelled or failed (the user has been told of a failure).
bool saveReportAsPdf(const ReportSource& source, const QDateTime& printTime, const QString& path,
                     QWidget* parent);
