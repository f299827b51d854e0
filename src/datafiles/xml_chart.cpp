#include "datafiles/xml_chart.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace furlox {

namespace {

std::string Trimmed(const char* s) {
    std::string_view v(s);
    const auto first = v.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = v.find_last_not_of(" \t\r\n");
    return std::string(v.substr(first, last - first + 1));
}

// The text of a child element; "" when it is missing or empty (<TAG/> and <TAG></TAG> alike).
std::string Text(const pugi::xml_node& parent, const char* tag) {
    return Trimmed(parent.child(tag).child_value());
}

// Lines of nodes from one running count: the nodes are asked for in the order of the file, so
// the count moves forward and a card costs time in proportion to its size. A node before the
// last one asked for (a TRACK after the races) counts again from the start.
class LineCounter {
  public:
    explicit LineCounter(std::string_view text) : text_(text) {}
    int Of(const pugi::xml_node& node) const { return OfOffset(node.offset_debug()); }
    int OfOffset(std::ptrdiff_t offset) const {
        if (offset < 0) return 0;
        const std::size_t end = std::min(static_cast<std::size_t>(offset), text_.size());
        if (end < at_) {
            at_ = 0;
            line_ = 1;
        }
        line_ +=
            static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(at_),
                                        text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        at_ = end;
        return line_;
    }

  private:
    std::string_view text_;
    mutable std::size_t at_ = 0;
    mutable int line_ = 1;
};

ChartPersonXml Person(const pugi::xml_node& node) {
    // The children come in a different order in JOCKEY and TRAINER, so go by tag.
    return {Text(node, "FIRST_NAME"), Text(node, "MIDDLE_NAME"), Text(node, "LAST_NAME"),
            Text(node, "SUFFIX"), Text(node, "KEY")};
}

ChartPreviousXml Previous(const pugi::xml_node& node) {
    ChartPreviousXml p;
    p.trackCode = Text(node.child("TRACK"), "CODE");
    p.raceDate = Text(node, "RACE_DATE");
    p.raceNumber = Text(node, "RACE_NUMBER");
    p.finish = Text(node, "OFL_FINISH");
    p.present = !p.trackCode.empty() || !p.raceDate.empty();
    return p;
}

ChartEntryXml Entry(const pugi::xml_node& node, const LineCounter& lines) {
    ChartEntryXml e;
    e.line = lines.Of(node);
    e.name = Text(node, "NAME");
    e.dhDqFlags = Text(node, "DH_DQ_FLAGS");
    e.lastPp = Previous(node.child("LAST_PP"));
    e.age = Text(node, "AGE");
    e.sexCode = Text(node.child("SEX"), "CODE");
    e.programNum = Text(node, "PROGRAM_NUM");
    e.claimPrice = Text(node, "CLAIM_PRICE");
    e.officialFinish = Text(node, "OFFICIAL_FIN");
    e.speedRating = Text(node, "SPEED_RATING");
    for (const pugi::xml_node call : node.children("POINT_OF_CALL")) {
        if (std::strcmp(call.attribute("WHICH").value(), "FINAL") == 0) {
            e.finalPosition = Text(call, "POSITION");
            e.finalLengths = Text(call, "LENGTHS");
        }
    }
    e.jockey = Person(node.child("JOCKEY"));
    e.trainer = Person(node.child("TRAINER"));
    return e;
}

ChartRaceXml Race(const pugi::xml_node& node, const LineCounter& lines) {
    ChartRaceXml r;
    r.line = lines.Of(node);
    r.number = Trimmed(node.attribute("NUMBER").value());
    r.type = Text(node, "TYPE");
    r.purse = Text(node, "PURSE");
    r.raceText = Text(node, "RACE_TEXT");
    // Fixed-width: its blanks are part of the value.
    r.ageRestrictions = node.child("AGE_RESTRICTIONS").child_value();
    r.distance = Text(node, "DISTANCE");
    r.distUnit = Text(node, "DIST_UNIT");
    r.aboutDistFlag = Text(node, "ABOUT_DIST_FLAG");
    r.courseId = Text(node, "COURSE_ID");
    r.courseDesc = Text(node, "COURSE_DESC");
    r.surface = Text(node, "SURFACE");
    r.classRating = Text(node, "CLASS_RATING");
    r.trackCondition = Text(node, "TRK_COND");
    r.sealed = Text(node, "SEALED");
    r.dtv = Text(node, "DTV");
    r.winTime = Text(node, "WIN_TIME");
    for (const pugi::xml_node entry : node.children("ENTRY"))
        r.entries.push_back(Entry(entry, lines));
    for (const pugi::xml_node claim : node.child("CLAIMED").children("CLAIM"))
        r.claims.push_back({lines.Of(claim), Text(claim, "HORSE"), Person(claim.child("TRAINER"))});
    for ([[maybe_unused]] const pugi::xml_node scratch : node.children("SCRATCH")) ++r.scratches;
    return r;
}

// What a file that is not UTF-8 text is, judged from its first bytes: a byte order mark, the
// zero bytes of UTF-16 or UTF-32 text, or an encoding declared in the XML declaration.
std::string ForeignEncoding(std::string_view text) {
    const auto starts = [&](std::string_view prefix) {
        return text.substr(0, prefix.size()) == prefix;
    };
    using namespace std::string_view_literals;
    if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv)) return "UTF-32 text";
    if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) return "UTF-16 text";
    if (text.size() >= 4 && (text[0] == '\0') != (text[1] == '\0')) return "UTF-16 text";
    if (text.size() >= 4 && text[0] == '<' && text[1] == '\0' && text[2] == '\0')
        return "UTF-32 text";
    // <?xml version="1.0" encoding="..."?>
    if (!starts("<?xml")) return {};
    const std::string_view declaration = text.substr(0, text.find("?>"));
    const auto at = declaration.find("encoding");
    if (at == std::string_view::npos) return {};
    const auto open = declaration.find_first_of("\"'", at);
    if (open == std::string_view::npos) return {};
    const auto close = declaration.find(declaration[open], open + 1);
    if (close == std::string_view::npos) return {};
    std::string name(declaration.substr(open + 1, close - open - 1));
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "UTF-8" || upper == "UTF8" || upper == "US-ASCII" || upper == "ASCII") return {};
    return "text in the encoding " + Quoted(name);
}

}  // namespace

std::string Quoted(std::string_view value) {
    constexpr std::size_t kShown = 60;
    if (value.size() <= kShown) return "'" + std::string(value) + "'";
    std::size_t cut = kShown;
    // Back to the start of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    return "'" + std::string(value.substr(0, cut)) + "...' (" + std::to_string(value.size()) +
           " bytes)";
}

int LineOfOffset(std::string_view text, std::ptrdiff_t offset) {
    if (offset < 0) return 0;
    const std::size_t end = std::min(static_cast<std::size_t>(offset), text.size());
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + end, '\n'));
}

ChartCardXml ParseChartXml(std::string_view text) {
    if (const std::string foreign = ForeignEncoding(text); !foreign.empty()) {
        throw ChartFormatError(1, "the file is " + foreign +
                                      "; chart files are read as UTF-8 (convert it, for "
                                      "example with iconv -t UTF-8)");
    }
    pugi::xml_document doc;
    // The default options expand only the predefined and numeric character references: no
    // document type is read, so nothing in a file can make the parser open another file.
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed) {
        throw ChartFormatError(LineOfOffset(text, parsed.offset),
                               std::string("not well-formed XML: ") + parsed.description());
    }
    const LineCounter lines(text);
    const pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "CHART") != 0) {
        throw ChartFormatError(
            lines.Of(root), std::string("the root element is <") + root.name() + ">, not <CHART>");
    }
    // XML allows one root; pugixml reads on, and a second card would be lost without a word.
    for (pugi::xml_node n = root.next_sibling(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element) {
            throw ChartFormatError(lines.Of(n), std::string("a second root element <") + n.name() +
                                                    ">: a chart file holds one card");
        }
    }
    ChartCardXml card;
    card.raceDate = Trimmed(root.attribute("RACE_DATE").value());
    if (card.raceDate.empty()) throw ChartFormatError(lines.Of(root), "<CHART> has no RACE_DATE");
    const pugi::xml_node track = root.child("TRACK");
    card.trackCode = Text(track, "CODE");
    card.trackName = Text(track, "NAME");
    card.trackLine = lines.Of(track ? track : root);
    if (card.trackCode.empty())
        throw ChartFormatError(card.trackLine, "the card has no track code");
    for (const pugi::xml_node race : root.children("RACE")) card.races.push_back(Race(race, lines));
    return card;
}

}  // namespace furlox
