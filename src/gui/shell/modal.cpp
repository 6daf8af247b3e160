#include "modal.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>

namespace {
ModalRunner g_runner;
FilePicker g_picker;
} // namespace

int runModal(QDialog& dialog) {
    return g_runner ? g_runner(dialog) : dialog.exec();
}
void setModalRunner(ModalRunner runner) {
    g_runner = std::move(runner);
}

QString pickOpenFile(QWidget* parent, const OpenFileRequest& request) {
    if (g_picker)
        return g_picker(request);
    QFileDialog dialog(parent, request.caption, request.folder, request.filter);
    dialog.setObjectName(QStringLiteral("RegistryBrowse"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
void setFilePicker(FilePicker picker) {
    g_picker = std::move(picker);
}
