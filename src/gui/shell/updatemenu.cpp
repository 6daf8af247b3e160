// The main window's side of the update check: the update component's account, the status bar's
// menu ("Check for Updates", "Debug Update") and the end of a threaded update.
#include "core/shell/ftpupdate.h"
#include "core/shell/info.h"
#include "core/shell/localdates.h"
#include "core/shell/prompts.h"
#include "guard.h"
#include "mainwindow.h"
#include "splashscreen.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QLabel>

namespace {
constexpr const char* kDebugLogName = "Quenvara.Log";

// Builds the message for a verified package: the version goes into %1 and the native path into %2.
// The release notes are added only when there are any.
QString packageReadyText(const UpdateOutcome& outcome) {
    QString text = QStringLiteral("Quenvara %1 has been downloaded and its checksum verified.\n\n"
                                  "The installation package is:\n%2\n\n"
                                  "To update, close this program and install the package from that folder, "
                                  "or give it to whoever installs programs on this computer.")
                       .arg(outcome.version, QDir::toNativeSeparators(outcome.packagePath));
    if (!outcome.notes.isEmpty())
        text += QStringLiteral("\n\nWhat is new:\n") + outcome.notes;
    return text;
}
} // namespace

// Each action runs its handler behind the guard.
void TMainFrm::wireUpdateMenu() {
    connect(ui->CheckVersion, &QAction::triggered, this,
            [this] { guarded([this] { CheckVersionClick(); }); });
    connect(ui->DebugUpdate1, &QAction::triggered, this,
            [this] { guarded([this] { DebugUpdate1Click(); }); });
}

void TMainFrm::setUpdateService(UpdateService* service) {
    // Drops every connection from the old service to this window, so only the new service can
    // report a finished update.
    if (WebUpdate1)
        disconnect(WebUpdate1, nullptr, this, nullptr);
    // A null service is stored too, which clears the window's reference.
    WebUpdate1 = service;
    if (!service)
        return;
    connect(service, &UpdateService::threadUpdateDone, this,
            [this] { guarded([this] { WebUpdate1ThreadUpdateDone(); }); });
    // The account is applied only if configureUpdateComponent has already run, so either call
    // order ends with the service configured.
    if (m_updateAccountSet)
        service->configure(defaultUpdateAccount());
}

void TMainFrm::configureUpdateComponent() {
    // Remembered, so a component handed over after creation gets the same account.
    m_updateAccountSet = true;
    if (WebUpdate1)
        WebUpdate1->configure(defaultUpdateAccount());
}

void TMainFrm::CheckVersionClick() {
    if (!WebUpdate1)
        return;
    // This panel text is cleared when the threaded update reports back.
    statusPanel(1)->setText(QStringLiteral("Checking for Updates"));
    WebUpdate1->startThreadedUpdate();
}

void TMainFrm::DebugUpdate1Click() {
    // The flag and the menu check flip even without a service. Logging is passed on only when a
    // service exists.
    DebugLog = !DebugLog;
    ui->DebugUpdate1->setChecked(DebugLog);
    if (!WebUpdate1)
        return;
    if (DebugLog)
        WebUpdate1->setLogging(true, QString::fromLatin1(kDebugLogName));
    else
        WebUpdate1->setLogging(false); // the log file keeps its name
}

void TMainFrm::WebUpdate1ThreadUpdateDone() {
    // This is how a splash that is waiting for a download gets closed.
    if (m_splash && m_splash->isVisible())
        m_splash->closeSplash();
    statusPanel(1)->clear();
    // With no service, a default-constructed outcome is used.
    const UpdateOutcome outcome = WebUpdate1 ? WebUpdate1->lastOutcome() : UpdateOutcome{};
    // Only an answer from the server settles today's check; without one the next start asks again.
    if (outcome.checked())
        guarded([] {
            Info().SetVariable(ivLASTVERSIONCHECK, localdates::dateTimeToStr(QDateTime::currentDateTime()));
        });

    // Only the ready, rejected and failed results tell the user; the other three stay silent.
    switch (outcome.result) {
    case UpdateOutcome::Result::PackageReady:
        Prompts::instance().information(packageReadyText(outcome));
        break;
    case UpdateOutcome::Result::PackageRejected:
        Prompts::instance().warning(
            QStringLiteral("The downloaded update failed its integrity check and has been "
                           "deleted; nothing was installed.\n\n(") +
            outcome.detail +
            QStringLiteral(")\n\nPlease try again later. If this keeps happening, tell "
                           "your supplier."));
        break;
    case UpdateOutcome::Result::Failed:
        Prompts::instance().warning(
            QStringLiteral("The update could not be completed; nothing was installed.\n\n(") +
            outcome.detail + QStringLiteral(")"));
        break;
    case UpdateOutcome::Result::None:
    case UpdateOutcome::Result::NoConnection:
    case UpdateOutcome::Result::NoNewerVersion:
        break;
    }
}
