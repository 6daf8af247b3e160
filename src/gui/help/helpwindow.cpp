/*
 * Shows the manual's pages in a text browser inside a top-level window. The constructor registers
 * the manual's resources and ties the toolbar buttons to the browser's history, so Back and
 * Forward are enabled only while the browser reports history in that direction. Each page change
 * sets the window title from the page's document title. showTopic moves to a page and raises the
 * window.
 */
#include "helpwindow.h"

#include "helptopics.h"
#include "ui_helpwindow.h"

#include <QShortcut>

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::HelpWindow>()) {
    ui->setupUi(this);
    help::loadManual();
    ui->HelpBrowser->setOpenExternalLinks(true);
    connect(ui->BackBtn, &QToolButton::clicked, ui->HelpBrowser, &QTextBrowser::backward);
    connect(ui->ForwardBtn, &QToolButton::clicked, ui->HelpBrowser, &QTextBrowser::forward);
    connect(ui->ContentsBtn, &QToolButton::clicked, this, [this] { showTopic(help::contentsUrl()); });
    connect(ui->HelpBrowser, &QTextBrowser::backwardAvailable, ui->BackBtn, &QWidget::setEnabled);
    connect(ui->HelpBrowser, &QTextBrowser::forwardAvailable, ui->ForwardBtn, &QWidget::setEnabled);
    connect(ui->HelpBrowser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = ui->HelpBrowser->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Quenvara Help")
                                       : title + QStringLiteral(" - Quenvara Help"));
    });
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    ui->BackBtn->setEnabled(false);
    ui->ForwardBtn->setEnabled(false);
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::showTopic(const QUrl& url) {
    // When the page is already shown and the URL has an anchor, it scrolls to that anchor first.
    // setSource still runs if the full URL differs, for example when "events.html" is shown and
    // "events.html#x" is asked for.
    if (ui->HelpBrowser->source().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment) &&
        url.hasFragment())
        ui->HelpBrowser->scrollToAnchor(url.fragment());
    if (ui->HelpBrowser->source() != url)
        ui->HelpBrowser->setSource(url);
    show();
    raise();
    activateWindow();
}

QUrl HelpWindow::source() const {
    return ui->HelpBrowser->source();
}
