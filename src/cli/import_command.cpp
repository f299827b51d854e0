// furlox import: chart XML files added to a database, with the importer's summary as a line of
// text or as a JSON document.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/documents.h"
#include "database/recordfile.h"
#include "datafiles/import.h"

namespace furlox {

namespace {

constexpr char kImportSummary[] =
    "  import [--into DATADIR] [--rebuild-keys] FILE_OR_FOLDER...\n"
    "                               add chart XML files to a database\n";

constexpr char kImportHelp[] =
    "usage: furlox import [--into DATADIR] [--rebuild-keys] FILE_OR_FOLDER...\n"
    "Adds the races of chart XML files to the database in DATADIR (default: the profile data\n"
    "folder); folders are searched for *.xml. A card already in the database (the same day and\n"
    "track) is replaced. The new set of data files is written beside the folder and takes its\n"
    "place in one step when it is complete. Exit status: 0 every file imported, 2 usage\n"
    "error, 3 something was skipped or the database could not be read or written.\n"
    "--rebuild-keys: match the jockeys and trainers of the database to the cards by name again\n"
    "and write import-keys.txt afresh (when it is missing or damaged).\n";

// Exit status 0 when every file was imported, 3 when something was skipped or the database
// could not be read or written (it is then as it was).
struct ImportArgs {
    std::optional<std::string> into;
    bool rebuildKeys = false;
};

int ImportCommand(const Context& c, const Words& paths, const ImportArgs& args) {
    const std::optional<std::string>& into = args.into;
    if (into && into->empty()) return c.Usage("--into needs a data folder");
    if (paths.empty()) return c.Usage("name at least one chart file or folder");
    ImportOptions options;
    options.dataFolder = into ? *into : c.options.dataFolder;
    options.progress = ::isatty(STDERR_FILENO) == 1;
    options.rebuildKeys = args.rebuildKeys;

    // A file-size limit then makes a write fail with EFBIG, which is reported, instead of
    // ending the program before it can say so.
    struct IgnoreFileSizeSignal {
        IgnoreFileSizeSignal() { previous = std::signal(SIGXFSZ, SIG_IGN); }
        ~IgnoreFileSizeSignal() { std::signal(SIGXFSZ, previous); }
        void (*previous)(int);
    } ignoreFileSize;

    ImportResult result;
    const auto unchanged = [&](const std::string& why) {
        c.err << "furlox import: " << OneLine(why) << "\nfurlox import: the database in "
              << options.dataFolder << " is unchanged\n";
        return kDataError;
    };
    try {
        result = ImportCharts(paths, options, c.err);
    } catch (const IoError& e) {
        std::string why = e.what();
        if (e.Code() == EFBIG) why += " (a limit on the size of files, see ulimit -f)";
        if (e.Code() == ENOSPC || e.Code() == EDQUOT) why += " (the disk is full)";
        return unchanged(why);
    } catch (const std::bad_alloc&) {
        return unchanged("not enough memory for the import");
    } catch (const std::exception& e) {
        return unchanged(e.what());
    } catch (...) {
        return unchanged("the import failed");
    }
    const int status = result.skipped.empty() ? kSuccess : kDataError;
    // The document holds the notes and the values held at a limit.
    if (c.options.output == Output::Json) {
        PrintJson(c.out, ImportDocument(result));
        return status;
    }
    constexpr std::size_t kNotesShown = 20;
    for (std::size_t i = 0; i < result.notes.size() && i < kNotesShown; ++i) {
        c.err << "furlox import: note: " << IssueText(result.notes[i]) << "\n";
    }
    if (result.notes.size() > kNotesShown) {
        c.err << "furlox import: note: " << result.notes.size() - kNotesShown << " more notes\n";
    }
    for (const ImportIssue& h : result.held)
        c.err << "furlox import: held: " << IssueText(h) << "\n";
    c.out << SummaryLine(result) << "\n";
    return status;
}

Runner DeclareImport(CLI::App& sub) {
    auto args = std::make_shared<ImportArgs>();
    sub.add_option("--into", args->into);
    sub.add_flag("--rebuild-keys", args->rebuildKeys);
    return [args](const Context& c, const Words& paths) { return ImportCommand(c, paths, *args); };
}

}  // namespace

// The importer reads the data folder itself, and puts right what an interrupted import left.
extern const Command kImport{.name = "import",
                             .summary = kImportSummary,
                             .help = kImportHelp,
                             .json = true,
                             .opensDatabase = false,
                             .strictLine = true,
                             .declare = DeclareImport};

}  // namespace furlox
