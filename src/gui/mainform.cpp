#include "gui/mainform.h"

#include <QApplication>
#include <QBasicTimer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QTimerEvent>
#include <QValidator>

#include <string>

#include "database/name_fold.h"
#include "database/packed_names.h"
#include "gui/application.h"
#include "gui/chartbrowser.h"
#include "gui/chartimport.h"
#include "gui/commands.h"
#include "gui/filenames.h"
#include "gui/fonts.h"
#include "gui/glass.h"
#include "gui/hardcopy.h"
#include "gui/helpform.h"
#include "gui/keys.h"
#include "reports/banner.h"
#include "shell/profile.h"
#include "shell/shortcut.h"

using furlox::gui::MessageKind;
using furlox::gui::ShowErrors;
using furlox::gui::ShowMessage;

namespace {

const QColor kMoneyGreen(192, 220, 192);
const QColor kTeal(0, 128, 128);
const QColor kWindowColour(255, 253, 248);
const QColor kAqua(0, 255, 255);

struct Layout {
    QSize client;
    QSize glass;
    int characterHeight;
    int labelTop;
    std::array<int, 4> labelLefts;
};
constexpr int kGlassTop = 51;
constexpr int kKeyLabelDrop = 45;
const Layout kWide{{970, 557}, {972, 411}, 16, 477, {35, 275, 515, 755}};
const Layout kTall{{804, 602}, {806, 456}, 19, 525, {12, 212, 412, 612}};

// The name entry with its caret: a solid block 6 pixels wide, the full height of the box.
// The line edit's own caret is only as high as a line of its font, so the box draws its own.
class BlockCaretEdit : public QLineEdit {
  public:
    static constexpr int kCaretWidth = 6;
    static constexpr int kCaretHeight = 42;

    explicit BlockCaretEdit(QWidget* parent) : QLineEdit(parent) {
        connect(this, &QLineEdit::cursorPositionChanged, this, [this] { RestartBlink(); });
        connect(this, &QLineEdit::textChanged, this, [this] { RestartBlink(); });
    }

    // Where the caret stands: after the characters before the cursor (a whole name fits, so
    // the text never scrolls).
    QRect CaretRect() const {
        const QRect inside = contentsRect().marginsRemoved(textMargins());
        const int x = inside.left() + kTextIndent +
                      fontMetrics().horizontalAdvance(text().left(cursorPosition()));
        return {x, (height() - kCaretHeight) / 2, kCaretWidth, kCaretHeight};
    }
    bool CaretShown() const { return hasFocus() && caretOn_; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QLineEdit::paintEvent(event);
        if (!CaretShown()) return;
        QPainter painter(this);
        painter.fillRect(CaretRect(), palette().color(QPalette::Text));
    }
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        RestartBlink();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        blink_.stop();
        update();
    }
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != blink_.timerId()) {
            QLineEdit::timerEvent(event);
            return;
        }
        caretOn_ = !caretOn_;
        update();
    }

  private:
    // The line edit sets its text this far in from its contents.
    static constexpr int kTextIndent = 2;

    void RestartBlink() {
        caretOn_ = true;
        const int flash = QApplication::cursorFlashTime();
        if (hasFocus() && flash > 0) {
            blink_.start(flash / 2, this);
        } else {
            blink_.stop();
        }
        update();
    }

    QBasicTimer blink_;
    bool caretOn_ = true;
};

// The line edit draws no caret of its own.
class NoLineCaretStyle : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The characters a name can hold: those of the packed names, small letters as their capitals.
char16_t NameCapital(char16_t c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}
bool NameCharacter(char16_t c) {
    return c >= kFirstPrintableCode && c < kFirstNonAsciiCode &&
           furlox::PackedCode(static_cast<char>(c)) >= 0;
}
// The name characters of text in capitals. A letter beyond ASCII is folded as the importer
// folds the names of the charts ("\u00d1" is N, "\u00df" SS): the stored names hold it so, and
// dropping it would put the user beside the name.
QString NameCharacters(const QString& text) {
    std::string kept;
    for (const char32_t c : text.toUcs4()) {
        if (c >= kFirstNonAsciiCode) {
            furlox::AppendNameFold(c, kept, furlox::NameFold::Typed);
            continue;
        }
        const char16_t up = NameCapital(static_cast<char16_t>(c));
        if (NameCharacter(up)) kept += static_cast<char>(up);
    }
    return QString::fromLatin1(kept.data(), static_cast<qsizetype>(kept.size()));
}

// Whatever is pasted or dropped into the name entry goes through the filter of typing: only
// name characters stay, in capitals, the accented letters folded.
class NameValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        const int before = static_cast<int>(NameCharacters(input.left(pos)).size());
        input = NameCharacters(input);
        pos = before;
        return Acceptable;
    }
};

void SetColours(QWidget& w, const QColor& background, const QColor& text) {
    QPalette p = w.palette();
    if (background.isValid()) {
        p.setColor(QPalette::Window, background);
        p.setColor(QPalette::Base, background);
        w.setAutoFillBackground(true);
    }
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    w.setPalette(p);
}

QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A name from the name box: its characters are all ASCII.
std::string NameBytes(const QString& text) {
    return text.toLatin1().toStdString();
}

bool ModalOrPopup(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

}  // namespace

TMainForm::TMainForm(furlox::Session& session, MainFormSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      session_(session),
      settings_(std::move(settings)) {
    setObjectName(QStringLiteral("MainForm"));
    setAcceptDrops(true);
    BuildControls();
    ApplyLayout();
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildControls() {
    setFont(DesignFont(QStringLiteral("Lucida Console"), 12));
    SetColours(*this, QColor(), QColor(128, 128, 128));

    nameEdit_ = new BlockCaretEdit(this);
    nameEdit_->setObjectName(QStringLiteral("NameEdit"));
    nameEdit_->setGeometry(4, 4, 440, 43);
    nameEdit_->setFrame(false);
    nameEdit_->setMaxLength(24);
    nameEdit_->setValidator(new NameValidator(nameEdit_));
    nameEdit_->setCursor(Qt::PointingHandCursor);
    {
        QFont font = DesignFont(QStringLiteral("Consolas"), 32);
        // The whole name of 24 characters stands in the box, caret included.
        FitColumns(font, 24, 440 - 4 - 6 - 2);
        nameEdit_->setFont(font);
    }
    SetColours(*nameEdit_, Qt::black, kAqua);
    caretStyle_ = new NoLineCaretStyle;
    caretStyle_->setParent(this);
    nameEdit_->setStyle(caretStyle_);
    nameEdit_->installEventFilter(this);

    auto label = [this](const char* name, const char* caption, QRect place, int height, bool bold,
                        const QColor& background) {
        auto* l = new TClickLabel(QString::fromLatin1(name), QString::fromLatin1(caption), this);
        l->setGeometry(place);
        l->setFont(DesignFont(QStringLiteral("Lucida Console"), height, bold));
        SetColours(*l, background, Qt::black);
        return l;
    };
    orient_ = label("ORIENT", "[orient]", {444, 4, 180, 45}, 24, false, QColor());
    alternateView_ = label("AlternateView", "0", {630, 10, 30, 30}, 16, true, kMoneyGreen);
    hardCopyLabel_ = label("HardCopyLabel", "PRINT", {675, 10, 90, 30}, 24, false, kMoneyGreen);

    glass_ = new TGlass(this);
    glass_->SetLayout(QRect(0, kGlassTop, 972, 411), kWide.characterHeight);

    commandLabels_ = {
        label("WebLinkLabel", "Web Links", {35, 477, 180, 60}, 19, true, kMoneyGreen),
        label("ChartLabel", "PDF Resources", {275, 477, 180, 60}, 19, true, kMoneyGreen),
        label("TrainerLabel", "TRAINER", {515, 477, 180, 60}, 21, true, kMoneyGreen),
        label("JockeyLabel", "JOCKEY", {755, 477, 180, 60}, 21, true, kMoneyGreen)};
    keyLabels_ = {label("f9label", "F9 ", {35, 522, 30, 15}, 13, false, kMoneyGreen),
                  label("f10label", "F10", {275, 522, 30, 15}, 13, false, kMoneyGreen),
                  label("f11label", "F11", {515, 522, 30, 12}, 13, false, kMoneyGreen),
                  label("f12label", "F12", {755, 522, 30, 15}, 13, false, kMoneyGreen)};

    auto button = [this](const char* name, const char* caption, QRect place) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(place);
        b->setFocusPolicy(Qt::NoFocus);
        b->setEnabled(false);
        b->hide();
        return b;
    };
    chartButton_ = button("ChartButton", "CHART", {330, 462, 75, 15});
    trainerButton_ = button("TrainerButton", "TRAINER", {570, 462, 75, 15});
    jockeyButton_ = button("JockeyButton", "JOCKEY", {810, 462, 75, 15});

    ConnectClick(orient_, &TMainForm::ORIENTClick);
    ConnectClick(alternateView_, &TMainForm::AlternateViewClick);
    ConnectClick(hardCopyLabel_, &TMainForm::HardCopyLabelClick);
    const std::array<void (TMainForm::*)(), 4> commands{
        &TMainForm::WebLinkLabelClick, &TMainForm::ChartLabelClick, &TMainForm::TrainerLabelClick,
        &TMainForm::JockeyLabelClick};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        ConnectClick(commandLabels_[i], commands[i]);
        ConnectClick(keyLabels_[i], commands[i]);
    }
    connect(glass_, &TGlass::MouseDown, this,
            [this] { ShowErrors(this, [this] { GLASSMouseDown(); }); });
    connect(glass_, &TGlass::MouseUp, this,
            [this] { ShowErrors(this, [this] { GLASSMouseUp(); }); });

    glass_->viewport()->installEventFilter(this);
    setTabOrder(nameEdit_, glass_);
    nameEdit_->setFocus(Qt::OtherFocusReason);
}

void TMainForm::ConnectClick(TClickLabel* label, void (TMainForm::*handler)()) {
    // A click that comes in before a queued Enter has reached the name box acts after it.
    connect(label, &TClickLabel::Click, this, [this, handler] {
        DeliverPendingEnter();
        ShowErrors(this, [this, handler] { (this->*handler)(); });
    });
}

// ---- Creation, showing, closing ----

void TMainForm::FormCreate() {
    SetColours(*this, kWindowColour, palette().color(QPalette::WindowText));
    setWindowTitle(FileNameText(settings_.ownPath));

    furlox::CreateDesktopShortcut(settings_.ownPath, furlox::kFurlox32ShortcutName,
                                  settings_.desktopFolder);
    if (settings_.is64Bit) {
        // The launcher's old program cannot run on this system; its shortcut goes. A failure
        // is shown, and the window is made all the same.
        ShowErrors(this, [this] {
            furlox::DeleteLauncherShortcut(settings_.profileFolder, settings_.desktopFolder);
        });
    }
    DrawStartUpBanner();
    session_.ShowingHorse = true;
    session_.Recent.BrowseCursor = 0;
    session_.Recent.BrowseFrozen = false;
    nameEdit_->clear();
}

void TMainForm::DrawStartUpBanner() {
    glass_->ReplaceLines(
        furlox::StartUpBannerLines(session_.Db.LastChartText, furlox::DefaultContactLines()));
    session_.Page.LoadRowsFromDisplay(glass_->DisplayLines(furlox::ReportPage::kRows));
    glass_->SetColours(furlox::kBlack, furlox::kAqua);
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_ || event->spontaneous()) return;
    shown_ = true;
    ShowErrors(this, [this] { FormShow(); });
}

void TMainForm::FormShow() {
    ShowingSteps(true);
    PlaceOnScreen(false);
}

void TMainForm::ShowingSteps(bool loadRecentHorses) {
    ApplyLayout();
    QDir().mkpath(ResourcesFolder());
    if (!loadRecentHorses) return;
    try {
        session_.Recent.Load(FileNameBytes(HistoryPath()));
    } catch (const std::exception& error) {
        // The window opens all the same; the message stands in front of it.
        const QString text = QStringLiteral("The list of recent horses could not be read.\n\n") +
                             QString::fromLocal8Bit(error.what());
        QTimer::singleShot(0, this,
                           [this, text] { ShowMessage(this, MessageKind::Critical, text); });
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (lookup_.Close()) FormClose();
    event->accept();
}

void TMainForm::FormClose() {
    try {
        session_.Recent.Save(FileNameBytes(HistoryPath()));
    } catch (const std::exception& error) {
        // The list is written beside the old file and renamed over it, so the old file is
        // still whole; the program ends as asked.
        ShowMessage(this, MessageKind::Critical,
                    QStringLiteral("The list of recent horses could not be saved.\n\n") +
                        QString::fromLocal8Bit(error.what()));
    }
    session_.Db.CloseDatabase();
}

QString TMainForm::ResourcesFolder() const {
    return FileNameText(furlox::FurloxResourcesFolder(settings_.profileFolder));
}

QString TMainForm::HistoryPath() const {
    return QDir(ResourcesFolder()).filePath(QStringLiteral("History.Lst"));
}

// ---- Layouts ----

void TMainForm::ApplyLayout() {
    const Layout& l = wideLayout_ ? kWide : kTall;
    setFixedSize(l.client);
    glass_->SetLayout(QRect(QPoint(0, kGlassTop), l.glass), l.characterHeight);
    for (std::size_t i = 0; i < commandLabels_.size(); ++i) {
        commandLabels_[i]->move(l.labelLefts[i], l.labelTop);
        keyLabels_[i]->move(l.labelLefts[i], l.labelTop + kKeyLabelDrop);
    }
}

void TMainForm::PlaceOnScreen(bool layoutSwitch) {
    const QScreen* s = screen();
    if (s == nullptr) return;
    const QRect area = s->geometry();
    const QSize frame = frameGeometry().size();
    const int left = std::max(0, (area.width() - frame.width()) / 2);
    int top = std::max(0, (area.height() - frame.height()) / 2);
    if (layoutSwitch) top = wideLayout_ ? top / 2 : 0;
    move(area.x() + left, area.y() + top);
}

void TMainForm::ORIENTClick() {
    wideLayout_ = !wideLayout_;
    // History.Lst is not read again: it holds the list as it was at start-up, and reading it
    // would drop the horses looked up since.
    ShowingSteps(false);
    PlaceOnScreen(true);
}

// ---- The name entry ----

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == glass_->viewport()) {
        // Files dropped onto the display are imported like those dropped around it.
        const QEvent::Type type = event->type();
        if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
            return TakeDrag(static_cast<QDropEvent&>(*event));
        }
        return false;
    }
    if (watched != nameEdit_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::KeyPress: {
            const auto& key = static_cast<const QKeyEvent&>(*event);
            if (key.matches(QKeySequence::Paste)) {
                // Filtered before the box cuts it to 24 characters, as if typed.
                DeliverPendingEnter();
                nameEdit_->insert(NameCharacters(QGuiApplication::clipboard()->text()));
                return true;
            }
            // Key repeat can bring the next key before a queued Enter: that Enter goes first,
            // so each key acts on what the one before it left (one lookup each).
            DeliverPendingEnter();
            bool usedUp = false;
            ShowErrors(this, [&] { usedUp = NameEditKeyDown(key) || NameEditKeyPress(key); });
            return usedUp;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // Files dropped onto the name box are chart files too, not a name.
            return TakeDrag(static_cast<QDropEvent&>(*event));
        case QEvent::FocusIn:
            if (!ModalOrPopup(static_cast<QFocusEvent*>(event)->reason())) NameEditEnter();
            break;
        case QEvent::FocusOut:
            // A modal window or a pop-up coming up runs no lookup.
            if (!ModalOrPopup(static_cast<QFocusEvent*>(event)->reason())) LookupAfterFocusLoss();
            break;
        default:
            break;
    }
    return false;
}

void TMainForm::NameEditEnter() {
    nameEdit_->clear();
}

void TMainForm::LookupAfterFocusLoss() {
    if (!lookup_.FocusLost()) return;
    QTimer::singleShot(0, this, [this] {
        if (!lookup_.LookupDue()) return;
        // An empty box has nothing to look up: the page stays (a press on the display for the
        // help window would otherwise blank it). Enter in the empty box still does the lookup.
        if (nameEdit_->text().isEmpty() && !session_.UsePendingName) {
            nameEdit_->setFocus(Qt::OtherFocusReason);
            return;
        }
        ShowErrors(this, [this] { NameEditExit(); });
    });
}

void TMainForm::NameEditExit() {
    if (!lookup_.BeginLookup()) return;
    // However the lookup ends, a failure's message included, the keyboard is back in the box.
    struct Reset {
        LookupTrigger& lookup;
        QLineEdit* box;
        ~Reset() {
            lookup.EndLookup();
            box->clear();
            box->setFocus(Qt::OtherFocusReason);
        }
    } reset{lookup_, nameEdit_};

    SetColours(*nameEdit_, Qt::black, nameEdit_->palette().color(QPalette::Text));
    const QString text = nameEdit_->text().toUpper();
    nameEdit_->setText(text);
    const furlox::ShowRequest& page = session_.LookupName(
        NameBytes(text),
        [this](furlox::NameNeighbourhood& picker) { return ::ShowHorsePicker(*this, picker); });
    ShowPage(page);
}

bool TMainForm::NameEditKeyDown(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // When the recent list opens, its closing looks the chosen horse up; the Enter
            // itself is used up.
            const bool picks =
                session_.Recent.CanPick(session_.UsePendingName, nameEdit_->text().isEmpty());
            ::PickRecentHorse(*this);
            return picks;
        }
        case Qt::Key_Down:
            ArrowKey(furlox::Direction::Down);
            break;
        case Qt::Key_Up:
            ArrowKey(furlox::Direction::Up);
            break;
        case Qt::Key_Left:
            ArrowKey(furlox::Direction::Left);
            break;
        case Qt::Key_Right:
            ArrowKey(furlox::Direction::Right);
            break;
        case Qt::Key_Home:
            ShowMessage(this, MessageKind::Plain, QStringLiteral("[HOME]"));
            break;
        case Qt::Key_F1:
            PrinterSetup();
            break;
        case Qt::Key_F2:
            HardCopy();
            break;
        case Qt::Key_F5:
            ::ShowChartBrowser(*this);
            break;
        case Qt::Key_F9:
            WebLinkLabelClick();
            break;
        case Qt::Key_F10:
            ChartLabelClick();
            break;
        case Qt::Key_F11:
            TrainerButtonClick();
            break;
        case Qt::Key_F12:
            JockeyButtonClick();
            break;
        default:
            break;
    }
    return false;
}

bool TMainForm::NameEditKeyPress(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Backtab) {
        ShowMessage(this, MessageKind::Plain, QStringLiteral("TAB"));
        return true;
    }
    const QString text = event.text();
    if (text.isEmpty()) return false;
    const char16_t c = text.at(0).unicode();
    if (text.size() > 1 || c >= kFirstNonAsciiCode) {
        // Several characters at once (an input method), or a letter beyond ASCII: the name
        // characters among them, folded.
        const QString kept = NameCharacters(text);
        if (!kept.isEmpty()) nameEdit_->insert(kept);
        return true;
    }
    switch (c) {
        case kEnterCode:
            EnterCharacter();
            return true;
        case kEscapeCode:
            close();
            return true;
        case kTabCode:
            ShowMessage(this, MessageKind::Plain, QStringLiteral("TAB"));
            return true;
        default:
            break;
    }
    // Control characters pass; of the others only name characters. The box turns a small
    // letter into its capital as it goes in.
    return c >= kFirstPrintableCode && !NameCharacter(NameCapital(c));
}

void TMainForm::EnterCharacter() {
    lookup_.EnterMovesFocus();
    glass_->setFocus(Qt::OtherFocusReason);
    NameEditExit();
}

void TMainForm::ArrowKey(furlox::Direction direction) {
    const furlox::KeyOutcome outcome = session_.Step(direction);
    if (outcome.show) ShowPage(*outcome.show);
    if (outcome.lookup) QueueLookup(Latin1(*outcome.lookup));
}

void TMainForm::QueueLookup(const QString& name) {
    nameEdit_->setText(name);
    QueueEnter();
}

void TMainForm::QueueEnter() {
    // One Enter at a time: it looks up what the name box holds when it arrives.
    if (lookup_.QueueEnter()) QTimer::singleShot(0, this, [this] { DeliverPendingEnter(); });
}

void TMainForm::DeliverPendingEnter() {
    if (lookup_.EnterDue()) DeliverQueuedEnter();
}

void TMainForm::DeliverQueuedEnter() {
    // One Enter press, key-down and key-up, through the same handlers as a typed one.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(nameEdit_, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(nameEdit_, &up);
}

void TMainForm::ShowPage(const furlox::ShowRequest& request) {
    glass_->ShowPage(request);
}

// ---- Importing chart files ----

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    TakeDrag(*event);
}
void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
    TakeDrag(*event);
}
void TMainForm::dropEvent(QDropEvent* event) {
    TakeDrag(*event);
}

bool TMainForm::TakeDrag(QDropEvent& event) {
    const QMimeData* mime = event.mimeData();
    const QStringList paths = mime ? furlox::gui::DroppedPaths(*mime) : QStringList();
    if (paths.isEmpty()) {
        event.ignore();
        return false;
    }
    if (importing_) {
        // Taken, so that the files do not go into the name box, but refused.
        event.setDropAction(Qt::IgnoreAction);
        event.accept();
        return true;
    }
    event.acceptProposedAction();
    if (event.type() == QEvent::Drop) {
        // The source of the drag is told at once that the files were taken; the import runs
        // after.
        QTimer::singleShot(0, this, [this, paths] {
            ShowErrors(this, [this, &paths] { ImportChartFiles(paths); });
        });
    }
    return true;
}

void TMainForm::ImportChartFilesClick() {
    ImportChartFiles(furlox::gui::ChooseChartFiles(this, furlox::gui::ChartChoice::Files));
}

void TMainForm::ImportChartFiles(const QStringList& paths) {
    if (paths.isEmpty() || lookup_.IsClosed()) return;
    const std::string folder = session_.Db.DataFolder;
    importing_ = true;
    const furlox::gui::ChartImport import = furlox::gui::ImportChartFiles(this, paths, folder);
    importing_ = false;
    // The window may have closed while the import ran: the set is then not opened again.
    if (import.Written() && !lookup_.IsClosed()) {
        try {
            OpenNewSet();
        } catch (const std::exception& error) {
            ShowMessage(this, MessageKind::Critical,
                        furlox::gui::ImportReport(import, folder) +
                            QStringLiteral("\n\nThe new data could not be opened; Furlox32 "
                                           "goes on with the data it opened before.\n\n") +
                            QString::fromLocal8Bit(error.what()));
            return;
        }
    }
    furlox::gui::ShowImportReport(this, import, folder);
}

void TMainForm::OpenNewSet() {
    furlox::Database& db = session_.Db;
    const std::string folder = db.DataFolder;
    const furlox::DayNumber today = db.TodayDay;
    {
        // Tried on its own first, so that a set that cannot be opened leaves the old one open.
        furlox::Database trial;
        trial.OpenDatabase(folder, today);
    }
    const std::int32_t horse = session_.ShownHorse();
    db.CloseDatabase();
    db.OpenDatabase(folder, today);
    if (windows_.ChartBrowser != nullptr) windows_.ChartBrowser->NewData();
    if (const auto page = session_.ReportAfterReopen(horse)) {
        ShowPage(*page);
    } else {
        DrawStartUpBanner();
        session_.ShowingHorse = true;
    }
}

// ---- Labels and buttons ----

void TMainForm::AlternateViewClick() {
    alternateView_->setText(Latin1(session_.NextFigureView()));
}

void TMainForm::WebLinkLabelClick() {
    ::WebLinkLabelClick(*this);
}
void TMainForm::ChartLabelClick() {
    ::ChartLabelClick(*this);
}
void TMainForm::TrainerLabelClick() {
    ::TrainerJockeyCommand(*this, furlox::PersonRole::Trainer);
}
void TMainForm::JockeyLabelClick() {
    ::TrainerJockeyCommand(*this, furlox::PersonRole::Jockey);
}
void TMainForm::TrainerButtonClick() {
    TrainerLabelClick();
}
void TMainForm::JockeyButtonClick() {
    JockeyLabelClick();
}

void TMainForm::ChartButtonClick() {
    if (const auto page = session_.ShowChart(furlox::ChartOption::KeepCursor)) {
        ShowPage(*page);
    }
}

void TMainForm::GLASSMouseDown() {
    THelpForm* help = windows_.HelpForm;
    if (help == nullptr) return;
    help->setWindowTitle(QStringLiteral("HELP"));
    help->CentreOn(*this);
    help->show();
}

void TMainForm::GLASSMouseUp() {
    THelpForm* help = windows_.HelpForm;
    if (help == nullptr) return;
    help->setWindowTitle(QStringLiteral("OKAY"));
    help->hide();
    // The keyboard stays with the main window even where the system gave it to the help
    // window.
    if (isVisible() && !isActiveWindow()) activateWindow();
}

bool TMainForm::OpenUrl(const QUrl& url) {
    const bool opened = openUrlHook_ ? openUrlHook_(url) : QDesktopServices::openUrl(url);
    if (opened) return true;
    // Without a viewer or a browser the desktop says nothing to the user; the program does.
    const QString text =
        url.isLocalFile() ? QStringLiteral(
                                "The file %1 could not be opened: no program to show it was found."
                                "\n\nInstall a PDF viewer, or open the file with one yourself.")
                                .arg(QDir::toNativeSeparators(url.toLocalFile()))
                          : QStringLiteral(
                                "The address %1 could not be opened: no web browser was found."
                                "\n\nInstall a web browser, or open the address in one yourself. "
                                "Furlox32 stays open.")
                                .arg(url.toString());
    ShowMessage(this, MessageKind::Critical, text);
    return false;
}

void TMainForm::SetOpenUrlHook(std::function<bool(const QUrl&)> hook) {
    openUrlHook_ = std::move(hook);
}

// ---- Printing ----

QPrinter& TMainForm::Printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void TMainForm::SetPrinterSetupHook(std::function<void(QPrinter&)> hook) {
    printerSetupHook_ = std::move(hook);
}

void TMainForm::PrinterSetup() {
    if (printerSetupHook_) {
        printerSetupHook_(Printer());
        return;
    }
    QPrintDialog dialog(&Printer(), this);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog1"));
    dialog.exec();
}

void TMainForm::HardCopy() {
    PrintReportPage(session_.Page, Printer());
}

void TMainForm::HardCopyLabelClick() {
    SetColours(*hardCopyLabel_, kTeal, Qt::black);
    hardCopyLabel_->repaint();
    // Green again however the printing ends, so the label never stays in its busy colour.
    struct Restore {
        QLabel* label;
        ~Restore() { SetColours(*label, kMoneyGreen, Qt::black); }
    } restore{hardCopyLabel_};
    HardCopy();
}
