#include "reports/session.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "database/chart_keys.h"
#include "database/day_numbers.h"
#include "database/text.h"
#include "database/tracks.h"
#include "reports/figures.h"

namespace furlox {

namespace {

constexpr int kRowWidth = 80;
constexpr int kStartSlots = 30;  // slots 1..30 of RaceList hold the horse's starts
constexpr int kDrawnStarts = 7;
constexpr int kShownStarters = 14;
constexpr std::uint16_t kMile = 1760;

constexpr char kBar = '\xB3';
constexpr char kRight = '\xB4';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomJoint = '\xC1';
constexpr char kTopJoint = '\xC2';
constexpr char kLeft = '\xC3';
constexpr char kLine = '\xC4';
constexpr char kBottomRight = '\xD9';
constexpr char kTopLeft = '\xDA';

// An 80-column row under construction; columns are 1-based.
class Row {
  public:
    Row() : text_(kRowWidth, ' ') {}

    // Writes text from column on, cut at the right edge.
    void Put(int column, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int c = column + static_cast<int>(i);
            if (c < 1 || c > kRowWidth) continue;
            text_[static_cast<std::size_t>(c - 1)] = text[i];
        }
    }
    // A field of a fixed width: a longer value is cut, never shifted.
    void Put(int column, int width, std::string_view text) {
        Put(column, text.substr(0, std::min<std::size_t>(text.size(), width)));
    }
    char At(int column) const { return text_[static_cast<std::size_t>(column - 1)]; }
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
};

std::string RightAligned(const std::string& s, std::size_t width) {
    if (s.size() >= width) return s;
    return std::string(width - s.size(), ' ') + s;
}

std::string RightAligned(long n, std::size_t width) {
    return RightAligned(std::to_string(n), width);
}

// Days in a three-column field: a longer number shows its first three digits.
std::string DaysText(unsigned days) {
    return RightAligned(std::to_string(days), 3).substr(0, 3);
}

// Furlongs with one decimal, right-aligned in four columns, halves rounded up.
std::string FurlongsText(std::uint16_t yards) {
    const unsigned tenths = (static_cast<unsigned>(yards) * 10 + 110) / 220;
    return RightAligned(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10), 4);
}

// Whole and quarter lengths: two columns, a full stop and the quarter digit.
std::string LengthsText(std::uint8_t margin) {
    if (margin > 240) return "  - ";
    return RightAligned(margin / 4, 2) + "." + std::to_string(margin % 4);
}

std::string NameField(const std::string& name) {
    return LowerCaseAscii(name).substr(0, 14);
}

bool NoFigure(std::uint8_t b) {
    return b > 240;
}

int GoingCode(std::uint8_t surfaceBits) {
    return (surfaceBits >> 2) & 7;
}

Row TopTemplate() {
    Row r;
    r.Put(3, "-");
    r.Put(38, std::string(1, kTopLeft) + std::string(8, kLine) + kTopJoint +
                  std::string(12, kLine) + kTopRight);
    return r;
}

Row SideTemplate() {
    Row r;
    r.Put(3, "-");
    r.Put(38, std::string(1, kBar));
    r.Put(47, "|");
    r.Put(60, std::string(1, kBar));
    return r;
}

Row SpacerTemplate() {
    Row r;
    r.Put(8, "+");
    r.Put(38, std::string(1, kLeft));
    r.Put(47, "+");
    r.Put(60, std::string(1, kRight));
    return r;
}

Row BottomTemplate() {
    Row r;
    r.Put(38, std::string(1, kBottomLeft) + std::string(8, kLine) + kBottomJoint +
                  std::string(12, kLine) + kBottomRight);
    return r;
}

// A chart key's day says "no start" when it is the end key's day.
bool IsNoStart(ChartKey key) {
    return key.Day() == 0xFFFF;
}

// The figure box of a start row (columns 38 to 60) in the given view mode. A missing figure is
// not a high one: without a race figure there is no marker and no number.
void DrawFigureBox(Row& row, const ChartRecord& race, const ChartRecord& starter, int viewMode,
                   std::uint16_t latestDistance, int baseline) {
    const int par = FigureOffset(race.RacePar());
    std::array<int, 5> sum{};
    for (int j = 1; j <= 4; ++j) sum[j] = par + FigureOffset(starter.Figure(j));
    const bool hasFigure = !NoFigure(starter.Figure(4));
    const int f = FigureScaleValue(sum[4]);

    const std::uint8_t surface = race.SurfaceBits();
    char flag = ' ';
    if (GoingCode(surface) == 2 || GoingCode(surface) == 3) flag = '.';
    if ((surface & 3) == 2) flag = '\'';
    if (surface & 1) flag = '-';
    const bool otherSide = (race.Distance() < kMile) != (latestDistance < kMile);
    const std::string marker = flag + FigureScale(sum[4]) + (otherSide ? '~' : ' ');

    if (hasFigure) {
        row.Put(std::clamp(46 + f - baseline, 39, 56), marker);
        if (row.At(47) == ' ') row.Put(47, "|");
    }
    const auto figure = [&](int j) {
        return NoFigure(starter.Figure(j)) ? std::string("  ") : FigureScale(sum[j]);
    };
    const std::string tildes(12, '~');
    switch (viewMode) {
        case 1: {
            std::string text = figure(1) + " " + figure(2) + " " + figure(3);
            text.resize(21, ' ');
            if (hasFigure) {
                const int at = std::clamp(14 + f - baseline, 10, 18);
                text.replace(static_cast<std::size_t>(at - 1), marker.size(), marker);
            }
            row.Put(39, text);
            break;
        }
        case 2:
        case 3: {
            const int value = viewMode == 2 ? HalfPointScale(sum[4]) : PointScale(sum[4]);
            row.Put(39, "   " + (hasFigure ? RightAligned(value, 3) : std::string(3, ' ')) + "   " +
                            tildes);
            break;
        }
        default:
            break;
    }
}

// The first starter of the race before (step -1) or after (step +1) the race of slot on the same
// day and track; nothing at the first or last race of the card, or of the file.
std::optional<RaceSlot> NeighbourStarter(ChartFiles& charts, const RaceSlot& slot, int step) {
    const std::int64_t r = slot.RecordNo;
    if (r < 1) return std::nullopt;
    const ChartRecord shown = charts.ReadChartRecord(r);
    const std::int64_t headerNo = r - shown.Slot();
    const ChartRecord race = charts.ReadChartRecord(headerNo);
    const std::int64_t candidate = step < 0 ? headerNo - 2 : headerNo + race.StarterCount() + 3;
    if (candidate < 1 || candidate >= charts.IdxRecords()) return std::nullopt;
    const ChartRecord other = charts.ReadChartRecord(candidate);
    if (other.Day() != slot.Key.Day() || (other.Ref() >> 9) != (slot.Key.Ref() >> 9)) {
        return std::nullopt;
    }
    std::int64_t first = candidate;
    ChartRecord starter = other;
    if (step < 0) {
        first = candidate - other.Slot() + 1;
        if (first < 1) return std::nullopt;
        starter = charts.ReadChartRecord(first);
    }
    return RaceSlot{starter.Key(), static_cast<std::int32_t>(first)};
}

}  // namespace

Session::Session(Database& db) : Db(db) {}

namespace {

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
    UsePendingName = false;
    if (name.empty()) return;

    std::string search;
    std::int32_t found = 0;
    for (;;) {
        RaceList.fill(RaceSlot{});
        slot0IsRace_ = false;
        search = PadToWidth(24, name);
        found = Db.Horses.FindHorse(search, Db.Horses.Buffer());
        if (found >= 1) break;
        HorsePicker.FillHorses(Db, found);
        if (!picker || !picker(HorsePicker)) return;
        name = LookupNameOf(HorsePicker.SelectedText());
    }
    const HorseRecord horse = Db.Horses.Buffer();

    // Slot 0 holds the horse while no chart is shown: its number (bytes as stored) and record.
    RaceList[0].Key = ChartKey::FromBytes(horse.data, 16);
    RaceList[0].RecordNo = found;
    ShowingHorse = true;
    Db.CurrentHorse = horse.HorseNumber();
    Db.CurrentTrainer = horse.Trainer();
    Db.CurrentJockey = horse.Jockey();
    Recent.PromoteRecentHorse(name);
    Page.PageTitle = search;

    Page.AppendLine("");
    Page.AppendLine("");
    Row header = TopTemplate();
    const ChartKey last = horse.LastRace();
    // A horse without starts has no days to count: the column stays blank, no spacers follow.
    int restRows = 0;
    if (!IsNoStart(last)) {
        const auto days = static_cast<std::uint16_t>(Db.TodayDay - last.Day());
        header.Put(1, 3, DaysText(days));
        restRows = std::min(days / 30, 3);
    }
    const auto age = static_cast<std::uint8_t>(Db.CurrentYear - 1980 - (horse.BirthByte() & 0x3F));
    const int indent = age >= 5 ? 0 : age == 4 ? 2 : age == 3 ? 4 : 6;
    header.Put(
        6 + indent, 23,
        RightAligned(age, 2) + ((horse.BirthByte() & 0x80) ? "+" : "^") + search.substr(0, 20));
    header.Put(55, 14, NameField(Db.TrainerNameByNumber(Db.CurrentTrainer)));
    Page.AppendLine(header.Text());
    const std::string spacer = SpacerTemplate().Text();
    for (int i = 0; i < restRows; ++i) Page.AppendLine(spacer);

    RaceCount = 0;
    RaceList[1].Key = last;
    std::uint16_t trainerShown = horse.Trainer();
    for (int i = 1; i <= kStartSlots; ++i) {
        const ChartKey k = RaceList[static_cast<std::size_t>(i)].Key;
        if (k.IsEnd() || k.Day() < Db.FirstChartDay) break;
        ChartRecord starter;
        const std::int32_t record = Db.Charts.FindChart(k, starter);
        if (record < 1) break;
        RaceList[static_cast<std::size_t>(i)].RecordNo = record;
        RaceList[static_cast<std::size_t>(i) + 1].Key = starter.PreviousRace();
        ++RaceCount;
        if (i > kDrawnStarts) continue;

        const std::int64_t headerNo = static_cast<std::int64_t>(record) - starter.Slot();
        const ChartRecord race = Db.Charts.ReadChartRecord(headerNo);
        const std::uint16_t trainer = starter.TrainerNumber();
        if (trainer != trainerShown) {
            Row change = SideTemplate();
            change.Put(3, " ");
            change.Put(8, "-");
            change.Put(55, 14, NameField(Db.TrainerNameByNumber(trainer)));
            Page.AppendLine(change.Text());
            trainerShown = trainer;
        }
        if (i == 1) {
            Db.CurrentJockey = starter.JockeyNumber();
            latestDistance_ = race.Distance();
            figureBaseline_ = FigureScaleValue(FigureOffset(race.RacePar()));
        }
        Row row = SideTemplate();
        const ChartKey previous = starter.PreviousRace();
        // A first start has no start before it: no days to count and no spacers after it.
        int spacers = 0;
        if (!IsNoStart(previous)) {
            const auto days = static_cast<std::uint16_t>(k.Day() - previous.Day());
            row.Put(1, 3, DaysText(days));
            spacers = std::min(days / 30, 3);
        }
        row.Put(5, 13, ShortDateText(k.Day()) + "-" + RaceRefText(k.Ref()));
        const std::uint8_t surface = race.SurfaceBits();
        row.Put(19, 10,
                GoingWord(surface & 1, GoingCode(surface)) + " " + FurlongsText(race.Distance()) +
                    SurfaceMark(surface));
        const int position = starter.Finish();
        row.Put(30, 2, position >= 1 && position <= 30 ? RightAligned(position, 2) : " -");
        if (position == 1) {
            const ChartRecord second =
                Db.Charts.ReadChartRecord(static_cast<std::int64_t>(record) + 1);
            row.Put(
                32, 5,
                second.BeatenMargin() > 240 ? "+60.0" : "+" + LengthsText(second.BeatenMargin()));
        } else {
            row.Put(32, 5, "-" + LengthsText(starter.BeatenMargin()));
        }
        DrawFigureBox(row, race, starter, ViewMode, latestDistance_, figureBaseline_);
        row.Put(61, 14, NameField(Db.JockeyNameByNumber(starter.JockeyNumber())));
        const ChartRecord closing = Db.Charts.ReadChartRecord(headerNo + race.StarterCount() + 1);
        row.Put(77, 4, RaceConditionsText(closing.RaceConditions()));
        Page.AppendLine(row.Text());
        for (int s = 0; s < spacers; ++s) Page.AppendLine(spacer);
    }
    Page.AppendLine(BottomTemplate().Text());
    ChartCursor = 0;
    Page.AppendLine("");
}

ShowRequest Session::LookupName(std::string_view entryText, const HorsePickerFn& picker) {
    HorseReport(UpperCaseAscii(entryText), picker);
    UsePendingName = false;
    return Page.ShowPage(ShowMode::Append, kBlack, kAqua);
}

std::optional<ShowRequest> Session::ChartButtonClick(ChartOption option) {
    const int entryCursor = ChartCursor;
    if (option == ChartOption::ShowSlot0) ChartCursor = 0;
    ShowingHorse = false;
    if (ChartCursor < 0 || ChartCursor >= static_cast<int>(RaceList.size())) return std::nullopt;
    const RaceSlot slot = RaceList[static_cast<std::size_t>(ChartCursor)];
    const ChartKey k = slot.Key;
    const DayNumber d = k.Day();
    if (d < Db.FirstChartDay || d > Db.TodayDay || d == 0xFFFF) return std::nullopt;
    RaceList[0] = slot;
    slot0IsRace_ = true;

    const std::int64_t headerNo = static_cast<std::int64_t>(slot.RecordNo) - (k.Ref() & 31);
    const ChartRecord race = Db.Charts.ReadChartRecord(headerNo);
    const int n = race.StarterCount();
    const int par = FigureOffset(race.RacePar());
    const std::uint8_t surface = race.SurfaceBits();
    const int variant = static_cast<std::int8_t>(static_cast<std::uint8_t>(race.Variant() - 120));
    const int year = DayToDate(d).year;

    Page.BlankPage();
    Page.PutText(2, 1, "  Date: ");
    Page.PutText(3, 1, " Track: ");
    Page.PutText(4, 1, " Race#: ");
    Page.PutText(2, 29, "   Race Conditions: ");
    Page.PutText(3, 29, "  Distance-Surface: ");
    Page.PutText(4, 29, "   Track Condition: ");
    Page.PutText(5, 29, "        Final Time: ");
    const std::string rule(80, kLine);
    Page.PutText(7, 1, rule);
    Page.PutText(
        8, 1, "   last race      horse               finish  ##  trainer         jockey        ");
    Page.PutText(9, 1, rule);
    Page.PutText(2, 9, DayText(d));
    Page.PutText(3, 9, TrackName(TrackFromRefBits(k.Ref() >> 9)));
    Page.PutText(4, 9, RightAligned((k.Ref() >> 5) & 15, 2));
    const std::string mark = SurfaceMark(surface);
    const std::string surfaceText = mark == "T"   ? " (T)"
                                    : mark == "i" ? " [i]"
                                    : mark == "t" ? " (t)"
                                    : mark == "*" ? " -*-"
                                                  : "    ";
    Page.PutText(3, 49, FurlongsText(race.Distance()) + "f" + surfaceText);
    Page.PutText(4, 49,
                 RightAligned(std::abs(variant) / 4, 2) +
                     SignMark(static_cast<std::int16_t>(variant)) +
                     GoingWord(surface & 1, GoingCode(surface)));
    Page.PutText(5, 49, FinalTimeText(race.FinalTime()));

    for (int i = 1; i <= n && i <= kShownStarters; ++i) {
        const ChartRecord starter = Db.Charts.ReadChartRecord(headerNo + i);
        const int r = i + 9;
        const ChartKey previous = starter.PreviousRace();
        Page.PutText(r, 1,
                     previous.IsEnd()
                         ? std::string("       -       ")
                         : ShortDateText(previous.Day()) + "-" + RaceRefText(previous.Ref()));
        // A horse number without a record in the horse file leaves the name field blank.
        const std::int32_t horseRecord = Db.Horses.RecordOfNumber(starter.HorseNumber());
        if (horseRecord > 0) {
            const HorseRecord horse = Db.Horses.ReadHorseRecord(horseRecord);
            const auto age = static_cast<std::uint8_t>(year - 1980 - (horse.BirthByte() & 0x7F));
            const std::string field = RightAligned(age, 2) +
                                      ((horse.BirthByte() & 0x80) ? "+" : "^") +
                                      horse.DecodedName(20);
            Page.PutText(r, 16, field.substr(0, 23));
        }
        Page.PutText(r, 51, NameField(Db.TrainerNameByNumber(starter.TrainerNumber())));
        Page.PutText(r, 67, NameField(Db.JockeyNameByNumber(starter.JockeyNumber())));
        // Without a race figure the column stays blank rather than showing a high figure.
        const std::uint8_t figure = starter.Figure(4);
        Page.PutText(
            r, 45,
            "  " +
                (NoFigure(figure) ? std::string("  ") : FigureScale(par + FigureOffset(figure))) +
                "  ");
        const int finish = starter.Finish();
        Page.PutText(
            r, 37,
            finish >= 1 && finish <= 30 ? RightAligned(finish, 3) + "-" : std::string("   -"));
        Page.PutText(r, 41, LengthsText(starter.BeatenMargin()));
        if (i == 2) Page.PutText(10, 40, "+" + LengthsText(starter.BeatenMargin()));
    }
    if (n > kShownStarters) Page.PutText(24, 37, "(" + RightAligned(n, 2) + ")");
    const ChartRecord closing = Db.Charts.ReadChartRecord(headerNo + n + 1);
    Page.PutText(2, 49, RaceConditionsText(closing.RaceConditions()));
    ChartCursor = entryCursor;
    return Page.ShowPage(ShowMode::Replace, kDarkGrey, kYellow);
}

KeyOutcome Session::ArrowKeyDown(ArrowKey key) {
    KeyOutcome outcome;
    switch (key) {
        case ArrowKey::Down:
            if (ChartCursor < RaceCount) ++ChartCursor;
            // A horse without starts has no chart; slot 0 holds the horse itself.
            if (ChartCursor == 0) break;
            outcome.show = ChartButtonClick(ChartOption::KeepCursor);
            break;
        case ArrowKey::Up:
            // Before any chart has been shown there is nothing newer to go to: the horse
            // report stays.
            if (ChartCursor == 1) {
                ShowingHorse = true;
                outcome.lookup = Recent.Lines[0];
            } else if (ChartCursor > 1) {
                --ChartCursor;
                outcome.show = ChartButtonClick(ChartOption::KeepCursor);
            }
            break;
        case ArrowKey::Left:
        case ArrowKey::Right: {
            const int step = key == ArrowKey::Left ? -1 : +1;
            if (ShowingHorse) {
                std::string name = Recent.StepRecentHorse(step);
                if (!RecentHorses::IsVacant(name)) outcome.lookup = std::move(name);
                break;
            }
            if (!slot0IsRace_) break;
            const std::optional<RaceSlot> next = NeighbourStarter(Db.Charts, RaceList[0], step);
            if (!next) break;
            RaceList[0] = *next;
            outcome.show = ChartButtonClick(ChartOption::ShowSlot0);
            break;
        }
    }
    return outcome;
}

std::string Session::AlternateViewClick() {
    ViewMode = (ViewMode + 1) % 4;
    return std::to_string(ViewMode);
}

}  // namespace furlox
