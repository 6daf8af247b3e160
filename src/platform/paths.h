#pragma once
#include <QString>

namespace platformpaths {
// The user's documents folder without a trailing separator; empty when it cannot be told.
QString documentsFolder();
// The folder of the running program, with a trailing separator.
QString programFolder();
// Joins a folder and a name with one separator; a doubled separator is harmless but avoided.
QString join(const QString& folder, const QString& name);

// Windows compares file names without regard to case; the logger's sticks and our users' folders
// come from there. The existing entry of `parent` named `name` in any case, as a full path; an entry
// named exactly so wins, otherwise the first in plain string order. Empty when there is none.
QString resolveCaseInsensitive(const QString& parent, const QString& name);
// True when the file name ends in the suffix in any case ("fls" matches "0042.FLS").
bool hasSuffixCaseInsensitive(const QString& fileName, const QString& suffix);
} // namespace platformpaths
