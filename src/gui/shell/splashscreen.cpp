/*
 * Runs the start-up splash as a state machine driven by a timer. Each 500 ms tick moves the update
 * check one step: the test for whether a check is due, then asking the update service, then a
 * countdown that ends the dialog. Its state lives in UpdateCheckState and SplashCloseCount, which
 * FormCreate resets. A download is left running until the main window's end-of-update handler
 * calls closeSplash.
 */
#include "splashscreen.h"

#include "core/shell/info.h"
#include "core/shell/localdates.h"
#include "core/shell/updateservice.h"
#include "guard.h"
#include "quenvara_version.h"
#include "ui_splashscreen.h"

#include <QTimer>

TfSplashScreen::TfSplashScreen(UpdateService* updates, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfSplashScreen>()), m_timer(new QTimer(this)),
      m_updates(updates) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("fSplashScreen"));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    ui->SplashImage->setPixmap(QPixmap(QStringLiteral(":/quenvara/splash.png")));
    m_timer->setObjectName(QStringLiteral("Timer"));
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &TfSplashScreen::tick);
    // FormCreate runs before the timer starts, so the first tick sees the reset state.
    FormCreate();
    m_timer->start();
}

TfSplashScreen::~TfSplashScreen() = default;

void TfSplashScreen::FormCreate() {
    ui->Line1Lbl->setText(QStringLiteral("Ruvirovo Zivudu"));
    SplashCloseCount = 3;
    UpdateCheckState = tUpdateCheckState::usIdle;
    ui->UpdateLBL->clear();
    ui->VersionLBL->setText(QStringLiteral("Version : ") + QStringLiteral(QUENVARA_VERSION));
    ui->DateLbl->setText(QStringLiteral(QUENVARA_COMMENTS));
}

QString TfSplashScreen::statusText() const {
    return ui->UpdateLBL->text();
}

// A stored date later than today also counts as recent.
bool TfSplashScreen::checkedRecently(const QDate& today) {
    const QString text = Info().ReturnVariable(ivLASTVERSIONCHECK).toString();
    const auto when = localdates::strToDateTime(text);
    // An empty value, or one that cannot be read as a date, makes the check due.
    return when && when->date() >= today;
}

// Counts down the remaining ticks. Starting from 3, the splash closes on the fourth call, about
// two seconds at 500 ms per tick.
void TfSplashScreen::closingCountdown() {
    if (SplashCloseCount >= 1) {
        --SplashCloseCount;
        return;
    }
    closeSplash();
}

void TfSplashScreen::closeSplash() {
    m_timer->stop();
    UpdateCheckState = tUpdateCheckState::usIdle;
    done(QDialog::Accepted);
}

void TfSplashScreen::tick() {
    if (guarded([this] { TimerTimer(); }))
        return;
    // The failed step (an unreadable setting, a question to the server that raised an error)
    // ends the check; the tick still counts, so even a failure on every tick closes the splash.
    UpdateCheckState = tUpdateCheckState::usResult;
    closingCountdown();
}

void TfSplashScreen::TimerTimer() {
    // A recent check skips the state machine entirely; the tick only counts down.
    if (checkedRecently(QDate::currentDate())) {
        ui->UpdateLBL->setText(QStringLiteral("Updates Checked Recently"));
        closingCountdown();
        return;
    }
    switch (UpdateCheckState) {
    case tUpdateCheckState::usIdle:
        ui->UpdateLBL->setText(QStringLiteral("Checking for Updates - Please Wait"));
        UpdateCheckState = tUpdateCheckState::usCheckVersion;
        break;
    case tUpdateCheckState::usCheckVersion:
        // The state is set before the call. CheckVersion then moves it on to usResult or
        // usDownloadUpdate, unless it throws.
        UpdateCheckState = tUpdateCheckState::usWaitResult;
        CheckVersion();
        break;
    case tUpdateCheckState::usWaitResult:
    // The waiting states do nothing here. The download wait ends only when closeSplash is called
    // from outside.
    case tUpdateCheckState::usWaitDownloadUpdate:
        break;
    case tUpdateCheckState::usDownloadUpdate:
        UpdateCheckState = tUpdateCheckState::usWaitDownloadUpdate;
        if (m_updates)
            m_updates->startThreadedUpdate();
        break;
    case tUpdateCheckState::usResult:
        closingCountdown();
        break;
    }
}

void TfSplashScreen::CheckVersion() {
    if (!m_updates || !m_updates->networkAvailable()) {
        ui->UpdateLBL->setText(QStringLiteral("No WebConnection - No Version Checked"));
        // The count is reset so that the message stays up for the full countdown.
        SplashCloseCount = 3;
        UpdateCheckState = tUpdateCheckState::usResult;
        return;
    }
    if (m_updates->newerVersionAvailable()) {
        ui->UpdateLBL->setText(QStringLiteral("New Version Found - Download"));
        UpdateCheckState = tUpdateCheckState::usDownloadUpdate;
        return;
    }
    ui->UpdateLBL->setText(QStringLiteral("No New Version Found"));
    SplashCloseCount = 3;
    UpdateCheckState = tUpdateCheckState::usResult;
    // Only a check that found nothing newer is dated here. With no connection the date is not
    // written, so the next start asks again.
    Info().SetVariable(ivLASTVERSIONCHECK, localdates::dateTimeToStr(QDateTime::currentDateTime()));
}
