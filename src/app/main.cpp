// Quenvara: imports forklift load-monitor logs from a USB stick into the event database.
#include "core/shell/errorlog.h"
#include "core/shell/ftpupdate.h"
#include "core/shell/info.h"
#include "platform/instancelock.h"
#include "shell/messageboxprompts.h"
#include "shell/programentry.h"

#include <QApplication>
#include <stdexcept>

namespace {
// The last net under every handler: an error that slips past a handler's own guard is logged
// here instead of unwinding through the event loop.
class QuenvaraApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ApplicationEventsException(e);
        } catch (...) {
            ApplicationEventsException(std::runtime_error("Unknown error"));
        }
        return false;
    }
};
} // namespace

int main(int argc, char* argv[]) {
    // The pictures live in the window library, a static library: register them by hand.
    Q_INIT_RESOURCE(quenvara);
    QuenvaraApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(programentry::kInstanceName));
    MessageBoxPrompts prompts;
    Prompts::setInstance(&prompts);

    InstanceLock lock(QString::fromLatin1(programentry::kInstanceName));
    if (!programentry::acquireSingleInstance(lock))
        return 0;
    Info().RegPath = QString::fromLatin1(kSettingsKeyPath);

    // Asks the build's update server; the main window's creation gives it the account.
    FtpUpdateService updates;
    const int rc = programentry::run(app, &updates);
    Prompts::setInstance(nullptr);
    lock.release();
    return rc;
}
