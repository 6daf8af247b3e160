#include "modal.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <QDialog>
#include <QDir>
#include <QFileDialog>

namespace {
ModalRunner g_runner;
FilePicker g_picker;
} // namespace

int runModal(QDialog& dialog) {
    if (g_runner)
        return g_runner(dialog);
    // Every dialog fits the screen, whatever its scale.
    fitToAvailableScreen(dialog, dialog.width(), dialog.height());
    return dialog.exec();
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

void fitToAvailableScreen(QWidget& window, int wantedWidth, int wantedHeight) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window.resize(wantedWidth, wantedHeight);
        return;
    }
    const QRect area = screen->availableGeometry();
    // The frame: known once shown; before, what the platform tells for the created window, or a
    // generous allowance for a title bar and borders.
    int frameWidth = window.frameGeometry().width() - window.width();
    int frameHeight = window.frameGeometry().height() - window.height();
    if (!window.isVisible() || frameHeight <= 0) {
        window.winId();
        const QMargins margins = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
        const int border = 2 * window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 16;
        frameWidth = qMax(margins.left() + margins.right(), border);
        frameHeight = qMax(margins.top() + margins.bottom(),
                           window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + border + 8);
    }
    if (QLayout* layout = window.layout())
        layout->activate();
    const int width = qMax(1, qMin(wantedWidth, area.width() - frameWidth));
    const int height = qMax(1, qMin(wantedHeight, area.height() - frameHeight));
    // A layout's minimum may be larger than the screen: the minimum gives way.
    if (window.minimumWidth() > width || window.minimumHeight() > height)
        window.setMinimumSize(qMin(window.minimumWidth(), width), qMin(window.minimumHeight(), height));
    window.resize(width, height);
    QRect frame(window.pos(), QSize(width + frameWidth, height + frameHeight));
    if (!area.contains(frame)) {
        frame.moveLeft(qBound(area.left(), frame.left(), area.right() - frame.width() + 1));
        frame.moveTop(qBound(area.top(), frame.top(), area.bottom() - frame.height() + 1));
        window.move(frame.topLeft());
    }
}
