#pragma once
// Helpers for tests that drive the main window.
#include "core/database/datamodule.h"
#include "gui/logfiles/logfilegroup.h"
#include "gui/logfiles/logfilepage.h"
#include "gui/loggerlink/loggerlinkpage.h"
#include "gui/settings/settingspage.h"
#include "gui/units/unitregisterpage.h"
#include "gui/viewer/viewerpage.h"
#include "shell/mainwindow.h"
#include "shell/programentry.h"
#include "shell/splashscreen.h"

#include <QTabWidget>
#include <QtTest>

// The windows the running test made (the program keeps them in its entry; a test keeps them here).
inline std::unique_ptr<programentry::Windows> g_windows;
inline TMainFrm* mainWindow() {
    return g_windows ? g_windows->mainWindow : nullptr;
}
inline TdmDataBase* dataModule() {
    return g_windows ? g_windows->dataModule.get() : nullptr;
}
inline TfSplashScreen* splash() {
    return g_windows ? g_windows->splash : nullptr;
}

// The main window's page or group of that name.
template <typename T> T* page(const char* name) {
    T* p = mainWindow()->findChild<T*>(QString::fromLatin1(name));
    if (!p)
        qFatal("no page %s in the main window", name);
    return p;
}
inline ViewerPage* viewerPage() {
    return page<ViewerPage>("DBViewerSHT");
}
inline LoggerLinkPage* loggerLink() {
    return page<LoggerLinkPage>("CalDataSHT");
}
inline SettingsPage* settingsPage() {
    return page<SettingsPage>("SettingsSHT");
}
inline LogFilePage* logFilePage() {
    return page<LogFilePage>("LogFileListSHT");
}
inline LogFileGroup* logFileGroup() {
    return page<LogFileGroup>("LogFileGB");
}
inline UnitRegisterPage* unitRegisterPage() {
    return page<UnitRegisterPage>("UnitRegisterSHT");
}

// The main window's control of that name; a test that names a control the window lacks stops here.
template <typename T> T* child(const char* name) {
    T* w = mainWindow()->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no %s in the main window", name);
    return w;
}

// The user clicks a page's tab (the page hub runs, unlike a change made by code).
inline void userOpens(const char* page) {
    child<QTabWidget>("PageCtrl")->setCurrentWidget(child<QWidget>(page));
}

#include "core/shell/updateservice.h"
#include "fakesystem.h"
#include "shell/programentry.h"
#include "testsupport.h"

#include <memory>

// Base of the tests that drive the main window: a sandbox home, prompts answered from a script and
// a machine without a stick, on which the program has made its first start.
class WindowTest : public QObject {
protected:
    void setUpWindowTest() {
        m_sandbox = std::make_unique<Sandbox>();
        m_prompts = std::make_unique<ScriptedPrompts>();
        m_machine = std::make_unique<FakeSystem>();
        m_machine->writeMounts("/dev/sda2 / ext4 rw 0 0\n");
        m_volumes = std::make_unique<DefaultVolumeQueryOverride>(m_machine->query());
    }
    // Frees the windows first, then everything the set-up made.
    void tearDownWindowTest() {
        g_windows.reset();
        m_volumes.reset();
        m_machine.reset();
        m_prompts.reset();
        m_sandbox.reset();
    }
    // Creates the windows as the program does and shows the main one.
    void startWindows() {
        g_windows = programentry::createWindows(&m_updates);
        mainWindow()->show();
    }

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<FakeSystem> m_machine;
    std::unique_ptr<DefaultVolumeQueryOverride> m_volumes;
    OfflineUpdateService m_updates;
};
