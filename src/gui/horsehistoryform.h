// The pop-up window of the recent horse list.
#pragma once

#include <QDialog>

#include "gui/listbox.h"
#include "reports/recent.h"

class QPushButton;
class TMainForm;

class THorseHistoryForm : public QDialog {
    Q_OBJECT

  public:
    // The result when the list lost the focus to a button of the window.
    static constexpr int kFocusLost = -2;

    explicit THorseHistoryForm(TMainForm& main);

    // The list the window shows and works on.
    void SetModel(furlox::RecentHorses& recent);
    // Lines and selection from the list.
    void Refresh();
    TListBox* List() const { return list_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    bool HorseHistoryMenuKeyDown(QKeyEvent& event);
    void HorseHistoryMenuMouseDown(QMouseEvent& event);
    void HorseHistoryMenuExit();
    void Accept();
    void SaveButtonClick();
    void LoadButtonClick();
    void ClosePendingNow();

    TMainForm& main_;
    furlox::RecentHorses* recent_ = nullptr;
    TListBox* list_ = nullptr;
    bool placed_ = false;
    bool closePending_ = false;
    bool inButton_ = false;
};
