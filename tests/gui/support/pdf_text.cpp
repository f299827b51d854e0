/*
 * Runs pdftotext on a PDF file, cuts its output into pages at the form feeds, and offers small
 * checks on the text of a page.
 */
#include "support/pdf_text.h"

#include <QProcess>
#include <QStandardPaths>

namespace furlox::guitest {

namespace {

QString PdfToText() {
    return QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
}

}  // namespace

bool CanReadPdfText() {
    return !PdfToText().isEmpty();
}

QStringList PdfPages(const QString& pdf) {
    QProcess p;
    p.start(PdfToText(), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // pdftotext ends each page with a form feed, so two pages split into three pieces, the last
    // one blank.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

bool HasLineDrawing(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x2500 && c.unicode() <= 0x257F) return true;
    }
    return false;
}

QString FirstLine(const QString& page) {
    return page.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
}

}  // namespace furlox::guitest
