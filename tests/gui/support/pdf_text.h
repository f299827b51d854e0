// What a printed PDF file says, as pdftotext reads it.
#pragma once

#include <QString>
#include <QStringList>

namespace furlox::guitest {

// pdftotext (poppler-utils) is there to read the files.
bool CanReadPdfText();
// The pages of a PDF file with their layout; empty when the file cannot be read.
QStringList PdfPages(const QString& pdf);
// Whether text holds a box-drawing character.
bool HasLineDrawing(const QString& text);
// The first non-empty line of a page, without its blanks.
QString FirstLine(const QString& page);

}  // namespace furlox::guitest
