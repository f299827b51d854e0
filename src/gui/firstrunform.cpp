/*
 * Builds the dialog for a data folder without racing data and the test, FirstRun, that recognises
 * such a folder. Both import buttons end in ImportChosen, which runs the import into dataFolder_,
 * shows its report and then asks FirstRun again whether the window may close. Accepted therefore
 * means that data files were found, and the Quit button ends in Rejected.
 */
#include "gui/firstrunform.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "datafiles/import.h"
#include "datafiles/replace.h"
#include "gui/application.h"
#include "gui/chartimport.h"
#include "gui/filenames.h"
#include "gui/placement.h"

using furlox::gui::ChartChoice;

namespace {

// The names come from the table of the data files, so the label follows that table; the word
// "twelve" in the label's text is written out and has to be kept in step by hand.
QString DataFileList() {
    QStringList names;
    for (const char* name : furlox::kDataFileNames) names.append(QString::fromLatin1(name));
    return names.join(QStringLiteral(", "));
}

}  // namespace

// The result must be exactly zero: a folder with part of the set is not a first run. The call
// needs missing as an argument, but its content is not used here.
bool FirstRun(const std::string& dataFolder) {
    std::string missing;
    return furlox::DataFilesPresent(dataFolder, missing) == 0;
}

// The parameter is moved into dataFolder_ before the body runs, so the body must read the member
// and not dataFolder.
TFirstRunForm::TFirstRunForm(std::string dataFolder, QWidget* parent)
    : QDialog(parent, kSmallWindowFlags), dataFolder_(std::move(dataFolder)) {
    setObjectName(QStringLiteral("FirstRunForm"));
    setWindowTitle(QStringLiteral("Furlox32: no racing data yet"));
    const QString folder = QDir::toNativeSeparators(FileNameText(furlox::PlainFolder(dataFolder_)));

    // FirstRun is true both for a folder without data files and for one that is missing; isDir
    // tells the two apart for the text.
    const QString state = QFileInfo(folder).isDir()
                              ? QStringLiteral(
                                    "That folder is empty: it holds none of the racing "
                                    "data files, so there is nothing to look up yet.")
                              : QStringLiteral(
                                    "That folder does not exist yet: there is nothing "
                                    "to look up.");
    // Both values go in with one arg call, so a "%2" inside a folder name stays as it is. Two
    // chained calls would replace it with the state text.
    auto* folderLabel =
        new QLabel(QStringLiteral("Furlox32 keeps its racing data in the folder\n\n    %1\n\n%2")
                       .arg(folder, state),
                   this);
    folderLabel->setObjectName(QStringLiteral("FolderLabel"));
    folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* importLabel = new QLabel(
        QStringLiteral("Import chart files (the XML charts of the races, downloaded from your "
                       "chart service), or a folder of them. Later imports add new days: drop "
                       "the files onto the Furlox32 window."),
        this);
    importLabel->setObjectName(QStringLiteral("ImportLabel"));
    importLabel->setWordWrap(true);

    auto* importButton = new QPushButton(QStringLiteral("Import chart files…"), this);
    importButton->setObjectName(QStringLiteral("ImportButton"));
    importButton->setDefault(true);
    auto* folderButton = new QPushButton(QStringLiteral("Import a folder…"), this);
    folderButton->setObjectName(QStringLiteral("ImportFolderButton"));

    auto* copyLabel = new QLabel(
        QStringLiteral("Or, with the twelve data files delivered for Furlox (%1), copy them into "
                       "that folder and start Furlox32 again.")
            .arg(DataFileList()),
        this);
    copyLabel->setObjectName(QStringLiteral("CopyLabel"));
    copyLabel->setWordWrap(true);

    auto* quitButton = new QPushButton(QStringLiteral("Quit"), this);
    quitButton->setObjectName(QStringLiteral("QuitButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(importButton);
    buttons->addWidget(folderButton);
    buttons->addStretch();
    auto* quit = new QHBoxLayout;
    quit->addStretch();
    quit->addWidget(quitButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folderLabel);
    layout->addSpacing(8);
    layout->addWidget(importLabel);
    layout->addLayout(buttons);
    layout->addSpacing(8);
    layout->addWidget(copyLabel);
    layout->addSpacing(8);
    layout->addLayout(quit);
    setMinimumWidth(520);

    // The buttons are connected through lambdas, not straight to the handlers, so that each
    // handler runs within ShowErrors.
    connect(importButton, &QPushButton::clicked, this,
            [this] { furlox::gui::ShowErrors(this, [this] { ImportButtonClick(); }); });
    connect(folderButton, &QPushButton::clicked, this,
            [this] { furlox::gui::ShowErrors(this, [this] { ImportFolderButtonClick(); }); });
    connect(quitButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TFirstRunForm::ImportButtonClick() {
    ImportChosen(furlox::gui::ChooseChartFiles(this, ChartChoice::Files));
}

void TFirstRunForm::ImportFolderButtonClick() {
    ImportChosen(furlox::gui::ChooseChartFiles(this, ChartChoice::Folder));
}

// An empty list means that the choice was cancelled: no import, no report, and the window stays
// open for another try.
void TFirstRunForm::ImportChosen(const QStringList& paths) {
    if (paths.isEmpty()) return;
    const furlox::gui::ChartImport import = furlox::gui::ImportChartFiles(this, paths, dataFolder_);
    furlox::gui::ShowImportReport(this, import, dataFolder_);
    // The folder itself decides, not the result of the import: while it still holds none of the
    // files, the window stays. The report comes first because it needs this window as its parent.
    if (!FirstRun(dataFolder_)) accept();
}
