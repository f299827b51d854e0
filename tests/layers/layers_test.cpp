// The layers of src/ as the build links them: a file may include its own layer and the layers
// below it, and only the windows (gui, launcher) see Qt. Every #include line of src/ is read,
// so a header that climbs a layer fails here even where no library links against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
    std::string name;
    std::vector<std::string> below;  // the layers it may include besides itself
    bool qt = false;
};

const std::vector<Layer>& Layers() {
    static const std::vector<Layer> layers = {
        {"database", {}, false},
        {"datafiles", {"database"}, false},
        {"reports", {"database"}, false},
        {"sheet", {"database", "reports"}, false},
        {"shell", {}, false},
        {"cli", {"database", "datafiles", "reports", "sheet", "shell"}, false},
        {"gui", {"database", "datafiles", "reports", "shell"}, true},
        {"launcher", {"shell"}, true},
    };
    return layers;
}

const Layer* FindLayer(const std::string& name) {
    for (const Layer& layer : Layers()) {
        if (layer.name == name) return &layer;
    }
    return nullptr;
}

struct Include {
    std::string path;
    bool quoted = false;  // "…" rather than <…>
};

// The included path of an #include line, or nothing for any other line.
std::optional<Include> ParseInclude(const std::string& line) {
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    skipBlanks();
    if (i >= line.size() || line[i] != '#') return std::nullopt;
    ++i;
    skipBlanks();
    if (line.compare(i, 7, "include") != 0) return std::nullopt;
    i += 7;
    skipBlanks();
    if (i >= line.size() || (line[i] != '"' && line[i] != '<')) return std::nullopt;
    const char close = line[i] == '"' ? '"' : '>';
    const std::size_t end = line.find(close, i + 1);
    if (end == std::string::npos) return std::nullopt;
    return Include{line.substr(i + 1, end - i - 1), close == '"'};
}

// Why an include of a file in layer `from` breaks the layers; empty when it keeps them.
std::string IncludeFault(const Layer& from, const Include& include) {
    const std::size_t slash = include.path.find('/');
    const std::string first = slash == std::string::npos ? "" : include.path.substr(0, slash);
    if (const Layer* to = first.empty() ? nullptr : FindLayer(first)) {
        if (to == &from) return "";
        if (std::find(from.below.begin(), from.below.end(), to->name) != from.below.end()) {
            return "";
        }
        return from.name + " may not include " + to->name;
    }
    if (!include.quoted) {
        if (!from.qt && !include.path.empty() && include.path[0] == 'Q') {
            return "Qt is for the windows only, not for " + from.name;
        }
        return "";
    }
    // A file of the same folder, or a path that goes round the layers.
    if (first.empty()) return "";
    return "names no layer: write it from src/, as <layer>/<file>";
}

struct Fault {
    std::string where;  // file:line
    std::string include;
    std::string reason;
};

bool IsSourceFile(const fs::path& path) {
    static const std::vector<std::string> extensions = {".h", ".hpp", ".cpp", ".cc", ".cxx"};
    return std::find(extensions.begin(), extensions.end(), path.extension().string()) !=
           extensions.end();
}

// Every fault of the source files under src; `files` counts the files read by layer.
std::vector<Fault> CheckTree(const fs::path& src, std::map<std::string, int>& files) {
    std::vector<Fault> faults;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (entry.is_regular_file() && IsSourceFile(entry.path())) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        const fs::path relative = path.lexically_relative(src);
        const std::string shown = "src/" + relative.generic_string();
        const std::string folder = relative.begin()->string();
        const Layer* layer = relative.has_parent_path() ? FindLayer(folder) : nullptr;
        if (!layer) {
            faults.push_back({shown, "", "is in no layer: add its folder to the layers"});
            continue;
        }
        ++files[layer->name];
        std::ifstream in(path);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::optional<Include> include = ParseInclude(line);
            if (!include) continue;
            const std::string reason = IncludeFault(*layer, *include);
            if (!reason.empty()) {
                const std::string text =
                    include->quoted ? "\"" + include->path + "\"" : "<" + include->path + ">";
                faults.push_back({shown + ":" + std::to_string(number), text, reason});
            }
        }
    }
    return faults;
}

TEST(Layers, EachIncludeIsJudgedByTheLayerItReaches) {
    struct Case {
        const char* layer;
        const char* line;
        bool keeps;
    };
    const Case cases[] = {
        {"database", "#include \"database/bytes.h\"", true},
        {"database", "#include \"reports/page.h\"", false},
        {"database", "#include \"datafiles/model.h\"", false},
        {"datafiles", "#include \"database/charts.h\"", true},
        {"datafiles", "#include \"reports/figures.h\"", false},
        {"reports", "#include \"datafiles/model.h\"", false},
        {"reports", "#include \"sheet/sheet.h\"", false},
        {"sheet", "#include \"reports/career.h\"", true},
        {"sheet", "#include \"datafiles/model.h\"", false},
        {"sheet", "#include \"cli/command.h\"", false},
        {"reports", "#include \"gui/display.h\"", false},
        {"shell", "#include \"database/database.h\"", false},
        {"cli", "#include \"shell/profile.h\"", true},
        {"cli", "#include \"gui/program.h\"", false},
        {"gui", "#include \"reports/session.h\"", true},
        {"gui", "#include \"datafiles/import.h\"", true},
        {"gui", "#include \"cli/cli.h\"", false},
        {"launcher", "#include \"shell/programs.h\"", true},
        {"launcher", "#include \"reports/session.h\"", false},
        {"launcher", "#include \"gui/splash.h\"", false},
        // Through angle brackets, with blanks, and round about.
        {"database", "  #  include <reports/page.h>", false},
        {"reports", "#include \"../gui/display.h\"", false},
        {"reports", "#include \"page.h\"", true},
        // Qt only in the windows.
        {"reports", "#include <QString>", false},
        {"shell", "#include <QtCore/QDir>", false},
        {"gui", "#include <QWidget>", true},
        {"launcher", "#include <QApplication>", true},
        {"database", "#include <queue>", true},
        {"datafiles", "#include <pugixml.hpp>", true},
        // Not includes.
        {"database", "// #include \"gui/display.h\" was here", true},
        {"database", "#define INCLUDE_GUI \"gui/display.h\"", true},
    };
    for (const Case& c : cases) {
        const Layer* layer = FindLayer(c.layer);
        ASSERT_NE(layer, nullptr) << c.layer;
        const std::optional<Include> include = ParseInclude(c.line);
        const std::string reason = include ? IncludeFault(*layer, *include) : "";
        EXPECT_EQ(reason.empty(), c.keeps) << c.layer << ": " << c.line << ": " << reason;
    }
}

TEST(Layers, NoIncludeOfTheSourceTreeClimbsALayer) {
    const fs::path src = FURLOX_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(src)) << src;
    std::map<std::string, int> files;
    for (const Fault& f : CheckTree(src, files)) {
        ADD_FAILURE() << f.where << ": " << (f.include.empty() ? "" : f.include + ": ") << f.reason;
    }
    // Every layer is a folder of src/ with files in it, so a wrong path cannot pass.
    for (const Layer& layer : Layers()) {
        EXPECT_GT(files[layer.name], 0) << "no source files in src/" << layer.name;
    }
}

}  // namespace
