// The web link list.
#pragma once

#include <QDialog>
#include <QUrl>

#include "gui/listbox.h"

class QLabel;
class TMainForm;

// The three web sites.
class TWebLinkForm : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kSites = 3;

    explicit TWebLinkForm(TMainForm& main);

    // The address of line 0 to 2.
    static QUrl SiteAddress(int line);
    // The line picked last; -1 before the first pick of the run.
    int SelectedLine() const;
    TListBox* List() const { return webList_; }

    // After the maker's update page is opened, the program closes this much later.
    int CloseDelayMs = 3000;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool WebListKeyDown(QKeyEvent& event);

    TMainForm& main_;
    QLabel* webMenu_ = nullptr;
    TListBox* webList_ = nullptr;
    bool placed_ = false;
};
