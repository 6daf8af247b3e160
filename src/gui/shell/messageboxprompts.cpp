/*
 * Turns a program question into a modal QMessageBox and maps the pressed button back to a Prompts
 * answer. The icon and fallback title come from the question's Kind, and the button set comes from
 * Buttons. A box closed without pressing a button still yields an answer that fits the button set,
 * so callers always get one of their offered choices.
 */
#include "messageboxprompts.h"

#include <QApplication>
#include <QMessageBox>

namespace {
// Maps an answer to its Qt button for the default-button setting; a value outside the five
// enumerators falls through to Ok.
QMessageBox::StandardButton toButton(Prompts::Answer a) {
    switch (a) {
    case Prompts::Answer::Ok:
        return QMessageBox::Ok;
    case Prompts::Answer::Cancel:
        return QMessageBox::Cancel;
    case Prompts::Answer::Yes:
        return QMessageBox::Yes;
    case Prompts::Answer::No:
        return QMessageBox::No;
    case Prompts::Answer::Retry:
        return QMessageBox::Retry;
    }
    return QMessageBox::Ok;
}
} // namespace

// Parents the box to the active window so it stays in front of whichever window asked, and blocks
// in exec() until it is dismissed.
Prompts::Answer MessageBoxPrompts::ask(Kind kind, const QString& text, Buttons buttons, Answer defaultAnswer,
                                       const QString& caption) {
    QMessageBox box(QApplication::activeWindow());
    switch (kind) {
    case Kind::Plain:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Kind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Kind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Kind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Kind::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    }
    // Indexed by Kind's numeric value, so this order must follow Kind's enumerators; an empty
    // caption picks the title from here.
    static const char* const titles[] = {"Quenvara", "Information", "Warning", "Error", "Confirm"};
    box.setWindowTitle(caption.isEmpty() ? QString::fromLatin1(titles[int(kind)]) : caption);
    box.setText(text);
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::RetryCancel:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        break;
    }
    box.setDefaultButton(toButton(defaultAnswer));
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Retry:
        return Answer::Retry;
    // For example, a RetryCancel box closed with Escape answers Cancel, and a YesNo box answers
    // No.
    default:
        // Closed with the window's close box or Escape.
        return buttons == Buttons::YesNo ? Answer::No
                                         : (buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel);
    }
}
