// Chart XML brought into the data folder from the windows (files chosen in a dialog or
// dropped onto the main window), by the importer of `furlox import`, on a worker thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

#include "datafiles/import.h"

class QMimeData;
class QWidget;

namespace furlox::gui {

struct ChartImport {
    std::optional<ImportResult> result;  // none when the import failed
    QString failure;                     // why it failed
    // Whether the data folder holds a new set.
    bool Written() const { return result && result->written; }
};

// Imports paths (files and folders of chart XML) into dataFolder. The user's input waits
// meanwhile; a progress bar stands over parent while the import takes longer than a moment.
ChartImport ImportChartFiles(QWidget* parent, const QStringList& paths,
                             const std::string& dataFolder);

// What the user is told afterwards: the cards, races and new horses, the files skipped with
// their reasons; or why the import failed and that the data are as they were.
QString ImportReport(const ChartImport& import, const std::string& dataFolder);
// Shows the report over parent, as a plain message after a new set was written.
void ShowImportReport(QWidget* parent, const ChartImport& import, const std::string& dataFolder);

// The local files and folders a drop carries.
QStringList DroppedPaths(const QMimeData& mime);

// The dialog of "Import chart files…": XML files, or a folder; it opens where the files of
// the last import were chosen. Empty when the user cancels.
enum class ChartChoice { Files, Folder };
QStringList ChooseChartFiles(QWidget* parent, ChartChoice choice);
// Puts hook in place of the dialog (an empty hook brings it back); returns the previous one.
using ChartFileDialogHook = std::function<QStringList(QWidget* parent, ChartChoice choice)>;
ChartFileDialogHook SetChartFileDialogHook(ChartFileDialogHook hook);

}  // namespace furlox::gui
