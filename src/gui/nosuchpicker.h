// The name neighbourhood pickers TNoSuchTRAINER, TNoSuchJockey and TNoSuchHORSE: one window
// configured by the small table of their differences, shown with the names of the trainer,
// jockey or horse neighbourhood.
#pragma once

#include <QDialog>

#include "gui/listbox.h"
#include "reports/neighbourhood.h"

class TMainForm;

namespace furlox {
class Database;
}

class TNoSuchPicker : public QDialog {
    Q_OBJECT

  public:
    TNoSuchPicker(furlox::PickerKind kind, TMainForm& main);

    // The neighbourhood the window shows and works on until the next call.
    void SetModel(furlox::NameNeighbourhood& model, furlox::Database& db);
    // Lines and selection from the neighbourhood.
    void Refresh();
    TListBox* List() const { return list_; }
    const furlox::PickerConfig& Config() const { return config_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    bool ListKeyDown(QKeyEvent& event);
    void ListMouseDown(QMouseEvent& event);

    const furlox::PickerConfig& config_;
    TMainForm& main_;
    furlox::NameNeighbourhood* model_ = nullptr;
    furlox::Database* db_ = nullptr;
    TListBox* list_ = nullptr;
};

class TNoSuchTRAINER : public TNoSuchPicker {
    Q_OBJECT

  public:
    explicit TNoSuchTRAINER(TMainForm& main);
};

class TNoSuchJockey : public TNoSuchPicker {
    Q_OBJECT

  public:
    explicit TNoSuchJockey(TMainForm& main);
};

class TNoSuchHORSE : public TNoSuchPicker {
    Q_OBJECT

  public:
    explicit TNoSuchHORSE(TMainForm& main);
};
