#include "gui/fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

bool Installed(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

bool FixedPitchName(const QString& family) {
    static const QStringList names{"Lucida Console", "Consolas", "Terminal", "Courier New",
                                   "Courier"};
    return names.contains(family, Qt::CaseInsensitive);
}

QFont FontOf(const QString& family, bool bold) {
    QFont font;
    if (Installed(family)) {
        font.setFamily(family);
    } else if (FixedPitchName(family)) {
        font.setFamily(MonospaceFamily());
        font.setStyleHint(QFont::Monospace);
    } else {
        font = QGuiApplication::font();
    }
    font.setBold(bold);
    return font;
}

}  // namespace

QString MonospaceFamily() {
    // Worked out once, at the first call, which must come after the application object exists
    // because the font database needs it.
    static const QString family = [] {
        const QString preferred = QStringLiteral("DejaVu Sans Mono");
        if (Installed(preferred)) return preferred;
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

QFont DesignFont(const QString& family, int pixelHeight, bool bold) {
    QFont font = FontOf(family, bold);
    font.setPixelSize(pixelHeight);
    return font;
}

// The stretch is first estimated from the natural width: 80 columns measuring 800 pixels, for a
// width of 970, give 121 percent. Glyph widths need not scale evenly, so the loop measures and
// steps down until the line fits. It ends at 50 percent without measuring, so a very small width
// can still be exceeded.
void FitColumns(QFont& font, int columns, int width) {
    if (columns <= 0 || width <= 0) return;
    const QString line(columns, QLatin1Char('M'));
    const qreal natural = QFontMetricsF(font).horizontalAdvance(line);
    if (natural <= 0) return;
    int stretch = std::clamp(static_cast<int>(std::floor(100.0 * width / natural)), 50, 200);
    for (; stretch > 50; --stretch) {
        QFont trial = font;
        trial.setStretch(stretch);
        if (QFontMetricsF(trial).horizontalAdvance(line) <= width) break;
    }
    font.setStretch(stretch == 100 ? QFont::AnyStretch : stretch);
}

// Never widens: the stretch is capped at 100. Text of 300 pixels for a width of 200 starts at 66
// percent. The pixel size shrinks after the stretch has reached 50, and stops at 6, so very long
// text may still not fit.
QFont FontFittingText(QFont font, const QString& text, int width) {
    auto fits = [&](const QFont& f) { return QFontMetricsF(f).horizontalAdvance(text) <= width; };
    if (width <= 0 || text.isEmpty() || fits(font)) return font;
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);
    int stretch = std::clamp(static_cast<int>(std::floor(100.0 * width / natural)), 50, 100);
    font.setStretch(stretch);
    while (stretch > 50 && !fits(font)) font.setStretch(--stretch);
    while (font.pixelSize() > 6 && !fits(font)) font.setPixelSize(font.pixelSize() - 1);
    return font;
}

// Stops at 6 pixels even if the lines are still higher than height.
QFont FittedFont(QFont font, int height) {
    while (font.pixelSize() > 6 && QFontMetrics(font).height() > height) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}
