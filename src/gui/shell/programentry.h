#pragma once
// The program entry: one copy per user session, the settings key, the windows and the data
// module in their order, the splash, the message loop, and the lock released last.
#include <QString>

#include <memory>

class HidLink;
class InstanceLock;
class QApplication;
class UpdateService;
class TdmDataBase;
class TMainFrm;
class TfSplashScreen;

namespace programentry {
inline constexpr const char* kInstanceName = "Quenvara";

// Takes the single-copy lock; when another copy holds it, says so and answers false.
bool acquireSingleInstance(InstanceLock& lock);
// On a first run (no settings key yet) does what an installer would: the data folder and its
// backup folder; and, when no database is in the data folder or beside the program, an empty
// database whose folder becomes "DataBase Path" (a database found there is left to the search).
void firstRunSetup();
// A settings file that cannot be read is kept aside under another name, so the program can
// start; the user is told where it went. False when there was nothing to do.
bool setAsideDamagedSettings();
// What createWindows makes. Freeing it frees the splash, the main window (with its pages and
// dialogs), the HID link and last the data module.
struct Windows {
    std::unique_ptr<TdmDataBase> dataModule;
    std::unique_ptr<HidLink> hidLink;
    TMainFrm* mainWindow = nullptr;
    TfSplashScreen* splash = nullptr; // a child of the main window
    ~Windows();
};
// Creates, in their order, the data module, the HID link, the main window with its pages, dialogs
// and shut-down notice,
// then opens the database, and creates the splash screen. The update service must outlive them.
std::unique_ptr<Windows> createWindows(UpdateService* updates);
// Creates the windows, shows the splash and runs the message loop.
int run(QApplication& app, UpdateService* updates);
} // namespace programentry
