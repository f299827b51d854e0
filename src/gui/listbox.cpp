/*
 * Supplies a list control that hands keys, presses and focus losses to hooks set by its owner,
 * along with text and colour helpers. A key is offered to KeyDown first and goes on to the list's
 * own handling only if the hook declines it; a press selects first and then calls MouseDown. Row
 * heights come from a delegate that asks the list for its item height.
 */
#include "gui/listbox.h"

#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {

// Every row of the list is exactly the list's item height.
class FixedRowDelegate : public QStyledItemDelegate {
  public:
    explicit FixedRowDelegate(TListBox& list) : QStyledItemDelegate(&list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), list_.ItemHeight()};
    }

  private:
    const TListBox& list_;
};

}  // namespace

TListBox::TListBox(const QString& name, QWidget* parent) : QListWidget(parent) {
    setObjectName(name);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setItemDelegate(new FixedRowDelegate(*this));
}

void TListBox::SetItemHeight(int pixels) {
    itemHeight_ = pixels;
    // The delegate reads itemHeight_ during layout, so rows already laid out need a new pass to
    // take the new height.
    doItemsLayout();
}

void TListBox::SetLines(const std::vector<std::string>& lines) {
    // takeItem gives up ownership, hence the delete. Going from 5 rows to 3 lines removes rows 4
    // and 3; rows 0 to 2 are then rewritten only where their text differs, which keeps the items
    // themselves.
    const int count = static_cast<int>(lines.size());
    while (this->count() > count) delete takeItem(this->count() - 1);
    for (int i = 0; i < count; ++i) {
        const QString text = DisplayText(lines[static_cast<std::size_t>(i)]);
        if (i < this->count()) {
            if (item(i)->text() != text) item(i)->setText(text);
        } else {
            addItem(text);
        }
    }
}

void TListBox::SetColours(const QColor& background, const QColor& text) {
    QPalette colours = palette();
    // Both groups are set so that the colours stay the same when the window is not active.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Base, background);
        colours.setColor(group, QPalette::Text, text);
    }
    setPalette(colours);
}

int TListBox::SelectedRow() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void TListBox::keyPressEvent(QKeyEvent* event) {
    if (KeyDown && KeyDown(*event)) {
        event->accept();
        return;
    }
    // With no line selected yet, the first arrow key selects the first line.
    const bool arrow = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    if (arrow && count() > 0 && selectedItems().isEmpty()) {
        setCurrentRow(0);
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TListBox::mousePressEvent(QMouseEvent* event) {
    // A left press picks the line under the pointer; other buttons keep the selection.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        QListWidget::mousePressEvent(event);
    }
    event->accept();
    // Runs for the other buttons and for a press on empty space too, with the selection unchanged.
    if (MouseDown) MouseDown(*event);
}

void TListBox::focusOutEvent(QFocusEvent* event) {
    QListWidget::focusOutEvent(event);
    // Another window coming up (a modal box, a pop-up) or the window losing activation does
    // not count: only a move of the focus within this window.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    if (FocusLost) FocusLost();
}

void CancelWhenFocusLost(TListBox& list, QDialog& window) {
    // The close waits for the event loop, so the focus change is finished first; the window may
    // have been closed by then, hence the visibility check.
    list.FocusLost = [&window] {
        QTimer::singleShot(0, &window, [&window] {
            if (window.isVisible()) window.reject();
        });
    };
}

QString DisplayText(const std::string& bytes) {
    QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Latin-1 gives one character per byte and this swap is one for one, so the text keeps its
    // length.
    text.replace(QChar(0x7F), QChar(0x2302));
    return text;
}

QColor GreyTextColour() {
    // The hint text colour, made opaque over the list background.
    const QPalette system = QApplication::palette();
    const QColor hint = system.color(QPalette::Active, QPalette::PlaceholderText);
    const QColor base = system.color(QPalette::Active, QPalette::Base);
    // A hint with red 0.2 and alpha 0.5 over a base with red 1.0 gives 0.1 + 0.5 = 0.6.
    const double a = hint.alphaF();
    return QColor::fromRgbF(static_cast<float>(hint.redF() * a + base.redF() * (1 - a)),
                            static_cast<float>(hint.greenF() * a + base.greenF() * (1 - a)),
                            static_cast<float>(hint.blueF() * a + base.blueF() * (1 - a)));
}

QColor InactiveCaptionTextColour() {
    return QApplication::palette().color(QPalette::Inactive, QPalette::WindowText);
}
