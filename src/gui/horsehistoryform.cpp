/*
 * Shows the recent horses in a pop-up list and closes with accept, cancel or kFocusLost. The model
 * behind recent_ holds the lines and the selection: arrow keys change the model first and Refresh
 * copies it into the list, while a row change in the list is written back to Selected. Until
 * SetModel has run, keys and presses do not touch the model. When the list loses the focus,
 * closing is put off through closePending_ so that a button's click can finish first.
 */
#include "gui/horsehistoryform.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "gui/fonts.h"
#include "gui/keys.h"
#include "gui/mainform.h"
#include "gui/placement.h"

namespace {

constexpr int kItemHeight = 21;

}  // namespace

THorseHistoryForm::THorseHistoryForm(TMainForm& main)
    : QDialog(&main, kSmallWindowFlags), main_(main) {
    setObjectName("HorseHistoryForm");
    setWindowTitle("Horse History");
    setFixedSize(270, 664);

    list_ = new TListBox("HorseHistoryMenu", this);
    list_->setGeometry(0, 0, 270, 634);
    list_->setFont(FittedFont(DesignFont("Lucida Console", kItemHeight), kItemHeight));
    list_->SetItemHeight(kItemHeight);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->SetColours(QColor(64, 64, 64), Qt::cyan);
    list_->KeyDown = [this](QKeyEvent& event) { return HorseHistoryMenuKeyDown(event); };
    list_->MouseDown = [this](QMouseEvent& event) { HorseHistoryMenuMouseDown(event); };
    list_->FocusLost = [this] { HorseHistoryMenuExit(); };
    // Row -1 means that the list has no current row; the model then keeps its selection.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (recent_ && row >= 0) recent_->Selected = row;
    });
    for (int i = 0; i < furlox::RecentHorses::kLines; ++i) {
        list_->addItem(DisplayText(furlox::RecentHorses::kVacant));
    }

    struct ButtonDesign {
        const char* name;
        const char* caption;
        int left;
        void (THorseHistoryForm::*click)();
    };
    // The lefts are 89 apart for buttons 88 wide, which leaves one pixel between them: 1 to 88,
    // then 90 to 177.
    const ButtonDesign buttons[] = {
        {"SaveButton", "SAVE", 1, &THorseHistoryForm::SaveButtonClick},
        {"LoadButton", "LOAD", 90, &THorseHistoryForm::LoadButtonClick},
        {"ClearButton", "CLEAR", 179, nullptr},
    };
    for (const ButtonDesign& design : buttons) {
        auto* button = new QPushButton(design.caption, this);
        button->setObjectName(design.name);
        button->setGeometry(design.left, 634, 88, 32);
        button->setFont(DesignFont("Lucida Console", 19));
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, Qt::black);
        button->setPalette(palette);
        button->setFocusPolicy(Qt::ClickFocus);
        button->setAutoDefault(false);
        if (design.click) connect(button, &QPushButton::clicked, this, design.click);
        // A press took the focus from the list: the window closes once the click is over.
        connect(button, &QPushButton::released, this,
                [this] { QTimer::singleShot(0, this, &THorseHistoryForm::ClosePendingNow); });
    }
}

void THorseHistoryForm::SetModel(furlox::RecentHorses& recent) {
    recent_ = &recent;
    Refresh();
}

void THorseHistoryForm::Refresh() {
    if (!recent_) return;
    // Read before SetLines: removing rows can move the current row, and the currentRowChanged
    // handler would then overwrite Selected.
    const int selected = recent_->Selected;
    list_->SetLines({recent_->Lines.begin(), recent_->Lines.end()});
    if (selected >= 0 && selected < list_->count()) list_->setCurrentRow(selected);
}

void THorseHistoryForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A request left over from an earlier showing must not close this one.
    closePending_ = false;
    FormShow();
    Refresh();
    list_->setFocus(Qt::OtherFocusReason);
}

void THorseHistoryForm::FormShow() {
    const QRect mainFrame = main_.frameGeometry();
    int top = frameGeometry().top();
    // With the main frame at top 100 and 600 high, its centre is at 399; a window frame 700 high
    // then starts at 399 - 350 = 49.
    if (!placed_) {
        // The first showing centres the window on the main window; later ones keep its height.
        top = mainFrame.center().y() - frameGeometry().height() / 2;
        placed_ = true;
    }
    move(mainFrame.left() + 4, top);
    list_->SetColours(QColor(64, 64, 64), Qt::cyan);
}

bool THorseHistoryForm::HorseHistoryMenuKeyDown(QKeyEvent& event) {
    if (!recent_) return false;
    if (EnterOrEscape(
            event, [this] { Accept(); }, [this] { reject(); }))
        return true;
    if (event.key() == Qt::Key_Down) {
        recent_->PopupDown();
        Refresh();
        return true;
    }
    if (event.key() == Qt::Key_Up) {
        recent_->PopupUp();
        Refresh();
        return true;
    }
    return false;
}

void THorseHistoryForm::HorseHistoryMenuMouseDown(QMouseEvent&) {
    // The list has already handled a left press on a line, so Selected holds the clicked row by
    // now.
    Accept();
}

void THorseHistoryForm::Accept() {
    // A refusal by PopupAccept leaves the window open.
    if (!recent_ || !recent_->PopupAccept()) return;
    Refresh();
    accept();
}

void THorseHistoryForm::HorseHistoryMenuExit() {
    closePending_ = true;
    // Closes at once unless a button press is under way; its release closes it instead.
    QTimer::singleShot(0, this, [this] {
        if (QGuiApplication::mouseButtons() == Qt::NoButton) ClosePendingNow();
    });
}

// A button's release and the timer of the focus loss can both lead here; clearing closePending_
// lets only the first close the window. While a name dialog is open, inButton_ holds back a timer
// that fires in its event loop.
void THorseHistoryForm::ClosePendingNow() {
    if (!closePending_ || inButton_ || !isVisible()) return;
    closePending_ = false;
    done(kFocusLost);
}

void THorseHistoryForm::SaveButtonClick() {
    inButton_ = true;
    QInputDialog::getText(this, "SAVE name: ", "list name: ", QLineEdit::Normal, QString());
    inButton_ = false;
    // Makes up for a close that was held back during the dialog.
    ClosePendingNow();
}

void THorseHistoryForm::LoadButtonClick() {
    inButton_ = true;
    QInputDialog::getText(this, "LOAD name", "list name: ", QLineEdit::Normal, QString());
    inButton_ = false;
    ClosePendingNow();
}
