// The window of a first run: the data folder holds none of the data files yet. It says where
// the folder is and offers to import chart files into it, or to copy delivered files there.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

class TFirstRunForm : public QDialog {
    Q_OBJECT

  public:
    explicit TFirstRunForm(std::string dataFolder, QWidget* parent = nullptr);

    // Handlers of the buttons. After an import that leaves a whole set in the folder the
    // window is accepted; otherwise it stays, the import's report in front of it.
    void ImportButtonClick();
    void ImportFolderButtonClick();

  private:
    void ImportChosen(const QStringList& paths);

    std::string dataFolder_;
};

// Whether dataFolder is a first run's: missing, or holding none of the data files.
bool FirstRun(const std::string& dataFolder);
