#pragma once
// The program entry: one copy per user session, the settings key, the windows and the data
// module in their order, the splash, the message loop, and the lock released last.
#include <QString>

class InstanceLock;
class QApplication;
class UpdateService;

namespace programentry {
inline constexpr const char* kInstanceName = "Quenvara";

// Takes the single-copy lock; when another copy holds it, says so and answers false.
bool acquireSingleInstance(InstanceLock& lock);
// On a first run (no settings key yet) does what an installer would: the data folder, its
// backup folder and an empty database, whose folder becomes "DataBase Path".
void firstRunSetup();
// A settings file that cannot be read is kept aside under another name, so the program can
// start; the user is told where it went. False when there was nothing to do.
bool setAsideDamagedSettings();
// Creates, in their order, the main window, the shut-down notice, the data module (which opens
// the database) and the splash screen.
void createWindows(UpdateService* updates);
// Frees what createWindows made, the main window last but for the data module.
void destroyWindows();
// Creates the windows, shows the splash and runs the message loop.
int run(QApplication& app, UpdateService* updates);
} // namespace programentry
