// The help window: the word "HELP" for as long as a mouse button is held on the display.
#pragma once

#include <QWidget>

class QLabel;

class THelpForm : public QWidget {
    Q_OBJECT

  public:
    explicit THelpForm(QWidget* parent = nullptr);

    QLabel* TestLabel() const { return testLabel_; }
    // Centres the window on owner (its frame on owner's frame).
    void CentreOn(const QWidget& owner);

  private:
    QLabel* testLabel_;
};
