// The condition book list and the web link list.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include "gui/listbox.h"

class QLabel;

// The PDF files of the resources folder, read anew at every showing.
class TPDFbooks : public QDialog {
    Q_OBJECT

  public:
    explicit TPDFbooks(TMainForm& main);

    // The main window's resources folder.
    QString ResourcesFolder() const;
    // The names of the "*.pdf" files of folder, sorted without regard to case.
    static QStringList BookNames(const QString& folder);
    // The full path of the selected file; empty when no line is selected.
    QString SelectedPath() const;
    TListBox* List() const { return bookList_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void FormShow();
    bool BookListKeyDown(QKeyEvent& event);

    TMainForm& main_;
    TListBox* bookList_ = nullptr;
    bool placed_ = false;
};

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
