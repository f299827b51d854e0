// The windows keep their sizes in screen pixels whatever the desktop's dots per inch or scale
// factor (this program runs with QT_FONT_DPI=144, and with QT_SCALE_FACTOR=1.25).
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <memory>

#include "gui/chartbrowser.h"
#include "gui/helpform.h"
#include "gui/horsehistoryform.h"
#include "gui/nosuchcombo.h"
#include "gui/pdfbooks.h"
#include "gui/weblinkform.h"
#include "support/gui_fixture.h"

using furlox::guitest::MainWindow;

namespace {

// The pixels a window fills on the screen.
QSize ScreenPixels(QWidget& window) {
    return window.grab().size();
}

}  // namespace

class ScreenPixelsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        profile_ = std::make_unique<furlox::guitest::TestProfile>();
        // What the desktop asks for is there: 144 dots per inch, or a scale factor.
        QVERIFY(!qEnvironmentVariableIsEmpty("QT_FONT_DPI") ||
                !qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"));
    }

    void mainWindowInBothLayouts() {
        MainWindow w(profile_->Path());
        TMainForm& form = w.Form();
        QCOMPARE(form.devicePixelRatioF(), 1.0);
        QCOMPARE(ScreenPixels(form), QSize(970, 557));
        QCOMPARE(form.geometry().size(), QSize(970, 557));
        auto* jockey = form.findChild<QLabel*>(QStringLiteral("JockeyLabel"));
        QVERIFY(jockey != nullptr);
        QCOMPARE(jockey->geometry(), QRect(755, 477, 180, 60));

        QTest::mouseClick(form.findChild<QLabel*>(QStringLiteral("ORIENT")), Qt::LeftButton);
        QCOMPARE(ScreenPixels(form), QSize(804, 602));
        QCOMPARE(jockey->geometry(), QRect(612, 525, 180, 60));
    }

    void otherWindows() {
        MainWindow w(profile_->Path());
        const AppWindows& windows = w.Form().windows();
        QCOMPARE(ScreenPixels(*windows.HorseHistoryForm), QSize(270, 664));
        QCOMPARE(ScreenPixels(*windows.PDFbooks), QSize(600, 596));
        QCOMPARE(ScreenPixels(*windows.WebLinkForm), QSize(440, 151));
        QCOMPARE(ScreenPixels(*windows.HelpForm), QSize(384, 262));
        QCOMPARE(ScreenPixels(*windows.NoSuchCOMBO), QSize(792, 713));
    }

  private:
    std::unique_ptr<furlox::guitest::TestProfile> profile_;
};

FURLOX_GUI_TEST_MAIN(ScreenPixelsTest)
#include "screen_pixels.moc"
