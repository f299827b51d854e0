// The list control of the pickers and lists, and the texts and colours they share.
#pragma once

#include <QColor>
#include <QListWidget>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QDialog;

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
    // The selected line; -1 when none is.
    int SelectedRow() const;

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

// The window closes with cancel once list has lost the focus to another of its controls.
void CancelWhenFocusLost(TListBox& list, QDialog& window);

// A text of the data (single bytes) for the screen; character 127 shows as a house sign.
QString DisplayText(const std::string& bytes);
// The system colours of text that is greyed out, and of the caption of an inactive window.
QColor GreyTextColour();
QColor InactiveCaptionTextColour();
