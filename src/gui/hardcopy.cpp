/*
 * Prints a report by drawing it into a PDF file, which is either the result itself or a temporary
 * file handed to a CUPS queue. PrintReportPage picks the way from the printer settings; for a
 * queue it checks the queue first, then draws, then sends. Failures leave as std::runtime_error
 * with a message worded for the user.
 */
#include "gui/hardcopy.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <cups/cups.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "gui/fonts.h"
#include "reports/printing.h"

namespace {

// Latin-1 turns each byte into the character of the same number, so no byte can be invalid.
QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Text placed by its top left corner.
void TextOut(QPainter& painter, int x, int y, const std::string& text) {
    // drawText takes the y of the baseline, so the ascent is added: a top of 100 with an ascent of
    // 40 draws at 140.
    painter.drawText(x, y + painter.fontMetrics().ascent(), Latin1(text));
}

// Draws the report into a PDF file laid out for the chosen printer's page and resolution. A
// fresh printer object each time: one whose opening failed stays active and refuses every
// later setting.
void DrawReportPdf(const furlox::ReportPage& page, const QPrinter& settings, const QString& file) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    // Resolution and layout have to be set before the painter begins. Copies and duplex are not
    // taken over here; SendToQueue passes them on as job options.
    printer.setResolution(settings.resolution());
    printer.setPageLayout(settings.pageLayout());
    printer.setDocName(settings.docName());

    QPainter painter;
    if (!painter.begin(&printer)) throw std::runtime_error(kNoPrinterMessage);
    // The height is in pixels of the chosen resolution and must fit 16 bits: 11 inches at 1200
    // dots per inch are 13200, well below 65535.
    const int printable = printer.pageRect(QPrinter::DevicePixel).toRect().height();
    const auto pages = furlox::LayOutPrint(page, static_cast<std::uint16_t>(printable));
    // Sized by the page's resolution, never by the screen's dots per inch.
    const auto printerFont = [&printer](int points) {
        // A point is 1/72 inch: at 600 dots per inch, 24 points become 200 pixels and 12 points
        // become 100.
        return DesignFont(QStringLiteral("Courier New"),
                          qRound(points * printer.resolution() / 72.0), true);
    };
    const QFont title = printerFont(24);
    const QFont body = printerFont(12);
    painter.setPen(Qt::black);
    bool first = true;
    for (const furlox::PrintedPage& sheet : pages) {
        // begin() has already opened the first page, so newPage() is called between sheets: twice
        // for three sheets. Otherwise the output would start with a blank page.
        if (!first && !printer.newPage()) {
            painter.end();
            throw std::runtime_error("The printer did not take the next page.");
        }
        first = false;
        // Set again for each sheet, since the painter still holds the body font from the sheet
        // before.
        painter.setFont(title);
        TextOut(painter, furlox::kPrintTitleX, furlox::kPrintTitleY, sheet.title);
        painter.setFont(body);
        for (const furlox::PrintLine& line : sheet.lines)
            TextOut(painter, line.x, line.y, line.text);
    }
    // Ended explicitly, because the destructor would drop the result. The file must be finished
    // before SendToQueue reads it.
    if (!painter.end()) throw std::runtime_error("The printing could not be finished.");
}

// cupsGetNamedDest gives a single allocated destination, which CUPS frees as an array of one.
struct DestsDeleter {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};

std::string QueueMessage(const std::string& queue, const std::string& what) {
    return "The printer " + queue + " " + what + " Choose another printer with F1.";
}

// The queue's own answer: the print system's reason why a job cannot be handed to it now.
// A stopped queue would keep the job without printing it, so it is refused as well.
void CheckQueue(const std::string& queue) {
    std::unique_ptr<cups_dest_t, DestsDeleter> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr));
    if (!dest) {
        throw std::runtime_error(
            QueueMessage(queue, std::string("cannot be found (") + cupsLastErrorString() + ")."));
    }
    // The value points into dest's options and lives as long as dest. A queue that does not report
    // this option, or its state below, is not refused for that.
    const char* accepting =
        cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    if (accepting != nullptr && std::string(accepting) == "false") {
        throw std::runtime_error(QueueMessage(queue, "does not accept jobs."));
    }
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    // CUPS gives the state as decimal text, so the enum value is turned into text for the
    // comparison.
    if (state != nullptr && std::string(state) == std::to_string(IPP_PSTATE_STOPPED)) {
        throw std::runtime_error(QueueMessage(queue, "is stopped."));
    }
}

void SendToQueue(const std::string& queue, const QString& file, const QPrinter& settings,
                 const std::string& title) {
    // cupsAddOption may move the array and returns the new count, so both are carried from call to
    // call and freed together after the job is sent. For other duplex settings no "sides" is
    // added, which leaves the choice to the queue.
    cups_option_t* options = nullptr;
    int count = 0;
    const std::string copies = std::to_string(std::max(1, settings.copyCount()));
    count = cupsAddOption("copies", copies.c_str(), count, &options);
    if (settings.duplex() == QPrinter::DuplexLongSide) {
        count = cupsAddOption("sides", "two-sided-long-edge", count, &options);
    } else if (settings.duplex() == QPrinter::DuplexShortSide) {
        count = cupsAddOption("sides", "two-sided-short-edge", count, &options);
    }
    const QByteArray path = QFile::encodeName(file);
    // The job number, or 0 on failure. The file's content is sent during the call, so the file may
    // be deleted once it returns.
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.c_str(), path.constData(),
                                   title.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (job == 0) {
        throw std::runtime_error(QueueMessage(
            queue, std::string("did not take the job (") + cupsLastErrorString() + ")."));
    }
}

}  // namespace

void PrintReportPage(const furlox::ReportPage& page, const QPrinter& settings) {
    if (settings.outputFormat() == QPrinter::PdfFormat) {
        // A PDF printer has no queue; without a file name there is nowhere to write.
        if (settings.outputFileName().isEmpty()) throw std::runtime_error(kNoPrinterMessage);
        DrawReportPdf(page, settings, settings.outputFileName());
        return;
    }
    // A queue of the print system: the name before "/" is the queue, after it an instance.
    const std::string queue = settings.printerName().section(QLatin1Char('/'), 0, 0).toStdString();
    if (queue.empty()) throw std::runtime_error(kNoPrinterMessage);
    // Asked before drawing, so that a queue that cannot take the job is reported without the work
    // of laying out and drawing the report.
    CheckQueue(queue);
    // Deletes itself and the PDF at the end of the function, also when an exception leaves it, so
    // it must stay in scope until SendToQueue has returned.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        throw std::runtime_error("The printing could not be prepared: no temporary folder.");
    }
    const QString file = folder.filePath(QStringLiteral("report.pdf"));
    DrawReportPdf(page, settings, file);
    // A title of blanks counts as none: " Summary " gives the job name "Furlox32 Summary", and "
    // " gives plain "Furlox32".
    QString title = Latin1(page.PageTitle).trimmed();
    title = title.isEmpty() ? QStringLiteral("Furlox32") : QStringLiteral("Furlox32 ") + title;
    SendToQueue(queue, file, settings, title.toStdString());
}
