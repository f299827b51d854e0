// The combination list of a trainer or jockey: one line per horse, sortable four ways.
#pragma once

#include <QDialog>

#include "gui/listbox.h"
#include "reports/combo.h"
#include "reports/session.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStyle;
class TMainForm;

class TNoSuchCOMBO : public QDialog {
    Q_OBJECT

  public:
    explicit TNoSuchCOMBO(TMainForm& main);

    // Before a showing: the lines of model, with its selected line, and the captions.
    void Setup(furlox::ComboList& model, const furlox::ComboCaptions& captions);
    TListBox* List() const { return comboList_; }
    // Selects the model's line with up to 15 lines after it in view.
    void Recentre();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    bool ComboListKeyDown(QKeyEvent& event);
    void ComboListMouseDown(QMouseEvent& event);
    void RadioSortClick(int index);
    void ShowLines();
    // The sort items' captions stand whole in the radio group.
    void FitSortCaptions();

    TMainForm& main_;
    furlox::ComboList* model_ = nullptr;
    TListBox* comboList_ = nullptr;
    QLabel* humanLabel_ = nullptr;
    QLabel* humanName_ = nullptr;
    QGroupBox* radioSort_ = nullptr;
    QButtonGroup* radioItems_ = nullptr;
    QCheckBox* humanCheckBox_ = nullptr;
    QStyle* buttonStyle_ = nullptr;
};
