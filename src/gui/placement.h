// Where a window goes relative to the main window.
#pragma once

#include <QPoint>
#include <QWidget>

// The top-left corner that centres window on main's frame.
inline QPoint CentredOn(const QWidget& main, const QWidget& window) {
    const QRect mainFrame = main.frameGeometry();
    const QSize size = window.frameGeometry().size();
    return {mainFrame.center().x() - size.width() / 2, mainFrame.center().y() - size.height() / 2};
}
