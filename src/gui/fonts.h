// The fonts the windows are designed with, and the families that stand in for them here.
#pragma once

#include <QFont>
#include <QString>

// The fixed-pitch family of the program: DejaVu Sans Mono where it is installed.
QString MonospaceFamily();

// family at pixelHeight pixels. A fixed-pitch family that is not installed ("Lucida Console",
// "Consolas", "Terminal", "Courier New") gives MonospaceFamily(); any other missing family
// gives the default family.
QFont DesignFont(const QString& family, int pixelHeight, bool bold = false);

// Narrows or widens font so that columns characters take at most width pixels (and nearly
// all of them).
void FitColumns(QFont& font, int columns, int width);
// font as it is when text fits into width pixels on one line; otherwise narrowed (down to half
// its width) and then made smaller until it does.
QFont FontFittingText(QFont font, const QString& text, int width);
// The largest font not above font's pixel size whose lines fit into rows of height pixels.
QFont FittedFont(QFont font, int height);
