#pragma once
#include <QString>

namespace platformpaths {
// The user's documents folder without a trailing separator; empty when it cannot be told.
QString documentsFolder();
// The folder of the running program, with a trailing separator.
QString programFolder();
// Joins a folder and a name with one separator; a doubled separator is harmless but avoided.
QString join(const QString& folder, const QString& name);
} // namespace platformpaths
