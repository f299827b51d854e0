// The blank window that stands on the screen while Furlox32 creates its windows.
#pragma once

#include <QWidget>

class TSplash : public QWidget {
  public:
    explicit TSplash(QWidget* parent = nullptr);
    void CentreOnScreen();
};
