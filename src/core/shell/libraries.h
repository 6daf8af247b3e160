#pragma once
// The libraries the program is built on, with the versions it runs with and their licences, for
// the "About" window.
#include <QList>
#include <QString>

struct LibraryInfo {
    QString name;
    QString version; // empty when the library does not tell
    QString licence;
};

QList<LibraryInfo> usedLibraries();
