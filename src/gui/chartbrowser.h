// The chart browser: every race day, and the tracks that raced on the day picked.
#pragma once

#include <QDialog>

#include "gui/listbox.h"

class TMainForm;

namespace furlox {
class Database;
}

class TChartBrowser : public QDialog {
    Q_OBJECT

  public:
    TChartBrowser(TMainForm& main, const furlox::Database& db);

    TListBox* DateListBox() const { return dateList_; }
    // The days of a set opened anew.
    void NewData();
    TListBox* TrackListBox() const { return trackList_; }
    TListBox* RaceListBox() const { return raceList_; }

  private:
    void FormCreate();
    void DateListBoxClick();

    const furlox::Database& db_;
    TListBox* dateList_ = nullptr;
    TListBox* trackList_ = nullptr;
    TListBox* raceList_ = nullptr;
};
