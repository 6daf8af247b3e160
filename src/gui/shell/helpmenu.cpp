// The main window's Help menu, F1 in every window, and the help window.
#include "guard.h"
#include "help/aboutdialog.h"
#include "help/helptopics.h"
#include "help/helpwindow.h"
#include "mainwindow.h"
#include "modal.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// F1 in any window of the program opens the manual at the topic of what has the focus. Watched for
// the whole program, since a modal dialog blocks the main window's own shortcuts.
class HelpKeyFilter : public QObject {
public:
    explicit HelpKeyFilter(TMainFrm* window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // An open menu answers F1 itself ("Contents").
        if (QApplication::activePopupWidget() || !watched->isWidgetType())
            return false;
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            focus = static_cast<QWidget*>(watched);
        guarded([this, focus] { m_window->showHelpFor(focus); });
        return true;
    }

private:
    TMainFrm* m_window;
};

} // namespace

void TMainFrm::wireHelpMenu() {
    const auto handle = [this](void (TMainFrm::*handler)()) {
        return [this, handler] { guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(ui->HelpContents1, &QAction::triggered, this, handle(&TMainFrm::HelpContents1Click));
    connect(ui->KeyboardShortcuts1, &QAction::triggered, this, handle(&TMainFrm::KeyboardShortcuts1Click));
    connect(ui->AboutQuenvara1, &QAction::triggered, this, handle(&TMainFrm::AboutQuenvara1Click));
    m_helpKeys = new HelpKeyFilter(this);
    qApp->installEventFilter(m_helpKeys);
}

HelpWindow* TMainFrm::helpWindow() const {
    return m_help;
}

QUrl TMainFrm::helpTopicFor(QWidget* focus) const {
    QUrl url = help::topicFor(focus);
    // The window's own controls (tabs, menu, status bar) belong to the page shown.
    if (url.isEmpty() && (!focus || focus->window() == this))
        url = help::topicFor(ui->PageCtrl->currentWidget());
    return url.isEmpty() ? help::contentsUrl() : url;
}

void TMainFrm::showHelpFor(QWidget* focus) {
    openHelp(helpTopicFor(focus));
}

void TMainFrm::openHelp(const QUrl& url) {
    // A window of the main window is blocked while a modal dialog is up; one of the dialog's is not.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner || owner == m_help)
        owner = this;
    if (!m_help) {
        m_help = new HelpWindow(owner);
        fitToAvailableScreen(*m_help, 760, 600);
    } else if (m_help->parentWidget() != owner) {
        m_help->setParent(owner, Qt::Window);
    }
    m_help->showTopic(url);
}

void TMainFrm::HelpContents1Click() {
    openHelp(help::contentsUrl());
}

void TMainFrm::KeyboardShortcuts1Click() {
    openHelp(help::shortcutsUrl());
}

void TMainFrm::AboutQuenvara1Click() {
    AboutDialog about(*m_dm, this);
    runModal(about);
}
