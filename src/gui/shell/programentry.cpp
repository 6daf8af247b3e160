/*
 * Starts the program: a damaged settings file is moved aside, a first run gets its folders and
 * possibly an empty database, then the data module, HID link, main window and splash are created
 * in that order. The Windows struct owns the data module and the HID link, and frees the main
 * window and splash by hand. The main window is given references to the data module and the link,
 * so both are freed after it. run shows the splash modally, and only after it closes shows the
 * main window and enters the event loop.
 */
#include "programentry.h"

#include "core/database/datamodule.h"
#include "core/shell/appfolders.h"
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "core/shell/prompts.h"
#include "guard.h"
#include "mainwindow.h"
#include "platform/hiddevice.h"
#include "platform/instancelock.h"
#include "platform/keystore.h"
#include "platform/paths.h"
#include "platform/platformerror.h"
#include "shutdown.h"
#include "splashscreen.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace programentry {

// The lock is only tried, never waited for. When it is refused the user is warned, and the caller
// decides whether to quit.
bool acquireSingleInstance(InstanceLock& lock) {
    if (lock.tryAcquire())
        return true;
    Prompts::instance().ask(Prompts::Kind::Warning, QStringLiteral("Program already running"),
                            Prompts::Buttons::Ok, Prompts::Answer::Ok, QStringLiteral("Doviz Uror Izazov"));
    return false;
}

bool setAsideDamagedSettings() {
    const QString file = Info().store().filePath();
    try {
        // check throws PlatformError for an unreadable file. A readable file returns false here
        // and nothing is moved.
        Info().store().check();
        return false;
    } catch (const PlatformError& e) {
        // The suffix holds the date and time to the second, so files set aside at different
        // seconds get different names.
        const QString aside = file + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::rename(file, aside)) {
            Prompts::instance().error(e.message() +
                                      QStringLiteral("\n\nThe file could not be moved aside; "
                                                     "settings cannot be saved until it is repaired."));
            // This still returns true when the rename fails, because a damaged file was found.
            return true;
        }
        Prompts::instance().warning(e.message() + QStringLiteral("\n\nThe damaged file was kept as \"") +
                                    QDir::toNativeSeparators(aside) +
                                    QStringLiteral("\" and the program starts with fresh settings."));
        return true;
    }
}

void firstRunSetup() {
    if (!Info().keyMissing())
        return;
    const QString data = appfolders::dataFolder();
    QDir().mkpath(appfolders::backupFolder());
    const QString name = QString::fromLatin1(appfolders::kDefaultDatabaseName);
    const QString db = data + name;
    // A database already in the data folder or beside the program is the user's: the window's
    // search finds it and asks about it. Only when there is none is an empty one made.
    if (QFileInfo(db).isFile() || QFileInfo(platformpaths::programFolder() + name).isFile())
        return;
    try {
        TdmDataBase::createDatabase(db);
    } catch (const QvError& e) {
        Prompts::instance().error(e.message());
        // When creation fails, the path settings are left as they were.
        return;
    }
    Info().SetVariable(ivDATABASEPATH, data);
    Info().SetVariable(ivDATABASENAME, name);
}

Windows::~Windows() {
    delete splash;
    delete mainWindow;
    hidLink.reset();
    dataModule.reset();
}

std::unique_ptr<Windows> createWindows(UpdateService* updates) {
    auto windows = std::make_unique<Windows>();
    windows->dataModule = std::make_unique<TdmDataBase>();
    TdmDataBase* dm = windows->dataModule.get();
    windows->hidLink.reset(platformhid::createLink(nullptr));
    // The main window is created after the data module and the link, because AppContext hands it
    // references to both.
    windows->mainWindow = new TMainFrm(AppContext{*dm, *windows->hidLink, updates});
    windows->mainWindow->setShutDownNotice(new TfShutDown(windows->mainWindow));
    // The database opens once the window has made its start-up checks.
    guarded([dm] { dm->DataModuleCreate(); });
    // The splash is a child of the main window. ~Windows deletes it first, which detaches it from
    // its parent, so the window does not delete it a second time.
    windows->splash = new TfSplashScreen(updates, windows->mainWindow);
    windows->mainWindow->setSplash(windows->splash);
    return windows;
}

int run(QApplication& app, UpdateService* updates) {
    Q_UNUSED(app);
    guarded([] {
        // This runs before firstRunSetup, so a settings file moved aside leaves fresh settings for
        // the first-run test.
        setAsideDamagedSettings();
        firstRunSetup();
    });
    std::unique_ptr<Windows> windows = createWindows(updates);
    // This call blocks until the splash ends itself through closeSplash.
    windows->splash->exec();
    windows->mainWindow->show();
    // When the loop ends, windows goes out of scope and ~Windows frees everything.
    return QApplication::exec();
}

} // namespace programentry
