// The windows keep their sizes in screen pixels whatever the desktop's dots per inch or scale
// factor, and so does their text (this program runs with QT_FONT_DPI=96, 120 and 144, and
// with QT_SCALE_FACTOR=1.25). With FURLOX_SCREENSHOTS=DIR it leaves its grabs of the
// combination list and a message box there.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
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

// Keeps a grab for a look by eye, named after the desktop's dots per inch.
void KeepScreenshot(const QImage& image, const QString& what) {
    const QString dir = qEnvironmentVariable("FURLOX_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    const QString dpi = qEnvironmentVariable("QT_FONT_DPI", QStringLiteral("scaled"));
    QVERIFY(image.save(QDir(dir).filePath(QStringLiteral("%1-%2dpi.png").arg(what, dpi))));
}

// Where a cut-off glyph of a check box or radio button's caption would show: the control's
// right edge, and the rows above and below the caption. Each must be the colour the control
// stands on; an empty answer when they are.
QString GlyphsAtTheEdges(QWidget& control, int captionLeft) {
    const QImage image = control.grab().toImage();
    const QRgb ground = image.pixel(0, 0);
    const QRect edges = image.rect();
    QString found;
    auto check = [&](int x, int y) {
        if (found.isEmpty() && image.pixel(x, y) != ground) {
            found = QStringLiteral("a glyph at %1,%2").arg(x).arg(y);
        }
    };
    for (int y = 0; y <= edges.bottom(); ++y) check(edges.right(), y);
    for (int x = captionLeft; x <= edges.right(); ++x) {
        check(x, 0);
        check(x, edges.bottom());
    }
    return found;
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

    // The check boxes and radio buttons of the combination list as designed: a 13-pixel box,
    // the caption's box within its control and its glyphs clear of the control's edges.
    void comboListCaptionsStandWhole_data() {
        QTest::addColumn<QString>("other");
        QTest::newRow("a trainer's list") << "Jockey";
        QTest::newRow("a jockey's list") << "Trainer";
    }
    void comboListCaptionsStandWhole() {
        QFETCH(QString, other);
        MainWindow w(profile_->Path());
        TNoSuchCOMBO& combo = *w.Form().windows().NoSuchCOMBO;
        combo.Setup(w.Session().Combo,
                    furlox::ComboCaptions{"Trainer =  SMITH JOHN", "Trainer Combos", "SMITH JOHN",
                                          other.toStdString()});
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        const QImage shot = combo.grab().toImage();
        QCOMPARE(shot.size(), QSize(792, 713));
        if (other == QLatin1String("Jockey"))
            KeepScreenshot(shot, QStringLiteral("combination-list"));
        int buttons = 0;
        for (QAbstractButton* button : combo.findChildren<QAbstractButton*>()) {
            if (qobject_cast<QPushButton*>(button) != nullptr) continue;
            ++buttons;
            const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QStyle& style = *button->style();
            const QRect box = style.subElementRect(
                radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option,
                button);
            const QRect caption = style.subElementRect(
                radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option,
                button);
            const QString name = button->objectName() + " \"" + button->text() + "\"";
            QVERIFY2(box.size() == QSize(13, 13), qPrintable(name));
            QVERIFY2(button->rect().contains(caption), qPrintable(name));
            QVERIFY2(
                QFontMetrics(button->font()).horizontalAdvance(button->text()) <= caption.width(),
                qPrintable(name));
            const QString glyph = GlyphsAtTheEdges(*button, caption.left());
            QVERIFY2(glyph.isEmpty(), qPrintable(name + ": " + glyph));
        }
        QCOMPARE(buttons, 15 + 4);
        if (other == QLatin1String("Jockey"))
            KeepScreenshot(shot, QStringLiteral("combination-list"));
        combo.hide();
    }

    // The program's message boxes take the default font in pixels, like the windows.
    void messageBoxTextInPixels() {
        MainWindow w(profile_->Path());
        QVERIFY(QApplication::font().pixelSize() > 0);
        int labelPixels = 0;
        QImage shot;
        furlox::guitest::WhenModal([&](QWidget& modal) {
            if (auto* label = modal.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                labelPixels = QFontInfo(label->font()).pixelSize();
            }
            shot = modal.grab().toImage();
            QTest::keyClick(&modal, Qt::Key_Escape);
        });
        furlox::gui::ShowMessage(
            &w.Form(), furlox::gui::MessageKind::Critical,
            QStringLiteral("The address https://www.vellacor.example/index.htm could not be "
                           "opened: no web browser was found."));
        QCOMPARE(labelPixels, QApplication::font().pixelSize());
        KeepScreenshot(shot, QStringLiteral("message-box"));
    }

  private:
    std::unique_ptr<furlox::guitest::TestProfile> profile_;
};

FURLOX_GUI_TEST_MAIN(ScreenPixelsTest)
#include "screen_pixels.moc"
