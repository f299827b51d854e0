// The labels of the main window that act as buttons.
#pragma once

#include <QLabel>
#include <QString>

// A label that answers a click of the left button.
class TClickLabel : public QLabel {
    Q_OBJECT

  public:
    TClickLabel(const QString& name, const QString& caption, QWidget* parent);

  signals:
    void Click();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool pressed_ = false;
};
