// The windows of Furlox32 besides the main window, created once at start-up in a fixed order.
#pragma once

#include <QColor>
#include <QFont>
#include <QListWidget>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class TMainForm;
class TNoSuchCOMBO;
class TNoSuchHORSE;
class TNoSuchTRAINER;
class TNoSuchJockey;
class THorseHistoryForm;
class TPDFbooks;
class THelpForm;
class TWebLinkForm;
class TChartBrowser;

struct AppWindows {
    TNoSuchCOMBO* NoSuchCOMBO = nullptr;
    TNoSuchHORSE* NoSuchHORSE = nullptr;
    TNoSuchTRAINER* NoSuchTRAINER = nullptr;
    TNoSuchJockey* NoSuchJockey = nullptr;
    THorseHistoryForm* HorseHistoryForm = nullptr;
    TPDFbooks* PDFbooks = nullptr;
    THelpForm* HelpForm = nullptr;
    TWebLinkForm* WebLinkForm = nullptr;
    TChartBrowser* ChartBrowser = nullptr;
};

// Creates windows 2 to 10 in their order; the main window is window 1.
void CreateWindows(AppWindows& windows, TMainForm& main);

// ---- Pieces shared by the list windows ----

// The list control of the pickers and lists: rows of one fixed height, and hooks that run
// before the control's own handling of a key (KeyDown answers true when it has handled the
// key) and after its handling of a mouse press. A left press on a line selects it first.
class TListBox : public QListWidget {
  public:
    TListBox(const QString& name, QWidget* parent);

    void SetItemHeight(int pixels);
    int ItemHeight() const { return itemHeight_; }
    // Replaces the texts of the lines (bytes as the data holds them).
    void SetLines(const std::vector<std::string>& lines);
    void SetColours(const QColor& background, const QColor& text);

    std::function<bool(QKeyEvent&)> KeyDown;
    std::function<void(QMouseEvent&)> MouseDown;
    // The focus went to another control of the same window.
    std::function<void()> FocusLost;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    int itemHeight_ = 16;
};

// A text of the data (single bytes) for the screen; character 127 shows as a house sign.
QString DisplayText(const std::string& bytes);
// The system colours of text that is greyed out, and of the caption of an inactive window.
QColor GreyTextColour();
QColor InactiveCaptionTextColour();
// The largest font not above font's pixel size whose lines fit into rows of height pixels.
QFont FittedFont(QFont font, int height);
// The character a key press stands for: 13 Enter, 27 Escape, 8 Backspace, otherwise the
// typed character; -1 for keys without one.
int KeyCharacter(const QKeyEvent& event);
