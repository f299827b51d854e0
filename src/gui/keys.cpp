/*
 * Turns key presses into character codes and answers Enter and Escape through callbacks, with the
 * dialog overload built on the callback one.
 */
#include "gui/keys.h"

#include <QDialog>
#include <QKeyEvent>
#include <QString>

int KeyCharacter(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return kEnterCode;
        case Qt::Key_Escape:
            return kEscapeCode;
        case Qt::Key_Backspace:
            return kBackspaceCode;
        default:
            break;
    }
    const QString text = event.text();
    // Arrow and function keys carry no text and give -1, as does a text of several characters; "a"
    // gives 97.
    if (text.size() != 1) return -1;
    return text.at(0).unicode();
}

bool EnterOrEscape(const QKeyEvent& event, const std::function<void()>& enter,
                   const std::function<void()>& escape) {
    switch (KeyCharacter(event)) {
        case kEnterCode:
            enter();
            return true;
        case kEscapeCode:
            // Calling an empty std::function would throw; enter has no such check and must be set.
            if (escape) escape();
            return true;
        default:
            return false;
    }
}

bool EnterOrEscape(const QKeyEvent& event, QDialog& window) {
    return EnterOrEscape(
        event, [&window] { window.accept(); }, [&window] { window.reject(); });
}
