#pragma once
// The preview window of a report: the pages as they will print, with printing, page set-up and
// saving as PDF from its tool bar. Tests replace how it is shown, so nothing blocks.
#include <QString>
#include <functional>

class QWidget;
namespace reports {
class Report;
}

// Shows the report in the preview window (modal); returns when the user closes it.
void showReportPreview(reports::Report& report, QWidget* parent);
using PreviewRunner = std::function<void(reports::Report&)>;
// Replaces how previews are shown (null restores the real window).
void setPreviewRunner(PreviewRunner runner);

// Writes the report to a PDF file with a progress window that can cancel. The file appears only
// when complete. False when cancelled or failed (the user has been told of a failure).
bool saveReportAsPdf(reports::Report& report, const QString& path, QWidget* parent);
