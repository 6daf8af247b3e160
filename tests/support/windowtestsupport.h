#pragma once
// Helpers for tests that drive the main window.
#include "shell/mainwindow.h"

#include <QTabWidget>
#include <QtTest>

// The main window's control of that name; a test that names a control the window lacks stops here.
template <typename T> T* child(const char* name) {
    T* w = MainFrm->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no %s in the main window", name);
    return w;
}

// The user clicks a page's tab (the page hub runs, unlike a change made by code).
inline void userOpens(const char* page) {
    child<QTabWidget>("PageCtrl")->setCurrentWidget(child<QWidget>(page));
}
