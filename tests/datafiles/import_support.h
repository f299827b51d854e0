// Helpers of the importer tests: small chart files written from a few values, the sample
// cards, and a snapshot of the data files.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "reports/figures.h"
#include "support/files.h"

namespace furlox::importtest {

// `furlox import` with these words, as the command line runs it; defaultFolder (when not
// empty) is the data folder of --data, which the import takes without --into.
inline int RunImport(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                     const std::string& defaultFolder) {
    std::vector<std::string> args;
    if (!defaultFolder.empty()) args = {"--data", defaultFolder};
    args.push_back("import");
    args.insert(args.end(), words.begin(), words.end());
    return RunFurlox(args, out, err);
}

// Builds the importer tests' input and reads back results. A test fills Race values with Starter
// values, CardXml turns them into chart XML, and WriteFile puts that text on disk for the import
// to read. Sample gives the path of a ready-made card instead, while Snapshot and ShownConditions
// turn stored data into values a test can compare. The helpers keep no state between calls.
inline void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every file of a folder with its bytes.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
    // Keyed by bare file name and sorted by the map, so two snapshots compare equal whatever order
    // the directory is listed in.
    std::map<std::string, std::string> files;
    // directory_iterator throws on a missing folder; here that counts as a folder without files.
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        files[e.path().filename().string()] = test::ReadFileText(e.path().string());
    }
    return files;
}

// The three sample cards: FURLOX_SAMPLES when set, else the copies kept beside the tests.
inline std::string SampleFolder() {
    if (const char* env = std::getenv("FURLOX_SAMPLES"); env && *env) return env;
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "charts")
        .string();
}
inline std::string Sample(const std::string& name) {
    return SampleFolder() + "/" + name;
}
// The sample cards by name: Churchill Downs on 18 and 25 May 2024, Delaware Park on 8 June.
inline const std::string kCard1 = "cd20240518tch.xml";
inline const std::string kCard2 = "cd20240525tch.xml";
inline const std::string kCard3 = "del20240608tch.xml";

// The four-character race type the reports show for a race's RaceConditions.
inline std::string ShownConditions(const std::array<std::uint8_t, 8>& c) {
    return RaceConditionsText(c);
}

// One starter of a small test card.
struct Starter {
    std::string name;
    // Written as both the position at the final call and the official finish, so a starter placed
    // elsewhere than it crossed can't be described here.
    int finish = 1;
    std::string lengths = "0.0";
    int speed = 80;
    int age = 4;
    std::string sex = "G";
    // Starters left at the defaults share one jockey and one trainer, keys included.
    std::string jockeyFirst = "Ann", jockeyLast = "Rider", jockeyKey = "1";
    std::string trainerFirst = "Tom", trainerLast = "Barn", trainerKey = "2";
    std::string lastPp;  // "CODE YYYY-MM-DD RACE [FINISH]" ("-" for no code) or empty
};

struct Race {
    int number = 1;
    std::vector<Starter> starters;
    std::string type = "Allowance";
    std::string trackCondition = "FT";
    std::string distance = "600";
    std::string unit = "F";
    std::string courseId = "D", courseDesc = "Dirt", surface = "D";
};

// Works character by character into a new string, so the ampersand of an inserted entity isn't
// escaped again: "D'Oro & Co" gives "D&apos;Oro &amp; Co". Double quotes stay as they are, which
// suits element text but not attribute values.
inline std::string Escape(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A chart file in the vendor's structure, with the elements the importer reads.
inline std::string CardXml(const std::string& date, const std::string& code,
                           const std::string& trackName, const std::vector<Race>& races) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CHART RACE_DATE=\"" << date << "\">\n"
      << "<TRACK><CODE>" << code << "</CODE><NAME>" << trackName << "</NAME></TRACK>\n";
    for (const Race& r : races) {
        x << "<RACE NUMBER=\"" << r.number << "\"><BREED>TB</BREED><TYPE>" << r.type
          << "</TYPE><PURSE>30000</PURSE><RACE_TEXT>" << trackName << " RACE    " << r.number
          << "  6F Dirt CR: 80.</RACE_TEXT><AGE_RESTRICTIONS>3U   </AGE_RESTRICTIONS>"
          << "<DISTANCE>" << r.distance << "</DISTANCE><DIST_UNIT>" << r.unit
          << "</DIST_UNIT><ABOUT_DIST_FLAG/><COURSE_ID>" << r.courseId << "</COURSE_ID>"
          << "<COURSE_DESC>" << r.courseDesc << "</COURSE_DESC><SURFACE>" << r.surface
          << "</SURFACE><CLASS_RATING>80</CLASS_RATING><TRK_COND>" << r.trackCondition
          << "</TRK_COND><SEALED>N</SEALED><DTV>2</DTV>"
          << "<WIN_TIME>71.50</WIN_TIME>\n";
        int program = 1;
        for (const Starter& s : r.starters) {
            x << "<ENTRY><NAME>" << Escape(s.name) << "</NAME><DH_DQ_FLAGS/>";
            if (s.lastPp.empty()) {
                x << "<LAST_PP/>";
            } else {
                std::istringstream pp(s.lastPp);
                std::string c, d, n, f = "1";
                pp >> c >> d >> n >> f;
                if (c == "-") c.clear();
                x << "<LAST_PP><TRACK><CODE>" << c << "</CODE><NAME/></TRACK><RACE_DATE>" << d
                  << "</RACE_DATE><RACE_NUMBER>" << n << "</RACE_NUMBER><OFL_FINISH>" << f
                  << "</OFL_FINISH></LAST_PP>";
            }
            x << "<AGE>" << s.age << "</AGE><SEX><CODE>" << s.sex << "</CODE></SEX>"
              << "<PROGRAM_NUM>" << program << "</PROGRAM_NUM><CLAIM_PRICE>0</CLAIM_PRICE>"
              << "<POINT_OF_CALL WHICH=\"FINAL\"><POSITION>" << s.finish << "</POSITION><LENGTHS>"
              << s.lengths << "</LENGTHS></POINT_OF_CALL>"
              << "<OFFICIAL_FIN>" << s.finish << "</OFFICIAL_FIN><SPEED_RATING>" << s.speed
              << "</SPEED_RATING><JOCKEY><FIRST_NAME>" << Escape(s.jockeyFirst)
              << "</FIRST_NAME><MIDDLE_NAME/><LAST_NAME>" << Escape(s.jockeyLast)
              << "</LAST_NAME><SUFFIX/><KEY>" << s.jockeyKey << "</KEY></JOCKEY>"
              << "<TRAINER><FIRST_NAME>" << Escape(s.trainerFirst) << "</FIRST_NAME><LAST_NAME>"
              << Escape(s.trainerLast) << "</LAST_NAME><MIDDLE_NAME/><SUFFIX/><KEY>" << s.trainerKey
              << "</KEY></TRAINER></ENTRY>\n";
            ++program;
        }
        x << "</RACE>\n";
    }
    x << "</CHART>\n";
    return x.str();
}

}  // namespace furlox::importtest
