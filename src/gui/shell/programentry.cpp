#include "programentry.h"

#include "core/database/datamodule.h"
#include "core/shell/appfolders.h"
#include "core/shell/errors.h"
#include "core/shell/info.h"
#include "core/shell/prompts.h"
#include "guard.h"
#include "mainwindow.h"
#include "platform/instancelock.h"
#include "platform/keystore.h"
#include "platform/platformerror.h"
#include "database/serialnumberdialog.h"
#include "reports/clearrecords.h"
#include "reports/reportselect.h"
#include "shutdown.h"
#include "splashscreen.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace programentry {

bool acquireSingleInstance(InstanceLock& lock) {
    if (lock.tryAcquire())
        return true;
    Prompts::instance().ask(Prompts::Kind::Warning, QStringLiteral("Program already running"), Prompts::Buttons::Ok,
                            Prompts::Answer::Ok, QStringLiteral("Doviz Uror Izazov"));
    return false;
}

bool setAsideDamagedSettings() {
    const QString file = Info().store().filePath();
    try {
        Info().store().check();
        return false;
    } catch (const PlatformError& e) {
        const QString aside =
            file + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::rename(file, aside)) {
            Prompts::instance().error(e.message() + QStringLiteral("\n\nThe file could not be moved aside; "
                                                                   "settings cannot be saved until it is repaired."));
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
    const QString db = data + QLatin1String(appfolders::kDefaultDatabaseName);
    if (!QFileInfo::exists(db)) {
        try {
            TdmDataBase::createDatabase(db);
        } catch (const QvError& e) {
            Prompts::instance().error(e.message());
            return;
        }
    }
    Info().SetVariable(ivDATABASEPATH, data);
    Info().SetVariable(ivDATABASENAME, QString::fromLatin1(appfolders::kDefaultDatabaseName));
}

void createWindows(UpdateService* updates) {
    auto* mainWindow = new TMainFrm;
    mainWindow->setUpdateService(updates);
    auto* shutDown = new TfShutDown(mainWindow);
    mainWindow->setShutDownNotice(shutDown);
    dmDataBase = new TdmDataBase;
    guarded([] { dmDataBase->DataModuleCreate(); });
    ClearRecrds = new TClearRecrds(mainWindow);
    QObject::connect(ClearRecrds, &TClearRecrds::recordsDeleted, mainWindow,
                     [mainWindow] { guarded([mainWindow] { mainWindow->RecordsCleared(); }); });
    SerialNumberFRM = new TSerialNumberFRM(mainWindow);
    ReportSelectFL = new TReportSelectFL(mainWindow);
    QObject::connect(dmDataBase, &TdmDataBase::eventPosted, mainWindow, [mainWindow] {
        guarded([mainWindow] { mainWindow->EventDSUpdateData(); });
    });
    fSplashScreen = new TfSplashScreen(updates, mainWindow);
}

void destroyWindows() {
    delete fSplashScreen;
    delete MainFrm;
    delete dmDataBase;
}

int run(QApplication& app, UpdateService* updates) {
    Q_UNUSED(app);
    guarded([] {
        setAsideDamagedSettings();
        firstRunSetup();
    });
    createWindows(updates);
    fSplashScreen->exec();
    MainFrm->show();
    const int rc = QApplication::exec();
    destroyWindows();
    return rc;
}

} // namespace programentry
