// Printing the report page, checked in the text of the PDF file it makes.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include "support/gui_fixture.h"
#include "support/pdf_text.h"

using furlox::guitest::FirstLine;
using furlox::guitest::HasLineDrawing;
using furlox::guitest::MainWindow;
using furlox::guitest::MessageRecorder;
using furlox::guitest::PdfPages;

namespace {

// The printer belongs to the form, so this choice holds for every later print of the same window
// until F1 or another call changes it.
void PrintTo(MainWindow& w, const QString& pdf) {
    QPrinter& printer = w.Form().Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    // In Qt an empty name turns printing to a file off again. The "nothing chosen" row uses this
    // to leave the form without a usable target.
    printer.setOutputFileName(pdf);
}

}  // namespace

// Each test sends the form's printer to a file, prints with F2 or a click on HardCopyLabel, and
// reads the page back as text. The file is read right after the key or click, so printing has to
// be complete when that call returns. Failures are told by the recorded messages instead.
class PrintTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        profile_ = std::make_unique<furlox::guitest::TestProfile>();
        // QSKIP in initTestCase skips every test of the class, including those that only look at
        // messages or at the dialog.
        if (!furlox::guitest::CanReadPdfText()) {
            QSKIP("pdftotext (poppler-utils) is not installed");
        }
    }
    void cleanup() {
        QCOMPARE(furlox::guitest::SweepModalWindows(), 0);
        QCOMPARE(furlox::guitest::UnansweredModalWindows(), 0);
    }

    void aHorseReportPrintsUnderItsName() {
        MainWindow w(profile_->Path());
        const QString pdf = QString::fromStdString(dir_.File("report.pdf"));
        PrintTo(w, pdf);
        QTest::keyClicks(&w.NameEdit(), QStringLiteral("sea lark"));
        QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
        QTest::keyClick(&w.NameEdit(), Qt::Key_F2);

        const QStringList pages = PdfPages(pdf);
        // All 60 rows on one sheet, under the horse's name.
        QCOMPARE(pages.size(), 1);
        QCOMPARE(FirstLine(pages[0]), QStringLiteral("SEA LARK"));
        const QString body = pages[0];
        // The page must hold no line-drawing characters; the check for a run of "-" further down
        // shows that the box was printed in plain characters and not just left out.
        QVERIFY(!HasLineDrawing(body));
        // The horse's rows, and the figure box drawn with "-".
        QVERIFY2(body.contains(QStringLiteral("joslin ben")) ||
                     body.contains(QStringLiteral("JOSLIN BEN")),
                 qPrintable(body));
        QVERIFY2(body.contains(QStringLiteral("----------")), qPrintable(body));
    }

    void theBannerPrintsBeforeAnyReport() {
        MainWindow w(profile_->Path());
        const QString pdf = QString::fromStdString(dir_.File("banner.pdf"));
        PrintTo(w, pdf);
        auto* label = w.Form().findChild<QLabel*>(QStringLiteral("HardCopyLabel"));
        QTest::mouseClick(label, Qt::LeftButton);
        // The label has to show this colour once the print is over. The test of a printer that
        // cannot be opened asks for the same one, so a failure must not leave it looking pressed.
        QCOMPARE(label->palette().color(QPalette::Window), QColor(192, 220, 192));

        const QStringList pages = PdfPages(pdf);
        QCOMPARE(pages.size(), 1);
        const QString body = pages[0];
        QVERIFY(!HasLineDrawing(body));
        // The frame of the notice, printed with "-" (the text reader narrows runs of blanks).
        const auto lineOf = [&](const char* pattern) {
            // With MultilineOption ^ and $ match at every line of the page, while \A still matches
            // only at its very start. The last check uses that difference.
            return body.contains(QRegularExpression(QString::fromLatin1(pattern),
                                                    QRegularExpression::MultilineOption));
        };
        QVERIFY2(lineOf("^ *- +\\* IMPORTANT SYMBOL ADJUSTMENT FOR OFF/SYNTHETIC TRACKS \\* +-$"),
                 qPrintable(body));
        // Exactly 62: only blanks may stand before the dashes and nothing after them, so a line of
        // 61 or 63 does not match.
        QVERIFY(lineOf("^ *-{62}$"));
        QVERIFY(body.contains(
            QRegularExpression(QStringLiteral("updated through : +Mon 01-Jan-2018"))));
        // The title is empty: the page opens with the notice's frame.
        QVERIFY(lineOf("\\A\\s*-{62}$"));
    }

    void aPrinterThatCannotBeOpenedIsShown() {
        MainWindow w(profile_->Path());
        MessageRecorder recorder;
        w.Form().Printer().setPrinterName(QStringLiteral("no printer of this name"));
        auto* label = w.Form().findChild<QLabel*>(QStringLiteral("HardCopyLabel"));
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(recorder.messages.size(), 1u);
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Critical);
        // The error box has been answered by now, and the label must be back in its colour as
        // after a good print.
        QCOMPARE(label->palette().color(QPalette::Window), QColor(192, 220, 192));
    }

    // After any failed print, F1's next choice is taken and F2 prints to it.
    void aFailedPrintDoesNotStopTheNextOne_data() {
        QTest::addColumn<QString>("failingFile");
        QTest::newRow("nothing chosen") << QString();
        // The folder is never made, so the file in it cannot be created although its name is a
        // proper one.
        QTest::newRow("a file that cannot be opened")
            << QString::fromStdString(dir_.File("no such folder/report.pdf"));
    }
    void aFailedPrintDoesNotStopTheNextOne() {
        QFETCH(QString, failingFile);
        MainWindow w(profile_->Path());
        MessageRecorder recorder;
        PrintTo(w, failingFile);
        QTest::keyClicks(&w.NameEdit(), QStringLiteral("sea lark"));
        QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
        QTest::keyClick(&w.NameEdit(), Qt::Key_F2);
        QCOMPARE(recorder.Texts(),
                 QStringList{QStringLiteral("The printer could not be opened. Choose a printer, "
                                            "or printing to a PDF file, with F1.")});

        // F1: the set-up dialog, printing to a PDF file of a name typed there, Print.
        const QString pdf = QString::fromStdString(dir_.File("after-failure.pdf"));
        // Both rows print to this same name. Without the removal, the page left by the first row
        // could pass for the output of the second.
        QFile::remove(pdf);
        // Stays false when the dialog lacks one of the expected fields. The handler then presses
        // Escape, so the test fails at the check below instead of hanging in an open dialog.
        bool chosen = false;
        furlox::guitest::WhenModal([&](QWidget& modal) {
            auto* printers = modal.findChild<QComboBox*>(QStringLiteral("printers"));
            auto* fileName = modal.findChild<QLineEdit*>(QStringLiteral("filename"));
            // A missing box and a missing entry both give -1, so one test covers the two. The
            // object names and the entry text are those of Qt's own print dialog, and the test
            // depends on them.
            const int toFile =
                printers ? printers->findText(QStringLiteral("Print to File (PDF)")) : -1;
            if (toFile >= 0 && fileName != nullptr) {
                printers->setCurrentIndex(toFile);
                fileName->setText(pdf);
                chosen = true;
            }
            QTest::keyClick(&modal, chosen ? Qt::Key_Return : Qt::Key_Escape);
        });
        QTest::keyClick(&w.NameEdit(), Qt::Key_F1);
        QVERIFY(chosen);
        QCOMPARE(w.Form().Printer().outputFileName(), pdf);
        QTest::keyClick(&w.NameEdit(), Qt::Key_F2);

        // The one message is that of the first, failed print; the second must not add another.
        QCOMPARE(recorder.messages.size(), 1u);
        const QStringList pages = PdfPages(pdf);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(FirstLine(pages[0]), QStringLiteral("SEA LARK"));
    }

    void f1OpensThePrinterSetUp() {
        MainWindow w(profile_->Path());
        // Used only to tell whether a dialog of this type came up. It may be gone once the key
        // press returns, so the pointer is compared but not followed.
        QPrintDialog* dialog = nullptr;
        furlox::guitest::WhenModal([&](QWidget& modal) {
            dialog = qobject_cast<QPrintDialog*>(&modal);
            QTest::keyClick(&modal, Qt::Key_Escape);
        });
        QTest::keyClick(&w.NameEdit(), Qt::Key_F1);
        QVERIFY(dialog != nullptr);
    }

  private:
    std::unique_ptr<furlox::guitest::TestProfile> profile_;
    // One folder serves all the tests and rows, so each test that prints needs a file name of its
    // own.
    furlox::test::TempDir dir_;
};

// As the class with Q_OBJECT stands in a .cpp file, its moc output is included after it.
FURLOX_GUI_TEST_MAIN(PrintTest)
#include "mainform_print.moc"
