#pragma once
// The splash screen shown before the main window: decides whether an update check is due
// (at most once a calendar day), asks the update service, and closes itself.
#include <QDialog>
#include <QPointer>
#include <memory>

namespace Ui {
class TfSplashScreen;
}
class QTimer;
class UpdateService;

enum class tUpdateCheckState {
    usIdle,
    usCheckVersion,
    usWaitResult,
    usDownloadUpdate,
    usWaitDownloadUpdate,
    usResult
};

class TfSplashScreen : public QDialog {
    Q_OBJECT
public:
    explicit TfSplashScreen(UpdateService* updates, QWidget* parent = nullptr);
    ~TfSplashScreen() override;

    void FormCreate();
    void TimerTimer();
    void CheckVersion();
    // One tick of the timer: TimerTimer behind the guard. A tick that fails still counts down,
    // so the splash closes whatever the settings or the update service do.
    void tick();
    // Stops the timer and ends the modal display.
    void closeSplash();
    // True when "Version Check" names today or a later day.
    static bool checkedRecently(const QDate& today);

    tUpdateCheckState UpdateCheckState = tUpdateCheckState::usIdle;
    int SplashCloseCount = 3; // ticks left before the splash closes
    QTimer* timer() const { return m_timer; }
    QString statusText() const;

private:
    void closingCountdown();
    std::unique_ptr<Ui::TfSplashScreen> ui;
    QTimer* m_timer;
    QPointer<UpdateService> m_updates;
};
