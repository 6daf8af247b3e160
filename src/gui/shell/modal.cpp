/*
 * Runs dialogs and file pickers for the program, and sizes windows to fit the screen. Each of the
 * three entry points first checks a hook installed by its setter; when one is set, the hook
 * answers and no dialog is shown. Without a hook, the function builds and executes the Qt dialog
 * itself. fitToAvailableScreen limits a window's size to the available screen area, minus its
 * frame, and moves it back inside the area.
 */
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
#include <QGridLayout>
#include <QPushButton>

namespace {
// Empty until the matching setter installs a function; passing an empty function restores the real
// dialogs.
ModalRunner g_runner;
FilePicker g_picker;
LogFilesPicker g_logFilesPicker;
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
    // A cancelled dialog or an empty selection both return an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
void setFilePicker(FilePicker picker) {
    g_picker = std::move(picker);
}

QStringList pickLogFiles(QWidget* parent, const QString& folder) {
    if (g_logFilesPicker)
        return g_logFilesPicker(folder);
    // Qt's own dialog, so that a button for the whole folder can sit beside its own.
    QFileDialog dialog(parent, QStringLiteral("Import Log Files"), folder,
                       QStringLiteral("Log files (*.fls *.FLS *.Fls);;All files (*)"));
    dialog.setObjectName(QStringLiteral("ImportLogFilesDialog"));
    // Qt's own widget dialog has a grid layout that the extra button can join; a native dialog
    // would not.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(true);
    QStringList chosen;
    auto* wholeFolder = new QPushButton(QStringLiteral("Import Whole &Folder"), &dialog);
    wholeFolder->setObjectName(QStringLiteral("ImportWholeFolderBtn"));
    wholeFolder->setToolTip(QStringLiteral("Import every log file in the folder shown"));
    wholeFolder->setAutoDefault(false);
    // The lambda captures the stack objects by reference, which holds because exec() below runs
    // before they go out of scope. The result is a single folder path rather than files.
    QObject::connect(wholeFolder, &QPushButton::clicked, &dialog, [&dialog, &chosen] {
        chosen = {dialog.directory().absolutePath()};
        static_cast<QDialog&>(dialog).done(QDialog::Accepted);
    });
    // Without a grid layout the button is not placed in any layout.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(wholeFolder, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
    fitToAvailableScreen(dialog, 760, 480);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // `chosen` is filled only by the whole-folder button; otherwise the files picked in the dialog
    // are returned.
    return chosen.isEmpty() ? dialog.selectedFiles() : chosen;
}
void setLogFilesPicker(LogFilesPicker picker) {
    g_logFilesPicker = std::move(picker);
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
    // Before the window is shown, frameGeometry equals geometry, so the frame is estimated
    // instead. With a default frame width of 2, border is 20 and the height allowance is the title
    // bar height plus 28.
    if (!window.isVisible() || frameHeight <= 0) {
        // Forces the native window to exist so windowHandle() can report frame margins.
        window.winId();
        const QMargins margins = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
        const int border = 2 * window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 16;
        frameWidth = qMax(margins.left() + margins.right(), border);
        frameHeight = qMax(margins.top() + margins.bottom(),
                           window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + border + 8);
    }
    // Activating the layout updates the minimum size before it is compared below.
    if (QLayout* layout = window.layout())
        layout->activate();
    // For example, with an area of 1920x400, a frame height of 40 and a wanted size of 760x480,
    // the window gets 760x360; qMax keeps each side at least 1.
    const int width = qMax(1, qMin(wantedWidth, area.width() - frameWidth));
    const int height = qMax(1, qMin(wantedHeight, area.height() - frameHeight));
    // A layout's minimum may be larger than the screen: the minimum gives way.
    if (window.minimumWidth() > width || window.minimumHeight() > height)
        window.setMinimumSize(qMin(window.minimumWidth(), width), qMin(window.minimumHeight(), height));
    window.resize(width, height);
    QRect frame(window.pos(), QSize(width + frameWidth, height + frameHeight));
    if (!area.contains(frame)) {
        // For example, with an area spanning 0..1919 and an 800-wide frame at x=1500, the upper
        // bound is 1120, so the window moves to x=1120.
        frame.moveLeft(qBound(area.left(), frame.left(), area.right() - frame.width() + 1));
        frame.moveTop(qBound(area.top(), frame.top(), area.bottom() - frame.height() + 1));
        window.move(frame.topLeft());
    }
}
