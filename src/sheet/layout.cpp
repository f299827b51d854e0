/*
 * Turns a horse's career, or the careers of a whole field, into a page of panels whose marks,
 * lines, ticks and labels already have their positions, so that drawing needs no knowledge of
 * racing. Both layouts fill a panel in the same order: its boxes, its range of figures and days,
 * then the ticks and the starts. That order matters because SheetPanel's X and Y read the boxes
 * and the ranges. The starts of a career must be sorted oldest first, as the first and last are
 * taken for its limits.
 */
#include "sheet/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "database/chart_keys.h"
#include "database/text.h"
#include "database/tracks.h"

namespace furlox {

namespace {

// The sizes of a horse's page and of a card's page (A4's shape), in units.
constexpr double kSheetWidth = 1000, kSheetHeight = 600;
constexpr double kCardWidth = 1200, kCardHeight = 848;
// A card shows the two years before its race: a career longer than that would squeeze the
// other panels' starts into a corner.
constexpr int kCardWindowDays = 730;

struct PanelStyle {
    double markRadius;
    double classFont;  // the class labels' size
    // Rows of class labels under the band: FramePanel reserves their height and PlaceStarts fills
    // them, so both must be given the same style.
    int classLanes;
    double tickSpacing;  // at least this far apart on the time axis
};
constexpr PanelStyle kFullStyle{8.0, 9.0, 3, 70.0};
constexpr PanelStyle kCompactStyle{4.5, 7.0, 1, 48.0};

MarkShape ShapeOf(Course c) {
    switch (c) {
        case Course::Dirt:
            return MarkShape::Circle;
        case Course::Turf:
            return MarkShape::Triangle;
        case Course::InnerTrack:
            return MarkShape::Square;
        case Course::InnerTurf:
            break;
    }
    return MarkShape::Diamond;
}

std::string Ordinal(int n) {
    const int tens = n % 100;
    const char* suffix = "th";
    // 11, 12 and 13 keep "th" in every hundred: 112 gives 12 here and stays "112th", while 22 goes
    // on to the last digit and becomes "22nd".
    if (tens < 11 || tens > 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

std::string Dollars(unsigned amount) {
    return "$" + GroupedDigits(amount);
}

std::string Furlongs(std::uint16_t yards) {
    char text[16];
    // A furlong is 220 yards, so 1430 yards reads "6.5f".
    std::snprintf(text, sizeof text, "%.1ff", yards / 220.0);
    return text;
}

std::string RaceOf(const CareerStart& s) {
    const RaceRefParts ref = UnpackRaceRef(s.key.Ref());
    return ShortDateText(s.Day()) + " race " + std::to_string(ref.race) + " " +
           TrackCode(ref.track);
}

std::string MarkTitle(const CareerStart& s) {
    std::string t = RaceOf(s) + ": ";
    const std::string finish = s.finish > 0 ? "finished " + Ordinal(s.finish) : "no finish";
    // A known start ends here with its finish alone; figure, par, course, class and trainer are
    // left out of its title.
    if (s.known) return t + "known start, " + finish;
    t += s.figure ? "figure " + std::to_string(*s.figure) : std::string("no figure");
    t += s.par ? ", par " + std::to_string(*s.par) : std::string(", no class rating");
    t += ", " + std::string(CourseName(s.course)) + " " + Furlongs(s.yards) + ", " + s.classText +
         ", " + finish + ", trainer " + s.trainerName;
    return t;
}

std::string ChangeLabel(bool claimed, const std::optional<unsigned>& price,
                        const std::string& trainer) {
    if (!claimed) return "to " + trainer;
    return "claimed" + (price ? " " + Dollars(*price) : std::string()) + " - " + trainer;
}

// The figures' range: every figure and par drawn, with room around them, in steps of five.
void FigureRange(const std::vector<const CareerStart*>& starts, int& low, int& high) {
    // The limits start outside the scale of 0 to 60 so that the first value replaces both. If hi
    // is still negative afterwards, no start had a figure or a par, and a range around the middle
    // is used.
    int lo = 61, hi = -1;
    for (const CareerStart* s : starts) {
        for (const auto& v : {s->figure, s->par}) {
            if (!v) continue;
            lo = std::min(lo, *v);
            hi = std::max(hi, *v);
        }
    }
    if (hi < 0) {
        lo = 20;
        hi = 40;
    }
    // Whole-number division rounds the low end down and, with the extra 4, the high end up. Values
    // from 23 to 41 give 20 / 5 * 5 = 20 and 48 / 5 * 5 = 45.
    low = std::max(0, (lo - 3) / 5 * 5);
    high = std::min(60, (hi + 3 + 4) / 5 * 5);
    // Widens a narrow range to at least 20, low end first. Values from 30 to 33 give 25 to 40, and
    // one step down makes it 20 to 40. The second test keeps the high end from moving once that is
    // enough.
    while (high - low < 20) {
        if (low > 0) low -= 5;
        if (high - low < 20 && high < 60) high += 5;
    }
}

// Month ticks of the time axis, a step of months that keeps them spacing apart.
std::vector<SheetTick> TimeTicks(const SheetPanel& p, double spacing) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const double perDay = p.plot.width / std::max(1, p.lastDay - p.firstDay);
    int step = 1;
    // Takes the first step whose months, at 30.4 days each, are wide enough, or 48 if none is. A
    // plot 908 wide over 730 days has about 1.24 units a day: one month is 38, too close for a
    // spacing of 70, and two are 76.
    for (const int s : {1, 2, 3, 6, 12, 24, 48}) {
        step = s;
        if (s * 30.4 * perDay >= spacing) break;
    }
    std::vector<SheetTick> ticks;
    const CalendarDate first = DayToDate(p.firstDay);
    int year = first.year, month = first.month;
    for (int guard = 0; guard < 2000; ++guard) {
        // Moves on before testing, so the first tick is in the month after the first day's and
        // cannot fall left of the plot.
        ++month;
        if (month > 12) {
            month = 1;
            ++year;
        }
        // Months are counted from year 0, so ticks fall on the same months wherever the axis
        // begins: a step of 3 gives January, April, July and October, and 24 gives January of even
        // years.
        const int index = (year * 12 + month - 1);
        if (index % step != 0) continue;
        const DayNumber day = DayNumberOf(year, month, 1);
        if (day > p.lastDay) break;
        char label[16];
        if (step >= 12) {
            std::snprintf(label, sizeof label, "%d", year);
        } else {
            std::snprintf(label, sizeof label, "%s %02d", kMonths[month - 1], year % 100);
        }
        ticks.push_back({p.X(day), label});
    }
    return ticks;
}

// Marks, pars, layoffs and changes of the starts drawn, oldest first, into p.
void PlaceStarts(SheetPanel& p, const HorseCareer& career, std::size_t firstDrawn,
                 const PanelStyle& style, bool ringLast) {
    const double r = style.markRadius;
    // Where the last label of each lane ends; the very low start lets the first label into any
    // lane. One number a lane is enough because the starts come oldest first and x does not go
    // back.
    std::vector<double> laneEnds(static_cast<std::size_t>(style.classLanes), -1e9);
    for (std::size_t i = firstDrawn; i < career.starts.size(); ++i) {
        const CareerStart& s = career.starts[i];
        SheetMark m;
        m.start = i;
        m.facts = s;
        m.x = p.X(s.Day());
        m.radius = r;
        m.inBand = !s.figure.has_value();
        // Y is asked only when there is a figure; a start without one sits in the middle of the
        // band under the plot.
        m.y = m.inBand ? p.band.y + p.band.height / 2 : p.Y(*s.figure);
        m.shape = s.known ? MarkShape::Square : ShapeOf(s.course);
        m.filled = !s.known && !s.longRace;
        m.ringed = ringLast && i + 1 == career.starts.size();
        m.finishText = s.finish > 0 ? std::to_string(s.finish) : "";
        m.classText = s.classText;
        m.title = MarkTitle(s);
        if (!m.classText.empty()) {
            // Capitals of the class texts are about three quarters of the font's size wide.
            const double w = static_cast<double>(m.classText.size()) * style.classFont * 0.75;
            // The label goes into the first lane with more than two units free before it. When
            // every lane is taken, classShown is not set here and the start goes without a label.
            for (std::size_t lane = 0; lane < laneEnds.size(); ++lane) {
                if (laneEnds[lane] < m.x - w / 2 - 2) {
                    m.classShown = true;
                    m.classX = m.x - w / 2;
                    m.classY = p.band.Bottom() + style.classFont * 1.3 * (lane + 1);
                    laneEnds[lane] = m.x + w / 2;
                    break;
                }
            }
        }
        p.marks.push_back(std::move(m));
        if (s.par) p.pars.push_back({i, p.X(s.Day()) - r - 5, p.X(s.Day()) + r + 5, p.Y(*s.par)});
        // The first start drawn has no drawn neighbour to measure from, so a rest or a new trainer
        // before it is not shown. This also keeps i - 1 from wrapping when i is 0.
        if (i == firstDrawn) continue;
        const double before = p.X(career.starts[i - 1].Day());
        if (s.layoff) {
            SheetLayoff l{i - 1,
                          i,
                          s.daysBefore,
                          before + r + 2,
                          p.X(s.Day()) - r - 2,
                          std::to_string(s.daysBefore) + " days"};
            // When two marks stand so close that the gap between them is negative, the band
            // shrinks to zero width midway, and DrawLayoffDays then finds no room for its text.
            if (l.x1 < l.x0) l.x0 = l.x1 = (before + p.X(s.Day())) / 2;
            p.layoffs.push_back(std::move(l));
        }
        if (s.newTrainer) {
            p.changes.push_back({i - 1, i, s.claimed, (before + p.X(s.Day())) / 2,
                                 ChangeLabel(s.claimed, s.claimPrice, s.trainerName)});
        }
    }
    // A change of trainer after the latest start has no later start to sit before, so its line
    // goes just right of the last mark, and its second index is n, one past the last start. It
    // needs at least one start drawn.
    if (career.movedSince && !career.starts.empty() && firstDrawn < career.starts.size()) {
        const std::size_t n = career.starts.size();
        p.changes.push_back(
            {n - 1, n, career.claimedSince, p.X(career.starts.back().Day()) + r + 6,
             ChangeLabel(career.claimedSince, career.claimedSincePrice, career.trainerName)});
    }
}

// The boxes of a panel within frame: its titles on top, the plot, the band of starts without
// a figure, the lanes of class labels and the time axis's labels under it.
void FramePanel(SheetPanel& p, SheetBox frame, const PanelStyle& style, bool compact) {
    p.frame = frame;
    p.compact = compact;
    const double left = compact ? 26 : 62, right = compact ? 8 : 30;
    const double top = compact ? 32 : 64;
    const double bandHeight = compact ? 12 : 22;
    // The room for everything under the plot; the 6 is the same gap that p.band leaves below. A
    // full panel needs 22 + 6 + 35.1 + 24 = 87.1 units, a compact one 41.1.
    const double below =
        bandHeight + 6 + style.classFont * 1.3 * style.classLanes + (compact ? 14 : 24);
    p.plot = {frame.x + left, frame.y + top, frame.width - left - right,
              frame.height - top - below};
    p.band = {p.plot.x, p.plot.Bottom() + 6, p.plot.width, bandHeight};
}

std::string AgeAndSex(const HorseCareer& c) {
    return std::to_string(c.age) + "-year-old " + (c.female ? "female" : "male");
}

void PlaceFigureTicks(SheetPanel& p, bool compact) {
    const int step = compact && p.high - p.low > 30 ? 10 : 5;
    // Rounds the low end up to a multiple of the step: with low 25 and step 10 the first tick is
    // 34 / 10 * 10 = 30, inside the plot.
    for (int v = (p.low + step - 1) / step * step; v <= p.high; v += step) {
        char label[8];
        std::snprintf(label, sizeof label, "%d", v);
        p.figureTicks.push_back({p.Y(v), label});
    }
}

}  // namespace

double SheetPanel::X(DayNumber day) const {
    // At least one day, so a window of a single day does not divide by zero. Days outside the
    // window are not clamped and land outside the plot.
    const double span = std::max(1, lastDay - firstDay);
    return plot.x + (static_cast<double>(day) - firstDay) / span * plot.width;
}

double SheetPanel::Y(double figure) const {
    // Page y grows downwards, so the figure's share of the height is taken off the bottom: on a
    // scale of 20 to 40, a figure of 25 stands a quarter of the way up.
    return plot.Bottom() - (figure - low) / std::max(1, high - low) * plot.height;
}

std::string SheetIsoDate(DayNumber day) {
    const CalendarDate d = DayToDate(day);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", d.year, d.month, d.day);
    return text;
}

SheetPage LayOutHorseSheet(const HorseCareer& career, DayNumber today) {
    SheetPage page;
    page.width = kSheetWidth;
    page.height = kSheetHeight;
    page.legend = true;
    page.legendBox = {62, kSheetHeight - 62, kSheetWidth - 92, 52};
    SheetPanel p;
    // The panel ends at 534 and the legend's box begins at 538, so the two do not overlap.
    FramePanel(p, {0, 0, kSheetWidth, kSheetHeight - 66}, kFullStyle, false);

    std::vector<const CareerStart*> all;
    for (const CareerStart& s : career.starts) all.push_back(&s);
    FigureRange(all, p.low, p.high);
    if (career.starts.empty()) {
        p.firstDay = static_cast<DayNumber>(std::max(0, today - 365));
        p.lastDay = today;
    } else {
        const int first = career.starts.front().Day(), last = career.starts.back().Day();
        // Room at both ends for the marks: a thirtieth of the career but at least 14 days, so 900
        // days get 30. The clamps below keep the sums within 0 and 0xFFFE before they are narrowed
        // to a DayNumber.
        const int pad = std::max(14, (last - first) / 30);
        p.firstDay = static_cast<DayNumber>(std::max(0, first - pad));
        p.lastDay = static_cast<DayNumber>(std::min(0xFFFE, last + pad));
    }
    p.title = career.name + "   " + AgeAndSex(career) + "   trainer " + career.trainerName;
    if (career.starts.empty()) {
        p.subtitle = "no starts in the chart file";
    } else {
        const int known =
            static_cast<int>(std::count_if(career.starts.begin(), career.starts.end(),
                                           [](const CareerStart& s) { return s.known; }));
        const std::size_t n = career.starts.size();
        p.subtitle = std::to_string(n) + (n == 1 ? " start" : " starts");
        if (known > 0) p.subtitle += " (" + std::to_string(known) + " known only by finish)";
        p.subtitle += ", " + ShortDateText(career.starts.front().Day()) + " to " +
                      ShortDateText(career.starts.back().Day());
        // Wraps round when today is before the latest start, so it is used only under the test
        // that follows.
        const int since = static_cast<std::uint16_t>(today - career.starts.back().Day());
        if (today >= career.starts.back().Day())
            p.subtitle +=
                "; the latest " + std::to_string(since) + " days before " + ShortDateText(today);
    }
    page.title = p.title;
    p.timeTicks = TimeTicks(p, kFullStyle.tickSpacing);
    PlaceFigureTicks(p, false);
    PlaceStarts(p, career, 0, kFullStyle, false);
    page.panels.push_back(std::move(p));
    return page;
}

SheetPage LayOutCardSheet(const std::string& title, const std::vector<HorseCareer>& field) {
    SheetPage page;
    page.width = kCardWidth;
    page.height = kCardHeight;
    page.title = title;
    page.legend = true;
    page.legendBox = {30, kCardHeight - 56, kCardWidth - 60, 48};

    // One window and one figure scale for every panel, so that they compare at a glance.
    int raceDay = 0, earliest = 0xFFFF;
    for (const HorseCareer& c : field) {
        if (c.starts.empty()) continue;
        raceDay = std::max<int>(raceDay, c.starts.back().Day());
    }
    const int windowStart = std::max(0, raceDay - kCardWindowDays);
    std::vector<const CareerStart*> drawn;
    for (const HorseCareer& c : field) {
        for (const CareerStart& s : c.starts) {
            if (s.Day() < windowStart) continue;
            drawn.push_back(&s);
            earliest = std::min<int>(earliest, s.Day());
        }
    }
    // Still true only when no start was drawn; the window then becomes the year up to raceDay.
    if (earliest > raceDay) earliest = std::max(0, raceDay - 365);
    const int pad = std::max(10, (raceDay - earliest) / 30);
    int low = 0, high = 60;
    FigureRange(drawn, low, high);

    const int n = static_cast<int>(field.size());
    // Up to three panels share one row. Eight horses make 4 columns and 2 rows, fourteen make 5
    // and 3, and an empty field still gets one of each, so the divisions below do not meet zero.
    const int cols = n <= 3 ? std::max(n, 1) : n <= 6 ? 3 : n <= 12 ? 4 : 5;
    const int rows = std::max(1, (n + cols - 1) / cols);
    const SheetBox area{16, 44, kCardWidth - 32, kCardHeight - 44 - 62};
    const double w = area.width / cols, h = area.height / rows;
    for (int i = 0; i < n; ++i) {
        const HorseCareer& c = field[static_cast<std::size_t>(i)];
        SheetPanel p;
        // Panels fill row by row: with 4 columns, index 5 is the second panel of the second row.
        // The 8 taken off each size is the gap between neighbours.
        FramePanel(p, {area.x + (i % cols) * w, area.y + (i / cols) * h, w - 8, h - 8},
                   kCompactStyle, true);
        p.low = low;
        p.high = high;
        p.firstDay = static_cast<DayNumber>(std::max(0, earliest - pad));
        p.lastDay = static_cast<DayNumber>(std::min(0xFFFE, raceDay + pad));
        std::size_t firstDrawn = 0;
        // Older starts are skipped by index, not removed, so the start numbers stored in marks and
        // lines still point into the whole career.
        while (firstDrawn < c.starts.size() && c.starts[firstDrawn].Day() < windowStart)
            ++firstDrawn;
        p.olderStarts = static_cast<int>(firstDrawn);
        const CareerStart* race = c.starts.empty() ? nullptr : &c.starts.back();
        p.title =
            (race && race->finish > 0 ? Ordinal(race->finish) + "  " : std::string()) + c.name;
        p.subtitle = AgeAndSex(c) + ", " + c.trainerName + ", " + std::to_string(c.starts.size()) +
                     " starts";
        if (p.olderStarts > 0) p.subtitle += " (" + std::to_string(p.olderStarts) + " older)";
        p.timeTicks = TimeTicks(p, kCompactStyle.tickSpacing);
        PlaceFigureTicks(p, true);
        PlaceStarts(p, c, firstDrawn, kCompactStyle, true);
        page.panels.push_back(std::move(p));
    }
    return page;
}

}  // namespace furlox
