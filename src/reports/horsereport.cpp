// The horse report: the horse's line, then one row for each of its latest starts inside the
// figure box, with a row wherever its trainer changed and spacers for the rests between starts.
#include <algorithm>
#include <array>
#include <type_traits>

#include "database/tracks.h"
#include "reports/figures.h"
#include "reports/reportrows.h"
#include "reports/session.h"

namespace furlox {

namespace {

constexpr int kStartSlots = 30;  // slots 1..30 of RaceList hold the horse's starts

// The figure box, framed on every row from the horse's line to the bottom rule.
struct FigureBoxColumns {
    int left;          // its left side
    int divider;       // the line after the race figure's scale
    int right;         // its right side
    int inside;        // the first column within it, where the views are written
    int markerCentre;  // the marker of a race figure equal to the latest race's par
    int markerFirst;   // markers further off are held at the ends
    int markerLast;
    // View 1: the three calls, with the marker among them.
    int callsWidth;
    int callsMarkerCentre;  // counted within the calls' text
    int callsMarkerFirst;
    int callsMarkerLast;
};
constexpr FigureBoxColumns kFigureBox{.left = 38,
                                      .divider = 47,
                                      .right = 60,
                                      .inside = 39,
                                      .markerCentre = 46,
                                      .markerFirst = 39,
                                      .markerLast = 56,
                                      .callsWidth = 21,
                                      .callsMarkerCentre = 14,
                                      .callsMarkerFirst = 10,
                                      .callsMarkerLast = 18};

// The ticks left of the box: at the start column on the horse's line and the start rows, at
// the rest column on spacers and on the rows of a new trainer.
struct TickColumns {
    int start;
    int rest;
};
constexpr TickColumns kTicks{.start = 3, .rest = 8};

// The horse's line.
struct HorseRowColumns {
    Field days;  // since its latest start
    int name;    // age, sex and name, moved right for a younger horse
    int nameWidth;
    Field trainer;
};
constexpr HorseRowColumns kHorseRow{
    .days = {1, 3}, .name = 6, .nameWidth = 23, .trainer = {55, 14}};

// A start.
struct StartRowColumns {
    Field days;   // since the start before
    Field race;   // date and race reference
    Field going;  // going, furlongs and surface
    Field finish;
    Field margin;
    Field jockey;
    Field conditions;
};
constexpr StartRowColumns kStartRow{.days = {1, 3},
                                    .race = {5, 13},
                                    .going = {19, 10},
                                    .finish = {30, 2},
                                    .margin = {32, 5},
                                    .jockey = {61, 14},
                                    .conditions = {77, 4}};

// The row of a new trainer, above the first start under them.
struct TrainerRowColumns {
    Field trainer;
};
constexpr TrainerRowColumns kTrainerRow{.trainer = {55, 14}};

// The frame of the box from left to right: the corner or side, a line to the divider, the
// divider, a line to the right side and the other corner or side.
std::string BoxRule(char left, char divider, char right) {
    const auto before = static_cast<std::size_t>(kFigureBox.divider - kFigureBox.left - 1);
    const auto after = static_cast<std::size_t>(kFigureBox.right - kFigureBox.divider - 1);
    return std::string(1, left) + std::string(before, kLine) + divider + std::string(after, kLine) +
           right;
}

// The templates are made once: every row of a report starts from one.
const Row& TopTemplate() {
    static const Row r = [] {
        Row t;
        t.Put(kTicks.start, '-');
        t.Put(kFigureBox.left, BoxRule(kTopLeft, kTopJoint, kTopRight));
        return t;
    }();
    return r;
}

// A row of the box's sides: a tick left of the box, its left side, divider and right side.
Row BoxSides(int tickColumn, char tick, char left, char divider, char right) {
    Row t;
    t.Put(tickColumn, tick);
    t.Put(kFigureBox.left, left);
    t.Put(kFigureBox.divider, divider);
    t.Put(kFigureBox.right, right);
    return t;
}

const Row& SideTemplate() {
    static const Row r = BoxSides(kTicks.start, '-', kBar, '|', kBar);
    return r;
}

const Row& SpacerTemplate() {
    static const Row r = BoxSides(kTicks.rest, '+', kLeft, '+', kRight);
    return r;
}

const Row& BottomTemplate() {
    static const Row r = [] {
        Row t;
        t.Put(kFigureBox.left, BoxRule(kBottomLeft, kBottomJoint, kBottomRight));
        return t;
    }();
    return r;
}

// A chart key's day says "no start" when it is the end key's day.
bool IsNoStart(ChartKey key) {
    return key.Day() == 0xFFFF;
}

// Spacer rows after a row: one for each full 30 days of rest, at most three.
int RestRows(std::uint16_t days) {
    return std::min(days / 30, 3);
}

// The figure box of a start row in the given view mode. A missing figure is not a high one:
// without a race figure there is no marker and no number.
void DrawFigureBox(Row& row, const RaceHeaderRecord& race, const StarterRecord& starter,
                   int viewMode, std::uint16_t latestDistance, int baseline) {
    const int par = ParOffset(race.RacePar());
    std::array<int, 5> sum{};
    for (int j = 1; j <= 4; ++j) sum[j] = par + FigureOffset(starter.Figure(j));
    const std::optional<int> raceFigure = RaceFigureValue(race.RacePar(), starter.Figure(4));
    const bool hasFigure = raceFigure.has_value();
    const int f = raceFigure.value_or(0);

    const std::uint8_t surface = race.SurfaceBits();
    char flag = ' ';
    if (GoingCode(surface) == 2 || GoingCode(surface) == 3) flag = '.';
    if ((surface & 3) == 2) flag = '\'';
    if (surface & 1) flag = '-';
    // Without the latest race's distance (a known start) no side of the mile can be told.
    const bool otherSide =
        latestDistance != 0 && IsLongRace(race.Distance()) != IsLongRace(latestDistance);
    const char markerCells[4] = {flag, static_cast<char>('0' + f / 10),
                                 static_cast<char>('0' + f % 10), otherSide ? '~' : ' '};
    const std::string_view marker(markerCells, sizeof markerCells);

    if (hasFigure) {
        row.Put(std::clamp(kFigureBox.markerCentre + f - baseline, kFigureBox.markerFirst,
                           kFigureBox.markerLast),
                marker);
        if (row.At(kFigureBox.divider) == ' ') row.Put(kFigureBox.divider, '|');
    }
    const auto figure = [&](int j) {
        return NoFigure(starter.Figure(j)) ? std::string("  ") : FigureScale(sum[j]);
    };
    switch (viewMode) {
        case 1: {
            std::string text = figure(1) + " " + figure(2) + " " + figure(3);
            text.resize(static_cast<std::size_t>(kFigureBox.callsWidth), ' ');
            if (hasFigure) {
                const int at = std::clamp(kFigureBox.callsMarkerCentre + f - baseline,
                                          kFigureBox.callsMarkerFirst, kFigureBox.callsMarkerLast);
                text.replace(static_cast<std::size_t>(at - 1), marker.size(), marker);
            }
            row.Put(kFigureBox.inside, text);
            break;
        }
        case 2:
        case 3: {
            const int value = viewMode == 2 ? HalfPointScale(sum[4]) : PointScale(sum[4]);
            row.Put(Field{kFigureBox.inside, Row::kWidth},
                    {"   ", hasFigure ? RightAligned(value, 3) : "   ", "   ", "~~~~~~~~~~~~"});
            break;
        }
        default:
            break;
    }
}

// The name a report runs with: at most 31 characters, without the blanks that pad picker
// lines and handed-over combination columns, so that the recent list holds one line a horse.
std::string LookupNameOf(std::string_view text) {
    std::string name(text.substr(0, std::min(text.size(), RecentHorses::kNameLimit)));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

void Session::HorseReport(std::string_view entered, const HorsePickerFn& picker) {
    Page.ClearPage();
    Page.BlankPage();
    std::string name = LookupNameOf(UsePendingName ? std::string_view(PendingName) : entered);
    const std::int32_t pendingRecord = UsePendingName ? PendingRecord : 0;
    UsePendingName = false;
    PendingRecord = 0;
    // A horse handed over with its record is that horse, whatever others share its name.
    if (pendingRecord >= 1) {
        ComposeHorseReportOfRecord(pendingRecord);
        return;
    }
    if (name.empty()) return;

    std::string search;
    const std::optional<std::int32_t> found = FindOrPickHorse(name, search, picker);
    if (!found) return;
    ComposeHorseReport(*found, name, search);
}

void Session::HorseReportOfRecord(std::int32_t record) {
    Page.ClearPage();
    Page.BlankPage();
    UsePendingName = false;
    PendingRecord = 0;
    ComposeHorseReportOfRecord(record);
}

void Session::ComposeHorseReportOfRecord(std::int32_t record) {
    RaceList.fill(RaceSlot{});
    slot0IsRace_ = false;
    Db.Horses.ReadHorseRecord(record, Db.Horses.Buffer());
    const std::string name = LookupNameOf(Db.Horses.Buffer().DecodedName(24));
    ComposeHorseReport(record, name, PadToWidth(24, name));
}

// The report of the horse of record found, whose record is in the horse buffer.
void Session::ComposeHorseReport(std::int32_t found, const std::string& name,
                                 const std::string& search) {
    const HorseRecord horse = Db.HorseInView(Db.Horses.Buffer());
    TakeCurrentHorse(horse, found, name, search);

    DrawnStarts drawn;
    bool whole = true;
    try {
        ReadStarts(horse, drawn);
    } catch (const IoError&) {
        whole = false;
    }
    if (whole) {
        AppendHorseRows(horse, search, drawn.trainer);
        for (int i = 0; i < drawn.count; ++i)
            AppendStartRow(drawn.starts[static_cast<std::size_t>(i)], i == 0);
    } else {
        // A read failed: the report is made again start by start, each row as soon as its
        // records are read, so that the error, met again, leaves the page and the race list
        // as far as the report came.
        AppendStartsInOrder(horse, search);
    }
    Page.AppendLine(BottomTemplate().Text());
    ChartCursor = 0;
    Page.AppendLine("");
}

// Looks name up, and while it is not found offers the horse picker around the place it would
// have; nothing when the user cancels. The horse's record is left in the horse buffer. An
// accepted line is the horse of that line, not the first of its name.
std::optional<std::int32_t> Session::FindOrPickHorse(std::string& name, std::string& search,
                                                     const HorsePickerFn& picker) {
    for (;;) {
        RaceList.fill(RaceSlot{});
        slot0IsRace_ = false;
        search = PadToWidth(24, name);
        const std::int32_t found = Db.Horses.FindHorse(search, Db.Horses.Buffer());
        if (found >= 1) return found;
        HorsePicker.FillHorses(Db, found);
        if (!picker || !picker(HorsePicker)) return std::nullopt;
        const NeighbourEntry& picked = HorsePicker.SelectedEntry();
        name = LookupNameOf(picked.Name);
        if (!picked.Placeholder && picked.Record >= 1) {
            search = PadToWidth(24, name);
            Db.Horses.ReadHorseRecord(picked.Record, Db.Horses.Buffer());
            return picked.Record;
        }
    }
}

void Session::TakeCurrentHorse(const HorseRecord& horse, std::int32_t found,
                               const std::string& name, const std::string& search) {
    // Slot 0 holds the horse while no chart is shown: its number (bytes as stored) and record.
    RaceList[0].Key = ChartKey::FromBytes(horse.data, 16);
    RaceList[0].RecordNo = found;
    ShowingHorse = true;
    Db.CurrentHorse = horse.HorseNumber();
    Db.CurrentTrainer = horse.Trainer();
    Db.CurrentJockey = horse.Jockey();
    Recent.PromoteRecentHorse(name);
    walkedRecord_ = found;
    Page.PageTitle = search;
}

// Two empty lines, the horse's line on the top of the box and the spacers after it.
void Session::AppendHorseRows(const HorseRecord& horse, const std::string& search,
                              const Cells& trainer) {
    Page.AppendLine("");
    Page.AppendLine("");
    Row row = TopTemplate();
    const ChartKey last = horse.LastRace();
    // A horse without starts has no days to count: the column stays blank, no spacers follow.
    int restRows = 0;
    if (!IsNoStart(last)) {
        const auto days = static_cast<std::uint16_t>(Db.TodayDay - last.Day());
        row.Put(kHorseRow.days, DaysCells(days));
        restRows = RestRows(days);
    }
    const auto age = static_cast<std::uint8_t>(Db.CurrentYear - 1980 - (horse.BirthByte() & 0x3F));
    const int indent = age >= 5 ? 0 : age == 4 ? 2 : age == 3 ? 4 : 6;
    row.Put(Field{kHorseRow.name + indent, kHorseRow.nameWidth},
            {RightAlignedCells(age, 2), (horse.BirthByte() & 0x80) ? "+" : "^",
             std::string_view(search).substr(0, 20)});
    row.Put(kHorseRow.trainer, trainer);
    Page.AppendLine(row.Text());
    AppendSpacers(restRows);
}

// Step i of the chain of starts: the start of slot i of RaceList found into found, its record
// and the key of the start before it stored; false where the chain ends, at the first start
// before the chart file begins or not found in it.
bool Session::FindStart(int i, ChartRecord& found) {
    const auto slot = static_cast<std::size_t>(i);
    const ChartKey k = RaceList[slot].Key;
    if (k.IsEnd() || k.Day() < Db.FirstChartDay) return false;
    const std::int32_t record = Db.Charts.FindChart(k, found);
    if (record < 1) return false;
    RaceList[slot].RecordNo = record;
    RaceList[slot + 1].Key = StarterRecord(found).PreviousRace();
    ++RaceCount;
    return true;
}

// Follows the chain of starts from the horse's latest into RaceList, at most 30, and hands each
// start found to take with its slot; the number found.
template <class Take>
int Session::WalkChain(const HorseRecord& horse, Take&& take) {
    RaceCount = 0;
    RaceList[1].Key = horse.LastRace();
    int i = 1;
    for (ChartRecord found; i <= kStartSlots && FindStart(i, found); ++i) take(i, found);
    return i - 1;
}

// The start found for slot i, a drawn start not yet read, into d; filled in place, since a
// drawn start is a few hundred bytes.
void Session::FillFromSlot(int i, const ChartRecord& found, DrawnStart& d) const {
    const RaceSlot& slot = RaceList[static_cast<std::size_t>(i)];
    d.key = slot.Key;
    d.record = slot.RecordNo;
    d.start = found;
}

// What a drawn start reads, in steps. Each step reads what the steps before it asked for, and
// asks for the records whose places it has found, so that their loads from memory can come in
// while other work runs before the next step. Run back to back, the steps read one start.
//   0: the race's header, the second's record, the places where the closing record most
//      often lies, and the map entries of the jockey and the trainer are asked for.
//   1: the header; a known start is known only by its day, track, number and finish, and its
//      row reads nothing more. Otherwise the closing record and the index records of the
//      jockey and, where the row before shows another, the trainer are asked for.
//   2: the closing record, the second's record under a winner, and the names.
void Session::ReadStartStep(int step, DrawnStart& d, std::uint16_t& trainerShown) {
    const StarterRecord starter(d.start);
    switch (step) {
        case 0: {
            Db.Charts.PrefetchRecord(d.record - starter.Slot());
            // The second's record, and where the race's closing record most often lies:
            // within six records after the start.
            Db.Charts.PrefetchRecord(d.record + 1);
            Db.Charts.PrefetchRecord(d.record + 3);
            Db.Charts.PrefetchRecord(d.record + 5);
            Db.Jockeys.PrefetchName(starter.JockeyNumber());
            Db.Trainers.PrefetchName(starter.TrainerNumber());
            return;
        }
        case 1: {
            Db.Charts.ReadChartRecord(d.record - starter.Slot(), d.header);
            if (RaceHeaderRecord(d.header).IsKnownStart()) return;
            Db.Charts.PrefetchRecord(d.ClosingNo());
            d.jockeyEntry = Db.Jockeys.EntryOfNumber(starter.JockeyNumber());
            Db.Jockeys.PrefetchEntry(d.jockeyEntry);
            const std::uint16_t trainer = starter.TrainerNumber();
            if (trainer != trainerShown) {
                d.trainerChanges = true;
                d.trainerEntry = Db.Trainers.EntryOfNumber(trainer);
                Db.Trainers.PrefetchEntry(d.trainerEntry);
                trainerShown = trainer;
            }
            return;
        }
        default: {
            if (RaceHeaderRecord(d.header).IsKnownStart()) return;
            Db.Charts.ReadChartRecord(d.ClosingNo(), d.closing);
            if (starter.Finish() == 1) Db.Charts.ReadChartRecord(d.record + 1, d.second);
            d.jockey = NameCells(Db.Jockeys.NamePrefixOfEntry(d.jockeyEntry, kNameCells));
            if (d.trainerChanges)
                d.trainer = NameCells(Db.Trainers.NamePrefixOfEntry(d.trainerEntry, kNameCells));
            return;
        }
    }
}

// Follows the chain of starts and reads what the first seven draw, before any row is composed.
// The steps of the drawn starts overlap the walk: once start t is found, start t - s takes its
// step s, so that a search of the chain runs between two steps of a start while the loads the
// first asked for come in.
void Session::ReadStarts(const HorseRecord& horse, DrawnStarts& drawn) {
    // A file cut short abandons the walk where it stands: what it fills needs no destroying.
    static_assert(std::is_trivially_destructible_v<DrawnStarts>);
    std::uint16_t trainerShown = horse.Trainer();
    const auto stepStarts = [&](int t) {
        for (int s = 0; s < kStartSteps; ++s) {
            const int j = t - s;
            if (j >= 1 && j <= drawn.count)
                ReadStartStep(s, drawn.starts[static_cast<std::size_t>(j - 1)], trainerShown);
        }
    };
    RecordFile::WithRecoveryPoint(
        {&Db.Charts.IdxFile(), &Db.Charts.MapFile(), &Db.Jockeys.IndexFile(), &Db.Jockeys.MapFile(),
         &Db.Trainers.IndexFile(), &Db.Trainers.MapFile()},
        [&] {
            const std::uint16_t horseTrainer = Db.Trainers.EntryOfNumber(Db.CurrentTrainer);
            Db.Trainers.PrefetchEntry(horseTrainer);
            const int found = WalkChain(horse, [&](int i, const ChartRecord& start) {
                if (i <= kDrawnStarts)
                    FillFromSlot(i, start, drawn.starts[static_cast<std::size_t>(drawn.count++)]);
                stepStarts(i);
            });
            // The starts still reading when the chain ended take their last steps.
            for (int t = found + 1; t < found + kStartSteps; ++t) stepStarts(t);
            drawn.trainer = NameCells(Db.Trainers.NamePrefixOfEntry(horseTrainer, kNameCells));
        });
}

// The rows of the report in the order of the chain, each start read and drawn before the next
// is looked for.
void Session::AppendStartsInOrder(const HorseRecord& horse, const std::string& search) {
    for (std::size_t s = 1; s < RaceList.size(); ++s) RaceList[s] = RaceSlot{};
    RaceCount = 0;
    AppendHorseRows(horse, search,
                    NameCells(Db.Trainers.NamePrefixByNumber(Db.CurrentTrainer, kNameCells)));
    std::uint16_t trainerShown = horse.Trainer();
    WalkChain(horse, [&](int i, const ChartRecord& start) {
        if (i > kDrawnStarts) return;
        DrawnStart d;
        FillFromSlot(i, start, d);
        for (int s = 0; s < kStartSteps; ++s) ReadStartStep(s, d, trainerShown);
        AppendStartRow(d, i == 1);
    });
}

void Session::AppendStartRow(const DrawnStart& drawn, bool latest) {
    const ChartKey k = drawn.key;
    const StarterRecord starter(drawn.start);
    const RaceHeaderRecord race(drawn.header);
    const bool known = race.IsKnownStart();
    if (drawn.trainerChanges) {
        Row change = SideTemplate();
        change.Put(kTicks.start, ' ');
        change.Put(kTicks.rest, '-');
        change.Put(kTrainerRow.trainer, drawn.trainer);
        Page.AppendLine(change.Text());
    }
    if (latest) {
        // A known start has no jockey: the horse record's stays current.
        if (!known) Db.CurrentJockey = starter.JockeyNumber();
        latestDistance_ = race.Distance();
        figureBaseline_ = ParLineValue(race.RacePar());
    }
    Row row = SideTemplate();
    const ChartKey previous = starter.PreviousRace();
    // A first start has no start before it: no days to count and no spacers after it.
    int spacers = 0;
    if (!IsNoStart(previous)) {
        const auto days = static_cast<std::uint16_t>(k.Day() - previous.Day());
        row.Put(kStartRow.days, DaysCells(days));
        spacers = RestRows(days);
    }
    char date[7], ref[16];
    WriteShortDateText(k.Day(), date);
    row.Put(kStartRow.race, {std::string_view(date, sizeof date), "-",
                             std::string_view(ref, WriteRaceRefText(k.Ref(), ref))});
    const int position = starter.Finish();
    if (position >= 1 && position <= 30) {
        row.Put(kStartRow.finish, RightAlignedCells(position, 2));
    } else {
        row.Put(kStartRow.finish, " -");
    }
    if (known) {
        Page.AppendLine(row.Text());
        AppendSpacers(spacers);
        return;
    }
    const std::uint8_t surface = race.SurfaceBits();
    row.Put(kStartRow.going, {GoingWord(surface & 1, GoingCode(surface)), " ",
                              FurlongsCells(race.Distance()), SurfaceMark(surface)});
    if (position == 1) {
        // The winner's margin is the one the second was beaten by.
        const StarterRecord second(drawn.second);
        if (second.BeatenMargin() > 240) {
            row.Put(kStartRow.margin, "+60.0");
        } else {
            row.Put(kStartRow.margin, {"+", LengthsCells(second.BeatenMargin())});
        }
    } else {
        row.Put(kStartRow.margin, {"-", LengthsCells(starter.BeatenMargin())});
    }
    DrawFigureBox(row, race, starter, ViewMode, latestDistance_, figureBaseline_);
    row.Put(kStartRow.jockey, drawn.jockey);
    char conditions[4];
    WriteRaceConditionsText(ClosingRecord(drawn.closing).RaceConditions(), conditions);
    row.Put(kStartRow.conditions, std::string_view(conditions, sizeof conditions));
    Page.AppendLine(row.Text());
    AppendSpacers(spacers);
}

void Session::AppendSpacers(int count) {
    for (int s = 0; s < count; ++s) Page.AppendLine(SpacerTemplate().Text());
}

const ShowRequest& Session::LookupName(std::string_view entryText, const HorsePickerFn& picker) {
    HorseReport(UpperCaseAscii(entryText), picker);
    UsePendingName = false;
    Page.ShowPage(ShowMode::Append, kBlack, kAqua, lookupPage_);
    return lookupPage_;
}

std::optional<ShowRequest> Session::ReportAfterReopen(std::int32_t horse) {
    RaceList.fill(RaceSlot{});
    RaceCount = 0;
    ChartCursor = 0;
    slot0IsRace_ = false;
    walkedRecord_ = 0;
    UsePendingName = false;
    PendingRecord = 0;
    PendingName.clear();
    const std::int32_t record = horse >= 1 ? Db.Horses.RecordOfNumber(horse) : 0;
    if (record < 1) return std::nullopt;
    const RecentHorses kept = Recent;
    HorseReportOfRecord(record);
    Recent = kept;
    return Page.ShowPage(ShowMode::Append, kBlack, kAqua);
}

std::string Session::NextFigureView() {
    ViewMode = (ViewMode + 1) % 4;
    return std::to_string(ViewMode);
}

}  // namespace furlox
