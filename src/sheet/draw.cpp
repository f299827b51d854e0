// Draws the sheet's model with cairo: the same calls for the PNG, SVG and PDF surfaces.
#include "sheet/draw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace furlox {

namespace {

constexpr const char* kFont = "DejaVu Sans";

struct Rgb {
    double r, g, b;
};
// Cairo takes each channel from 0 to 1, so a byte is divided by 255: {150, 95, 40} becomes about
// {0.59, 0.37, 0.16}.
Rgb Of(SheetColour c) {
    return {c.r / 255.0, c.g / 255.0, c.b / 255.0};
}
constexpr Rgb kInk{0.15, 0.15, 0.15};
constexpr Rgb kSoftInk{0.38, 0.38, 0.38};
constexpr Rgb kGrid{0.91, 0.91, 0.91};
constexpr Rgb kFrame{0.70, 0.70, 0.70};
constexpr Rgb kBandFill{0.965, 0.965, 0.965};
constexpr Rgb kFormLine{0.55, 0.55, 0.55};
constexpr Rgb kLayoffText{0.55, 0.42, 0.10};
// Three units on and two off, shared by the ring in DrawMarks and its sample in DrawLegend so that
// the key looks like the mark.
constexpr double kThisRaceDash[] = {3.0, 2.0};

void SetColour(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Face and size stay set on the context until the next call. TextWidth measures in whatever font
// is current, so Font has to run before a text is measured as well as before it is shown.
void Font(cairo_t* cr, double size, bool bold = false) {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double TextWidth(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // The advance, not the width of the ink: trailing spaces count, and whatever is placed after
    // the text starts where cairo's own pen would be.
    return e.x_advance;
}

// y is the baseline, not the top of the letters. cairo_show_text leaves the current point at the
// end of the text, which matters to any path begun afterwards.
void Text(cairo_t* cr, double x, double y, const std::string& text) {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

void TextRight(cairo_t* cr, double right, double y, const std::string& text) {
    Text(cr, right - TextWidth(cr, text), y, text);
}

// Centred on (x, y), the digits' middle on y.
void TextCentred(cairo_t* cr, double x, double y, const std::string& text) {
    // The bearings run from the pen's origin to the ink's top left corner. With y_bearing -6 and
    // height 6, the baseline falls at y + 6 - 3 = y + 3, so the ink reaches from y - 3 to y + 3.
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    Text(cr, x - e.x_bearing - e.width / 2, y - e.y_bearing - e.height / 2, text);
}

void Line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

// Only builds the path; the caller fills or strokes it. r is exact for the circle alone: with r =
// 10 the circle is 20 across, the square 18 and the diamond 24 from corner to corner.
void ShapePath(cairo_t* cr, MarkShape shape, double x, double y, double r) {
    switch (shape) {
        case MarkShape::Circle:
            // Without a new sub-path cairo would join the current point, such as the end of the
            // last text, to the start of the arc with a straight line.
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, y, r, 0, 2 * std::numbers::pi);
            break;
        case MarkShape::Triangle: {
            // Its centroid on (x, y), where the figure is.
            const double s = r * 1.2;
            // The three corners' heights are -1.1, +0.55 and +0.55 times s, which add up to 0, so
            // the centroid stays on y.
            cairo_move_to(cr, x, y - s * 1.1);
            cairo_line_to(cr, x + s * 0.95, y + s * 0.55);
            cairo_line_to(cr, x - s * 0.95, y + s * 0.55);
            cairo_close_path(cr);
            break;
        }
        case MarkShape::Square: {
            const double s = r * 0.9;
            cairo_rectangle(cr, x - s, y - s, 2 * s, 2 * s);
            break;
        }
        case MarkShape::Diamond: {
            const double s = r * 1.2;
            cairo_move_to(cr, x, y - s);
            cairo_line_to(cr, x + s, y);
            cairo_line_to(cr, x, y + s);
            cairo_line_to(cr, x - s, y);
            cairo_close_path(cr);
            break;
        }
    }
}

// A mark: filled in its colour with the finish in white (a short race), or white with a ring
// of its colour and the finish in it (a long race); a winner has a dark ring around it.
void Mark(cairo_t* cr, MarkShape shape, double x, double y, double r, bool filled, Rgb colour,
          const std::string& finish, bool won, double fontSize) {
    cairo_set_line_width(cr, r * 0.3);
    // A stroke lies half on each side of its path. For a hollow circle the path is pulled in by
    // half the line's width, so with r = 8 the 2.4 wide ring runs along 6.8 and its outer edge is
    // at 8, as large as a filled mark.
    ShapePath(cr, shape, x, y, filled ? r : r - r * 0.15);
    if (filled) {
        SetColour(cr, colour);
        cairo_fill(cr);
    } else {
        cairo_set_source_rgb(cr, 1, 1, 1);
        // The path is kept for the stroke that follows; a plain fill would clear it and the ring
        // would not appear.
        cairo_fill_preserve(cr);
        SetColour(cr, colour);
        cairo_stroke(cr);
    }
    if (won) {
        cairo_set_line_width(cr, 1.2);
        SetColour(cr, kInk);
        // On a circle the 1.2 wide ring has its inner edge at r + 2, which leaves a gap of two
        // units between it and the mark.
        ShapePath(cr, shape, x, y, r + 2.6);
        cairo_stroke(cr);
    }
    // The legend's samples pass an empty finish and size 0, so they get no number.
    if (!finish.empty() && fontSize > 0) {
        Font(cr, fontSize, true);
        if (filled) {
            cairo_set_source_rgb(cr, 1, 1, 1);
        } else {
            SetColour(cr, colour);
        }
        TextCentred(cr, x, y, finish);
    }
}

void DrawAxes(cairo_t* cr, const SheetPanel& p) {
    const double font = p.compact ? 7 : 10;
    Font(cr, font);
    cairo_set_line_width(cr, 1);
    for (const SheetTick& t : p.figureTicks) {
        SetColour(cr, kGrid);
        // Half a unit past a whole number is the middle of a pixel row at a scale of one, so a
        // line one unit wide fills that row instead of greying two. The label below keeps the
        // unrounded position.
        Line(cr, p.plot.x, std::round(t.at) + 0.5, p.plot.Right(), std::round(t.at) + 0.5);
        SetColour(cr, kSoftInk);
        TextRight(cr, p.plot.x - 4, t.at + font * 0.35, t.label);
    }
    // Measured up from the frame's foot rather than down from the band, so the dates stay beneath
    // the lanes of class labels.
    const double labelY = p.frame.Bottom() - (p.compact ? 3 : 8);
    for (const SheetTick& t : p.timeTicks) {
        const double x = std::round(t.at) + 0.5;
        SetColour(cr, kGrid);
        Line(cr, x, p.plot.y, x, p.plot.Bottom());
        SetColour(cr, kFrame);
        Line(cr, x, p.band.Bottom(), x, p.band.Bottom() + 4);
        SetColour(cr, kSoftInk);
        Text(cr, t.at - TextWidth(cr, t.label) / 2, labelY, t.label);
    }
    SetColour(cr, kBandFill);
    cairo_rectangle(cr, p.band.x, p.band.y, p.band.width, p.band.height);
    cairo_fill(cr);
    SetColour(cr, kSoftInk);
    Font(cr, p.compact ? 6 : 8);
    TextRight(cr, p.band.x - 3, p.band.y + p.band.height / 2 + 3, p.compact ? "n/f" : "no figure");
    if (!p.compact) {
        Font(cr, 10);
        cairo_save(cr);
        // The point is set before the rotation, so it is in the panel's own coordinates; the text
        // then runs upwards from there. Save and restore keep the rotation from reaching later
        // drawing.
        cairo_move_to(cr, p.plot.x - 34, p.plot.y + p.plot.height / 2 + 60);
        cairo_rotate(cr, -std::numbers::pi / 2);
        cairo_show_text(cr, "race figure (the box's scale)");
        cairo_restore(cr);
    }
    SetColour(cr, kFrame);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, std::round(p.plot.x) + 0.5, std::round(p.plot.y) + 0.5,
                    std::round(p.plot.width), std::round(p.plot.height));
    cairo_stroke(cr);
}

// Rests of 60 days and more: a pale band from one start to the next, under the grid.
void DrawLayoffs(cairo_t* cr, const SheetPanel& p) {
    for (const SheetLayoff& l : p.layoffs) {
        SetColour(cr, Of(kLayoffColour));
        cairo_rectangle(cr, l.x0, p.plot.y + 1, l.x1 - l.x0, p.band.Bottom() - p.plot.y - 1);
        cairo_fill(cr);
    }
}

// The days of each rest at the foot of its band, over the grid.
void DrawLayoffDays(cairo_t* cr, const SheetPanel& p) {
    Font(cr, p.compact ? 6.5 : 9);
    SetColour(cr, kLayoffText);
    for (const SheetLayoff& l : p.layoffs) {
        const std::string text = p.compact ? std::to_string(l.days) + "d" : l.label;
        // A rest too narrow for its text plus two units on either side goes unlabelled: a text 40
        // wide needs a band of at least 44.
        if (TextWidth(cr, text) + 4 <= l.x1 - l.x0) {
            Text(cr, (l.x0 + l.x1 - TextWidth(cr, text)) / 2, p.plot.Bottom() - 8, text);
        }
    }
}

void DrawChanges(cairo_t* cr, const SheetPanel& p) {
    const double dash[] = {4.0, 3.0};
    for (const SheetTrainerChange& c : p.changes) {
        const Rgb colour = Of(c.claimed ? kClaimColour : kChangeColour);
        SetColour(cr, colour);
        // Two units wide about the middle of a pixel column: that column is in the colour.
        cairo_set_line_width(cr, p.compact ? 1.2 : 2.0);
        cairo_set_dash(cr, dash, 2, 0);
        const double x = std::floor(c.x) + 0.5;
        Line(cr, x, p.plot.y + 1, x, p.band.Bottom());
        // The dash is state of the context, so it is cleared before the compact panels skip ahead;
        // otherwise later outlines would come out dashed.
        cairo_set_dash(cr, nullptr, 0, 0);
        if (p.compact) continue;
        // Along the line, on a white halo so that it reads over the marks it crosses.
        Font(cr, 9);
        cairo_save(cr);
        // Rotated text runs upwards, so it starts its own width lower and ends six units below the
        // plot's top. The width is taken in the font just set.
        cairo_move_to(cr, x - 3, p.plot.y + 6 + TextWidth(cr, c.label));
        cairo_rotate(cr, -std::numbers::pi / 2);
        cairo_text_path(cr, c.label.c_str());
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 3);
        // The white outline goes first and keeps the path, and the coloured fill then covers the
        // outline's inner half. In the other order the halo would eat into the letters.
        cairo_stroke_preserve(cr);
        SetColour(cr, colour);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

// The figures of the starts in time order joined by a thin line, dashed over a layoff: the
// shape of the horse's form.
void DrawFormLine(cairo_t* cr, const SheetPanel& p) {
    const SheetMark* last = nullptr;
    const double dash[] = {3.0, 3.0};
    SetColour(cr, kFormLine);
    cairo_set_line_width(cr, p.compact ? 0.8 : 1.0);
    for (const SheetMark& m : p.marks) {
        // A start without a figure is passed over and last stays as it was, so the line bridges
        // it. If start 5 has no figure, 6 is joined to 4, and since 6 is not 4 + 1 that piece is
        // dashed like a rest.
        if (m.inBand) continue;
        if (last != nullptr) {
            const bool rested = m.facts.layoff || m.start != last->start + 1;
            cairo_set_dash(cr, rested ? dash : nullptr, rested ? 2 : 0, 0);
            Line(cr, last->x, last->y, m.x, m.y);
        }
        last = &m;
    }
    cairo_set_dash(cr, nullptr, 0, 0);
}

void DrawMarks(cairo_t* cr, const SheetPanel& p) {
    SetColour(cr, Of(kParColour));
    cairo_set_line_width(cr, p.compact ? 1.5 : 2.0);
    for (const SheetParLine& l : p.pars) Line(cr, l.x0, l.y, l.x1, l.y);
    const double fontSize = p.compact ? 5.5 : 8.5;
    for (const SheetMark& m : p.marks) {
        const Rgb colour = Of(m.facts.known ? kKnownColour : CourseColour(m.facts.course));
        // Two digits in a compact panel are set at 5.5 * 0.85, about 4.7, so that they fit inside
        // the smaller mark.
        Mark(cr, m.shape, m.x, m.y, m.radius, m.filled, colour, m.finishText, m.facts.finish == 1,
             m.finishText.size() > 1 && p.compact ? fontSize * 0.85 : fontSize);
        if (m.ringed) {
            SetColour(cr, Of(kThisRaceColour));
            cairo_set_line_width(cr, 1.5);
            cairo_set_dash(cr, kThisRaceDash, 2, 0);
            cairo_new_sub_path(cr);
            // The dashed circle's inner edge is at radius + 4.75, outside a round winner's ring,
            // which ends at radius + 3.2, so a mark can show both.
            cairo_arc(cr, m.x, m.y, m.radius + 5.5, 0, 2 * std::numbers::pi);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
        }
    }
    // The class texts wait for a loop of their own because Mark changes the font and colour; it
    // also puts them over every mark of the panel.
    Font(cr, p.compact ? 7 : 9);
    SetColour(cr, kSoftInk);
    for (const SheetMark& m : p.marks) {
        if (m.classShown) Text(cr, m.classX, m.classY, m.classText);
    }
}

void DrawPanel(cairo_t* cr, const SheetPanel& p) {
    if (p.compact) {
        SetColour(cr, kGrid);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, p.frame.x + 0.5, p.frame.y + 0.5, p.frame.width - 1,
                        p.frame.height - 1);
        cairo_stroke(cr);
    }
    SetColour(cr, kInk);
    Font(cr, p.compact ? 10 : 18, true);
    Text(cr, p.plot.x - (p.compact ? 20 : 0), p.frame.y + (p.compact ? 13 : 26), p.title);
    SetColour(cr, kSoftInk);
    Font(cr, p.compact ? 7.5 : 12);
    Text(cr, p.plot.x - (p.compact ? 20 : 0), p.frame.y + (p.compact ? 24 : 47), p.subtitle);
    // The order is the layering, since cairo paints over what is there: rests lie under the grid,
    // their day counts over it, and the form line passes beneath the marks it joins.
    DrawLayoffs(cr, p);
    DrawAxes(cr, p);
    DrawLayoffDays(cr, p);
    DrawChanges(cr, p);
    DrawFormLine(cr, p);
    DrawMarks(cr, p);
}

// The key of the marks, in two rows.
void DrawLegend(cairo_t* cr, const SheetPage& page) {
    const SheetBox& box = page.legendBox;
    const double r = 6;
    double x = box.x;
    double y = box.y + 14;
    // x and y are a cursor held by reference. Each text is written at x and moves it on by the
    // text's width plus 18, so an entry added to a row pushes the later ones to the right.
    const auto advance = [&](const std::string& text) {
        Font(cr, 10);
        SetColour(cr, kInk);
        Text(cr, x, y + 4, text);
        x += TextWidth(cr, text) + 18;
    };
    const auto mark = [&](MarkShape shape, bool filled, Rgb colour, const std::string& text) {
        Mark(cr, shape, x + r, y, r, filled, colour, "", false, 0);
        x += 2 * r + 5;
        advance(text);
    };
    mark(MarkShape::Circle, true, Of(CourseColour(Course::Dirt)), "dirt");
    mark(MarkShape::Triangle, true, Of(CourseColour(Course::Turf)), "turf");
    mark(MarkShape::Square, true, Of(CourseColour(Course::InnerTrack)), "inner track");
    mark(MarkShape::Diamond, true, Of(CourseColour(Course::InnerTurf)), "inner turf");
    mark(MarkShape::Circle, true, kSoftInk, "filled: under a mile");
    mark(MarkShape::Circle, false, kSoftInk, "hollow: a mile or more");
    Mark(cr, MarkShape::Circle, x + r, y, r, true, kSoftInk, "", true, 0);
    // Two units more than the other samples get, because the winner's ring reaches past r.
    x += 2 * r + 7;
    advance("won (the number: the finish)");
    x = box.x;
    y += 24;
    // A hollow square, as PlaceStarts gives every known start; the two have to change together.
    mark(MarkShape::Square, false, Of(kKnownColour), "known start: only the finish");
    SetColour(cr, Of(kParColour));
    cairo_set_line_width(cr, 2);
    Line(cr, x, y, x + 20, y);
    x += 25;
    advance("par of the race");
    SetColour(cr, Of(kLayoffColour));
    cairo_rectangle(cr, x, y - 7, 20, 14);
    cairo_fill(cr);
    x += 25;
    advance("rest of 60 days or more");
    const double dash[] = {4.0, 3.0};
    for (const bool claim : {false, true}) {
        SetColour(cr, Of(claim ? kClaimColour : kChangeColour));
        cairo_set_line_width(cr, 1.6);
        cairo_set_dash(cr, dash, 2, 0);
        Line(cr, x + 4, y - 8, x + 4, y + 8);
        cairo_set_dash(cr, nullptr, 0, 0);
        x += 10;
        advance(claim ? "claimed (a new trainer after a claiming race)" : "new trainer");
    }
    // The ring is explained only when some mark on the page has one. LayOutHorseSheet asks for
    // none, so its key leaves this entry out.
    const bool card = std::any_of(page.panels.begin(), page.panels.end(), [](const SheetPanel& p) {
        return std::any_of(p.marks.begin(), p.marks.end(),
                           [](const SheetMark& m) { return m.ringed; });
    });
    if (card) {
        SetColour(cr, Of(kThisRaceColour));
        cairo_set_line_width(cr, 1.5);
        cairo_set_dash(cr, kThisRaceDash, 2, 0);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + r, y, r, 0, 2 * std::numbers::pi);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        x += 2 * r + 5;
        advance("this race");
    }
}

}  // namespace

SheetColour CourseColour(Course c) {
    switch (c) {
        case Course::Dirt:
            return {150, 95, 40};
        case Course::Turf:
            return {0, 150, 90};
        case Course::InnerTrack:
            return {230, 159, 0};
        case Course::InnerTurf:
            // Inner turf shares the final return with any value outside the enum. With no default
            // case, a compiler can still warn when a new course is not handled.
            break;
    }
    return {86, 180, 233};
}

void DrawSheetPage(cairo_t* cr, const SheetPage& page) {
    // Paints the whole surface first, since an image surface with alpha starts out transparent.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // A single full panel prints its own title, so the page's would repeat it. The size is tested
    // first, so front() is not called on a page without panels.
    if (page.panels.size() != 1 || page.panels.front().compact) {
        SetColour(cr, kInk);
        Font(cr, 18, true);
        Text(cr, 16, 28, page.title);
    }
    for (const SheetPanel& p : page.panels) DrawPanel(cr, p);
    if (page.legend) DrawLegend(cr, page);
}

}  // namespace furlox
