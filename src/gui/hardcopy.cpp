#include "gui/hardcopy.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include <cstdint>
#include <stdexcept>

#include "gui/fonts.h"
#include "reports/printing.h"

namespace {

QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Text placed by its top left corner.
void TextOut(QPainter& painter, int x, int y, const std::string& text) {
    painter.drawText(x, y + painter.fontMetrics().ascent(), Latin1(text));
}

}  // namespace

void PrintReportPage(const furlox::ReportPage& page, QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer)) {
        throw std::runtime_error(
            "The printer could not be opened. Choose a printer, or printing to a PDF file, "
            "with F1.");
    }
    const int printable = printer.pageRect(QPrinter::DevicePixel).toRect().height();
    const auto pages = furlox::LayOutPrint(page, static_cast<std::uint16_t>(printable));
    const QFont title = DesignFontPoints(QStringLiteral("Courier New"), 24, true);
    const QFont body = DesignFontPoints(QStringLiteral("Courier New"), 12, true);
    painter.setPen(Qt::black);
    bool first = true;
    for (const furlox::PrintedPage& sheet : pages) {
        if (!first && !printer.newPage()) {
            painter.end();
            throw std::runtime_error("The printer did not take the next page.");
        }
        first = false;
        painter.setFont(title);
        TextOut(painter, 525, 75, sheet.title);
        painter.setFont(body);
        for (const furlox::PrintLine& line : sheet.lines)
            TextOut(painter, line.x, line.y, furlox::PrintRowText(line.text));
    }
    if (!painter.end()) throw std::runtime_error("The printing could not be finished.");
}
