// Ending Furlox32 the ordinary way when the session asks it to (SIGTERM at logout, SIGHUP
// when the terminal goes, SIGINT for Ctrl+C): the main window closes as Escape closes it,
// so the recent horse list is saved.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;
class QWidget;

class TTerminationSignals : public QObject {
    Q_OBJECT

  public:
    // Catches the three signals for the life of this object; window is closed on the first.
    // A second signal ends the process at once, as it would have without this object.
    explicit TTerminationSignals(QWidget& window);
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

  private:
    void Received();
    void CloseWhenNoModalWindow();

    QWidget& window_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool closing_ = false;
};
