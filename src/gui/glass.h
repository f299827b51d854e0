// GLASS, the report display of the main window: code page 437 rows in a fixed-pitch font.
#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

#include "reports/page.h"

// One row of code page 437 bytes as display text, and back (a character that code page 437
// lacks becomes "?").
QString Cp437Text(std::string_view bytes);
std::string Cp437Bytes(const QString& text);

// The font of the display, in the family that stands in for the OEM "Terminal" font: rows at
// most characterHeight pixels apart, 24 of them within rowsHeight pixels, and 80 columns
// filling a line of lineWidth pixels.
QFont DisplayFont(int characterHeight, int lineWidth, int rowsHeight);

class TGlass : public QPlainTextEdit {
    Q_OBJECT

  public:
    static constexpr int kColumns = 80;

    explicit TGlass(QWidget* parent = nullptr);

    // Sets the colours (each only where it differs); replace removes every line first; then
    // the request's lines are added at the end and scrolled into view.
    void ShowPage(const furlox::ShowRequest& request);
    // Removes every line and adds lines.
    void ReplaceLines(const std::vector<std::string>& lines);
    void AddLines(const std::vector<std::string>& lines);
    void SetColours(furlox::Rgb background, furlox::Rgb text);

    furlox::Rgb Background() const;
    furlox::Rgb TextColour() const;
    // The display's lines from the first on (at most count), as code page 437 bytes.
    std::vector<std::string> DisplayLines(int count) const;
    int LineCount() const { return lineCount_; }

    // Places the display and sets its character height in pixels.
    void SetLayout(const QRect& place, int characterHeight);
    int CharacterHeight() const { return characterHeight_; }

  signals:
    void MouseDown();
    void MouseUp();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void ScrollToTopLine();

    int lineCount_ = 0;
    int topLine_ = 0;  // the first line of the page shown last
    int characterHeight_ = 16;
};
