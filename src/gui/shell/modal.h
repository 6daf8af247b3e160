#pragma once
// Modal dialogs and file pickers go through these two calls, so tests can answer them.
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

// Shows the dialog modally; its result (QDialog::Accepted or Rejected).
int runModal(QDialog& dialog);
using ModalRunner = std::function<int(QDialog&)>;
// Replaces how dialogs are shown (null restores the real thing).
void setModalRunner(ModalRunner runner);

// Sizes a top-level window to `wanted`, or smaller, so that it fits with its frame in the available
// area of its screen (at any display scale), and keeps it inside that area.
void fitToAvailableScreen(QWidget& window, int wantedWidth, int wantedHeight);

struct OpenFileRequest {
    QString caption;
    QString folder;   // where the picker starts
    QString fileName; // preset name
    QString filter;
};
// Asks for an existing file; empty when the user cancelled.
QString pickOpenFile(QWidget* parent, const OpenFileRequest& request);
using FilePicker = std::function<QString(const OpenFileRequest&)>;
void setFilePicker(FilePicker picker);

// Asks for log files to import: one or more files, or a whole folder. Returns the files and
// folders chosen (a folder stands for its log files); empty when the user cancelled.
QStringList pickLogFiles(QWidget* parent, const QString& folder);
using LogFilesPicker = std::function<QStringList(const QString& folder)>;
void setLogFilesPicker(LogFilesPicker picker);
