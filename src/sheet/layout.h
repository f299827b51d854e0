// The figure sheet as a plain model of what is drawn where: one mark a start, the par lines,
// the layoffs and changes of trainer between starts, the axes and the titles, in the page's
// units (1 unit = 1 pixel of the PNG, 1 point of the SVG and PDF). The drawing, the SVG's
// marks and the tests all read this one model.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "database/day_numbers.h"
#include "reports/career.h"

namespace furlox {

struct SheetBox {
    double x = 0, y = 0, width = 0, height = 0;
    double Right() const { return x + width; }
    double Bottom() const { return y + height; }
};

// The shape of a mark tells the course: a circle for dirt, a triangle for turf, a square for
// the inner track, a diamond for the inner turf course.
enum class MarkShape { Circle, Triangle, Square, Diamond };

// One start. A mark is filled for a short race and hollow for a long one (a mile or more); it
// carries the finish position. A start without a figure (a known start among them) is drawn in
// the band under the plot, a known start as a grey square: only its finish is known.
struct SheetMark {
    std::size_t start = 0;  // its index in the career's starts
    CareerStart facts;      // what the start was, for the SVG's marks
    double x = 0, y = 0;
    double radius = 0;
    MarkShape shape = MarkShape::Circle;
    bool filled = true;
    bool inBand = false;     // no figure: drawn in the band, not at a figure
    bool ringed = false;     // the race of the card: ringed
    std::string finishText;  // "1" to "30", "" for none
    std::string classText;   // "C25", "MSW" ... under the plot; empty for a known start
    double classX = 0, classY = 0;
    bool classShown = false;  // false where it would overlap the labels before it
    std::string title;        // one line for a reader: date, race, figure, par, class, finish
};

// A race's par: a faint line across its start.
struct SheetParLine {
    std::size_t start = 0;
    double x0 = 0, x1 = 0, y = 0;
};

// A rest of kLayoffDays or more between two starts.
struct SheetLayoff {
    std::size_t before = 0, after = 0;  // the starts around it
    int days = 0;
    double x0 = 0, x1 = 0;
    std::string label;  // "93 days"
};

// A change of trainer, drawn as a line between the start before it and the first start under
// the new trainer (after = the career's start count for a change after the newest start).
struct SheetTrainerChange {
    std::size_t before = 0, after = 0;
    bool claimed = false;
    double x = 0;
    std::string label;  // "claimed $25,000 - smith john" or "to smith john"
};

struct SheetTick {
    double at = 0;  // x for the time axis, y for the figure axis
    std::string label;
};

// One sheet: a horse's whole page, or a panel of a card.
struct SheetPanel {
    SheetBox frame;        // everything of the panel
    SheetBox plot;         // the figures
    SheetBox band;         // starts without a figure
    bool compact = false;  // a small multiple of a card: smaller marks and text
    std::string title;
    std::string subtitle;
    // The axes: days firstDay .. lastDay across the plot, figures low .. high up it.
    DayNumber firstDay = 0, lastDay = 0;
    int low = 0, high = 60;
    std::vector<SheetTick> timeTicks, figureTicks;
    std::vector<SheetMark> marks;
    std::vector<SheetParLine> pars;
    std::vector<SheetLayoff> layoffs;
    std::vector<SheetTrainerChange> changes;
    int olderStarts = 0;  // starts before the card's time window, not drawn

    double X(DayNumber day) const;
    double Y(double figure) const;
};

struct SheetPage {
    double width = 0, height = 0;
    std::string title;  // a card's; a horse's page has its panel's
    std::vector<SheetPanel> panels;
    bool legend = false;  // the key of the marks along the bottom
    SheetBox legendBox;
};

// The whole career of a horse on a page of 1000 x 600, as of today (for the days since its
// latest start).
SheetPage LayOutHorseSheet(const HorseCareer& career, DayNumber today);

// The field of a race as small multiples on one page of 1200 x 848 (A4's shape), one panel a
// starter in the order given, all on one figure scale and one time window that ends with the
// race; each career ends with that race, which is ringed.
SheetPage LayOutCardSheet(const std::string& title, const std::vector<HorseCareer>& field);

// ISO "2026-03-14", for the SVG's marks.
std::string SheetIsoDate(DayNumber day);

}  // namespace furlox
