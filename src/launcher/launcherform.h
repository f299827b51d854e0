// The launcher's main window: makes the desktop shortcuts, starts the handicapping program
// a second after it opens, and ends by itself thirty seconds later.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

#include "launcher/launcher.h"

class QTimer;

namespace furlox {

class TLauncherForm : public QWidget {
    Q_OBJECT

  public:
    explicit TLauncherForm(LauncherEnvironment env, QWidget* parent = nullptr);

    QTimer* Timer1() const { return timer1_; }
    bool ProgramStarted() const { return programStarted_; }
    std::uint16_t TickCount() const { return tickCount_; }
    const std::string& OwnPath() const { return ownPath_; }
    const std::string& Furlox32Path() const { return furlox32Path_; }
    // True when the launcher gave up while being created and must end at once.
    bool Abandoned() const { return abandoned_; }

  public slots:
    void Timer1Timer();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void FormCreate();
    bool EnterInstallationFolder();
    // The shortcuts of this system; when one cannot be written, one message says where the
    // shortcuts would have gone and why they are not there.
    void MakeDesktopShortcuts();
    void Report(MessageKind kind, const QString& text);

    LauncherEnvironment env_;
    QTimer* timer1_;
    bool programStarted_ = false;
    std::uint16_t tickCount_ = 0;
    std::string ownPath_;
    std::string furlox32Path_;
    bool abandoned_ = false;
};

}  // namespace furlox
