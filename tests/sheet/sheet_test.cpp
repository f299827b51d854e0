// The figure sheet: the career the core gathers for it, the PNG checked by its pixels, the
// SVG's marks read back, and the card's panels.
#include <cairo.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/day_numbers.h"
#include "datafiles/conditions.h"
#include "reports/career.h"
#include "reports/session.h"
#include "sheet/layout.h"
#include "sheet/sheet.h"
#include "support/fixture.h"

namespace furlox::test {
namespace {

const DayNumber kFirst = DayNumberOf(2025, 1, 5);
const DayNumber kToday = kFirst + 200;
constexpr std::int32_t kHorse = 1;

// One career with a little of everything, oldest first:
//  0 dirt 6f, par 120, figure 140, third, trainer 1, claiming $25,000
//  1 turf 1 1/16 miles (long), par 128, figure 148, a dead heat for the win (the second record
//    placed first), trainer 1, claiming $25,000; claimed by trainer 2
//  2 inner track 6f without a class rating, figure 150, second, trainer 2, allowance 2
//  3 a known start at Aqueduct, fourth
//  4 90 days later: inner turf, a mile (long), par 120, figure 160, won, trainer 3 (moved, not
//    claimed: the charted start before was an allowance), stakes grade 1
//  5 dirt 6f, par 120, figure 100, second, trainer 3, claiming $16,000; claimed by trainer 4
struct Fixture {
    DatabaseModel model;
    std::unique_ptr<TempDir> dir;
    Database db;
    std::int32_t record = 0;

    Fixture() {
        AddHorse(model, kHorse, "SHEET HORSE").birthByte = 42 | 0x80;
        for (int h = 2; h <= 5; ++h) AddHorse(model, h, "OTHER " + std::string(1, 'A' + h));
        for (std::uint16_t t = 1; t <= 4; ++t)
            AddTrainer(model, t, std::string("TRAINER ") + static_cast<char>('A' + t));
        AddJockey(model, 1, "RIDER ONE");
        const auto race = [&](int offset, int track, std::uint16_t yards, std::uint8_t surface,
                              std::uint8_t par, ConditionBytes conditions) -> RaceModel& {
            RaceModel& r = AddRace(model, static_cast<DayNumber>(kFirst + offset), track, 3);
            r.distance = yards;
            r.surfaceBits = surface;
            r.racePar = par;
            r.conditions = conditions;
            return r;
        };
        const auto ours = [&](RaceModel& r, std::uint16_t trainer, std::uint8_t figure,
                              int finish) -> StarterModel& {
            StarterModel& s = AddStarter(r, kHorse, trainer, 1);
            s.figures[3] = figure;
            s.finish = static_cast<std::uint8_t>(finish);
            return s;
        };
        RaceModel& r0 = race(0, 7, 1320, 0, 120, Claiming(25000));
        AddStarter(r0, 2, 1, 1);
        AddStarter(r0, 3, 1, 1);
        ours(r0, 1, 140, 3);
        RaceModel& r1 = race(21, 7, 1870, 1, 128, Claiming(25000));
        AddStarter(r1, 2, 1, 1);
        ours(r1, 1, 148, 1).claimedBy = 2;
        r1.starters[1].beatenMargin = 0;
        AddStarter(r1, 3, 1, 1);
        RaceModel& r2 = race(42, 7, 1320, 2, 255, Allowance(2));
        AddStarter(r2, 4, 1, 1);
        ours(r2, 2, 150, 2);
        RaceModel& r3 = race(63, 2, 0, 0, 255, {});
        r3.knownStart = true;
        for (const std::int32_t h : {2, 3, 4}) {
            StarterModel& s = AddStarter(r3, h, 0, 0);
            s.beatenMargin = 255;
            s.figures = {255, 255, 255, 255};
        }
        StarterModel& known = ours(r3, 0, 255, 4);
        known.jockey = 0;
        known.beatenMargin = 255;
        known.figures = {255, 255, 255, 255};
        RaceModel& r4 = race(153, 7, 1760, 3, 120, Stakes(1));
        ours(r4, 3, 160, 1);
        AddStarter(r4, 5, 1, 1);
        RaceModel& r5 = race(167, 7, 1320, 0, 120, Claiming(16000));
        AddStarter(r5, 5, 1, 1);
        ours(r5, 3, 100, 2).claimedBy = 4;
        dir = std::make_unique<TempDir>(WriteFixture(model));
        db.OpenDatabase(dir->Path(), kToday);
        HorseRecord found;
        record = db.Horses.FindHorse(PadToWidth(24, "SHEET HORSE"), found);
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

TEST(SheetCareer, EveryStartOldestFirstWithTheFiguresRestsAndTrainersOfTheReport) {
    Fixture& f = Shared();
    ASSERT_GE(f.record, 1);
    const HorseCareer c = CareerOfHorse(f.db, f.record);
    EXPECT_EQ(c.name, "SHEET HORSE");
    EXPECT_TRUE(c.female);
    EXPECT_EQ(c.trainerName, "trainer e");

    struct Expected {
        int offset;
        bool known;
        std::optional<int> figure, par;
        Course course;
        bool longRace;
        int finish;
        const char* classText;
        bool layoff, newTrainer, claimed;
        std::optional<unsigned> price;
    };
    const std::vector<Expected> expected = {
        {0, false, 25, 20, Course::Dirt, false, 3, "C25", false, false, false, {}},
        {21, false, 29, 22, Course::Turf, true, 1, "C25", false, false, false, {}},
        // Claimed out of the race before; no class rating: no par, the figure against level 0.
        {42, false, 27, {}, Course::InnerTrack, false, 2, "A2", false, true, true, 25000},
        {63, true, {}, {}, Course::Dirt, false, 4, "", false, false, false, {}},
        {153, false, 30, 20, Course::InnerTurf, true, 1, "S1", true, true, false, {}},
        {167, false, 15, 20, Course::Dirt, false, 2, "C16", false, false, false, {}},
    };
    ASSERT_EQ(c.starts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("start " + std::to_string(i));
        const CareerStart& s = c.starts[i];
        const Expected& e = expected[i];
        EXPECT_EQ(s.Day(), kFirst + e.offset);
        EXPECT_EQ(s.known, e.known);
        EXPECT_EQ(s.figure, e.figure);
        EXPECT_EQ(s.par, e.par);
        if (!e.known) {
            EXPECT_EQ(s.course, e.course);
            EXPECT_EQ(s.longRace, e.longRace);
        }
        EXPECT_EQ(s.finish, e.finish);
        EXPECT_EQ(s.classText, e.classText);
        EXPECT_EQ(s.layoff, e.layoff);
        EXPECT_EQ(s.newTrainer, e.newTrainer);
        EXPECT_EQ(s.claimed, e.claimed);
        EXPECT_EQ(s.claimPrice, e.price);
        EXPECT_EQ(s.daysBefore, i == 0 ? -1 : e.offset - expected[i - 1].offset);
    }
    EXPECT_EQ(c.starts[4].trainerName, "trainer d");
    // Claimed out of the newest start.
    EXPECT_TRUE(c.movedSince);
    EXPECT_TRUE(c.claimedSince);
    EXPECT_EQ(c.claimedSincePrice, 16000u);
}

// The sheet's figure is the figure box's: the report's marker shows the same two digits.
TEST(SheetCareer, TheFigureIsTheOneTheReportsBoxShows) {
    Fixture& f = Shared();
    const HorseCareer c = CareerOfHorse(f.db, f.record);
    Session session(f.db);
    session.HorseReport("SHEET HORSE", nullptr);
    std::vector<std::string> boxes;
    for (int row = 1; row <= 24; ++row) {
        const std::string text = session.Page.RowText(row);
        // A start row: its date in columns 5 to 11, its box in columns 39 to 59.
        if (text.size() >= 60 && text[11] == '-' && text[37] == '\xB3')
            boxes.push_back(text.substr(38, 21));
    }
    ASSERT_EQ(boxes.size(), c.starts.size());
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
        const CareerStart& s = c.starts[c.starts.size() - 1 - i];  // the report is newest first
        if (!s.figure) continue;
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02d", *s.figure);
        EXPECT_NE(boxes[i].find(digits), std::string::npos) << boxes[i];
    }
}

// The PNG's pixels, as RGB.
class Pixels {
  public:
    explicit Pixels(const std::string& png) : bytes_(png) {
        surface_ = cairo_image_surface_create_from_png_stream(&Pixels::Read, this);
        if (cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS) {
            width_ = cairo_image_surface_get_width(surface_);
            height_ = cairo_image_surface_get_height(surface_);
        }
    }
    ~Pixels() { cairo_surface_destroy(surface_); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    SheetColour At(int x, int y) const {
        const unsigned char* row =
            cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
        return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                static_cast<std::uint8_t>(p)};
    }
    static bool Near(SheetColour a, SheetColour b) {
        return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
    }
    // The pixels of colour in the box x0..x1, y0..y1: how many, and their centre.
    struct Blob {
        int count = 0;
        double x = 0, y = 0;
    };
    Blob Find(SheetColour colour, double x0, double y0, double x1, double y1) const {
        Blob b;
        for (int y = std::max(0, static_cast<int>(y0));
             y <= std::min(height_ - 1, static_cast<int>(y1)); ++y) {
            for (int x = std::max(0, static_cast<int>(x0));
                 x <= std::min(width_ - 1, static_cast<int>(x1)); ++x) {
                if (!Near(At(x, y), colour)) continue;
                ++b.count;
                b.x += x + 0.5;
                b.y += y + 0.5;
            }
        }
        if (b.count > 0) {
            b.x /= b.count;
            b.y /= b.count;
        }
        return b;
    }

  private:
    static cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
        Pixels* self = static_cast<Pixels*>(closure);
        if (self->read_ + length > self->bytes_.size()) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(self->bytes_.data() + self->read_, length, data);
        self->read_ += length;
        return CAIRO_STATUS_SUCCESS;
    }
    std::string bytes_;
    std::size_t read_ = 0;
    cairo_surface_t* surface_ = nullptr;
    int width_ = 0, height_ = 0;
};

TEST(SheetPicture, ThePngShowsEachMarkAtItsDayAndFigureAndTheRestsAndClaimsBetweenTheRightStarts) {
    Fixture& f = Shared();
    const HorseCareer c = CareerOfHorse(f.db, f.record);
    const SheetPage page = LayOutHorseSheet(c, kToday);
    ASSERT_EQ(page.panels.size(), 1u);
    const SheetPanel& p = page.panels[0];
    ASSERT_EQ(p.marks.size(), c.starts.size());
    const Pixels png(RenderSheet(page, SheetFormat::Png));
    ASSERT_EQ(png.Width(), 1000);
    ASSERT_EQ(png.Height(), 600);

    // The days between starts are the distance between their marks, the figures their height.
    const auto& m = p.marks;
    const double perDay = (m[5].x - m[0].x) / 167.0;
    EXPECT_GT(perDay, 0);
    EXPECT_NEAR(m[1].x - m[0].x, 21 * perDay, 0.01);
    EXPECT_NEAR(m[4].x - m[2].x, 111 * perDay, 0.01);
    const double perPoint = (m[5].y - m[4].y) / (30 - 15);
    EXPECT_GT(perPoint, 0);  // higher figures stand higher
    EXPECT_NEAR(m[0].y - m[4].y, 5 * perPoint, 0.01);
    EXPECT_NEAR(m[1].y - m[4].y, 1 * perPoint, 0.01);

    // Each charted start's mark: its course's colour, centred where its day and figure put it.
    for (const std::size_t i : {0u, 1u, 2u, 4u, 5u}) {
        SCOPED_TRACE("start " + std::to_string(i));
        const double r = m[i].radius + 2;
        const Pixels::Blob b = png.Find(CourseColour(c.starts[i].course), m[i].x - r, m[i].y - r,
                                        m[i].x + r, m[i].y + r);
        EXPECT_GT(b.count, 20);
        EXPECT_NEAR(b.x, m[i].x, 1.5);
        EXPECT_NEAR(b.y, m[i].y, 1.5);
        EXPECT_FALSE(m[i].inBand);
    }
    // The known start: no mark of any course in the plot at its day, only its grey square in
    // the band below.
    const double kx = m[3].x;
    for (const Course course :
         {Course::Dirt, Course::Turf, Course::InnerTrack, Course::InnerTurf}) {
        EXPECT_EQ(png.Find(CourseColour(course), kx - 10, p.plot.y, kx + 10, p.plot.Bottom()).count,
                  0);
    }
    EXPECT_EQ(png.Find(kKnownColour, kx - 10, p.plot.y, kx + 10, p.plot.Bottom()).count, 0);
    EXPECT_TRUE(m[3].inBand);
    EXPECT_GT(png.Find(kKnownColour, kx - 10, p.band.y, kx + 10, p.band.Bottom()).count, 10);

    // Between each two starts, at the middle: a rest only between 3 and 4; the claim between
    // 1 and 2, the move between 3 and 4.
    const double top = p.plot.y + 2, bottom = p.plot.Bottom() - 2;
    for (std::size_t i = 0; i + 1 < m.size(); ++i) {
        SCOPED_TRACE("between " + std::to_string(i) + " and " + std::to_string(i + 1));
        const double mid = (m[i].x + m[i + 1].x) / 2;
        const int layoff = png.Find(kLayoffColour, mid - 1, top, mid + 1, bottom).count;
        const int claim = png.Find(kClaimColour, mid - 3, top, mid + 3, bottom).count;
        const int change = png.Find(kChangeColour, mid - 3, top, mid + 3, bottom).count;
        EXPECT_EQ(layoff > 0, i == 3);
        EXPECT_EQ(claim > 0, i == 1);
        EXPECT_EQ(change > 0, i == 3);
    }
    // Claimed out of the newest start: the claim's line right after it.
    EXPECT_GT(png.Find(kClaimColour, m[5].x + 1, top, p.plot.Right(), bottom).count, 0);
}

// The marks of the SVG by their class.
std::vector<pugi::xml_node> Marks(const pugi::xml_document& doc, const char* cls) {
    std::vector<pugi::xml_node> found;
    for (const pugi::xpath_node& n :
         doc.select_nodes((std::string("//*[@class='") + cls + "']").c_str()))
        found.push_back(n.node());
    return found;
}

TEST(SheetPicture, TheSvgHasOneMarkElementAStartWithItsValues) {
    Fixture& f = Shared();
    const HorseCareer c = CareerOfHorse(f.db, f.record);
    const std::string svg = RenderSheet(LayOutHorseSheet(c, kToday), SheetFormat::Svg);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(svg.c_str()));
    ASSERT_STREQ(doc.document_element().name(), "svg");
    // cairo's drawing is there, under the marks.
    EXPECT_FALSE(doc.select_nodes("//*[local-name()='path']").empty());

    const std::vector<pugi::xml_node> starts = Marks(doc, "start");
    ASSERT_EQ(starts.size(), 6u);
    EXPECT_STREQ(starts[0].attribute("data-date").value(), "2025-01-05");
    EXPECT_STREQ(starts[0].attribute("data-track").value(), "CDx");
    EXPECT_EQ(starts[0].attribute("data-figure").as_int(), 25);
    EXPECT_EQ(starts[0].attribute("data-par").as_int(), 20);
    EXPECT_STREQ(starts[0].attribute("data-class").value(), "C25");
    EXPECT_STREQ(starts[1].attribute("data-course").value(), "turf");
    EXPECT_STREQ(starts[1].attribute("data-distance").value(), "long");
    EXPECT_EQ(starts[1].attribute("data-finish").as_int(), 1);
    EXPECT_TRUE(starts[2].attribute("data-par").empty());  // no class rating
    // The known start: its finish, no figure, no course.
    EXPECT_STREQ(starts[3].attribute("data-known").value(), "true");
    EXPECT_EQ(starts[3].attribute("data-finish").as_int(), 4);
    EXPECT_TRUE(starts[3].attribute("data-figure").empty());
    EXPECT_TRUE(starts[3].attribute("data-course").empty());
    EXPECT_NE(std::string(starts[3].child_value("title")).find("known start"), std::string::npos);

    const std::vector<pugi::xml_node> layoffs = Marks(doc, "layoff");
    ASSERT_EQ(layoffs.size(), 1u);
    EXPECT_EQ(layoffs[0].attribute("data-before").as_int(), 3);
    EXPECT_EQ(layoffs[0].attribute("data-after").as_int(), 4);
    EXPECT_EQ(layoffs[0].attribute("data-days").as_int(), 90);

    const std::vector<pugi::xml_node> changes = Marks(doc, "trainer-change");
    ASSERT_EQ(changes.size(), 3u);
    const std::vector<std::tuple<int, int, bool, const char*>> expected = {
        {1, 2, true, "claimed $25,000 - trainer c"},
        {3, 4, false, "to trainer d"},
        {5, 6, true, "claimed $16,000 - trainer e"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [before, after, claimed, label] = expected[i];
        EXPECT_EQ(changes[i].attribute("data-before").as_int(), before);
        EXPECT_EQ(changes[i].attribute("data-after").as_int(), after);
        EXPECT_EQ(changes[i].attribute("data-claimed").as_bool(), claimed);
        EXPECT_STREQ(changes[i].child_value("title"), label);
    }
}

TEST(SheetPicture, ThePdfIsOneA4Page) {
    Fixture& f = Shared();
    const std::string pdf =
        RenderSheet(LayOutHorseSheet(CareerOfHorse(f.db, f.record), kToday), SheetFormat::Pdf);
    ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 841.89 595.28 ]"), std::string::npos);
    EXPECT_NE(pdf.find("/Count 1"), std::string::npos);
}

TEST(SheetCard, OnePanelAStarterInOrderOfFinishEachEndingWithTheRace) {
    Fixture& f = Shared();
    // The dead heat: three starters.
    ChartRecord record;
    const std::int32_t header = f.db.Charts.FindChart(
        ChartKey::Make(static_cast<DayNumber>(kFirst + 21), MakeRaceRef(7, 3, 0)), record);
    ASSERT_GE(header, 1);
    std::vector<HorseCareer> field;
    for (int i = 1; i <= 3; ++i) field.push_back(CareerOfStarter(f.db, header + i));
    const SheetPage page = LayOutCardSheet("card", field);
    ASSERT_EQ(page.panels.size(), 3u);
    const std::vector<std::string> titles = {"1st  OTHER C", "1st  SHEET HORSE", "3rd  OTHER D"};
    for (std::size_t i = 0; i < 3; ++i) {
        const SheetPanel& p = page.panels[i];
        EXPECT_EQ(p.title, titles[i]);
        ASSERT_FALSE(p.marks.empty());
        EXPECT_TRUE(p.marks.back().ringed);
        EXPECT_EQ(p.marks.back().facts.Day(), kFirst + 21);
        // One scale for all.
        EXPECT_EQ(p.low, page.panels[0].low);
        EXPECT_EQ(p.firstDay, page.panels[0].firstDay);
    }
    // SHEET HORSE's panel: its two starts up to the race, not the later ones.
    EXPECT_EQ(page.panels[1].marks.size(), 2u);

    // The race of the card has a ring of its own around each panel's last mark, and no other
    // mark has it, whatever its finish (the third's included).
    const Pixels png(RenderSheet(page, SheetFormat::Png));
    for (const SheetPanel& p : page.panels) {
        for (const SheetMark& m : p.marks) {
            const double reach = m.radius + 8;
            const auto ring =
                png.Find(kThisRaceColour, m.x - reach, m.y - reach, m.x + reach, m.y + reach);
            if (m.ringed) {
                EXPECT_GT(ring.count, 10) << p.title;
            } else {
                EXPECT_EQ(ring.count, 0) << p.title;
            }
        }
    }

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(RenderSheet(page, SheetFormat::Svg).c_str()));
    EXPECT_EQ(Marks(doc, "panel").size(), 3u);
}

}  // namespace
}  // namespace furlox::test
