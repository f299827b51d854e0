/*
 * Composes the start-up screen from fixed-width pieces: a notice box, a contact box and a line
 * with the date of the last charts. The helpers pad or cut text to 60 characters before the edges
 * go on, so the right edge stays straight whatever the text. Widths are counted in bytes, which
 * works because each code page 437 character is one byte.
 */
#include "reports/banner.h"

#include <string_view>

namespace furlox {

namespace {

// These are single code page 437 bytes, not UTF-8. Where char is signed they are negative, so
// convert to unsigned char before comparing with the numbers beside them.
constexpr char kTopLeft = '\xC9';      // 201
constexpr char kTopRight = '\xBB';     // 187
constexpr char kBottomLeft = '\xC8';   // 200
constexpr char kBottomRight = '\xBC';  // 188
constexpr char kDouble = '\xCD';       // 205
constexpr char kVertical = '\xBA';     // 186
constexpr char kSingle = '\xC4';       // 196

std::string Spaces(std::size_t n) {
    return std::string(n, ' ');
}

// A line of the frame: indent, the edge or corner characters round 60 characters, 9 blanks.
std::string Framed(std::size_t indent, char left, const std::string& inside, char right) {
    // Shorter text is filled with blanks and longer text loses its end. With the edges and margin,
    // an indent of 8 gives 8 + 1 + 60 + 1 + 9 = 79 characters, and an indent of 9 gives 80.
    std::string inner = inside;
    inner.resize(60, ' ');
    return Spaces(indent) + left + inner + right + Spaces(9);
}

std::string Rule(std::size_t indent, char left, char right) {
    return Framed(indent, left, std::string(60, kDouble), right);
}

// Text of a contact line, padded to 30, then the 28-character rule and a 2-blank margin.
std::string WithRule(std::string_view text) {
    // 30 + 28 + 2 makes the 60 characters Framed expects; text beyond 30 is cut.
    std::string line(text);
    line.resize(30, ' ');
    return line + std::string(28, kSingle) + Spaces(2);
}

// Text on the left and on the right of a 60-character line.
std::string Spread(std::string_view left, std::string_view right) {
    std::string line(left);
    // The right part keeps its full length and the left is padded or cut to what remains: 22
    // characters on the right leave 38. The right part must not exceed 60, as the subtraction is
    // unsigned.
    line.resize(60 - right.size(), ' ');
    return line + std::string(right);
}

}  // namespace

std::array<std::string, 5> DefaultContactLines() {
    return {
        Spread("  VELLACOR  -  thoroughbred handicapping software", ""),
        WithRule("  1187 Quillan Mews"),
        WithRule("  Suite 40, Harrowgate Block"),
        Spread("  Marrowby Falls, OR 97999", "www.vellacor.example  "),
        Spread("  Tel 555-0142   Fax 555-0143", "support@vellacor.example  "),
    };
}

std::vector<std::string> StartUpBannerLines(const std::string& lastChartText,
                                            const std::array<std::string, 5>& contact) {
    const std::string blank = Spaces(80);
    const std::string dq = "\"";
    // 2 + 56 + 2 fills the 60 characters, leaving a gap between the thin rule and the edges.
    const std::string rule56 = "  " + std::string(56, kSingle) + "  ";
    std::vector<std::string> lines;
    // 2 blanks, 8 lines of notice, 2 blanks, 7 lines of contact box, 3 blanks, the date and a last
    // blank make 24.
    lines.reserve(24);
    lines.push_back(blank);
    lines.push_back(blank);
    lines.push_back(Rule(8, kTopLeft, kTopRight));
    lines.push_back(Framed(
        8, kVertical, "  * IMPORTANT SYMBOL ADJUSTMENT FOR OFF/SYNTHETIC TRACKS *  ", kVertical));
    lines.push_back(Framed(8, kVertical, rule56, kVertical));
    lines.push_back(
        Framed(8, kVertical,
               "  The " + dq + "." + dq + " (period/dot) denotes sloppy/muddy dirt surfaces.  ",
               kVertical));
    lines.push_back(
        Framed(8, kVertical,
               "  The " + dq + "'" + dq + " (apostrophe) denotes figures on artificial dirt.  ",
               kVertical));
    lines.push_back(Framed(8, kVertical, rule56, kVertical));
    lines.push_back(Framed(
        8, kVertical, "     Please use care not to confuse these new symbols.      ", kVertical));
    lines.push_back(Rule(8, kBottomLeft, kBottomRight));
    lines.push_back(blank);
    lines.push_back(blank);
    lines.push_back(Rule(9, kTopLeft, kTopRight));
    // Each contact line is exactly 60 characters between the edges, whatever the setting holds.
    for (const std::string& line : contact) lines.push_back(Framed(9, kVertical, line, kVertical));
    lines.push_back(Rule(9, kBottomLeft, kBottomRight));
    lines.push_back(blank);
    lines.push_back(blank);
    lines.push_back(blank);
    std::string date = lastChartText;
    // An empty text leaves 15 blanks and a longer one is cut, so the date line keeps its length of
    // 20 + 19 + 15 + 25 = 79.
    date.resize(15, ' ');
    lines.push_back(Spaces(20) + "updated through :  " + date + Spaces(25));
    lines.push_back(blank);
    return lines;
}

}  // namespace furlox
