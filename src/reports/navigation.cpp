// The arrow keys of the name box: Up and Down through the horse's races, Left and Right
// through the races of the card shown or through the recent horses.
#include "reports/session.h"

namespace furlox {

namespace {

// Whether a starter record belongs to the day and track of key.
bool SameCard(const StarterRecord& starter, ChartKey key) {
    return starter.Day() == key.Day() &&
           UnpackRaceRef(starter.Ref()).track == UnpackRaceRef(key.Ref()).track;
}

// The first starter of the race before (step -1) or after (step +1) the race of slot on the same
// day and track; nothing at the first or last race of the card, or of the file.
std::optional<RaceSlot> NeighbourStarter(ChartFiles& charts, const RaceSlot& slot, int step) {
    const std::int64_t r = slot.RecordNo;
    if (r < 1) return std::nullopt;
    const StarterRecord shown = charts.ReadStarter(r);
    const std::int64_t headerNo = r - shown.Slot();
    const RaceHeaderRecord race = charts.ReadRaceHeader(headerNo);
    // Left: the last starter of the race before (its closing record lies between). Right: the
    // first starter of the race after, past this race's closing record and the next header.
    const std::int64_t candidate = step < 0 ? headerNo - 2 : headerNo + race.StarterCount() + 3;
    // Past the blocks of its map the file may hold those of a newer set that shares it.
    if (candidate < 1 || candidate >= charts.IdxRecordsInUse()) return std::nullopt;
    const StarterRecord other = charts.ReadStarter(candidate);
    if (!SameCard(other, slot.Key)) return std::nullopt;
    std::int64_t first = candidate;
    StarterRecord starter = other;
    if (step < 0) {
        first = candidate - other.Slot() + 1;
        if (first < 1) return std::nullopt;
        starter = charts.ReadStarter(first);
    }
    return RaceSlot{starter.Key(), static_cast<std::int32_t>(first)};
}

}  // namespace

KeyOutcome Session::Step(Direction direction) {
    KeyOutcome outcome;
    switch (direction) {
        case Direction::Down:
            if (ChartCursor < RaceCount) ++ChartCursor;
            // A horse without starts has no chart; slot 0 holds the horse itself.
            if (ChartCursor == 0) break;
            outcome.show = ShowChart(ChartOption::KeepCursor);
            break;
        case Direction::Up:
            // Before any chart has been shown there is nothing newer to go to: the horse
            // report stays. From the newest chart the walked horse's report comes back.
            if (ChartCursor == 1) {
                ShowingHorse = true;
                if (walkedRecord_ < 1) break;
                HandOverHorse(walkedRecord_);
                // The name box shows the name without the field's trailing blanks.
                outcome.lookup = PendingName.substr(0, PendingName.find_last_not_of(' ') + 1);
            } else if (ChartCursor > 1) {
                --ChartCursor;
                outcome.show = ShowChart(ChartOption::KeepCursor);
            }
            break;
        case Direction::Left:
        case Direction::Right: {
            const int step = direction == Direction::Left ? -1 : +1;
            if (ShowingHorse) {
                std::string name = Recent.StepRecentHorse(step);
                if (!RecentHorses::IsVacant(name)) outcome.lookup = std::move(name);
                break;
            }
            if (!slot0IsRace_) break;
            const std::optional<RaceSlot> next = NeighbourStarter(Db.Charts, RaceList[0], step);
            if (!next) break;
            RaceList[0] = *next;
            outcome.show = ShowChart(ChartOption::ShowSlot0);
            break;
        }
    }
    return outcome;
}

}  // namespace furlox
