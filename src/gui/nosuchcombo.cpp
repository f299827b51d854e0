/*
 * Builds and runs a pick-list dialog over a ComboList model: fixed-pixel controls above one long
 * list of lines. The constructor lays out the controls, and Setup then binds the model and
 * captions; until it has run there is no model, and the handlers that need one do nothing. The
 * model holds the sort order and the selected row, while the list widget is only refilled from it.
 * Each re-sort, by radio button or Backspace, therefore changes the model first, then calls
 * ShowLines, then Recentre. The caption helpers shrink fonts until the text fits its fixed box.
 */
#include "gui/nosuchcombo.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/fonts.h"
#include "gui/keys.h"
#include "gui/mainform.h"
#include "gui/placement.h"

namespace {

// Row height in pixels, and also the size asked of the list's font, so the two change together.
// The 593-pixel list shows 593 / 19 = 31 whole rows.
constexpr int kItemHeight = 19;
// Lines kept in view after the selected one.
constexpr int kContextLines = 15;

// One row of the check box table. Without tabStop a box takes focus by mouse click only and stays
// out of the Tab order.
struct CheckBoxDesign {
    const char* name;
    const char* caption;
    QRect geometry;
    int fontPixels;  // 0: the window's font
    bool tabStop;
};

// The constructor picks out HumanCheckBox by its name, and Setup uses that pointer unchecked, so
// an entry of that name must stay in the table.
const CheckBoxDesign kCheckBoxes[] = {
    {"ColtsCheckBox", "COLTS +", {360, 1, 120, 20}, 19, false},
    {"FilliesCheckBox", "FILLIES +", {360, 23, 120, 20}, 19, false},
    {"Year2CheckBox", "2 yr-old", {360, 55, 120, 20}, 19, false},
    {"Year3CheckBox", "3 yr-old", {360, 77, 120, 20}, 19, false},
    {"Year4CheckBox", "4 and up", {360, 99, 120, 20}, 19, false},
    {"DirtCheckBox", "DIRT", {510, 1, 75, 20}, 16, false},
    {"TurfCheckBox", "TURF", {510, 23, 75, 20}, 16, false},
    {"ShortFilter", "SHORT", {510, 55, 75, 17}, 16, false},
    {"LongFilter", "LONG", {510, 77, 75, 17}, 16, false},
    {"WIN0filter", "Maiiden", {592, 0, 75, 25}, 0, true},
    {"WIN1filter", "1 WIN", {592, 22, 75, 25}, 0, true},
    {"WIN2filter", "2  WINS", {592, 44, 75, 25}, 0, true},
    {"WIN3filter", "OPEN", {592, 66, 75, 25}, 0, true},
    {"TrackCheckBox", "Track", {690, 23, 75, 17}, 16, false},
    {"HumanCheckBox", "Human", {690, 55, 75, 17}, 16, false},
};

// The position of a caption is the id of its radio button, which RadioSortClick hands to
// ComboSortOfItem; reordering the captions changes what each one sorts by. Setup replaces the
// caption at index 1.
const char* const kSortItems[] = {"Horse", "Human", "Track", "Date"};

// Check boxes and radio buttons as designed: a 13-pixel square or circle, its caption 4 pixels
// beside it, whatever the desktop's dots per inch.
class DesignButtonStyle : public QProxyStyle {
  public:
    // A proxy style takes ownership of its base style, so it gets a fresh instance of the
    // application's style rather than the shared one.
    DesignButtonStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
            case PM_IndicatorWidth:
            case PM_IndicatorHeight:
            case PM_ExclusiveIndicatorWidth:
            case PM_ExclusiveIndicatorHeight:
                return kIndicatorPixels;
            case PM_CheckBoxLabelSpacing:
            case PM_RadioButtonLabelSpacing:
                return kCaptionGap;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

  private:
    static constexpr int kIndicatorPixels = 13;
    static constexpr int kCaptionGap = 4;
};

// Whether the glyphs of text, centred on a line of height pixels as a caption is, stay
// within it, a pixel clear of either edge (the edge pixel of a smoothed glyph). The design's
// fonts filled their boxes with less room above and below the glyphs than the families here.
bool GlyphsFitHeight(const QFont& font, const QString& text, int height) {
    const QFontMetricsF metrics(font);
    const QRectF glyphs = metrics.tightBoundingRect(text);
    // The line is centred by ascent plus descent. With height 17, ascent 13 and descent 3, the
    // baseline lies at (17 - 16) / 2 + 13 = 13.5; a glyph top of -11 then gives 2.5, which passes
    // the test for at least 1.
    const qreal baseline = (height - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
    return baseline + glyphs.top() >= 1 && baseline + glyphs.bottom() <= height - 1;
}

// design as it is when button's caption stands whole beside its box: lowered until its glyphs
// fit the button's height, then narrowed to the width the caption has.
QFont CaptionFont(const QAbstractButton& button, const QFont& design) {
    // The style works out the caption's area from the button's present size and text, so geometry,
    // text and style must be set before this function is called.
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const bool radio = qobject_cast<const QRadioButton*>(&button) != nullptr;
    const QRect caption = button.style()->subElementRect(
        radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, &button);
    QFont font = design;
    // Stops at 6 pixels even when the glyphs are still too tall, so the loop ends for every
    // caption.
    while (font.pixelSize() > 6 && !GlyphsFitHeight(font, button.text(), button.height())) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    return FontFittingText(font, button.text(), caption.width());
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setFont(DesignFont("Lucida Console", 16));
    button->setFocusPolicy(Qt::ClickFocus);
    // Push buttons in a QDialog are auto-default unless told otherwise, and could then take the
    // Enter key.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TNoSuchCOMBO::TNoSuchCOMBO(TMainForm& main) : QDialog(&main, kSmallWindowFlags), main_(main) {
    setObjectName("NoSuchCOMBO");
    setFont(DesignFont("MS Sans Serif", 11));
    setFixedSize(792, 713);

    // First in the Tab order: it has the focus when the window opens.
    comboList_ = new TListBox("ComboList", this);
    comboList_->setGeometry(0, 120, 792, 593);
    comboList_->setFont(FittedFont(DesignFont("Lucida Console", kItemHeight, true), kItemHeight));
    comboList_->SetItemHeight(kItemHeight);
    comboList_->SetColours(InactiveCaptionTextColour(), Qt::yellow);
    comboList_->KeyDown = [this](QKeyEvent& event) { return ComboListKeyDown(event); };
    comboList_->MouseDown = [this](QMouseEvent& event) { ComboListMouseDown(event); };
    // Keeps the model's selection in step with the list. An emptied list reports row -1 here too,
    // which ShowLines has to allow for.
    connect(comboList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (model_) model_->Selected = row;
    });

    MakeButton(this, "SaveButton", "Save List", {30, 0, 150, 30});

    humanLabel_ = new QLabel(this);
    humanLabel_->setObjectName("HumanLabel");
    humanLabel_->setGeometry(30, 30, 150, 30);
    humanLabel_->setFont(DesignFont("Lucida Console", 16));
    humanLabel_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);

    humanName_ = new QLabel(this);
    humanName_->setObjectName("HumanName");
    humanName_->setGeometry(30, 60, 200, 60);
    humanName_->setFont(DesignFont("Lucida Console", 24, true));
    humanName_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (QLabel* label : {humanLabel_, humanName_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }

    buttonStyle_ = new DesignButtonStyle;
    // QWidget::setStyle does not take ownership, so the one style shared by the radio buttons and
    // check boxes is given to the dialog to delete.
    buttonStyle_->setParent(this);
    radioSort_ = new QGroupBox("Sort", this);
    radioSort_->setObjectName("RadioSort");
    radioSort_->setGeometry(232, 0, 105, 120);
    radioSort_->setFont(DesignFont("Lucida Console", 16));
    radioItems_ = new QButtonGroup(radioSort_);
    auto* column = new QVBoxLayout(radioSort_);
    column->setContentsMargins(8, 2, 2, 2);
    column->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto* item = new QRadioButton(kSortItems[i], radioSort_);
        item->setObjectName(QString("RadioSortItem%1").arg(i));
        item->setStyle(buttonStyle_);
        radioItems_->addButton(item, i);
        column->addWidget(item);
    }
    connect(radioItems_, &QButtonGroup::idClicked, this, &TNoSuchCOMBO::RadioSortClick);

    for (const CheckBoxDesign& design : kCheckBoxes) {
        auto* box = new QCheckBox(design.caption, this);
        box->setObjectName(design.name);
        box->setGeometry(design.geometry);
        box->setStyle(buttonStyle_);
        box->setFont(CaptionFont(*box, design.fontPixels > 0
                                           ? DesignFont("Lucida Console", design.fontPixels)
                                           : font()));
        if (!design.tabStop) box->setFocusPolicy(Qt::ClickFocus);
        if (QString(design.name) == "HumanCheckBox") humanCheckBox_ = box;
    }
    FitSortCaptions();

    MakeButton(this, "CheckAllButton", "RESET", {630, 88, 150, 30});
}

void TNoSuchCOMBO::FitSortCaptions() {
    // Applies the layout now, as the buttons would otherwise not have their final sizes before the
    // window is shown, and CaptionFont measures those sizes.
    radioSort_->layout()->activate();
    for (QAbstractButton* item : radioItems_->buttons()) {
        // Starts from the group's font, not the item's present one, so a caption that was shrunk
        // can grow again when a shorter text replaces it.
        item->setFont(CaptionFont(*item, radioSort_->font()));
    }
}

// Keeps a pointer to model, not a copy, so the model must outlive its use by this window. Calling
// it again rebinds the window to another model and captions.
void TNoSuchCOMBO::Setup(furlox::ComboList& model, const furlox::ComboCaptions& captions) {
    model_ = &model;
    setWindowTitle(DisplayText(captions.caption));
    humanLabel_->setText(DisplayText(captions.humanLabel));
    // The name stands on one line: a long one is narrowed to the label's width.
    const QString name = DisplayText(captions.humanName);
    humanName_->setFont(
        FontFittingText(DesignFont("Lucida Console", 24, true), name, humanName_->width()));
    humanName_->setText(name);
    humanCheckBox_->setText(DisplayText(captions.otherCaption));
    // "Trainer" is wider than the box was drawn for; there is room up to the window's edge.
    const QFont design = DesignFont("Lucida Console", 16);
    humanCheckBox_->setFont(design);
    // The size hint depends on the text and the full-size font, so both are set first, and the
    // font is fitted only after the resize. The box starts at x = 690 in a 792-pixel window, so
    // its width lies between 75 and 102: a hint of 90 is kept, one of 130 becomes 102.
    humanCheckBox_->resize(std::clamp(humanCheckBox_->sizeHint().width(), 75, width() - 690), 17);
    humanCheckBox_->setFont(CaptionFont(*humanCheckBox_, design));
    radioItems_->button(1)->setText(DisplayText(captions.otherCaption));
    FitSortCaptions();
    ShowLines();
}

void TNoSuchCOMBO::ShowLines() {
    if (!model_) return;
    // Clearing and refilling the list can overwrite Selected through the currentRowChanged
    // connection, so it is saved here and put back before the row is selected again.
    const int selected = model_->Selected;
    comboList_->clear();
    comboList_->SetLines(model_->Lines());
    model_->Selected = selected;
    if (selected >= 0 && selected < comboList_->count()) comboList_->setCurrentRow(selected);
}

void TNoSuchCOMBO::Recentre() {
    if (!model_) return;
    const int count = comboList_->count();
    const int selected = model_->Selected;
    if (count == 0 || selected < 0 || selected >= count) return;
    // Starting from the top makes the result independent of the earlier scroll position. With 100
    // lines and row 40 selected, scrolling down to row 55 puts that row at the bottom and leaves
    // row 40 about mid-list. Near the end, row 95 asks for row 99, the last one. The second scroll
    // moves the list only if the selected row is out of view.
    comboList_->scrollToTop();
    comboList_->scrollToItem(comboList_->item(std::min(selected + kContextLines, count - 1)));
    comboList_->scrollToItem(comboList_->item(selected));
    comboList_->setCurrentRow(selected);
}

void TNoSuchCOMBO::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    comboList_->setFocus(Qt::OtherFocusReason);
    Recentre();
}

// Centres the window horizontally on the main window's frame, 24 pixels below its top edge; it
// runs at every showing, so it follows a main window that has moved.
void TNoSuchCOMBO::FormShow() {
    const QRect mainFrame = main_.frameGeometry();
    move(mainFrame.center().x() - frameGeometry().width() / 2, mainFrame.top() + 24);
}

// Returns true when the key is used up. Backspace counts as used up even with no model or an empty
// one, when nothing is re-sorted.
bool TNoSuchCOMBO::ComboListKeyDown(QKeyEvent& event) {
    if (EnterOrEscape(event, *this)) return true;
    if (KeyCharacter(event) != kBackspaceCode) return false;
    if (model_ && !model_->Empty()) {
        model_->ToggleHorsePersonSort();
        ShowLines();
        Recentre();
    }
    return true;
}

// Any press on the list closes the dialog as accepted, whichever button it was; the choice is left
// in the model's Selected.
void TNoSuchCOMBO::ComboListMouseDown(QMouseEvent&) {
    accept();
}

void TNoSuchCOMBO::RadioSortClick(int index) {
    if (!model_ || model_->Empty()) return;
    // The click moved the focus to the radio button; the list takes it back so that Enter, Escape
    // and Backspace reach ComboListKeyDown again.
    comboList_->setFocus(Qt::OtherFocusReason);
    model_->SortBy(furlox::ComboSortOfItem(index));
    ShowLines();
    Recentre();
    comboList_->setFocus(Qt::OtherFocusReason);
}
