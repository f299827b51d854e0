/*
 * Emits Click when a left press is followed by a left release inside the label; a release outside
 * it cancels the click.
 */
#include "gui/clicklabel.h"

#include <QMouseEvent>

TClickLabel::TClickLabel(const QString& name, const QString& caption, QWidget* parent)
    : QLabel(caption, parent) {
    setObjectName(name);
    setAlignment(Qt::AlignCenter);
}

void TClickLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Reset before Click is emitted, so slots find the press finished.
    pressed_ = false;
    event->accept();
    if (click) emit Click();
}
