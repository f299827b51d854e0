// Printing to the queues of a print system: a scheduler of the test's own with two queues
// that write their jobs as PDF files, read back with pdftotext.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QTest>

#include <memory>

#include "support/gui_fixture.h"
#include "support/pdf_text.h"
#include "support/private_cups.h"

using furlox::guitest::FirstLine;
using furlox::guitest::HasLineDrawing;
using furlox::guitest::MainWindow;
using furlox::guitest::MessageRecorder;
using furlox::guitest::PdfPages;

namespace {

// These names serve for making the queues, for comparing with the printer's name and for finding
// the entry in the dialog, so they have to be the same text everywhere.
const QString kDefaultQueue = QStringLiteral("FurloxPDF");
const QString kOtherQueue = QStringLiteral("Paddock");

// Adds to what the box holds, so it needs an empty box, and expects the report to be ready when
// the Return key press comes back; the print follows directly.
void LookUp(MainWindow& w, const QString& name) {
    QTest::keyClicks(&w.NameEdit(), name);
    QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
}

}  // namespace

// A scheduler is started once and the tests share it along with its finished jobs. Each test
// therefore counts a queue's job files before printing and then waits for one beyond that number,
// as the scheduler writes them in its own time. Messages need no wait: they are checked right
// after the key or click.
class PrintQueueTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!furlox::guitest::CanReadPdfText()) {
            QSKIP("pdftotext (poppler-utils) is not installed");
        }
        // Before the first printer object: the print system is asked where its server is once.
        cups_ = std::make_unique<furlox::guitest::PrivateCups>();
        // A machine on which no scheduler can run skips the tests, but once it runs, a queue that
        // cannot be added is a failure.
        if (!cups_->Running()) {
            QSKIP(qPrintable(QStringLiteral("no print scheduler: ") + cups_->Reason()));
        }
        QVERIFY2(cups_->AddQueue(kOtherQueue, false), qPrintable(cups_->Reason()));
        // The true makes this the default queue, which is the one a new window's printer is
        // expected to have without any choice by F1.
        QVERIFY2(cups_->AddQueue(kDefaultQueue, true), qPrintable(cups_->Reason()));
        profile_ = std::make_unique<furlox::guitest::TestProfile>();
    }
    void cleanup() {
        QCOMPARE(furlox::guitest::SweepModalWindows(), 0);
        QCOMPARE(furlox::guitest::UnansweredModalWindows(), 0);
    }
    // Stops the scheduler while the application still exists, rather than when the test object
    // goes. After an early skip the pointer is empty and reset does nothing.
    void cleanupTestCase() { cups_.reset(); }

    void f2PrintsTheReportToTheDefaultQueue() {
        MainWindow w(profile_->Path());
        MessageRecorder recorder;
        QCOMPARE(w.Form().Printer().printerName(), kDefaultQueue);
        // Taken before the print. Counted afterwards, a quick job might already be included, and
        // the wait would be for a file that never comes.
        const int before = cups_->JobFiles(kDefaultQueue).size();
        LookUp(w, QStringLiteral("sea lark"));
        QTest::keyClick(&w.NameEdit(), Qt::Key_F2);
        QVERIFY2(recorder.messages.empty(), qPrintable(recorder.Texts().join('\n')));

        const QString pdf = cups_->WaitForJobFile(kDefaultQueue, before);
        // An empty name means that no job file came in time; the scheduler's log is then shown,
        // since the program itself reported nothing.
        QVERIFY2(!pdf.isEmpty(), qPrintable(cups_->ErrorLog()));
        const QStringList pages = PdfPages(pdf);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(FirstLine(pages[0]), QStringLiteral("SEA LARK"));
        QVERIFY2(pages[0].contains(QStringLiteral("joslin ben"), Qt::CaseInsensitive),
                 qPrintable(pages[0]));
        // The figure box, printed with "-".
        QVERIFY2(pages[0].contains(QStringLiteral("----------")), qPrintable(pages[0]));
        QVERIFY(!HasLineDrawing(pages[0]));
        // Holds only while this test runs before the one that prints to the other queue. Qt Test
        // runs the slots in the order of their declaration, so the order matters.
        QCOMPARE(cups_->JobFiles(kOtherQueue).size(), 0);
    }

    void theQueueChosenWithF1IsTheOneF2Uses() {
        MainWindow w(profile_->Path());
        MessageRecorder recorder;
        QStringList listed;
        // Gathers the entries first and presses Return only if the wanted queue is among them.
        // Otherwise Escape closes the dialog, and the check after the key press shows what was
        // listed.
        furlox::guitest::WhenModal([&](QWidget& modal) {
            auto* printers = modal.findChild<QComboBox*>(QStringLiteral("printers"));
            if (printers != nullptr) {
                for (int i = 0; i < printers->count(); ++i) listed << printers->itemText(i);
                const int other = printers->findText(kOtherQueue);
                if (other >= 0) printers->setCurrentIndex(other);
            }
            QTest::keyClick(&modal, listed.contains(kOtherQueue) ? Qt::Key_Return : Qt::Key_Escape);
        });
        QTest::keyClick(&w.NameEdit(), Qt::Key_F1);
        QVERIFY2(listed.contains(kDefaultQueue) && listed.contains(kOtherQueue),
                 qPrintable(listed.join(QStringLiteral(", "))));
        QCOMPARE(w.Form().Printer().printerName(), kOtherQueue);

        const int before = cups_->JobFiles(kOtherQueue).size();
        // The default queue may already hold jobs of the test before, so it is compared with its
        // own earlier count and not with 0.
        const int beforeDefault = cups_->JobFiles(kDefaultQueue).size();
        LookUp(w, QStringLiteral("sea lark"));
        auto* label = w.Form().findChild<QLabel*>(QStringLiteral("HardCopyLabel"));
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY2(recorder.messages.empty(), qPrintable(recorder.Texts().join('\n')));
        const QString pdf = cups_->WaitForJobFile(kOtherQueue, before);
        QVERIFY2(!pdf.isEmpty(), qPrintable(cups_->ErrorLog()));
        // value(0) gives an empty string when no page could be read, so the comparison fails
        // cleanly where an index would go out of range.
        QCOMPARE(FirstLine(PdfPages(pdf).value(0)), QStringLiteral("SEA LARK"));
        QCOMPARE(cups_->JobFiles(kDefaultQueue).size(), beforeDefault);
    }

    // A queue that would not print the job now: the error box names it, no job is left
    // waiting, and once the queue is back the next print goes through.
    void aQueueThatCannotPrintGivesTheErrorAndTheNextPrintWorks_data() {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("restart");
        QTest::addColumn<QString>("said");
        // Each row pairs a command that takes the queue out of use with the one that undoes it,
        // and the phrase the error box must hold. A stopped queue and one that rejects jobs are
        // separate states in CUPS, so each has its own pair.
        QTest::newRow("stopped") << "cupsdisable"
                                 << "cupsenable"
                                 << "is stopped";
        QTest::newRow("rejecting jobs") << "cupsreject"
                                        << "cupsaccept"
                                        << "does not accept jobs";
    }
    void aQueueThatCannotPrintGivesTheErrorAndTheNextPrintWorks() {
        QFETCH(QString, stop);
        QFETCH(QString, restart);
        QFETCH(QString, said);
        MainWindow w(profile_->Path());
        MessageRecorder recorder;
        LookUp(w, QStringLiteral("sea lark"));
        QVERIFY(cups_->Run(stop, {kDefaultQueue}));
        const int before = cups_->JobFiles(kDefaultQueue).size();
        QTest::keyClick(&w.NameEdit(), Qt::Key_F2);
        // The queue is put back before anything is checked: a failing check returns from the test,
        // and the queue would stay out of use for those that follow. The result is kept and looked
        // at later.
        const bool restarted = cups_->Run(restart, {kDefaultQueue}).has_value();
        QCOMPARE(recorder.messages.size(), 1u);
        QVERIFY(recorder.messages[0].kind == furlox::gui::MessageKind::Critical);
        QVERIFY2(recorder.messages[0].text.contains(kDefaultQueue) &&
                     recorder.messages[0].text.contains(said),
                 qPrintable(recorder.messages[0].text));
        const auto waiting =
            cups_->Run(QStringLiteral("lpstat"), {QStringLiteral("-o"), kDefaultQueue});
        QVERIFY(waiting.has_value());
        // lpstat -o lists the jobs not yet finished, so empty output means none is waiting. A job
        // left over would print once the queue is back and could be taken for the second one.
        QCOMPARE(waiting->trimmed(), QString());
        QVERIFY(restarted);

        QTest::keyClick(&w.NameEdit(), Qt::Key_F2);
        // Still the one message of the failed attempt, so the second print raised none.
        QCOMPARE(recorder.messages.size(), 1u);
        // The count dates from before the failed attempt. That attempt left no job, so the first
        // new file is that of the second print.
        const QString pdf = cups_->WaitForJobFile(kDefaultQueue, before);
        QVERIFY2(!pdf.isEmpty(), qPrintable(cups_->ErrorLog()));
        QCOMPARE(FirstLine(PdfPages(pdf).value(0)), QStringLiteral("SEA LARK"));
    }

  private:
    std::unique_ptr<furlox::guitest::PrivateCups> cups_;
    std::unique_ptr<furlox::guitest::TestProfile> profile_;
};

// The moc output follows here, as the class is defined in this .cpp file.
FURLOX_GUI_TEST_MAIN(PrintQueueTest)
#include "mainform_printqueue.moc"
