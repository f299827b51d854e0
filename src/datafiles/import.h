// Importing chart XML files into a database: `furlox import [--into DATADIR] FILE_OR_FOLDER...`.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "database/charts.h"
#include "database/day_numbers.h"
#include "database/horses.h"
#include "database/persons.h"
#include "datafiles/import_mapping.h"
#include "datafiles/model.h"
#include "datafiles/person_keys.h"
#include "datafiles/replace.h"
#include "datafiles/writer.h"

namespace furlox {

// The twelve data files, as the writer names them.
extern const char* const kDataFileNames[12];

// Reads the twelve files of folder back into a model: every race with its starters, every
// horse and person with its number and section. The horse lists of the persons are left to
// the writer to derive again. Raises IoError for a file that cannot be read.
DatabaseModel ReadDatabaseModel(const std::string& folder);

// Pieces of ReadDatabaseModel, for the importer's own readers. A name of the files as the
// model holds it: trailing blanks off, signs outside the alphabet mended.
std::string StoredName(std::string name, std::size_t width);
// The codes (at most 32) of a name field decoded into out, without the blanks that pad it: the
// name StoredName keeps where it can be stored as it stands.
std::string_view DecodeNameField(Bytes field, std::size_t codes, char* out);
// The name records of the jockey or trainer files in record order (numbers 0, unreadable
// names and numbers given twice left out).
void ReadPeople(const std::string& folder, const PersonKind& kind, std::vector<PersonModel>& out);
// The race whose header is CHART.IDX record recordNo.
RaceModel ReadRace(ChartFiles& charts, ChartKey key, std::int32_t recordNo);
// The model of a HORSE.IDX record (section2: it stands in the file's second section); none
// for a record whose number is out of range or whose name is empty.
std::optional<HorseModel> ReadHorse(const HorseRecord& record, bool section2);

// How much of each number space of the files a database uses, for the capacity message.
std::string RoomInUse(std::int32_t horses, std::uint16_t jockeys, std::uint16_t trainers,
                      long long races);

// A fault that stops the import before the database is replaced.
class ImportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ImportIssue {
    std::string file;
    int line = 0;  // 0 when no line applies
    std::string text;
};

struct ImportCounts {
    int filesRead = 0;    // chart files found and read
    int cards = 0;        // cards imported, each day and track once
    int races = 0;        // races of those cards as the database now holds them
    int starters = 0;     // starters of those races
    int knownStarts = 0;  // known starts the database did not hold before
    int newHorses = 0, newJockeys = 0, newTrainers = 0;
    int replacedCards = 0;  // cards of a day and track the database held before the import
    int claims = 0;         // horses that went to a new trainer by a claim
    int scratches = 0;      // scratched horses listed by the cards
    int held = 0;           // values held at the limit of their field
    ListCuts lists;         // how the horse lists of the database written were cut to fit
};

// What the joiner reads of a database that it has not read whole: the races it links to and
// the horses it may be joined with.
class ImportBase {
  public:
    virtual ~ImportBase() = default;
    // The race (or known start) of that day, track and number, when the database holds it.
    virtual std::optional<RaceModel> Race(DayNumber day, int track, int race) = 0;
    // The horses of that name, in the order of the horse file.
    virtual std::vector<HorseModel> HorsesNamed(const std::string& name) = 0;
    virtual std::optional<HorseModel> Horse(std::int32_t number) = 0;
};

// Joins mapped cards with a database model. Add cards in order of their day, so that a
// horse's previous start is there before the start that names it.
class ChartImporter {
  public:
    // keys: the chart KEY of the model's people, as the importer kept them.
    explicit ChartImporter(DatabaseModel model, const PersonKeys& keys = {});
    // A joiner that reads the races and horses of the database from base as it needs them;
    // model holds the people only, highestHorse the highest horse number in use. Cards must
    // not replace any of the database (Finish then holds the races and horses read on the
    // way and the new ones).
    ChartImporter(DatabaseModel model, const PersonKeys& keys, ImportBase& base,
                  std::int32_t highestHorse);

    // A card of a day and track already present replaces that card.
    void AddCard(const MappedCard& card);
    // Raises ImportError when the cards added need more horse, jockey or trainer numbers than
    // the files have left, naming each number space with how many more were needed.
    void CheckRoom() const;
    // The joined model; horses and people that only the replaced cards knew are dropped.
    DatabaseModel Finish();

    const ImportCounts& Counts() const { return counts_; }
    // The races read from the base (by their chart key), with their number of starters there.
    const std::map<std::uint32_t, std::size_t>& BaseRaces() const { return baseRaceStarters_; }
    // Numbers from these on were given by this import.
    std::int32_t FirstNewHorse() const { return firstNewHorse_; }
    std::int32_t FirstNewTrainer() const { return trainers_.firstNew; }
    std::int32_t FirstNewJockey() const { return jockeys_.firstNew; }
    // The keys of the people Finish kept.
    const PersonKeys& Keys() const { return keysOut_; }

  private:
    // The people of a book by name: their indexes in an open table probed from the name's hash.
    // Nothing is taken out, so the people of one name are met in the order they were added.
    class PeopleByName {
      public:
        // Adds people[i], the last person added to people.
        void Add(const std::vector<PersonModel>& people, std::size_t i);
        // fn(i) for each person of the name in the order they were added, until it says true.
        template <class Fn>
        void Find(const std::vector<PersonModel>& people, std::string_view name, Fn fn) const {
            if (slots_.empty()) return;
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t s = Home(name, mask); slots_[s] != 0; s = (s + 1) & mask) {
                const std::size_t i = slots_[s] - 1;
                if (people[i].name == name && fn(i)) return;
            }
        }

      private:
        static std::size_t Home(std::string_view name, std::size_t mask) {
            const std::size_t hash = std::hash<std::string_view>{}(name);
            return hash & mask;
        }
        void Place(const std::vector<PersonModel>& people, std::size_t i);
        std::vector<std::uint32_t> slots_;  // index + 1 into people; 0 for none
        std::size_t count_ = 0;
    };

    struct PersonBook {
        std::vector<PersonModel> people;
        PeopleByName byName;
        std::unordered_map<std::string, std::uint16_t> byKey;  // vendor id to number
        std::unordered_map<std::uint16_t, std::string> keyOf;  // number to the id it came with
        // Past the limit only while the cards are counted: CheckRoom then refuses them.
        std::int32_t highest = 0;
        std::int32_t firstNew = 1;  // numbers from here on were given by this import
        std::int32_t limit = 0;
        const char* role = "";
        std::set<std::uint16_t> lost;
    };

    static std::uint32_t RaceKey(DayNumber day, int track, int race) {
        return (static_cast<std::uint32_t>(day) << 11) | (static_cast<std::uint32_t>(track) << 4) |
               static_cast<std::uint32_t>(race);
    }
    static std::uint32_t CardKey(DayNumber day, int track) { return RaceKey(day, track, 0) >> 4; }
    void RemoveCard(DayNumber day, int track);
    // The race of the joined set, read from the base when it is there; nullptr when none.
    RaceModel* FindRace(DayNumber day, int track, int race);
    void LoadHorse(std::int32_t number);
    void LoadHorsesNamed(const std::string& name);
    std::int32_t ResolveHorse(const MappedStarter& s, DayNumber day, int track, int race,
                              const std::set<std::int32_t>& inRace);
    void LinkPrevious(const MappedStarter& s, DayNumber day, StarterModel& st);
    std::uint16_t ResolvePerson(PersonBook& book, const MappedPerson& p);
    static void IndexPeople(PersonBook& book, const std::map<std::uint16_t, std::string>& keys);

    DatabaseModel base_;  // horses and the section split; the races live in races_
    std::map<std::uint32_t, RaceModel> races_;
    std::set<std::uint32_t> cardsBefore_;        // cards (CardKey) the database held
    std::set<std::uint32_t> knownStartsBefore_;  // known starts (RaceKey) it held
    std::set<std::uint32_t> cardsAdded_;
    std::map<std::uint32_t, int> scratchesOf_;  // scratches seen on each card added
    std::unordered_map<std::string, std::vector<std::int32_t>> horsesByName_;
    std::unordered_map<std::int32_t, std::size_t> horseIndex_;
    std::set<std::int32_t> yearUnknown_;
    std::set<std::int32_t> lostHorses_;
    std::map<std::uint32_t, std::vector<std::int32_t>> replacedStarters_;  // RaceKey: horses
    std::int32_t highestHorse_ = 0;
    std::int32_t firstNewHorse_ = 1;
    PersonBook trainers_, jockeys_;
    ImportCounts counts_;
    PersonKeys keysOut_;
    ImportBase* lazy_ = nullptr;
    std::set<std::uint32_t> asked_;  // RaceKey asked of the base
    std::unordered_set<std::string> namesLoaded_;
    std::map<std::uint32_t, std::size_t> baseRaceStarters_;
};

// The join of an import, shared by the merge and the append: the cards added in order, the
// numbers checked, the model finished and then handed to settle (when given) to be adjusted
// and checked. A fault of the join (ImportError, or std::invalid_argument from settle) is
// raised again as an ImportError followed by room, how much of the files the database used.
DatabaseModel JoinCards(ChartImporter& importer, const std::vector<const MappedCard*>& cards,
                        const std::string& room,
                        const std::function<void(DatabaseModel&)>& settle = {});

// Why an import merges instead of appending.
enum class MergeReason {
    None,          // appended
    ReplacesCard,  // a card of a day and track that the database holds (a race or a known start)
    NotAfter,      // a race on or before the newest race of the database
    EarlierStart,  // a start before one that the database holds of the same horse
    StartersMove,  // a horse added to a known start before the horses it had
    SectionsFull,  // a second section would grow past its limit: the merge folds the sections
    UnsortedMap,   // CHART.MAP is not in day order across its two sections, or points nowhere
};

struct ImportOptions {
    std::string dataFolder;
    bool progress = false;  // a progress bar on the error stream
    // Told of each step (what, and done of total where the step counts; total 0 where not),
    // on the importing thread, whether or not the bar is drawn.
    std::function<void(const std::string& what, std::size_t done, std::size_t total)> onProgress;
    bool append = true;    // false: the full merge even where an append would do (tests)
    ReplaceHooks replace;  // tests
    // The key file is not read; the people of the database are matched to the cards by name
    // again and the file is written afresh.
    bool rebuildKeys = false;
    std::size_t listRecords = kListRecords;  // records of each list file (tests: fewer)
};

struct ImportResult {
    ImportCounts counts;
    std::vector<ImportIssue> skipped;    // files and races left out, with the reason
    std::vector<ImportIssue> notes;      // values not understood, and what was made of them
    std::vector<ImportIssue> held;       // values beyond their field, held at its limit
    std::vector<std::string> recovered;  // what an interrupted import had left, and what was done
    std::vector<std::string> warnings;   // what went wrong once the new set was in place
    bool written = false;                // the database files were replaced
    bool appended = false;               // by an append: only what changes was written
    MergeReason merged = MergeReason::None;  // why a database that was there was merged
};

// Imports the chart files and folders (searched for *.xml) into options.dataFolder. Files that
// cannot be imported are skipped and named in the result; a fault that would lose data (the
// database cannot be read, the files cannot hold the result, writing fails) raises
// ImportError, IoError or std::invalid_argument and leaves the database as it was.
ImportResult ImportCharts(const std::vector<std::string>& paths, const ImportOptions& options,
                          std::ostream& progressStream);

// How many of the twelve files the folder holds (names matched as the database opens them),
// and the first one missing.
int DataFilesPresent(const std::string& folder, std::string& missing);

// The summary line: files, races, starters, new horses, jockeys, trainers, how the horse lists
// were cut when they did not all fit, what was skipped.
std::string SummaryLine(const ImportResult& result);
// "trainer lists hold the horses that ran since 14-Sep-2026 (41,200 older horses left out); "
// (who "trainer", how "that ran"; "taken off" where the count is of the horses this import
// took off the lists), or nothing when the lists are whole.
std::string ListCutText(const char* who, const char* how, const ListCut& cut);
// A text as one line: control characters as blanks.
std::string OneLine(std::string s);
// An issue of the import as the summary names it: file, line, what.
std::string IssueText(const ImportIssue& issue);

}  // namespace furlox
