/*
 * Path helpers built on Qt. They give the documents and program folders with fixed
 * trailing-separator handling, join a folder and a name, and find an existing directory entry
 * whose name matches regardless of case.
 */
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace platformpaths {

QString documentsFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Removes every trailing slash but keeps a lone "/", so "/home/u//" becomes "/home/u" and "/"
    // stays "/".
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString programFolder() {
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString join(const QString& folder, const QString& name) {
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString resolveCaseInsensitive(const QString& parent, const QString& name) {
    if (parent.isEmpty() || name.isEmpty())
        return {};
    const QStringList entries = QDir(parent).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    // An exact match returns before any case variant is considered.
    if (entries.contains(name))
        return join(parent, name);
    QString best;
    for (const QString& entry : entries) {
        // Among several case variants, the smaller by QString comparison (UTF-16 code units) wins:
        // with "Data" and "DATA", "DATA" is kept because 'A' sorts before 'a'.
        if (entry.compare(name, Qt::CaseInsensitive) == 0 && (best.isEmpty() || entry < best))
            best = entry;
    }
    return best.isEmpty() ? QString() : join(parent, best);
}

bool hasSuffixCaseInsensitive(const QString& fileName, const QString& suffix) {
    return fileName.endsWith(suffix, Qt::CaseInsensitive);
}

} // namespace platformpaths
