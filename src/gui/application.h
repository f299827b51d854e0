// The application object of Furlox32 and the message boxes of the program.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace furlox::gui {

enum class MessageKind { Plain, Critical };
// Shows a message and returns once the user has seen it.
using MessageHook = std::function<void(QWidget* parent, MessageKind kind, const QString& text)>;

// A message box of the program (a plain one has no icon), or whatever the hook puts in its
// place.
void ShowMessage(QWidget* parent, MessageKind kind, const QString& text);
// Puts hook in place of the message boxes (an empty hook brings them back); returns the
// previous hook. Tests record the messages instead of waiting on a dialog.
MessageHook SetMessageHook(MessageHook hook);

// Shows the error that abandoned a handler.
void ReportException(QWidget* parent, const std::exception& error);
void ReportUnknownException(QWidget* parent);

// Runs a handler; an exception that leaves it is shown and the rest of the handler is
// abandoned, and the program goes on.
template <class Handler>
void ShowErrors(QWidget* parent, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ReportException(parent, error);
    } catch (...) {
        ReportUnknownException(parent);
    }
}

}  // namespace furlox::gui

// Catches every exception that leaves an event handler, shows it and goes on. Its text is in
// screen pixels whatever the desktop's dots per inch.
class TFurloxApplication : public QApplication {
  public:
    TFurloxApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
