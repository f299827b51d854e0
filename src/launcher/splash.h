// The blank window that stands on the screen while the launcher does its start-up work.
#pragma once

#include <QWidget>

namespace furlox {

class TSplash : public QWidget {
  public:
    explicit TSplash(QWidget* parent = nullptr);
};

}  // namespace furlox
