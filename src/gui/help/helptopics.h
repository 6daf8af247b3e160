#pragma once
// The manual ("Pelvorin", built into the program) and which of its pages belongs to which page or
// dialog of the window. F1 opens the page of the widget that has the focus: the first widget up
// its parent chain whose objectName has an entry.
#include <QUrl>

class QWidget;

namespace help {

// The manual's folder in the program's resources and its contents page.
inline constexpr const char* kManualName = "Pelvorin";
// Registers the manual's pages (they live in the window library, a static library).
void loadManual();
QUrl contentsUrl();
QUrl shortcutsUrl();
// The manual page (with its anchor) for a page or dialog's objectName; empty for none.
QUrl topicUrl(const QString& objectName);
// The topic of the nearest widget up `widget`'s parent chain that has one; empty for none.
QUrl topicFor(const QWidget* widget);

} // namespace help
