/*
 * Builds the data, backup and error log paths by appending constant names to the documents folder;
 * GetMyDocuments throws QvError when that folder cannot be found.
 */
#include "appfolders.h"

#include "errors.h"
#include "platform/paths.h"

QString GetMyDocuments() {
    const QString docs = platformpaths::documentsFolder();
    if (docs.isEmpty())
        throw QvError(QStringLiteral("Could not find MyDocuments folder location."));
    return docs;
}

namespace appfolders {
QString dataFolder() {
    return GetMyDocuments() + QLatin1Char('/') + QLatin1String(kDataFolderName) + QLatin1Char('/');
}
QString backupFolder() {
    return dataFolder() + QLatin1String(kBackupFolderName) + QLatin1Char('/');
}
QString errorLogFile() {
    return dataFolder() + QLatin1String(kErrorLogName);
}
} // namespace appfolders
