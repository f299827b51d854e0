// Where a window goes relative to the main window, and the title bar of the small windows.
#pragma once

#include <QPoint>
#include <QWidget>

// A small window's title bar: the system menu and the close box only.
inline constexpr Qt::WindowFlags kSmallWindowFlags =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The top-left corner that centres window on main's frame.
inline QPoint CentredOn(const QWidget& main, const QWidget& window) {
    const QRect mainFrame = main.frameGeometry();
    const QSize size = window.frameGeometry().size();
    return {mainFrame.center().x() - size.width() / 2, mainFrame.center().y() - size.height() / 2};
}
