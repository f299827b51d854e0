// The condition book list.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "gui/listbox.h"

class TMainForm;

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
