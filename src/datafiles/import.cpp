/*
 * Joins mapped race cards with the twelve data files of a folder and writes the result back.
 * ImportCharts gathers the files, parses each into a card, orders the cards by day and, holding
 * the folder's lock, tries an append first where the options allow it, else a merge. A merge reads
 * the files into a DatabaseModel, gives it to a ChartImporter, adds the cards, checks the number
 * spaces and writes the finished model as a new set. The importer keeps races by key, horses and
 * people with their name indexes, and what was there before, from which the counts come. AddCard
 * comes first, then CheckRoom, then Finish, which moves the state out and so is called once;
 * Counts and Keys are read after it.
 */
#include "datafiles/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <unordered_set>

#include "database/chart_keys.h"
#include "database/charts.h"
#include "database/day_numbers.h"
#include "database/horses.h"
#include "database/layout.h"
#include "database/packed_names.h"
#include "database/persons.h"
#include "database/recordfile.h"
#include "database/text.h"
#include "database/tracks.h"
#include "datafiles/append.h"
#include "datafiles/replace.h"
#include "datafiles/writer.h"

namespace furlox {

namespace fs = std::filesystem;

// DataFilesPresent walks this table and HoldsDatabase compares its count with 12, so the two have
// to change together. The order also decides which missing file is named, since the first one
// absent is reported.
const char* const kDataFileNames[12] = {"CHART.MAP",   "CHART.IDX",   "HORSE.IDX", "HORSE.MAP",
                                        "jockey.IDX",  "jockey.MAP",  "Jock.MAP",  "Jock.IDX",
                                        "trainer.IDX", "trainer.MAP", "Barn.MAP",  "Barn.IDX"};

namespace {

// The length of a name without the blanks and zeros that pad its field.
std::size_t TrimmedLength(std::string_view s) {
    // Only the end is cut: a blank inside a name stays, and a field of nothing but padding gives
    // 0.
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return n;
}

}  // namespace

// A name read from the files that the writer could not store again (a sign outside the
// alphabet) is mended rather than lost.
std::string StoredName(std::string s, std::size_t width) {
    s.resize(TrimmedLength(s));
    return IsStorableName(s, width) ? s : StorableName(s, width);
}

// The result is a view into out, so it lasts no longer than the caller's buffer, which needs room
// for codes characters. Padding is left out of the view but still stands in the buffer.
std::string_view DecodeNameField(Bytes field, std::size_t codes, char* out) {
    DecodeNameInto(field, codes, out);
    return {out, TrimmedLength({out, codes})};
}

// Gives nothing for a number outside 1..kMaxHorseNumber or for a record without a name.
// ReadDatabaseModel passes over such a record before marking its number as seen, so a later record
// with that number can still be taken.
std::optional<HorseModel> ReadHorse(const HorseRecord& record, bool section2) {
    HorseModel h;
    h.number = record.HorseNumber();
    h.name = StoredName(record.DecodedName(kHorseNameLength), kHorseNameLength);
    h.birthByte = record.BirthByte();
    h.trainer = record.Trainer();
    h.jockey = record.Jockey();
    h.section2 = section2;
    if (h.number < 1 || h.number > kMaxHorseNumber || h.name.empty()) return std::nullopt;
    return h;
}

// Appends to out in file order, keeping the first usable record of each number. The first section
// comes first in the file, so its record wins over one with the same number in the second.
void ReadPeople(const std::string& folder, const PersonKind& kind, std::vector<PersonModel>& out) {
    PersonFiles files(kind);
    files.Open(folder);
    // One flag for each 16-bit value, so whatever number a record holds is a valid index.
    std::vector<bool> seen(std::size_t{1} << 16, false);  // by number
    const std::int32_t total = files.RecordTotal();
    if (total <= 0) return;
    // The records copied out at once, their names decoded after the copy.
    std::vector<std::uint8_t> block;
    // One read fetches both sections. Record numbers start at 1, so record r begins at byte (r -
    // 1) * kSize of the block.
    files.IndexFile().ReadBlock(1, total, block);
    out.reserve(out.size() + static_cast<std::size_t>(total));
    for (std::int32_t r = 1; r <= total; ++r) {
        const Bytes raw = Bytes(block).subspan(
            static_cast<std::size_t>(r - 1) * PersonLayout::kSize, PersonLayout::kSize);
        PersonModel p;
        // The mask of the kind takes the number's bits out of the word. Number 0 stands for
        // nobody, as in ResolvePerson, and is not a person to keep.
        p.number = static_cast<std::uint16_t>(PersonLayout::NumberWord(raw) & kind.numberMask);
        if (p.number == 0 || seen[p.number]) continue;
        char name[kPersonNameLength];
        p.name = StoredName(
            std::string(DecodeNameField(PersonLayout::Name(raw), kPersonNameLength, name)),
            kPersonNameLength);
        // Leaving here, before the number is marked as seen, lets a later record of the same
        // number supply the name.
        if (p.name.empty()) continue;
        p.section2 = r > files.Section1Count();
        seen[p.number] = true;
        out.push_back(std::move(p));
    }
}

// Reads the header alone first, because the starter count in it gives the length of the race's
// block, then reads the whole block at once. The day, track and race number come from the map's
// key, not from the chart records.
RaceModel ReadRace(ChartFiles& charts, ChartKey key, std::int32_t recordNo) {
    std::vector<std::uint8_t> block;
    const RaceHeaderRecord header = charts.ReadRaceHeader(recordNo);
    const int n = header.StarterCount();
    // Checked before the block is read, so that a damaged count cannot set the size of the read.
    if (n > static_cast<int>(kMaxStarters)) {
        throw IoError(0, charts.IdxFile().Path(), recordNo,
                      "the race has " + std::to_string(n) + " starters");
    }
    // A race of 8 starters takes 10 records: the header as record 0, the starters as 1 to 8 and
    // the closing record as 9.
    charts.IdxFile().ReadBlock(recordNo, n + 2, block);
    RaceModel race;
    race.day = key.Day();
    const RaceRefParts parts = UnpackRaceRef(key.Ref());
    race.track = parts.track;
    race.race = parts.race;
    race.distance = header.Distance();
    race.surfaceBits = header.SurfaceBits();
    race.variant = header.Variant();
    race.finalTime = header.FinalTime();
    race.racePar = header.RacePar();
    race.knownStart = header.IsKnownStart();
    // Record k of the race's block: its header, starters 1..n, then its closing record.
    const auto recordAt = [&block](int k) {
        ChartRecord record;
        std::copy_n(block.begin() + kChartRecordSize * k, kChartRecordSize, record.data.begin());
        return record;
    };
    for (int k = 1; k <= n; ++k) {
        const StarterRecord s(recordAt(k));
        StarterModel st;
        st.horse = s.HorseNumber();
        st.trainer = s.TrainerNumber();
        st.jockey = s.JockeyNumber();
        st.finish = s.FinishByte();
        st.beatenMargin = s.BeatenMargin();
        // Figures are numbered from 1 in the record and from 0 in the model.
        for (int j = 1; j <= 4; ++j) st.figures[j - 1] = s.Figure(j);
        // The chain as it stands is kept: the writer links it again where the race
        // it names still holds the horse.
        if (!s.PreviousRace().IsEnd()) st.previousRace = s.PreviousRace().Value() & ~31u;
        race.starters.push_back(st);
    }
    const ClosingRecord closing(recordAt(n + 1));
    std::copy_n(closing.RaceConditions().begin(), ClosingLayout::kConditionsSize,
                race.conditions.begin());
    return race;
}

// Builds the model in an order its steps depend on: races and horses first, then the claims, which
// are worked out by comparing the two. The people do not depend on either. Each file group is open
// only within its own block.
DatabaseModel ReadDatabaseModel(const std::string& folder) {
    DatabaseModel model;
    {
        ChartFiles charts;
        charts.OpenChartFiles(folder);
        // Added in 64 bits, so that two large section counts cannot overflow the sum.
        const std::int64_t total =
            static_cast<std::int64_t>(charts.Section1Count()) + charts.Section2Count();
        std::vector<std::uint8_t> map;
        charts.MapFile().ReadBlock(1, total, map);
        // The map's first entry after the first section gives the day on which the second begins.
        // Without a second section there is no such entry to read and the model keeps its default.
        if (charts.Section2Count() > 0) {
            model.chartSection2FromDay =
                ChartKey::FromBytes(
                    map, static_cast<std::size_t>(charts.Section1Count()) * ChartMapLayout::kSize)
                    .Day();
        }
        std::unordered_set<std::uint32_t> seen;
        for (std::int64_t i = 0; i < total; ++i) {
            const Bytes record =
                Bytes(map).subspan(static_cast<std::size_t>(i) * ChartMapLayout::kSize);
            const ChartKey key = ChartKey::FromValue(ChartMapLayout::Key(record));
            const std::int32_t recordNo = ChartMapLayout::RecordNo(record);
            // Keys that differ only in their low five bits name the same race. The first such
            // entry gives the chart record and the rest are passed over, so a race enters the
            // model once.
            if (!seen.insert(key.Value() & ~31u).second) continue;
            // Chart records are counted from 1, so a smaller number cannot be read. The error
            // names the map entry, also counted from 1, and ends the read rather than leaving the
            // race out.
            if (recordNo < 1) {
                throw IoError(
                    0, charts.MapFile().Path(), i + 1,
                    "its chart record number " + std::to_string(recordNo) + " is out of range");
            }
            model.races.push_back(ReadRace(charts, key, recordNo));
        }
    }
    {
        HorseFiles horses;
        horses.OpenHorseFiles(folder);
        std::unordered_set<std::int32_t> seen;
        for (std::int32_t r = 1; r <= horses.RecordTotal(); ++r) {
            std::optional<HorseModel> h =
                ReadHorse(horses.ReadHorseRecord(r), r > horses.Section1Count());
            // The first record of a number is kept, which puts the first section before the second
            // when both hold the horse.
            if (!h || !seen.insert(h->number).second) continue;
            model.horses.push_back(std::move(*h));
        }
    }
    // A horse record whose trainer is not the one of the horse's latest start names the
    // trainer it went to after that start (a claim): kept as that start's claim.
    {
        struct Latest {
            std::uint32_t key = 0;
            StarterModel* starter = nullptr;
        };
        // The entries point into the starters of model.races, so neither the races nor their
        // starter lists may grow or move while this map is in use.
        std::unordered_map<std::int32_t, Latest> latest;
        for (RaceModel& r : model.races) {
            const std::uint32_t key = r.Key().Value();
            for (StarterModel& s : r.starters) {
                Latest& l = latest[s.horse];
                // The greatest race key counts as the latest start. On equal keys the starter met
                // first stays.
                if (l.starter == nullptr || key > l.key) l = {key, &s};
            }
        }
        for (const HorseModel& h : model.horses) {
            const auto it = latest.find(h.number);
            // A horse without a start has nowhere to keep a claim, and trainer 0 names nobody.
            if (it == latest.end() || h.trainer == 0) continue;
            StarterModel& s = *it->second.starter;
            // Example: the latest start was run for trainer 12 and the horse record says 40, so
            // that start gets claimedBy = 40. If both say 12, claimedBy stays as it was.
            if (s.trainer != h.trainer) s.claimedBy = h.trainer;
        }
    }
    ReadPeople(folder, kTrainerKind, model.trainers);
    ReadPeople(folder, kJockeyKind, model.jockeys);
    return model;
}

// ---- Joining cards with the model --------------------------------------------------------

ChartImporter::ChartImporter(DatabaseModel model, const PersonKeys& keys)
    : base_(std::move(model)) {
    // Remembers what the database held before any card: known starts by race key, other races by
    // day and track. Finish uses the two sets to tell a new known start from an old one and a
    // replaced card from a new one.
    for (RaceModel& r : base_.races) {
        const std::uint32_t key = RaceKey(r.day, r.track, r.race);
        (r.knownStart ? knownStartsBefore_ : cardsBefore_)
            .insert(r.knownStart ? key : CardKey(r.day, r.track));
        races_[key] = std::move(r);
    }
    // The races were moved out one by one and live in races_ now. The rest of base_ stays in use:
    // its horses, and the second section's first day, which Finish passes on.
    base_.races.clear();
    for (std::size_t i = 0; i < base_.horses.size(); ++i) {
        const HorseModel& h = base_.horses[i];
        horseIndex_[h.number] = i;
        // Numbers are entered in file order. ResolveHorse searches the list from its end, so the
        // horse entered last under a name is tried first.
        horsesByName_[h.name].push_back(h.number);
        highestHorse_ = std::max(highestHorse_, h.number);
    }
    // Numbers from here on belong to this import. CheckRoom and Finish both count new horses from
    // this mark, so it must not move once cards are added.
    firstNewHorse_ = highestHorse_ + 1;
    trainers_.people = std::move(base_.trainers);
    trainers_.limit = kMaxTrainerNumber;
    trainers_.role = "trainer";
    jockeys_.people = std::move(base_.jockeys);
    jockeys_.limit = kMaxJockeyNumber;
    jockeys_.role = "jockey";
    IndexPeople(trainers_, keys.trainers);
    IndexPeople(jockeys_, keys.jockeys);
}

// Starts from a model that need not hold the whole database and fetches races and horses from base
// when a card asks for them. The importer keeps a pointer to base, which therefore has to outlive
// it. The highest horse number is passed in because the model alone may not show it, and new
// numbers have to start above it.
ChartImporter::ChartImporter(DatabaseModel model, const PersonKeys& keys, ImportBase& base,
                             std::int32_t highestHorse)
    : ChartImporter(std::move(model), keys) {
    lazy_ = &base;
    highestHorse_ = std::max(highestHorse_, highestHorse);
    firstNewHorse_ = highestHorse_ + 1;
}

// Looks among the races held, then asks the lazy base if there is one; null when neither has the
// race. A fetched race joins races_ and is treated from then on like one that was read at the
// start.
RaceModel* ChartImporter::FindRace(DayNumber day, int track, int race) {
    const std::uint32_t key = RaceKey(day, track, race);
    auto it = races_.find(key);
    if (it != races_.end()) return &it->second;
    // A key is asked of the base at most once, whatever the answer. A race fetched and since
    // erased by RemoveCard is therefore not brought back.
    if (lazy_ == nullptr || !asked_.insert(key).second) return nullptr;
    std::optional<RaceModel> found = lazy_->Race(day, track, race);
    if (!found) return nullptr;
    (found->knownStart ? knownStartsBefore_ : cardsBefore_)
        .insert(found->knownStart ? key : CardKey(day, track));
    // Noted now, before LinkPrevious can add a starter to a known start, so the count is the one
    // the database had.
    baseRaceStarters_[found->Key().Value()] = found->starters.size();
    // ResolveHorse compares the names of a race's starters through horseIndex_, and a horse not
    // loaded there could not be matched.
    for (const StarterModel& s : found->starters) LoadHorse(s.horse);
    return &races_.emplace(key, std::move(*found)).first->second;
}

// Loads the record and its index but leaves horsesByName_ alone: LoadHorsesNamed enters the
// numbers of a name, and one entered here as well would stand in the list twice. A number already
// indexed, or one the base does not give, changes nothing.
void ChartImporter::LoadHorse(std::int32_t number) {
    if (lazy_ == nullptr || horseIndex_.count(number)) return;
    std::optional<HorseModel> h = lazy_->Horse(number);
    if (!h) return;
    horseIndex_[h->number] = base_.horses.size();
    base_.horses.push_back(std::move(*h));
}

// The horses of the base with this name go before any this import makes, in the order of
// the horse file, as when the whole database is read.
void ChartImporter::LoadHorsesNamed(const std::string& name) {
    // A second load of the same name would enter its numbers again. ResolveHorse calls this before
    // it can make a horse of that name, which is what keeps the base's horses ahead of the new
    // ones.
    if (lazy_ == nullptr || !namesLoaded_.insert(name).second) return;
    std::vector<std::int32_t>& named = horsesByName_[name];
    for (HorseModel& h : lazy_->HorsesNamed(name)) {
        const std::int32_t number = h.number;
        // A horse already loaded through one of its races keeps its entry, with the trainer and
        // jockey that AddCard may have set since. Only its number is added to the list of the
        // name.
        if (!horseIndex_.count(number)) {
            horseIndex_[number] = base_.horses.size();
            base_.horses.push_back(std::move(h));
        }
        named.push_back(number);
    }
}

// An open hash table over the names in people, where a slot holds the index plus one and 0 marks
// it empty. The table stores no names, so people has to be the same list on every call, and its
// entries are added in order of index, without gaps.
void ChartImporter::PeopleByName::Add(const std::vector<PersonModel>& people, std::size_t i) {
    // At most half full: the table doubles, its people placed again in the order they came.
    if (2 * (count_ + 1) > slots_.size()) {
        // The first person gets 64 slots. The 33rd would need 66, so the table becomes bit_ceil(4
        // * 33) = 256. The size has to be a power of two for the mask in Place.
        slots_.assign(std::max<std::size_t>(64, std::bit_ceil(4 * (count_ + 1))), 0);
        // Those before i go in again in their old order, so people of one name keep their order
        // along the probe path. Person i follows below.
        for (std::size_t k = 0; k < i; ++k) Place(people, k);
    }
    Place(people, i);
    // The count follows from the index, which holds only while people are added one after another.
    count_ = i + 1;
}

// Walks on from the name's home slot to the first empty one, going round at the end. The walk ends
// because Add keeps at least half the slots empty. Equal names are not looked for: each person
// gets a slot of their own.
void ChartImporter::PeopleByName::Place(const std::vector<PersonModel>& people, std::size_t i) {
    // With a power of two for the size, the mask wraps a slot number: in 64 slots, 63 + 1 becomes
    // 0.
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = Home(people[i].name, mask);
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(i + 1);
}

// Fills the lookups of one book, by name, by key and by number, and finds its highest number.
// Numbers above that are the ones this import gives out.
void ChartImporter::IndexPeople(PersonBook& book,
                                const std::map<std::uint16_t, std::string>& keys) {
    for (std::size_t i = 0; i < book.people.size(); ++i) {
        PersonModel& p = book.people[i];
        // The lists are derived again from the joined starts.
        p.horses.clear();
        p.deriveHorses = true;
        book.byName.Add(book.people, i);
        // Held in 32 bits, wider than a person's number, so that ResolvePerson can count past the
        // last number without wrapping.
        book.highest = std::max<std::int32_t>(book.highest, p.number);
        const auto key = keys.find(p.number);
        // Two people cannot share a key: the first in the list gets it and a later one stays
        // without. The number's entry is made only when the key was accepted, so byKey and keyOf
        // agree.
        if (key != keys.end() && book.byKey.emplace(key->second, p.number).second) {
            book.keyOf.emplace(p.number, key->second);
        }
    }
    book.firstNew = book.highest + 1;
}

// Takes out the races of one day and track, known starts among them, and notes whom this may leave
// without a start. Finish settles later who is really dropped, since the new card usually brings
// most of them back.
void ChartImporter::RemoveCard(DayNumber day, int track) {
    // Goes through race numbers 0 to 15; a number without a race is passed over.
    for (int race = 0; race < 16; ++race) {
        const auto it = races_.find(RaceKey(day, track, race));
        if (it == races_.end()) continue;
        std::vector<std::int32_t>& replaced = replacedStarters_[it->first];
        // If the race is replaced more than once, only the starters of its last form remain
        // listed.
        replaced.clear();
        for (const StarterModel& s : it->second.starters) {
            // Horses of a known start are not offered to ResolveHorse as runners of the replaced
            // race. They are still marked as lost below, like the others.
            if (!it->second.knownStart) replaced.push_back(s.horse);
            lostHorses_.insert(s.horse);
            trainers_.lost.insert(s.trainer);
            jockeys_.lost.insert(s.jockey);
        }
        races_.erase(it);
    }
}

// Tries the evidence from strongest to weakest: the previous start, the race this one replaces,
// then name with foaling year. If nothing fits, a new horse is made. A horse in inRace is passed
// over at each step, so two starters of one name in a race become two horses.
std::int32_t ChartImporter::ResolveHorse(const MappedStarter& s, DayNumber day, int track, int race,
                                         const std::set<std::int32_t>& inRace) {
    // The previous start, when it is in the database, names the horse for certain. A known
    // start lists only the horses whose entries named it so far, so a name missing there
    // says nothing.
    LoadHorsesNamed(s.horseName);
    bool previousKnown = false;
    // A previous start on the card's own day or later cannot be one, and is treated as not given.
    if (s.previous && s.previous->day < day) {
        if (const RaceModel* previous =
                FindRace(s.previous->day, s.previous->track, s.previous->race)) {
            // Set even though the search below may still find the horse, in which case it returns
            // at once. Left standing after the loop, it means that the race is held in full and no
            // horse of this name ran in it that could be meant.
            previousKnown = !previous->knownStart;
            for (const StarterModel& st : previous->starters) {
                const auto h = horseIndex_.find(st.horse);
                if (h != horseIndex_.end() && base_.horses[h->second].name == s.horseName &&
                    !inRace.count(st.horse)) {
                    return st.horse;
                }
            }
        }
    }
    // A card imported again: the horse of that name in the race it replaces is this horse,
    // whatever the database says of its previous start.
    if (const auto replaced = replacedStarters_.find(RaceKey(day, track, race));
        replaced != replacedStarters_.end()) {
        for (const std::int32_t n : replaced->second) {
            const auto h = horseIndex_.find(n);
            if (h != horseIndex_.end() && base_.horses[h->second].name == s.horseName &&
                !inRace.count(n)) {
                return n;
            }
        }
    }
    // Otherwise the same name and foaling year; a previous start in the database that this
    // horse did not run in says it is another horse of that name.
    if (!previousKnown) {
        const auto it = horsesByName_.find(s.horseName);
        if (it != horsesByName_.end()) {
            // The low seven bits of the birth byte stand for the year, and only these are
            // compared. -1 means that the entry gives no year, and then the first candidate not
            // yet in the race is taken.
            const int yearBits = s.foalingYear ? (BirthByteOf(*s.foalingYear, "") & 0x7F) : -1;
            // From the end, so that horses made by this import are tried before those of the
            // database.
            for (auto n = it->second.rbegin(); n != it->second.rend(); ++n) {
                if (inRace.count(*n)) continue;
                const HorseModel& h = base_.horses[horseIndex_.at(*n)];
                // A horse made earlier in this import without a foaling year cannot contradict
                // one, so it fits any year.
                if (yearBits < 0 || yearUnknown_.count(*n) || (h.birthByte & 0x7F) == yearBits) {
                    return *n;
                }
            }
        }
    }
    // Numbers past the last are counted, not stored: CheckRoom refuses the cards.
    HorseModel h;
    // Counting up from the highest number means that no number in use, nor a gap below it, is
    // given out.
    h.number = ++highestHorse_;
    h.name = s.horseName;
    h.birthByte = s.birthByte;
    // Marks the birth byte as saying nothing about the year, for the comparison above when a later
    // card names this horse.
    if (!s.foalingYear) yearUnknown_.insert(h.number);
    // The size before the push is the index the new horse will have, so this line has to stay
    // ahead of push_back.
    horseIndex_[h.number] = base_.horses.size();
    horsesByName_[h.name].push_back(h.number);
    base_.horses.push_back(std::move(h));
    return base_.horses.back().number;
}

// A person is the one of the same chart KEY, whatever the spelling of the name. A person
// without a key (a data service's file, or a claiming trainer, who comes by name only) is
// matched by name, and takes the key of the first keyed entry of that name; one name with two
// keys is two people.
std::uint16_t ChartImporter::ResolvePerson(PersonBook& book, const MappedPerson& p) {
    // No name means nobody, which the files write as number 0.
    if (p.name.empty()) return 0;
    // A key that cannot be stored counts as none, and the person is then matched by name.
    const std::string key = IsStorableKey(p.key) ? p.key : "";
    if (!key.empty()) {
        const auto k = book.byKey.find(key);
        // The key decides alone. The name already stored stays, even when this entry spells it
        // differently.
        if (k != book.byKey.end()) return k->second;
    }
    std::optional<std::uint16_t> named;
    book.byName.Find(book.people, p.name, [&](std::size_t i) {
        const std::uint16_t number = book.people[i].number;
        // Getting here with a key means that no person has it, so a number with a key in keyOf has
        // a different one and is somebody else. An entry without a key accepts the person either
        // way.
        if (!key.empty() && book.keyOf.count(number)) return false;
        named = number;
        return true;
    });
    if (named) {
        // The person found had no key so far and takes this one, so the next entry with the key is
        // settled by the lookup at the top.
        if (!key.empty()) {
            book.byKey[key] = *named;
            book.keyOf.emplace(*named, key);
        }
        return *named;
    }
    // Numbers past the last are counted, not stored: CheckRoom refuses the cards.
    PersonModel person;
    ++book.highest;
    // Held at 0xFFFF because a plain cast would wrap to a low number that may belong to someone.
    // The true count goes on in book.highest.
    person.number = static_cast<std::uint16_t>(std::min<std::int32_t>(book.highest, 0xFFFF));
    person.name = p.name;
    if (!key.empty()) {
        book.byKey[key] = person.number;
        book.keyOf.emplace(person.number, key);
    }
    book.people.push_back(std::move(person));
    // Comes after the push, since Add reads the name from the list at that index.
    book.byName.Add(book.people, book.people.size() - 1);
    return book.people.back().number;
}

// Has to run after the last card and before anything is written, since the resolvers give out
// numbers without looking at the limits. All three number spaces are checked before it throws, so
// one message names each that is too small.
void ChartImporter::CheckRoom() const {
    std::string over;
    const auto check = [&over](const char* what, std::int64_t highest, std::int64_t firstNew,
                               std::int64_t limit) {
        if (highest <= limit) return;
        if (!over.empty()) over += "; ";
        // Example: with a limit of 100, the first new number 99 and the highest 103, the cards
        // need 5 numbers, 2 are left, and 3 more are needed than there are.
        over += "the cards need " + std::to_string(highest - firstNew + 1) + " new " + what +
                " numbers and only " +
                std::to_string(std::max<std::int64_t>(0, limit - firstNew + 1)) + " are left (" +
                std::to_string(highest - limit) + " more than there are; " + what +
                " numbers end at " + std::to_string(limit) + ")";
    };
    check("horse", highestHorse_, firstNewHorse_, kMaxHorseNumber);
    check("jockey", jockeys_.highest, jockeys_.firstNew, jockeys_.limit);
    check("trainer", trainers_.highest, trainers_.firstNew, trainers_.limit);
    if (!over.empty()) throw ImportError("the data files have no room for these cards: " + over);
}

// The previous start the entry names: that race when the database holds it; otherwise a
// known start of that day, track and number, made or extended with this horse and its finish.
void ChartImporter::LinkPrevious(const MappedStarter& s, DayNumber day, StarterModel& st) {
    // Returns with st.previousRace unset when no earlier start is named. The horse in st must be
    // resolved by now, because a known start lists it by number.
    if (!s.previous || s.previous->day >= day) return;
    const StartRef& p = *s.previous;
    RaceModel* found = FindRace(p.day, p.track, p.race);
    // The race is not in the database, so an empty known start stands in for it. The horse is
    // added below, as it is to one that was there already.
    if (found == nullptr) {
        RaceModel known;
        known.day = p.day;
        known.track = p.track;
        known.race = p.race;
        known.knownStart = true;
        found = &races_.emplace(RaceKey(p.day, p.track, p.race), std::move(known)).first->second;
    }
    RaceModel& race = *found;
    if (race.knownStart) {
        auto& starters = race.starters;
        // Several cards can name the same start of a horse; it is listed there once, with the
        // finish given first.
        const bool listed = std::any_of(starters.begin(), starters.end(),
                                        [&](const StarterModel& k) { return k.horse == st.horse; });
        if (!listed) {
            // With no place left in the known start the horse is not listed, and so its chain is
            // not pointed at it either.
            if (starters.size() >= kMaxStarters) return;
            StarterModel k;
            k.horse = st.horse;
            k.finish = p.finish;
            k.beatenMargin = 255;
            // In order of finish; a finish not given goes last.
            const auto rank = [](std::uint8_t f) { return f == 0 ? 255 : f; };
            // Goes in before the first starter with a higher rank, so equal finishes stay in the
            // order they came. Example: 2 added to 1, 3, 0 gives 1, 2, 3, 0.
            const auto at = std::find_if(
                starters.begin(), starters.end(),
                [&](const StarterModel& o) { return rank(o.finish) > rank(k.finish); });
            starters.insert(at, k);
        }
    }
    // Also reached for a race held in full, whose starters are left as they are; only the link is
    // set.
    st.previousRace = race.Key().Value();
}

// Replaces whatever the importer holds for the card's day and track, then resolves each starter to
// numbers and stores the races. Cards have to come in order of day: a start is looked up in the
// races held so far, and one whose card came later would be entered as a known start.
void ChartImporter::AddCard(const MappedCard& card) {
    // Has to come first: it leaves the starters of the old races for ResolveHorse and clears races
    // that the new card no longer has.
    RemoveCard(card.day, card.track);
    cardsAdded_.insert(CardKey(card.day, card.track));
    int& scratches = scratchesOf_[CardKey(card.day, card.track)];
    // Set to 0 rather than added to, so that a card given again does not count its scratches
    // twice.
    scratches = 0;
    for (const MappedRace& m : card.races) scratches += m.scratches;
    for (const MappedRace& m : card.races) {
        RaceModel race;
        race.day = card.day;
        race.track = card.track;
        race.race = m.number;
        race.distance = m.distance;
        race.surfaceBits = m.surfaceBits;
        race.variant = m.variant;
        race.finalTime = m.finalTime;
        race.racePar = m.racePar;
        race.conditions = m.conditions;
        // New for each race, since a horse is barred only from standing twice in the same one.
        std::set<std::int32_t> inRace;
        for (const MappedStarter& s : m.starters) {
            StarterModel st;
            // The number is needed by both lines below: to bar the horse from the rest of the
            // race, and to list it in a known start.
            st.horse = ResolveHorse(s, card.day, card.track, m.number, inRace);
            inRace.insert(st.horse);
            LinkPrevious(s, card.day, st);
            st.trainer = ResolvePerson(trainers_, s.trainer);
            st.jockey = ResolvePerson(jockeys_, s.jockey);
            st.finish = s.finish;
            st.beatenMargin = s.beatenMargin;
            st.figures = {255, 255, 255, s.figure4};
            // The claiming trainer is known by name only.
            if (s.claimedBy) st.claimedBy = ResolvePerson(trainers_, *s.claimedBy);
            // The reference is taken after ResolveHorse, which may grow the list and move its
            // entries, and is not kept for the next starter.
            HorseModel& h = base_.horses[horseIndex_.at(st.horse)];
            // The starter keeps the trainer who ran the horse, while the horse's record names the
            // one who claimed it. ReadDatabaseModel finds the claim again from that difference.
            h.trainer = st.claimedBy != 0 ? st.claimedBy : st.trainer;
            h.jockey = st.jockey;
            race.starters.push_back(st);
        }
        races_[RaceKey(race.day, race.track, race.race)] = std::move(race);
    }
}

// Moves races, horses and people into the joined model, and on the way counts what is new and
// drops what the replaced cards left without use. The races go first, because their starters say
// which horses and people are still needed.
DatabaseModel ChartImporter::Finish() {
    std::unordered_map<std::int32_t, int> starts;
    std::unordered_set<std::uint16_t> trainersUsed, jockeysUsed;
    DatabaseModel out;
    out.chartSection2FromDay = base_.chartSection2FromDay;
    out.races.reserve(races_.size());
    for (auto& [key, race] : races_) {
        if (race.knownStart) {
            // A known start that was in the database before is kept but not counted.
            if (!knownStartsBefore_.count(key)) ++counts_.knownStarts;
        } else if (cardsAdded_.count(CardKey(race.day, race.track))) {
            ++counts_.races;
            counts_.starters += static_cast<int>(race.starters.size());
            for (const StarterModel& s : race.starters) counts_.claims += s.claimedBy != 0 ? 1 : 0;
        }
        for (const StarterModel& s : race.starters) {
            ++starts[s.horse];
            // The starter's trainer and the claiming trainer both count as used. A claimedBy of 0
            // goes in too and changes nothing, as no person is kept under number 0.
            trainersUsed.insert(s.trainer);
            trainersUsed.insert(s.claimedBy);
            jockeysUsed.insert(s.jockey);
        }
        out.races.push_back(std::move(race));
    }
    races_.clear();
    counts_.cards = static_cast<int>(cardsAdded_.size());
    for (const auto& [card, n] : scratchesOf_) counts_.scratches += n;
    for (const std::uint32_t c : cardsAdded_)
        counts_.replacedCards += cardsBefore_.count(c) ? 1 : 0;
    for (HorseModel& h : base_.horses) {
        const bool started = starts.count(h.number) > 0;
        // Dropped only when a replaced card took a start away and none is left. A horse that had
        // no start in the database to begin with stays.
        if (!started && lostHorses_.count(h.number)) continue;
        if (!started) {
            // A horse kept without a start still names its trainer and jockey, so they have to
            // stay as well. This is why the people are sorted out after the horses.
            trainersUsed.insert(h.trainer);
            jockeysUsed.insert(h.jockey);
        }
        if (h.number >= firstNewHorse_) ++counts_.newHorses;
        out.horses.push_back(std::move(h));
    }
    // The same rule for people: one who was on a replaced card goes unless a start or a kept horse
    // still names them. The number book.firstNew separates those made by this import.
    const auto keep = [](PersonBook& book, const std::unordered_set<std::uint16_t>& used,
                         std::vector<PersonModel>& dest, int& created,
                         std::map<std::uint16_t, std::string>& keys) {
        dest.reserve(book.people.size());
        for (PersonModel& p : book.people) {
            if (book.lost.count(p.number) && !used.count(p.number)) continue;
            if (p.number >= book.firstNew) ++created;
            // Keys go out only for the people kept, so no key is written for a number that is
            // gone.
            if (const auto k = book.keyOf.find(p.number); k != book.keyOf.end()) {
                keys.emplace(p.number, k->second);
            }
            dest.push_back(std::move(p));
        }
    };
    keysOut_ = {};
    keep(trainers_, trainersUsed, out.trainers, counts_.newTrainers, keysOut_.trainers);
    keep(jockeys_, jockeysUsed, out.jockeys, counts_.newJockeys, keysOut_.jockeys);
    return out;
}

// ---- Chart files -------------------------------------------------------------------------

namespace {

// Bigger than any card: a season's busiest card is well under a megabyte.
constexpr std::uintmax_t kMaxChartFileBytes = 64u << 20;

// Compared in lower case, so .XML passes as well as .xml.
bool HasXmlExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".xml";
}

// The *.xml files under folder into found, its sub-folders searched too (links to other folders
// are not followed); a folder that cannot be read is named in skipped, and the others are
// searched on.
void CollectFolder(const fs::path& folder, std::vector<fs::path>& found,
                   std::vector<ImportIssue>& skipped) {
    // Errors come back in codes instead of exceptions. One from opening the folder or from
    // stepping through it ends the loop and is reported once after it; what was found until then
    // is kept.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::vector<fs::path> subfolders;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entryEc;
        if (it->is_directory(entryEc) && !it->is_symlink(entryEc)) {
            subfolders.push_back(it->path());
        } else if (HasXmlExtension(it->path()) && it->is_regular_file(entryEc)) {
            found.push_back(it->path());
        }
    }
    if (ec) skipped.push_back({folder.string(), 0, "cannot read the folder: " + ec.message()});
    // A directory is listed in no fixed order, so the sub-folders are sorted to keep the search
    // the same from run to run.
    std::sort(subfolders.begin(), subfolders.end());
    for (const fs::path& sub : subfolders) CollectFolder(sub, found, skipped);
}

// The files named, and the *.xml files found under the folders named, in a stable order, each
// once.
std::vector<std::string> CollectFiles(const std::vector<std::string>& paths,
                                      std::vector<ImportIssue>& skipped) {
    std::vector<std::string> files;
    std::unordered_set<std::string> seen;
    const auto add = [&](const fs::path& p) {
        std::error_code ec;
        // The resolved path serves only to spot a file named twice in different ways; the list
        // keeps the path as it was given. If it cannot be resolved, the given path is compared
        // instead.
        const fs::path canonical = fs::weakly_canonical(p, ec);
        if (seen.insert(ec ? p.string() : canonical.string()).second) files.push_back(p.string());
    };
    for (const std::string& given : paths) {
        std::error_code ec;
        const fs::file_status st = fs::status(given, ec);
        if (ec || !fs::exists(st)) {
            skipped.push_back({given, 0, "no such file or folder"});
        } else if (fs::is_directory(st)) {
            std::vector<fs::path> found;
            CollectFolder(given, found, skipped);
            std::sort(found.begin(), found.end());
            for (const fs::path& p : found) add(p);
        } else {
            // A file named outright is taken whatever its extension.
            add(given);
        }
    }
    return files;
}

// Reads a whole file; an empty result and the reason in `why` when it cannot.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& why) {
    // Without blocking, so that a named pipe given by mistake is refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file examined is the one that is read even if
    // the path is changed meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        ::close(fd);
        return false;
    }
    // Refused before the buffer is made, so the size of a wrong file does not decide how much
    // memory is taken.
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxChartFileBytes) {
        why = "the file is larger than any chart (" + std::to_string(st.st_size) + " bytes)";
        ::close(fd);
        return false;
    }
    text.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
        // A signal interrupted the read before it gave any bytes; it is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::string("cannot read the file: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        // The file ended before the size taken above. The text is then cut to what was read, so no
        // zeros from the buffer reach the parser.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    ::close(fd);
    return true;
}

// ---- Progress ----------------------------------------------------------------------------

class ProgressBar {
  public:
    using Listener = std::function<void(const std::string&, std::size_t, std::size_t)>;
    // The stream is held by reference and has to outlive the bar. The listener is told of progress
    // whether or not the bar is enabled.
    ProgressBar(std::ostream& os, bool enabled, Listener listener)
        : os_(os), enabled_(enabled), listener_(std::move(listener)) {}
    // Wipes the line when an exception ends the import too, so that an error message does not
    // follow half a bar.
    ~ProgressBar() { Clear(); }

    void Show(const std::string& what, std::size_t done, std::size_t total) {
        if (listener_) listener_(what, done, total);
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        // Draws at most once in 100 ms, except for the first call and the one that completes the
        // count. The listener above hears each call.
        if (shown_ && done < total && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        constexpr std::size_t kWidth = 30;
        // 5 files of 20 fill 5 * 30 / 20 = 7 of the 30 places. A total of 0 draws a full bar and
        // keeps the division from being by zero.
        const std::size_t filled = total ? done * kWidth / total : kWidth;
        // The return goes back over the old line, and the escape clears to its end, so that a
        // shorter text leaves nothing of a longer one.
        os_ << '\r' << what << " [" << std::string(filled, '#') << std::string(kWidth - filled, '.')
            << "] " << done << '/' << total << "\x1b[K" << std::flush;
    }
    // For steps without a count: the listener gets 0 of 0, and the text is drawn at once.
    void Status(const std::string& what) {
        if (listener_) listener_(what, 0, 0);
        if (!enabled_) return;
        shown_ = true;
        os_ << '\r' << what << "\x1b[K" << std::flush;
    }
    void Clear() {
        // With nothing drawn nothing is sent, so callers can clear before each message of their
        // own.
        if (!shown_) return;
        os_ << "\r\x1b[K" << std::flush;
        shown_ = false;
    }

  private:
    std::ostream& os_;
    bool enabled_;
    Listener listener_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// ---- Replacing the files -----------------------------------------------------------------

bool IsRegularFile(const std::string& path) {
    // stat follows links, so a link to a regular file counts as one.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes the model and the importer's person keys as a whole new set beside the data folder
// and swaps it in (replace.h); returns how the horse lists were cut.
ListCuts ReplaceDatabase(const DatabaseModel& model, const PersonKeys& keys,
                         const std::string& dataFolder, const ImportOptions& options,
                         const ReplaceHooks& hooks) {
    ListCuts cuts;
    ReplaceDataFolder(
        dataFolder,
        [&](const std::string& work, const WriteStep&) {
            cuts = WriteDatabase(model, work, options.listRecords);
            WritePersonKeys(keys, model.jockeys, model.trainers, work);
            // Looked at in the work folder, inside the callback that fills it: a missing file
            // throws here instead of being left out of the new set.
            for (const char* name : kDataFileNames) {
                if (!IsRegularFile(JoinPath(work, name))) {
                    throw ImportError(std::string("the writer did not make ") + name);
                }
            }
        },
        hooks);
    return cuts;
}

// How much of each number space of the files the database uses.
std::string RoomInUse(const DatabaseModel& model) {
    // Takes the highest number in use and not how many there are, because new numbers start above
    // it and gaps lower down are not filled.
    std::int32_t horses = 0;
    std::uint16_t trainers = 0, jockeys = 0;
    for (const HorseModel& h : model.horses) horses = std::max(horses, h.number);
    for (const PersonModel& p : model.trainers) trainers = std::max(trainers, p.number);
    for (const PersonModel& p : model.jockeys) jockeys = std::max(jockeys, p.number);
    // The qualifier is needed: this function hides the one of the same name in the enclosing
    // namespace.
    return furlox::RoomInUse(horses, jockeys, trainers, static_cast<long long>(model.races.size()));
}

// ---- The stages of an import ------------------------------------------------------------

struct LoadedCard {
    // An index into the list of files. It stays right when the cards are sorted, and OrderCards
    // and CollectNotes find the file's name by it.
    std::size_t order;  // of its file
    MappedCard card;
};

// Every file read, parsed and mapped to a card; what cannot be is skipped and named.
std::vector<LoadedCard> ReadCards(const std::vector<std::string>& files, ProgressBar& bar,
                                  std::vector<ImportIssue>& skipped) {
    std::vector<LoadedCard> cards;
    std::string text, why;
    for (std::size_t i = 0; i < files.size(); ++i) {
        bar.Show("reading charts", i, files.size());
        const std::string& file = files[i];
        if (!ReadWholeFile(file, text, why)) {
            skipped.push_back({file, 0, why});
            continue;
        }
        try {
            // A chart error costs only its own file. Parts that the mapping left out are listed as
            // skipped while the rest of the card goes on.
            MappedCard card = MapCard(ParseChartXml(text));
            for (const MappingIssue& s : card.skipped) skipped.push_back({file, s.line, s.text});
            cards.push_back({i, std::move(card)});
        } catch (const ChartFormatError& e) {
            skipped.push_back({file, e.Line(), e.what()});
        }
    }
    bar.Show("reading charts", files.size(), files.size());
    return cards;
}

// The cards by day, so that a horse's previous start is in before the start that names it;
// of the copies of one day and track, the last file read is kept and the others are named.
void OrderCards(std::vector<LoadedCard>& cards, const std::vector<std::string>& files,
                std::vector<ImportIssue>& skipped) {
    // The sort has to be stable: copies of one card stay in the order they were read, which makes
    // the last of them the one that remains.
    std::stable_sort(cards.begin(), cards.end(), [](const LoadedCard& a, const LoadedCard& b) {
        return std::pair(a.card.day, a.card.track) < std::pair(b.card.day, b.card.track);
    });
    // After an erase i stays where it is and the next pair is compared. With three copies the
    // first goes, then the second, and the third is left.
    for (std::size_t i = 0; i + 1 < cards.size();) {
        const MappedCard& a = cards[i].card;
        const MappedCard& b = cards[i + 1].card;
        if (a.day == b.day && a.track == b.track) {
            skipped.push_back({files[cards[i].order], 0,
                               "the same card (" + TrackCode(a.track) + " " + DayText(a.day) +
                                   ") as " + files[cards[i + 1].order] + ", which is imported"});
            cards.erase(cards.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// What the cards imported say of their values (a copy of a card that is left out says
// nothing).
void CollectNotes(const std::vector<LoadedCard>& cards, const std::vector<std::string>& files,
                  ImportResult& result) {
    for (const LoadedCard& c : cards) {
        const std::string& file = files[c.order];
        for (const MappingIssue& n : c.card.notes) result.notes.push_back({file, n.line, n.text});
        for (const MappingIssue& h : c.card.held) result.held.push_back({file, h.line, h.text});
    }
    result.counts.held = static_cast<int>(result.held.size());
}

// What an interrupted import left is put right first, and said at once, so that it is told
// even when this import fails. The caller holds the folder's lock.
void Recover(const std::string& folder, ProgressBar& bar, std::ostream& progressStream,
             ImportResult& result) {
    result.recovered = RecoverDataFolder(folder);
    bar.Clear();
    for (const std::string& m : result.recovered)
        progressStream << "furlox import: " << OneLine(m) << "\n";
}

// Whether the folder holds the twelve data files; none is an empty database, some of them a
// partial one that the import will not overwrite.
bool HoldsDatabase(const std::string& folder) {
    std::string missing;
    const int present = DataFilesPresent(folder, missing);
    if (present > 0 && present < 12) {
        throw ImportError(folder + " holds " + std::to_string(present) +
                          " of the twelve data files (" + missing +
                          " is missing); an import needs all of them or none");
    }
    return present == 12;
}

// Every horse, person and race back in the first sections.
void FoldSections(DatabaseModel& model) {
    // Clears the marks that the reader set from each record's place, so the next append finds the
    // second sections empty.
    for (HorseModel& h : model.horses) h.section2 = false;
    for (PersonModel& p : model.trainers) p.section2 = false;
    for (PersonModel& p : model.jockeys) p.section2 = false;
    model.chartSection2FromDay = 0xFFFF;
}

// The merge: the database read back whole (when there is one), joined with the cards and
// written again as a new set.
ImportCounts MergeCards(const std::vector<const MappedCard*>& cards, const std::string& folder,
                        bool database, bool fold, const ImportOptions& options,
                        const ReplaceHooks& hooks, ProgressBar& bar) {
    DatabaseModel model;
    PersonKeys keys;
    if (database) {
        bar.Status("reading the whole database");
        model = ReadDatabaseModel(folder);
        // The keys are read against the people of the model, so the model has to be read first.
        keys = ReadPersonKeys(folder, model.jockeys, model.trainers, options.rebuildKeys);
    }
    bar.Status("joining");
    // Worked out before the model is moved into the importer, as the message has to tell the state
    // before this import.
    const std::string room = RoomInUse(model);
    ChartImporter importer(std::move(model), keys);
    // Folding and checking run inside JoinCards, so an ImportError or invalid_argument from them
    // gets the room text too. The fold comes first, so that the model checked is the one written.
    const DatabaseModel joined = JoinCards(importer, cards, room, [fold](DatabaseModel& m) {
        if (fold) FoldSections(m);
        CheckModel(m);
    });
    bar.Status("writing the database");
    // The importer's counts are complete only after Finish, which JoinCards has run. The cuts of
    // the horse lists are known to the writer alone and are added next.
    ImportCounts counts = importer.Counts();
    counts.lists = ReplaceDatabase(joined, importer.Keys(), folder, options, hooks);
    return counts;
}

// The result of an import that wrote the database.
void Written(ImportResult& result, const ImportCounts& counts, bool appended) {
    // The counts handed in come from the joining, which knows nothing of the files read or the
    // values held. The first is saved across the assignment and the second counted again.
    const int filesRead = result.counts.filesRead;
    result.counts = counts;
    result.counts.filesRead = filesRead;
    result.counts.held = static_cast<int>(result.held.size());
    result.written = true;
    result.appended = appended;
}

}  // namespace

// Gives the number of files present and puts the first absent one into missing. The caller passes
// missing empty: a text already in it would be kept.
int DataFilesPresent(const std::string& folder, std::string& missing) {
    int present = 0;
    for (const char* name : kDataFileNames) {
        if (IsRegularFile(ResolveDataFile(folder, name))) {
            ++present;
        } else if (missing.empty()) {
            missing = name;
        }
    }
    return present;
}

// Line breaks, tabs and escapes from file names and messages become blanks, so each message stays
// on one line. The cast keeps bytes above 0x7F, as in UTF-8 names, from counting as negative and
// being blanked.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return s;
}

std::string IssueText(const ImportIssue& issue) {
    std::string s = OneLine(issue.file);
    if (issue.line > 0) s += " line " + std::to_string(issue.line);
    return s + ": " + OneLine(issue.text);
}

std::string RoomInUse(std::int32_t horses, std::uint16_t jockeys, std::uint16_t trainers,
                      long long races) {
    // For horses and people, used is the highest number, so numbers left free below it do not
    // count as left. For races it is how many there are.
    const auto left = [](long long used, long long limit) {
        return std::to_string(used) + " of " + std::to_string(limit) + " (" +
               std::to_string(limit - used) + " left)";
    };
    return "before this import the database used horse numbers up to " +
           left(horses, kMaxHorseNumber) + ", jockey numbers up to " +
           left(jockeys, kMaxJockeyNumber) + ", trainer numbers up to " +
           left(trainers, kMaxTrainerNumber) + " and " + left(races, kMaxRaces) + " races";
}

// Runs the importer through its whole course: the cards in the order given, the check for room,
// Finish, then settle on the joined model if one is given. An ImportError or invalid_argument on
// the way comes out as an ImportError with room added, so the user sees how full the files were.
DatabaseModel JoinCards(ChartImporter& importer, const std::vector<const MappedCard*>& cards,
                        const std::string& room,
                        const std::function<void(DatabaseModel&)>& settle) {
    try {
        for (const MappedCard* card : cards) importer.AddCard(*card);
        // Before Finish, while the counters still tell how many numbers the cards asked for.
        importer.CheckRoom();
        DatabaseModel joined = importer.Finish();
        if (settle) settle(joined);
        return joined;
    } catch (const ImportError& e) {
        throw ImportError(std::string(e.what()) + "; " + room);
    } catch (const std::invalid_argument& e) {
        throw ImportError(std::string(e.what()) + "; " + room);
    }
}

// Reads and orders the cards before it touches the data folder, and does everything in the folder
// under one lock. Files that cannot be used are listed in the result; what stops the whole import
// is thrown.
ImportResult ImportCharts(const std::vector<std::string>& paths, const ImportOptions& options,
                          std::ostream& progressStream) {
    ImportResult result;
    ProgressBar bar(progressStream, options.progress, options.onProgress);
    const std::vector<std::string> files = CollectFiles(paths, result.skipped);
    std::vector<LoadedCard> cards = ReadCards(files, bar, result.skipped);
    result.counts.filesRead = static_cast<int>(files.size());
    const std::string folder = PlainFolder(options.dataFolder);
    // With nothing to import, an interrupted earlier import is still put right. The data folder
    // itself is not made here, and when its parent is not a directory there is nothing to recover.
    if (cards.empty()) {
        std::error_code ec;
        fs::path parent = fs::path(folder).parent_path();
        // A folder given as a bare name has an empty parent path, which stands for the current
        // directory.
        if (parent.empty()) parent = ".";
        if (fs::is_directory(parent, ec)) {
            const DataFolderLock lock(folder);
            Recover(folder, bar, progressStream, result);
        }
        return result;
    }
    OrderCards(cards, files, result.skipped);
    CollectNotes(cards, files, result);
    std::vector<const MappedCard*> joining;
    // These point into cards, which must not be sorted, grown or shortened from here on.
    for (const LoadedCard& c : cards) joining.push_back(&c.card);

    MakeDataFolder(folder);
    // Held until the function returns, so that recovery, the decision between append and merge,
    // and the writing see the same files.
    const DataFolderLock lock(folder);
    Recover(folder, bar, progressStream, result);
    // What goes wrong once the new set is in place is said at once; the import has happened.
    ReplaceHooks hooks = options.replace;
    // Wraps the caller's warn instead of replacing it: the warning goes into the result and the
    // stream, then to the caller's own hook if one is set.
    hooks.warn = [&](const std::string& warning) {
        result.warnings.push_back(warning);
        bar.Clear();
        progressStream << "furlox import: warning: " << OneLine(warning) << "\n";
        if (options.replace.warn) options.replace.warn(warning);
    };

    // Asked after the recovery, which may have changed which files are there.
    const bool database = HoldsDatabase(folder);
    bool fold = false;
    // Rebuilding the keys needs the merge, which is where ReadPersonKeys is given that option; an
    // empty folder has nothing to append to.
    if (database && options.append && !options.rebuildKeys) {
        // New days only: written as an append, the rest of the files carried over. The append
        // reads what it needs of the database before it decides.
        bar.Status("reading the database");
        ImportCounts counts;
        // None means that the append was written. Any other reason means that nothing was, and the
        // merge below starts from the same files with the same cards.
        result.merged = AppendCards(joining, folder, hooks, options.listRecords, counts,
                                    [&bar] { bar.Status("adding to the database"); });
        if (result.merged == MergeReason::None) {
            bar.Clear();
            Written(result, counts, true);
            return result;
        }
        // A merge that the second sections' size calls for leaves them empty again.
        fold = result.merged == MergeReason::SectionsFull;
    }
    const ImportCounts counts = MergeCards(joining, folder, database, fold, options, hooks, bar);
    bar.Clear();
    Written(result, counts, false);
    return result;
}

// Gives an empty text when the lists were not cut, so SummaryLine can add it without asking.
std::string ListCutText(const char* who, const char* how, const ListCut& cut) {
    if (!cut.cut) return "";
    // The first four characters of the day's text are left off. DayText has to give at least that
    // many, as substr throws when the start lies past the end.
    return std::string(who) + " lists hold the horses " + how + " since " +
           DayText(cut.since).substr(4) + " (" + GroupedDigits(cut.leftOut) +
           (cut.leftOut == 1 ? " older horse " : " older horses ") +
           (cut.takenOff ? "taken off); " : "left out); ");
}

std::string SummaryLine(const ImportResult& result) {
    const ImportCounts& c = result.counts;
    // 1 gives "1 card"; 0 and 2 give "0 cards" and "2 cards".
    const auto plural = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string line =
        plural(c.filesRead, "file", "files") + " read, " + plural(c.cards, "card", "cards") + " (" +
        std::to_string(c.replacedCards) + " replaced), " + plural(c.races, "race", "races") + ", " +
        plural(c.starters, "starter", "starters") + ", " +
        plural(c.knownStarts, "known start", "known starts") + ", " +
        plural(c.newHorses, "new horse", "new horses") + ", " +
        plural(c.newJockeys, "new jockey", "new jockeys") + ", " +
        plural(c.newTrainers, "new trainer", "new trainers") + ", " +
        plural(c.claims, "claim", "claims") + ", " + plural(c.scratches, "scratch", "scratches") +
        ", " + plural(c.held, "value held at a limit", "values held at a limit") + "; ";
    line += ListCutText("trainer", "that ran", c.lists.trainers);
    line += ListCutText("jockey", "ridden", c.lists.jockeys);
    // The line closes with the files and parts that were left out, or says that there were none,
    // so a reader need not infer it from silence.
    if (result.skipped.empty()) return line + "skipped: none";
    line += "skipped " + std::to_string(result.skipped.size()) + ": ";
    for (std::size_t i = 0; i < result.skipped.size(); ++i) {
        if (i > 0) line += "; ";
        line += IssueText(result.skipped[i]);
    }
    return line;
}

}  // namespace furlox
