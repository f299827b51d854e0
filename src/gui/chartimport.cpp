#include "gui/chartimport.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <QSettings>
#include <QThread>
#include <QUrl>

#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "datafiles/replace.h"
#include "gui/application.h"
#include "gui/filenames.h"

namespace furlox::gui {

namespace {

// A progress bar stands only for an import that takes longer than this.
constexpr int kProgressDelayMs = 400;
// The report names at most this many skipped files.
constexpr std::size_t kSkippedShown = 12;

ChartFileDialogHook& DialogHook() {
    static ChartFileDialogHook hook;
    return hook;
}

QString Text(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

QString Count(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The words of the importer's steps, as the progress bar shows them.
QString StepText(const std::string& what) {
    QString text = Text(what);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text + QStringLiteral("…");
}

}  // namespace

ChartImport ImportChartFiles(QWidget* parent, const QStringList& paths,
                             const std::string& dataFolder) {
    std::vector<std::string> files;
    for (const QString& path : paths) files.push_back(FileNameBytes(path));

    QProgressDialog progress(parent);
    progress.setObjectName(QStringLiteral("ImportProgress"));
    progress.setWindowTitle(QStringLiteral("Import chart files"));
    progress.setLabelText(QStringLiteral("Reading charts…"));
    // An import cannot be stopped half way: the new set takes the old one's place whole.
    progress.setCancelButton(nullptr);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(kProgressDelayMs);
    progress.setRange(0, 0);
    // Wide enough for its title and the longest step.
    progress.setMinimumWidth(360);

    ImportOptions options;
    options.dataFolder = dataFolder;
    options.onProgress = [&progress](const std::string& what, std::size_t done, std::size_t total) {
        // On the worker: the bar is moved on the window's thread; a call still on its way when
        // the import is over is dropped with the bar.
        QMetaObject::invokeMethod(
            &progress,
            [&progress, text = StepText(what), done, total] {
                progress.setLabelText(text);
                progress.setRange(0, static_cast<int>(total));
                progress.setValue(static_cast<int>(total == 0 ? 0 : done));
            },
            Qt::QueuedConnection);
    };

    ChartImport outcome;
    std::ostringstream said;  // what the importer would tell a terminal; the result holds it
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            outcome.result = ImportCharts(files, options, said);
        } catch (const std::exception& error) {
            outcome.failure = Text(error.what());
        } catch (...) {
            outcome.failure = QStringLiteral("the import failed");
        }
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // Keys and clicks wait for the new set: a lookup meanwhile would read the old one.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    return outcome;
}

QString ImportReport(const ChartImport& import, const std::string& dataFolder) {
    const QString folder = QDir::toNativeSeparators(FileNameText(PlainFolder(dataFolder)));
    if (!import.result) {
        return QStringLiteral(
                   "The chart files could not be imported: %1\n\nThe data in %2 are "
                   "as they were.")
            .arg(import.failure, folder);
    }
    const ImportResult& r = *import.result;
    QString text;
    if (r.written) {
        const ImportCounts& c = r.counts;
        text = QStringLiteral("Imported into %1:\n%2 (%3 replaced), %4, %5, %6.")
                   .arg(folder, Count(c.cards, "card", "cards"))
                   .arg(c.replacedCards)
                   .arg(Count(c.races, "race", "races"), Count(c.starters, "starter", "starters"),
                        Count(c.newHorses, "new horse", "new horses"));
    } else {
        text =
            QStringLiteral("No chart was imported: the data in %1 are as they were.").arg(folder);
        // The importer finds nothing to say of a folder without chart files.
        if (r.counts.filesRead == 0 && r.skipped.empty()) {
            text += QStringLiteral("\n\nNo chart files (*.xml) were found there.");
        }
    }
    for (const std::string& m : r.recovered) text += QStringLiteral("\n\n") + Text(m);
    if (!r.skipped.empty()) {
        text += QStringLiteral("\n\nSkipped %1:").arg(r.skipped.size());
        for (std::size_t i = 0; i < r.skipped.size() && i < kSkippedShown; ++i) {
            text += QStringLiteral("\n") + Text(IssueText(r.skipped[i]));
        }
        if (r.skipped.size() > kSkippedShown) {
            text += QStringLiteral("\n… and %1 more.").arg(r.skipped.size() - kSkippedShown);
        }
    }
    return text;
}

void ShowImportReport(QWidget* parent, const ChartImport& import, const std::string& dataFolder) {
    ShowMessage(parent, import.Written() ? MessageKind::Plain : MessageKind::Critical,
                ImportReport(import, dataFolder));
}

QStringList DroppedPaths(const QMimeData& mime) {
    QStringList paths;
    for (const QUrl& url : mime.urls()) {
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    }
    return paths;
}

QStringList ChooseChartFiles(QWidget* parent, ChartChoice choice) {
    if (DialogHook()) return DialogHook()(parent, choice);
    QSettings settings(QStringLiteral("Vellacor"), QStringLiteral("Furlox"));
    const QString key = QStringLiteral("import/folder");
    const QString start = settings.value(key, QDir::homePath()).toString();
    QStringList chosen;
    if (choice == ChartChoice::Folder) {
        const QString folder = QFileDialog::getExistingDirectory(
            parent, QStringLiteral("Import a folder of chart files"), start);
        if (!folder.isEmpty()) chosen.append(folder);
    } else {
        chosen = QFileDialog::getOpenFileNames(parent, QStringLiteral("Import chart files"), start,
                                               QStringLiteral("Chart files (*.xml *.XML)"));
    }
    if (!chosen.isEmpty()) {
        const QFileInfo first(chosen.first());
        settings.setValue(
            key, choice == ChartChoice::Folder ? first.absoluteFilePath() : first.absolutePath());
    }
    return chosen;
}

ChartFileDialogHook SetChartFileDialogHook(ChartFileDialogHook hook) {
    return std::exchange(DialogHook(), std::move(hook));
}

}  // namespace furlox::gui
