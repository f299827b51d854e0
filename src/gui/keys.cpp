/*
 * Turns a key press into one character code, by key for the named keys and by typed text for the
 * rest.
 */
#include "gui/keys.h"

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
    // Empty text and several characters at once both give -1.
    if (text.size() != 1) return -1;
    return text.at(0).unicode();
}
