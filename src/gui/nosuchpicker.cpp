/*
 * Runs the name list window for trainers, jockeys and horses with one implementation; the kind
 * picks the configuration, size, place and list colour. The choice lives in the NameNeighbourhood
 * model: keys and clicks change it there, and Refresh copies its lines and selected line back into
 * the list. Keys do nothing until SetModel has supplied a model. Typed characters go to the model
 * together with the database, and its answer decides whether the dialog is accepted, rejected or
 * stays open.
 */
#include "gui/nosuchpicker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <optional>

#include "gui/fonts.h"
#include "gui/keys.h"
#include "gui/mainform.h"
#include "gui/placement.h"

namespace {

using furlox::PickerKind;

// What the three windows show differently; the behaviour differences live in PickerConfig.
struct PickerLook {
    QSize size;           // the list fills the window
    bool besideMainLeft;  // left edge 4 pixels right of the main window's
    bool greyTextColour;  // list background: grey text, otherwise inactive caption text
};

// Horse leaves the switch by break, so the final return serves it and the function returns a look
// whatever the value.
PickerLook LookFor(PickerKind kind) {
    switch (kind) {
        case PickerKind::Trainer:
            return {{559, 559}, false, true};
        case PickerKind::Jockey:
            return {{559, 559}, false, false};
        case PickerKind::Horse:
            break;
    }
    return {{576, 559}, true, false};
}

constexpr int kItemHeight = 37;

// An empty result means the key does not move the selection; ListKeyDown then tries it as a typed
// character.
std::optional<furlox::PickerKey> PickerKeyOf(int key) {
    switch (key) {
        case Qt::Key_Up:
            return furlox::PickerKey::Up;
        case Qt::Key_Down:
            return furlox::PickerKey::Down;
        case Qt::Key_PageUp:
            return furlox::PickerKey::PageUp;
        case Qt::Key_PageDown:
            return furlox::PickerKey::PageDown;
        case Qt::Key_Home:
            return furlox::PickerKey::Home;
        case Qt::Key_End:
            return furlox::PickerKey::End;
        default:
            return std::nullopt;
    }
}

}  // namespace

TNoSuchPicker::TNoSuchPicker(PickerKind kind, TMainForm& main)
    : QDialog(&main, kSmallWindowFlags), config_(furlox::PickerConfigFor(kind)), main_(main) {
    const PickerLook look = LookFor(kind);
    setObjectName(config_.formName);
    setWindowTitle(config_.formName);
    setFixedSize(look.size);

    list_ = new TListBox(config_.listName, this);
    list_->setGeometry(QRect(QPoint(0, 0), look.size));
    list_->setFont(FittedFont(DesignFont("Lucida Console", kItemHeight, true), kItemHeight));
    list_->SetItemHeight(kItemHeight);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QColor background = look.greyTextColour ? GreyTextColour() : InactiveCaptionTextColour();
    list_->SetColours(background, Qt::yellow);
    list_->KeyDown = [this](QKeyEvent& event) { return ListKeyDown(event); };
    list_->MouseDown = [this](QMouseEvent& event) { ListMouseDown(event); };
    for (int i = 0; i < furlox::NameNeighbourhood::kVisibleLines; ++i) list_->addItem(QString());
}

// Both objects are held by pointer, so the caller must keep them alive for as long as the window
// can take keys or clicks.
void TNoSuchPicker::SetModel(furlox::NameNeighbourhood& model, furlox::Database& db) {
    model_ = &model;
    db_ = &db;
    Refresh();
}

void TNoSuchPicker::Refresh() {
    if (!model_) return;
    list_->SetLines(model_->Lines());
    list_->setCurrentRow(model_->SelectedLine);
}

void TNoSuchPicker::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    list_->setFocus(Qt::OtherFocusReason);
}

void TNoSuchPicker::FormShow() {
    const QRect mainFrame = main_.frameGeometry();
    const QScreen* desktop = main_.screen() ? main_.screen() : QApplication::primaryScreen();
    const QRect area = desktop ? desktop->availableGeometry() : QRect(0, 0, 1024, 768);
    const int width = frameGeometry().width();
    // On a screen area 1920 pixels wide starting at 0, center().x() is 959, so a frame 559 wide
    // gets 959 - 279 = 680. The height never depends on the kind.
    const int left =
        LookFor(config_.kind).besideMainLeft ? mainFrame.left() + 4 : area.center().x() - width / 2;
    move(left, mainFrame.top() + 24);
}

bool TNoSuchPicker::ListKeyDown(QKeyEvent& event) {
    if (!model_) return true;
    if (const auto key = PickerKeyOf(event.key())) {
        model_->MoveSelection(*key);
        Refresh();
        return true;
    }
    const int c = KeyCharacter(event);
    // Codes outside this range are swallowed, which also keeps the cast to char below within
    // ASCII.
    if (c < 0 || c >= kFirstNonAsciiCode) return true;
    const furlox::PickerResult result = model_->TypeCharacter(*db_, static_cast<char>(c));
    // The list is brought up to date before the dialog ends, so it agrees with the model when the
    // result is read.
    Refresh();
    if (result == furlox::PickerResult::Accept) accept();
    if (result == furlox::PickerResult::Cancel) reject();
    return true;
}

// A click chooses and closes in one step, whereas the arrow and page keys leave the window open.
void TNoSuchPicker::ListMouseDown(QMouseEvent&) {
    if (model_ && list_->currentRow() >= 0) model_->Select(list_->currentRow());
    Refresh();
    accept();
}

TNoSuchTRAINER::TNoSuchTRAINER(TMainForm& main) : TNoSuchPicker(PickerKind::Trainer, main) {}
TNoSuchJockey::TNoSuchJockey(TMainForm& main) : TNoSuchPicker(PickerKind::Jockey, main) {}
TNoSuchHORSE::TNoSuchHORSE(TMainForm& main) : TNoSuchPicker(PickerKind::Horse, main) {}
