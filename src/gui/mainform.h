// The main window of Furlox32: the name entry, the report display and the command labels.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "gui/appwindows.h"
#include "gui/clicklabel.h"
#include "gui/lookuptrigger.h"
#include "reports/session.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QPrinter;
class QPushButton;
class QStyle;
class TGlass;

// What the main window takes from the program's surroundings.
struct MainFormSettings {
    std::string ownPath;        // the running program file: the caption and the shortcut's target
    std::string profileFolder;  // ProfileFolder
    std::string desktopFolder;  // where the program's shortcut goes
    bool is64Bit = false;       // Is64BitWindows
};

class TMainForm : public QWidget {
    Q_OBJECT

  public:
    TMainForm(furlox::Session& session, MainFormSettings settings, QWidget* parent = nullptr);
    ~TMainForm() override;

    furlox::Session& session() { return session_; }
    AppWindows& windows() { return windows_; }
    QLineEdit* nameEdit() const { return nameEdit_; }
    TGlass* glass() const { return glass_; }

    // Puts name into NameEdit and queues one Enter: the lookup runs once, after the current
    // handler has returned.
    void QueueLookup(const QString& name);
    // Queues one Enter with NameEdit as it is.
    void QueueEnter();
    // Hands url to the desktop (the default browser or file viewer), or to the hook; when
    // neither can open it, a message names the file or address and what to do, and the answer
    // is false.
    bool OpenUrl(const QUrl& url);
    // The hook answers whether it opened url.
    void SetOpenUrlHook(std::function<bool(const QUrl&)> hook);
    void ShowPage(const furlox::ShowRequest& request);

    // Imports chart files and folders into the data folder, as `furlox import` does. After a
    // new set was written the window opens it and shows the report of the horse shown before
    // (or the banner); the report of the import follows. A failed import leaves the set and
    // the window as they were.
    void ImportChartFiles(const QStringList& paths);
    // The files chosen in the dialog of chart files, imported.
    void ImportChartFilesClick();

    // The printer of the run: the system's default until F1 chooses another.
    QPrinter& Printer();
    // Replaces the printer set-up dialog (tests).
    void SetPrinterSetupHook(std::function<void(QPrinter&)> hook);
    void HardCopy();

    bool WideLayout() const { return wideLayout_; }
    QString ResourcesFolder() const;
    QString HistoryPath() const;

    // Handlers of the controls.
    void NameEditEnter();
    void NameEditExit();
    void ORIENTClick();
    void AlternateViewClick();
    void HardCopyLabelClick();
    void WebLinkLabelClick();
    void ChartLabelClick();
    void TrainerLabelClick();
    void JockeyLabelClick();
    void ChartButtonClick();
    void TrainerButtonClick();
    void JockeyButtonClick();
    void GLASSMouseDown();
    void GLASSMouseUp();
    void PrinterSetup();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Chart files and folders dropped onto the window are imported.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void BuildControls();
    void FormCreate();
    void FormShow();
    void FormClose();
    void ShowingSteps(bool loadRecentHorses);
    void ApplyLayout();
    void PlaceOnScreen(bool layoutSwitch);
    void DrawStartUpBanner();
    // Opens the set the importer wrote in place of the one open; raises IoError, with the
    // old set still open, when the new one cannot be opened.
    void OpenNewSet();
    // Whether event carries files, and then it is accepted; a drop is imported once the
    // drag is over.
    bool TakeDrag(QDropEvent& event);
    // The key table; true when the key is used up.
    bool NameEditKeyDown(const QKeyEvent& event);
    // The character filter; true when the character is used up (dropped or acted on).
    bool NameEditKeyPress(const QKeyEvent& event);
    void EnterCharacter();
    // Connects a click of label to handler, which acts after a queued Enter has arrived.
    void ConnectClick(TClickLabel* label, void (TMainForm::*handler)());
    void ArrowKey(furlox::Direction direction);
    void DeliverQueuedEnter();
    // Delivers the queued Enter now when one is still on its way.
    void DeliverPendingEnter();
    void LookupAfterFocusLoss();

    furlox::Session& session_;
    MainFormSettings settings_;
    AppWindows windows_;

    QLineEdit* nameEdit_ = nullptr;
    TClickLabel* orient_ = nullptr;
    TClickLabel* alternateView_ = nullptr;
    TClickLabel* hardCopyLabel_ = nullptr;
    TGlass* glass_ = nullptr;
    // WebLinkLabel, ChartLabel, TrainerLabel, JockeyLabel and their key labels.
    std::array<TClickLabel*, 4> commandLabels_{};
    std::array<TClickLabel*, 4> keyLabels_{};
    QPushButton* chartButton_ = nullptr;
    QPushButton* trainerButton_ = nullptr;
    QPushButton* jockeyButton_ = nullptr;
    QStyle* caretStyle_ = nullptr;

    std::unique_ptr<QPrinter> printer_;
    std::function<void(QPrinter&)> printerSetupHook_;
    std::function<bool(const QUrl&)> openUrlHook_;

    bool wideLayout_ = true;
    bool shown_ = false;
    // An import runs: drops wait for its end (a drag can come in while the import's loop runs).
    bool importing_ = false;
    // When the name box's lookup runs; also whether the window has closed.
    LookupTrigger lookup_;
};
