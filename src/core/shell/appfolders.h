#pragma once
// Where the program keeps its files below the user's documents folder.
#include <QString>

// The documents folder without a trailing separator; throws QvError
// "Could not find MyDocuments folder location." when it cannot be told.
QString GetMyDocuments();

namespace appfolders {
// Documents folder + "/VoduveruDavora/" (with the trailing separator).
QString dataFolder();
// Data folder + "__backup/".
QString backupFolder();
// The error log in the data folder.
QString errorLogFile();
inline constexpr const char* kDataFolderName = "VoduveruDavora";
inline constexpr const char* kBackupFolderName = "__backup";
inline constexpr const char* kErrorLogName = "ZodareveRor Error.log";
inline constexpr const char* kDefaultDatabaseName = "RedeDuvaVudazoRA.vuz";
} // namespace appfolders
