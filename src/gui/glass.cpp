#include "gui/glass.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

#include "gui/fonts.h"
#include "reports/cp437.h"

namespace {

constexpr int kShownRows = 24;
constexpr int kMargin = 1;

const QHash<char16_t, char>& UnicodeToCp437() {
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        // Byte 0 shows as a blank too; a blank reads back as the blank.
        for (int b = 255; b >= 1; --b) {
            t.insert(static_cast<char16_t>(furlox::Cp437ToUnicode(static_cast<unsigned char>(b))),
                     static_cast<char>(b));
        }
        return t;
    }();
    return table;
}

QColor ToColor(furlox::Rgb c) {
    return QColor(c.r, c.g, c.b);
}

furlox::Rgb ToRgb(const QColor& c) {
    return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
            static_cast<std::uint8_t>(c.blue())};
}

}  // namespace

QString Cp437Text(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (char c : bytes) {
        text.append(
            QChar(static_cast<char16_t>(furlox::Cp437ToUnicode(static_cast<unsigned char>(c)))));
    }
    return text;
}

std::string Cp437Bytes(const QString& text) {
    const auto& table = UnicodeToCp437();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) bytes.push_back(table.value(c.unicode(), '?'));
    return bytes;
}

QFont DisplayFont(int characterHeight, int lineWidth, int rowsHeight) {
    QFont font(MonospaceFamily());
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // Hard-edged, grid-fitted glyphs, as the raster font had: the line-drawing characters of
    // neighbouring cells then join without seams.
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::NoAntialias);
    // Rows as high as the character height asks for: the family's line spacing, not its em
    // size, decides how many rows fit.
    int pixels = std::max(characterHeight, 6);
    font.setPixelSize(pixels);
    // The display stacks its lines at whole pixels.
    auto tooHigh = [&] {
        const int pitch = static_cast<int>(std::ceil(QFontMetricsF(font).lineSpacing()));
        return pitch > characterHeight || pitch * kShownRows > rowsHeight;
    };
    while (pixels > 6 && tooHigh()) font.setPixelSize(--pixels);
    // The raster font filled the display's width with its 80 columns; so does this one.
    FitColumns(font, TGlass::kColumns, lineWidth);
    return font;
}

TGlass::TGlass(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("GLASS"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    // The rows reach the display's edges: no frame around them.
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(kMargin);
    viewport()->setCursor(Qt::ForbiddenCursor);
    setCursor(Qt::ForbiddenCursor);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Text, QColor(0, 255, 255));
    setPalette(p);
    // The range changes again whenever the lines are laid out anew (a new font, a new size).
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { ScrollToTopLine(); });
    SetLayout(QRect(0, 0, 972, 411), characterHeight_);
}

void TGlass::SetColours(furlox::Rgb background, furlox::Rgb text) {
    QPalette p = palette();
    bool changed = false;
    if (Background() != background) {
        p.setColor(QPalette::Base, ToColor(background));
        changed = true;
    }
    if (TextColour() != text) {
        p.setColor(QPalette::Text, ToColor(text));
        changed = true;
    }
    if (changed) setPalette(p);
}

furlox::Rgb TGlass::Background() const {
    return ToRgb(palette().color(QPalette::Base));
}
furlox::Rgb TGlass::TextColour() const {
    return ToRgb(palette().color(QPalette::Text));
}

void TGlass::ReplaceLines(const std::vector<std::string>& lines) {
    clear();
    lineCount_ = 0;
    topLine_ = 0;
    AddLines(lines);
}

void TGlass::AddLines(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    const int first = lineCount_;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    for (const std::string& line : lines) {
        if (lineCount_ > 0) cursor.insertBlock();
        cursor.insertText(Cp437Text(line));
        ++lineCount_;
    }
    cursor.endEditBlock();
    topLine_ = first;
    ScrollToTopLine();
}

void TGlass::ShowPage(const furlox::ShowRequest& request) {
    SetColours(request.background, request.text);
    if (request.mode == furlox::ShowMode::Replace) {
        clear();
        lineCount_ = 0;
        topLine_ = 0;
    }
    AddLines(request.lines);
}

std::vector<std::string> TGlass::DisplayLines(int count) const {
    std::vector<std::string> lines;
    const int n = std::min(count, lineCount_);
    QTextBlock block = document()->firstBlock();
    for (int i = 0; i < n && block.isValid(); ++i, block = block.next()) {
        lines.push_back(Cp437Bytes(block.text()));
    }
    return lines;
}

void TGlass::SetLayout(const QRect& place, int characterHeight) {
    characterHeight_ = characterHeight;
    // The font goes first: the resize then works the scroll range out from the lines as they
    // stand in the new font. The display reaches 2 pixels beyond the window's right edge;
    // those stay unused.
    const int frame = 2 * frameWidth();
    setFont(DisplayFont(characterHeight, place.width() - frame - 2 * kMargin - 2,
                        place.height() - frame - kMargin));
    setGeometry(place);
    ScrollToTopLine();
}

void TGlass::ScrollToTopLine() {
    // The scroll range counts lines; the first line of the page goes to the top, or as far up
    // as the range allows, which brings the whole page into view.
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(std::min(topLine_, bar->maximum()));
}

void TGlass::mousePressEvent(QMouseEvent* event) {
    QPlainTextEdit::mousePressEvent(event);
    emit MouseDown();
}

void TGlass::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    emit MouseUp();
}
