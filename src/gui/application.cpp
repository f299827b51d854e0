/*
 * Shows the program's messages and stops exceptions that leave an event handler. What notify
 * catches goes through the Report functions to ShowMessage, which calls the installed hook or else
 * opens a modal box. The hook is one process-wide object that ShowMessage reads and SetMessageHook
 * swaps.
 */
#include "gui/application.h"

#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace furlox::gui {
namespace {

// Built on first use and returned by reference, so SetMessageHook can replace it in place.
MessageHook& Hook() {
    static MessageHook hook;
    return hook;
}

// The active window can be null too; the box then has no parent.
QWidget* ParentOrActive(QWidget* parent) {
    return parent != nullptr ? parent : QApplication::activeWindow();
}

}  // namespace

void ShowMessage(QWidget* parent, MessageKind kind, const QString& text) {
    if (Hook()) {
        Hook()(parent, kind, text);
        return;
    }
    const QString title = QCoreApplication::applicationName();
    if (kind == MessageKind::Critical) {
        QMessageBox::critical(ParentOrActive(parent), title, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, ParentOrActive(parent));
    box.exec();
}

MessageHook SetMessageHook(MessageHook hook) {
    return std::exchange(Hook(), std::move(hook));
}

void ReportException(QWidget* parent, const std::exception& error) {
    ShowMessage(parent, MessageKind::Critical, QString::fromLocal8Bit(error.what()));
}

void ReportUnknownException(QWidget* parent) {
    ShowMessage(parent, MessageKind::Critical, QStringLiteral("An unexpected error occurred."));
}

}  // namespace furlox::gui

TFurloxApplication::TFurloxApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Furlox32"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/vellacor-furlox.svg")));
    // Text in screen pixels, like the windows, whatever the desktop's dots per inch: the
    // style's boxes and margins as at 96, and the default font of message boxes and dialogs
    // given in pixels.
    setAttribute(Qt::AA_Use96Dpi);
    QFont text = font();
    // A font sized in points reports a pixelSize of -1. At 96 dots per inch, 9 points become 9 *
    // 96 / 72 = 12 pixels.
    if (text.pixelSize() <= 0) {
        text.setPixelSize(text.pointSizeF() > 0 ? qRound(text.pointSizeF() * 96 / 72) : 12);
        setFont(text);
    }
}

bool TFurloxApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        furlox::gui::ReportException(nullptr, error);
    } catch (...) {
        furlox::gui::ReportUnknownException(nullptr);
    }
    // Reached only after an exception: the event is reported as not handled.
    return false;
}
