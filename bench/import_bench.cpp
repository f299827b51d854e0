// Importing a season of chart files: 200 race days at 15 tracks (3,000 cards, about 270,000
// starters), written once in the vendor's structure into a scratch folder; and one day of 15
// cards into a copy of the full-scale sample (by an append and by the full merge) and of the
// small one, each in a process of its own so that its peak resident memory and the bytes it
// wrote can be read, beside a plain copy of the full-scale set.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/day_numbers.h"
#include "datafiles/import.h"
#include "datafiles/sample.h"
#include "datafiles/xml_chart.h"

namespace furlox {
namespace {

namespace fs = std::filesystem;

// Generates made-up race cards as XML and measures how long importing and parsing them takes.
// Cards are drawn from a seeded random generator together with per-horse state carried from one
// day to the next, so they have to be made in date order. Two sets of cards are built on first use
// and kept until exit: a season, imported within this process, and a single day, imported into a
// copy of the full-scale sample by a second run of this same program, which reports its own peak
// memory through a file. A large single card measures the parser alone.
constexpr int kDays = 200;
constexpr int kRacesPerCard = 10;
// 45,000 stays below 36 * 36 * 36 = 46,656, so the three word positions in HorseName do not wrap
// round for these horses.
constexpr int kHorses = 45000;
constexpr int kJockeys = 320;
constexpr int kTrainers = 1400;

struct TrackInfo {
    const char* code;
    const char* name;
};
constexpr TrackInfo kTracks[] = {
    {"CD", "CHURCHILL DOWNS"}, {"KEE", "KEENELAND"},     {"GP", "GULFSTREAM PARK"},
    {"SA", "SANTA ANITA"},     {"AQU", "AQUEDUCT"},      {"BEL", "BELMONT PARK"},
    {"SAR", "SARATOGA"},       {"DEL", "DELAWARE PARK"}, {"PIM", "PIMLICO"},
    {"LRL", "LAUREL PARK"},    {"MTH", "MONMOUTH PARK"}, {"OP", "OAKLAWN PARK"},
    {"FG", "FAIR GROUNDS"},    {"TP", "TURFWAY PARK"},   {"IND", "HORSESHOE INDIANAPOLIS"},
};
// Also the number of cards in one day, which the one-day imports compare with the count of cards
// imported.
constexpr int kTrackCount = sizeof(kTracks) / sizeof(kTracks[0]);

constexpr const char* kWords[] = {
    "Amber", "Bold",   "Copper", "Dusty",  "Ember",  "Flint",   "Gale",   "Harbor",  "Iron",
    "Jade",  "Kettle", "Lark",   "Maple",  "North",  "Oak",     "Pepper", "Quill",   "River",
    "Sable", "Tansy",  "Umber",  "Velvet", "Willow", "Yarrow",  "Zephyr", "Brook",   "Cinder",
    "Drift", "Fable",  "Gambit", "Hollow", "Ivy",    "Juniper", "Knot",   "Lantern", "Meadow",
};
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// Treats n as a number in base 36, lowest digit first, each digit choosing a word; the third word
// appears only from 1,296 up. For n = 1299 the digits are 3, 0 and 1, and since 1299 divides by 3
// the name is "Dusty Amber's Bold", exactly 18 characters.
std::string HorseName(int n) {
    // Three words from the list give 46,656 distinct names of at most 18 characters.
    std::string name = kWords[n % kWordCount];
    name += ' ';
    name += kWords[(n / kWordCount) % kWordCount];
    if (n >= kWordCount * kWordCount) {
        name += n % 3 == 0 ? "'s " : " ";
        name += kWords[(n / (kWordCount * kWordCount)) % kWordCount];
    }
    return name.substr(0, 18);
}

// What Card needs to write a horse's previous start into its next entry. A day of -1 marks a horse
// that has not run yet; the other fields mean nothing until then. track is an index into kTracks.
struct LastStart {
    int day = -1, track = 0, race = 0, finish = 0;
};

// Gives the date as YYYY-MM-DD, used both inside the cards and in folder and file names, so a
// day's folder can be found again from its number. Day 199, the last of the season, is 2024-10-17.
std::string Date(int day) {
    // Day 0 is 1 April 2024.
    const DayNumber d = static_cast<DayNumber>(DayNumberOf(2024, 4, 1) + day);
    const CalendarDate c = DayToDate(d);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", unsigned{c.year}, unsigned{c.month},
                  unsigned{c.day});
    return buffer;
}

// Writes a jockey or trainer element. The two differ in child order: a jockey has the middle name
// before the last name, a trainer after it. Names repeat after 1,296 people, so trainer 1296 is
// called the same as trainer 0 and only the key tells them apart. Keys run from 100000 for jockeys
// and from 500000 for trainers, so the two ranges do not meet.
void Person(std::ostringstream& x, const char* tag, int n, bool jockeyOrder) {
    const std::string first = kWords[n % kWordCount];
    const std::string last = std::string(kWords[(n / kWordCount) % kWordCount]) + "son";
    x << "            <" << tag << ">\n            <FIRST_NAME>" << first << "</FIRST_NAME>\n";
    if (jockeyOrder) {
        x << "            <MIDDLE_NAME/>\n            <LAST_NAME>" << last << "</LAST_NAME>\n";
    } else {
        x << "            <LAST_NAME>" << last << "</LAST_NAME>\n            <MIDDLE_NAME/>\n";
    }
    x << "            <SUFFIX/>\n            <KEY>" << (jockeyOrder ? 100000 : 500000) + n
      << "</KEY>\n            <TYPE>E</TYPE>\n         </" << tag << ">\n";
}

// One card in the vendor's structure, with every element a real file has.
std::string Card(int day, int track, std::mt19937& rng, std::vector<LastStart>& last,
                 std::vector<int>& resting) {
    // The output depends on the state of rng, last and resting, and all three are changed here.
    // Adding, removing or moving a draw changes every card made after it with the same generator.
    std::ostringstream x;
    const TrackInfo& t = kTracks[track];
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CHART RACE_DATE=\"" << Date(day)
      << "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:noNamespaceSchemaLocation=\"tchSchema.xsd\">\n<TRACK>\n   <CODE>"
      << t.code << "</CODE>\n   <NAME>" << t.name << "</NAME>\n</TRACK>\n";
    static constexpr const char* kTypes[] = {
        "Claiming", "Maiden Special Weight", "Allowance Optional Claiming",
        "Stakes",   "Maiden Claiming",       "Allowance"};
    for (int r = 1; r <= kRacesPerCard; ++r) {
        // One race in four is on turf. The remainders are taken straight from the generator, whose
        // sequence the standard fixes for a given seed, whereas the library's distributions may
        // differ between implementations.
        const bool turf = rng() % 4 == 0;
        // Ten distances from 500 to 950 in steps of 50.
        const int distance = 500 + 50 * static_cast<int>(rng() % 10);
        const int cr = 60 + static_cast<int>(rng() % 50);
        const char* type = kTypes[rng() % 6];
        // The DTV draw further down is turned into an int before 10 is taken off, giving -10 to
        // 10; in unsigned arithmetic a draw of 3 would wrap to a huge number instead of giving -7.
        x << "<RACE NUMBER=\"" << r << "\">\n   <BREED>TB</BREED>\n   <CARD_ID>D</CARD_ID>\n"
          << "   <TYPE>" << type << "</TYPE>\n   <PURSE>50000</PURSE>\n   <RACE_TEXT>" << t.name
          << " RACE    " << r << "  6F Dirt CR: " << cr << ". " << type
          << " Purse 50000. FOR THREE YEAR OLDS AND UPWARD. Weight, 123 lbs. Claiming Price "
             "$20,000.      </RACE_TEXT>\n   <AGE_RESTRICTIONS>3U   </AGE_RESTRICTIONS>\n"
          << "   <DISTANCE>" << distance << "</DISTANCE>\n   <DIST_UNIT>F</DIST_UNIT>\n"
          << "   <ABOUT_DIST_FLAG/>\n   <COURSE_ID>" << (turf ? "T" : "D")
          << "</COURSE_ID>\n   <COURSE_DESC>" << (turf ? "Turf" : "Dirt")
          << "</COURSE_DESC>\n   <SURFACE>" << (turf ? "T" : "D") << "</SURFACE>\n"
          << "   <CLASS_RATING>" << cr << "</CLASS_RATING>\n   <TRK_COND>" << (turf ? "FM" : "FT")
          << "</TRK_COND>\n   <WEATHER>Clear</WEATHER>\n"
          << "   <STRT_DESC>Good</STRT_DESC>\n   <POST_TIME>1:05</POST_TIME>\n   <DTV>"
          << static_cast<int>(rng() % 21) - 10 << "</DTV>\n";
        for (int f = 1; f <= 5; ++f) x << "   <FRACTION_" << f << ">23.10</FRACTION_" << f << ">\n";
        x << "   <WIN_TIME>" << 55 + static_cast<int>(rng() % 60) << ".37</WIN_TIME>\n"
          << "   <PACE_CALL1>90</PACE_CALL1>\n   <PACE_CALL2>91</PACE_CALL2>\n"
          << "   <PACE_FINAL>92</PACE_FINAL>\n   <PAR_TIME>71.00</PAR_TIME>\n"
          << "   <EARNING_SPLITS>\n      <SPLIT_1>30000</SPLIT_1>\n   </EARNING_SPLITS>\n"
          << "   <EXOTIC_WAGERS/>\n   <CLAIMED/>\n   <VOIDED_CLAIMS/>\n   <WIND_DIRECTION/>\n"
          << "   <WIND_SPEED/>\n   <RUNUPDIST>45</RUNUPDIST>\n   <RAILDIST>0</RAILDIST>\n"
          << "   <SEALED>N</SEALED>\n   <WPS_POOL>120330.00</WPS_POOL>\n"
          << "   <FOOTNOTES>A running narrative of the race, as long as a real one is, more or "
             "less, with horse names in upper case.</FOOTNOTES>\n";
        // Between 6 and 12 starters, 9 on average, which makes about 1,350 starters over a day's
        // 15 cards.
        const int field = 6 + static_cast<int>(rng() % 7);
        // Lengths behind the winner so far, growing from entry to entry.
        double lengths = 0;
        for (int k = 1; k <= field; ++k) {
            // A horse that has rested at least two weeks.
            int h = 0;
            // With about 1,350 starters a day and a 14-day rest, some 18,900 of the 45,000 horses
            // are resting at any time in midseason, so a draw fails about four times in ten. The
            // limit of 50 tries keeps the loop finite; if all of them fail, the last horse drawn
            // runs anyway.
            for (int tries = 0; tries < 50; ++tries) {
                h = static_cast<int>(rng() % kHorses);
                if (resting[static_cast<std::size_t>(h)] <= day) break;
            }
            // A horse that runs on day 10 may be drawn again from day 24. Since the mark lies
            // after the current day, it also keeps the horse out of the later races of the same
            // day, at this track and the others.
            resting[static_cast<std::size_t>(h)] = day + 14;
            // A reference, so the assignment at the end of the entry updates the horse's record.
            // Until then it still holds the start before this one, which is what the LAST_PP
            // element must show.
            LastStart& prev = last[static_cast<std::size_t>(h)];
            x << "      <ENTRY>\n         <NAME>" << HorseName(h) << "</NAME>\n"
              << "         <DH_DQ_FLAGS/>\n         <BREED>TB</BREED>\n";
            if (prev.day < 0) {
                x << "         <LAST_PP/>\n";
            } else {
                x << "         <LAST_PP>\n            <TRACK>\n               <CODE>"
                  << kTracks[prev.track].code << "</CODE>\n               <NAME>"
                  << kTracks[prev.track].name << "</NAME>\n            </TRACK>\n"
                  << "            <RACE_DATE>" << Date(prev.day) << "</RACE_DATE>\n"
                  << "            <RACE_NUMBER>" << prev.race << "</RACE_NUMBER>\n"
                  << "            <OFL_FINISH>" << prev.finish << "</OFL_FINISH>\n"
                  << "         </LAST_PP>\n";
            }
            // Age and sex come from the horse's number, so they stay the same in each of its
            // starts: horse 7 is always 5 years old and coded G.
            x << "         <WEIGHT>123</WEIGHT>\n         <AGE>" << 3 + h % 5 << "</AGE>\n"
              << "         <SEX>\n            <CODE>" << (h % 3 ? "G" : "F")
              << "</CODE>\n            <DESCRIPTION>Gelding</DESCRIPTION>\n         </SEX>\n"
              << "         <MEDS>L</MEDS>\n         <EQUIP/>\n         <DOLLAR_ODDS>4.20"
              << "</DOLLAR_ODDS>\n         <PROGRAM_NUM>" << k << "</PROGRAM_NUM>\n"
              << "         <POST_POS>" << k << "</POST_POS>\n         <CLAIM_PRICE>20000"
              << "</CLAIM_PRICE>\n         <START_POSITION>" << k << "</START_POSITION>\n";
            // The five earlier calls all carry the finishing position, so entry k runs in place k
            // from start to finish.
            for (const char* which : {"1", "2", "3", "4", "5"}) {
                x << "         <POINT_OF_CALL WHICH=\"" << which << "\">\n            <POSITION>"
                  << k << "</POSITION>\n            <LENGTHS>1.5</LENGTHS>\n"
                  << "         </POINT_OF_CALL>\n";
            }
            char len[16];
            std::snprintf(len, sizeof len, "%.1f", lengths);
            // Entries are written in finishing order, so k serves as program number, post and
            // finish alike. The speed rating falls by 2 a place: with a class rating of 80 the
            // winner gets 78 and the fifth 70.
            x << "         <POINT_OF_CALL WHICH=\"FINAL\">\n            <POSITION>" << k
              << "</POSITION>\n            <LENGTHS>" << len << "</LENGTHS>\n"
              << "         </POINT_OF_CALL>\n         <OFFICIAL_FIN>" << k << "</OFFICIAL_FIN>\n"
              << "         <FINISH_TIME>0.000</FINISH_TIME>\n         <SPEED_RATING>" << cr - 2 * k
              << "</SPEED_RATING>\n";
            // The jockey is drawn anew for each start, while the trainer follows from the horse's
            // number, so a horse keeps its trainer and each trainer has 32 or 33 of the 45,000
            // horses.
            Person(x, "JOCKEY", static_cast<int>(rng() % kJockeys), true);
            Person(x, "TRAINER", h % kTrainers, false);
            x << "         <OWNER>Windlass Creek Farm</OWNER>\n         <COMMENT>rallied 3w"
              << "</COMMENT>\n         <WINNERS_DETAILS/>\n         <WIN_PAYOFF>0.00</WIN_PAYOFF>\n"
              << "         <PLACE_PAYOFF>0.00</PLACE_PAYOFF>\n         <SHOW_PAYOFF>0.00"
              << "</SHOW_PAYOFF>\n         <SHOW_PAYOFF2>0.00</SHOW_PAYOFF2>\n"
              << "         <AXCISKEY>053055063051063061050051</AXCISKEY>\n      </ENTRY>\n";
            // Must come after the entry is written; set earlier, the horse's previous start would
            // be this very race.
            prev = {day, track, r, k};
            // Adds 0.5 to 3.4 lengths for the next entry, so the winner has been written with 0.0.
            lengths += 0.5 + static_cast<double>(rng() % 30) / 10.0;
        }
        x << "</RACE>\n";
    }
    x << "</CHART>\n";
    return x.str();
}

// A temporary folder that lives as long as the object. The object owns the folder and is held in
// place rather than copied, since the destructor removes everything under the path.
class Scratch {
  public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "furlox-import-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string's own buffer and creates the folder,
        // so pattern holds the real path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        // The overload with an error code reports a failed removal there instead of throwing out
        // of a destructor.
        fs::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// The season's cards, one folder a day, written once for all benchmarks (and removed at exit).
struct SeasonCharts {
    Scratch folder;
    double megabytes = 0;

    SeasonCharts() {
        std::mt19937 rng(20240401);
        // Both vectors are indexed by horse number and live through the whole season. A resting
        // value of 0 lets every horse run from day 0.
        std::vector<LastStart> last(kHorses);
        std::vector<int> resting(kHorses, 0);
        std::size_t bytes = 0;
        // Days go in ascending order, so each previous start written into a card refers to a race
        // already written for an earlier day.
        for (int day = 0; day < kDays; ++day) {
            const fs::path dayFolder = fs::path(folder.Path()) / "charts" / Date(day);
            fs::create_directories(dayFolder);
            for (int t = 0; t < kTrackCount; ++t) {
                std::string code = kTracks[t].code;
                // Shifts each letter to lower case, which is enough because the track codes hold
                // capital letters only. Churchill Downs on day 0 gives cd2024-04-01tch.xml.
                for (char& c : code) c = static_cast<char>(c - 'A' + 'a');
                const std::string card = Card(day, t, rng, last, resting);
                bytes += card.size();
                std::ofstream(dayFolder / (code + Date(day) + "tch.xml")) << card;
            }
        }
        megabytes = static_cast<double>(bytes) / 1e6;
    }
};

// Built on the first call and removed at exit, so a run that leaves out both season benchmarks
// does not pay for writing 3,000 files. The callers ask for it before their timed loop starts.
const SeasonCharts& Season() {
    static const SeasonCharts season;
    return season;
}

void BM_ImportSeason(benchmark::State& state) {
    const std::string charts = Season().folder.Path() + "/charts";
    ImportResult result;
    for (auto _ : state) {
        state.PauseTiming();
        // A new folder for each pass, so the import begins without a database left by an earlier
        // one.
        Scratch data;
        ImportOptions options;
        options.dataFolder = data.Path() + "/Data";
        std::ostringstream progress;
        state.ResumeTiming();
        result = ImportCharts({charts}, options, progress);
        // A skipped card would make the run look faster than a full import, so the result is
        // marked as an error.
        if (!result.skipped.empty()) state.SkipWithError("a card was skipped");
    }
    state.counters["cards"] = result.counts.cards;
    state.counters["starters"] = result.counts.starters;
    state.counters["horses"] = result.counts.newHorses;
    state.counters["xml_MB"] = Season().megabytes;
}
BENCHMARK(BM_ImportSeason)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One more day's 15 cards into the season's database.
void BM_ImportOneDayIntoSeason(benchmark::State& state) {
    const std::string charts = Season().folder.Path() + "/charts";
    // Holds the database of days 0 to 198, imported once per call of this function and outside the
    // timed loop. Day 199 is left out, to be the new day.
    Scratch base;
    const std::string baseData = base.Path() + "/Data";
    std::vector<std::string> days;
    for (int d = 0; d < kDays - 1; ++d) days.push_back(charts + "/" + Date(d));
    ImportOptions options;
    options.dataFolder = baseData;
    std::ostringstream progress;
    ImportCharts(days, options, progress);
    for (auto _ : state) {
        state.PauseTiming();
        Scratch data;
        // The timed import changes the database, so each pass works on a fresh copy of the base
        // and meets the day as new. Called without options, fs::copy takes the files directly in
        // the folder and does not go into subfolders.
        fs::copy(baseData, data.Path() + "/Data");
        options.dataFolder = data.Path() + "/Data";
        state.ResumeTiming();
        const ImportResult r = ImportCharts({charts + "/" + Date(kDays - 1)}, options, progress);
        if (!r.skipped.empty() || r.counts.cards != kTrackCount) {
            state.SkipWithError("the day was not imported whole");
        }
    }
}
BENCHMARK(BM_ImportOneDayIntoSeason)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- One day into the full-scale and the small sample -----------------------------------

// The full-scale and the small sample, and the cards of the day after their newest: 15
// tracks, a third of the horses with a previous start on ten days three weeks before (races
// the samples do not hold, so they become known starts, older than their newest day).
struct SampleDay {
    Scratch folder;
    std::string full, small, day;

    SampleDay() {
        full = folder.Path() + "/full";
        small = folder.Path() + "/small";
        WriteSample(full, 1, SampleScale::Full);
        WriteSample(small, 1, SampleScale::Small);
        const int next = static_cast<int>(SampleLastDay() - DayNumberOf(2024, 4, 1)) + 1;
        std::mt19937 rng(20261216);
        std::vector<LastStart> last(kHorses);
        std::vector<int> resting(kHorses, 0);
        for (int d = next - 24; d < next - 14; ++d)
            for (int t = 0; t < kTrackCount; ++t) Card(d, t, rng, last, resting);
        day = folder.Path() + "/day";
        fs::create_directories(day);
        for (int t = 0; t < kTrackCount; ++t) {
            std::ofstream(day + "/" + std::to_string(t) + ".xml")
                << Card(next, t, rng, last, resting);
        }
        // FURLOX_BENCH_CARDS=DIR keeps a copy of the day's cards, to import them by hand.
        if (const char* keep = std::getenv("FURLOX_BENCH_CARDS"); keep && *keep) {
            fs::create_directories(keep);
            fs::copy(day, keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
    }
};

const SampleDay& TheDay() {
    static const SampleDay day;
    return day;
}

// The absolute path of this program, set by main before any benchmark runs and used to start the
// import child.
std::string& SelfPath() {
    static std::string path;
    return path;
}

// The peak resident memory of this process in kB (VmHWM: it starts again at exec, where the
// rusage figure of a child carries over what the process had before it).
long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "VmHWM:   81234 kB". Dropping the six characters of the label leaves
        // stol to skip the blanks and stop at the unit, giving 81234.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    // No such line was found.
    return -1;
}

// What this process has written so far: write_bytes (the bytes it sent, or made dirty, for
// the disk) and wchar (the bytes it passed to write calls; copies made inside the kernel are
// not in it).
struct Written {
    long long bytes = 0, chars = 0;
};

Written WrittenSoFar() {
    Written w;
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "write_bytes:") w.bytes = value;
        if (key == "wchar:") w.chars = value;
    }
    return w;
}

// The import as a child process: `import_bench --import-child append|merge DATA CARDS OUT`;
// OUT gets the peak resident memory in kB and what the process wrote.
int ImportChild(int argc, char** argv) {
    if (argc != 6) return 2;
    ImportOptions options;
    options.dataFolder = argv[3];
    options.append = std::strcmp(argv[2], "append") == 0;
    std::ostringstream progress;
    const ImportResult r = ImportCharts({argv[4]}, options, progress);
    if (!r.skipped.empty() || r.counts.cards != kTrackCount) return 3;
    if (r.appended != options.append) return 4;
    const Written w = WrittenSoFar();
    std::ofstream(argv[5]) << PeakResidentKb() << " " << w.bytes << " " << w.chars << "\n";
    return 0;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the day must write into the set at `before` to give the one at `after`: the records it
// adds to CHART.IDX, and every other file whose bytes change.
long long BytesThatMustChange(const std::string& before, const std::string& after) {
    long long bytes = 0;
    for (const auto& e : fs::directory_iterator(after)) {
        const std::string name = e.path().filename().string();
        const std::string old = before + "/" + name;
        if (name == "CHART.IDX") {
            bytes += static_cast<long long>(fs::file_size(e.path()) - fs::file_size(old));
        } else if (!fs::exists(old) || FileBytes(old) != FileBytes(e.path().string())) {
            bytes += static_cast<long long>(fs::file_size(e.path()));
        }
    }
    return bytes;
}

void FlushFiles(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

// state.range(0): 1 the full-scale sample, 0 the small one; range(1): 1 an append, 0 the
// full merge.
void BM_OneDayIntoSample(benchmark::State& state) {
    const bool full = state.range(0) == 1;
    const bool append = state.range(1) == 1;
    const SampleDay& day = TheDay();
    const std::string& sample = full ? day.full : day.small;
    long peakKb = 0;
    long long written = 0, chars = 0, mustChange = 0;
    for (auto _ : state) {
        Scratch copy;
        const std::string data = copy.Path() + "/Data";
        fs::copy(sample, data);
        // On disk before the import starts, as a set imported days ago is: the import's
        // flushes would otherwise write this copy too.
        FlushFiles(data);
        const std::string outFile = copy.Path() + "/out";
        std::vector<std::string> words = {SelfPath(), "--import-child", append ? "append" : "merge",
                                          data,       day.day,          outFile};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start the import");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the import of the day failed or took the other path");
            break;
        }
        long kb = -1;
        std::ifstream(outFile) >> kb >> written >> chars;
        peakKb = std::max(peakKb, kb);
        if (mustChange == 0) mustChange = BytesThatMustChange(sample, data);
    }
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
    state.counters["written_MB"] = static_cast<double>(written) / 1048576.0;
    state.counters["wchar_MB"] = static_cast<double>(chars) / 1048576.0;
    state.counters["must_MB"] = static_cast<double>(mustChange) / 1048576.0;
    state.counters["written_per_must"] =
        mustChange > 0 ? static_cast<double>(written) / static_cast<double>(mustChange) : 0;
    state.SetLabel(std::string(full ? "full sample, " : "small sample, ") +
                   (append ? "append" : "full merge"));
}
// One import a repetition, the median of the repetitions reported.
BENCHMARK(BM_OneDayIntoSample)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Iterations(1)
    ->Repetitions(9)
    ->ComputeStatistics("max", [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    })
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The reference: a plain copy of the full-scale sample into a new folder, flushed to disk as
// the import flushes its new set (what an append that copies every file writes).
void BM_PlainCopyOfFullSample(benchmark::State& state) {
    const SampleDay& day = TheDay();
    long long written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Scratch copy;
        const std::string to = copy.Path() + "/Data";
        fs::create_directories(to);
        const Written before = WrittenSoFar();
        state.ResumeTiming();
        for (const auto& e : fs::directory_iterator(day.full))
            fs::copy_file(e.path(), to + "/" + e.path().filename().string());
        FlushFiles(to);
        state.PauseTiming();
        written = WrittenSoFar().bytes - before.bytes;
        state.ResumeTiming();
    }
    state.counters["written_MB"] = static_cast<double>(written) / 1048576.0;
}
BENCHMARK(BM_PlainCopyOfFullSample)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// One card of `megabytes` MB: 15 races with as many entries as it takes. The time per byte
// stays the same from 5 to 20 MB when the parse is linear in the size of the card.
std::string LargeCard(int megabytes) {
    const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
    std::ostringstream x;
    x << "<?xml version=\"1.0\"?>\n<CHART RACE_DATE=\"2024-06-01\">\n"
      << "<TRACK><CODE>CD</CODE><NAME>CHURCHILL DOWNS</NAME></TRACK>\n";
    // Counts the bytes of the entries only, so the finished card is slightly larger than the
    // target.
    std::size_t size = 0;
    int n = 0;
    for (int r = 1; r <= 15; ++r) {
        x << "<RACE NUMBER=\"" << r << "\">\n   <TYPE>Allowance</TYPE>\n   <DISTANCE>600"
          << "</DISTANCE>\n   <DIST_UNIT>F</DIST_UNIT>\n   <CLASS_RATING>80</CLASS_RATING>\n";
        // Race r is filled until the running total reaches r fifteenths of the target, which
        // spreads the entries evenly. For 5 MB the target is 5,242,880 bytes, so race 1 stops at
        // the first entry that brings the total to 349,525 or more. n runs on from race to race,
        // so the names keep changing.
        for (; size < target * static_cast<std::size_t>(r) / 15; ++n) {
            std::ostringstream e;
            e << "   <ENTRY>\n      <NAME>" << HorseName(n) << "</NAME>\n      <LAST_PP/>\n"
              << "      <AGE>4</AGE>\n      <SEX><CODE>G</CODE></SEX>\n      <PROGRAM_NUM>"
              << n % 14 + 1 << "</PROGRAM_NUM>\n      <POINT_OF_CALL WHICH=\"FINAL\">"
              << "<POSITION>2</POSITION><LENGTHS>1.5</LENGTHS></POINT_OF_CALL>\n"
              << "      <OFFICIAL_FIN>2</OFFICIAL_FIN>\n      <SPEED_RATING>80</SPEED_RATING>\n"
              << "      <JOCKEY><FIRST_NAME>Ann</FIRST_NAME><LAST_NAME>Rider</LAST_NAME>"
              << "<KEY>1</KEY></JOCKEY>\n      <TRAINER><FIRST_NAME>Tom</FIRST_NAME>"
              << "<LAST_NAME>Barn</LAST_NAME><KEY>2</KEY></TRAINER>\n   </ENTRY>\n";
            const std::string entry = e.str();
            size += entry.size();
            x << entry;
        }
        x << "</RACE>\n";
    }
    x << "</CHART>\n";
    return x.str();
}

void BM_ParseLargeCard(benchmark::State& state) {
    // Built once before the loop, so only the parse is timed.
    const std::string card = LargeCard(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const ChartCardXml parsed = ParseChartXml(card);
        // Using the result keeps the compiler from dropping the parse as unused work.
        benchmark::DoNotOptimize(parsed.races.size());
    }
    // Uses the real size of the card rather than the nominal megabytes, so the throughput of the
    // three sizes can be compared directly: about equal figures mean linear parsing.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(card.size()));
}
BENCHMARK(BM_ParseLargeCard)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace furlox

int main(int argc, char** argv) {
    // Checked before anything else, so the child only imports, and its result becomes the exit
    // status the parent checks.
    if (argc > 1 && std::strcmp(argv[1], "--import-child") == 0) {
        return furlox::ImportChild(argc, argv);
    }
    // The link leads to the running program however it was called, so the child can be started
    // even when argv[0] was a bare name or a relative path.
    furlox::SelfPath() = std::filesystem::canonical("/proc/self/exe").string();
    // Takes the options it knows out of argv, so whatever is left is unrecognised and ends the run
    // with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
