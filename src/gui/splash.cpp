/*
 * Builds a fixed-size top-level window that does not keep the application running.
 */
#include "gui/splash.h"

#include <QScreen>

TSplash::TSplash(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Splash"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(384, 262);
}

void TSplash::CentreOnScreen() {
    const QScreen* s = screen();
    if (s == nullptr) return;
    // The frame's size is known only once the native window exists.
    if (!testAttribute(Qt::WA_WState_Created)) create();
    QRect frame = frameGeometry();
    frame.moveCenter(s->geometry().center());
    move(frame.topLeft());
}
