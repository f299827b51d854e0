/*
 * Places a top-level window at a fixed position without letting it keep the application alive.
 */
#include "launcher/splash.h"

namespace furlox {

TSplash::TSplash(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Splash");
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(336, 278);
    move(720, 240);
}

}  // namespace furlox
