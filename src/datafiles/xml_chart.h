// Reading one chart XML file (one track, one race day) into a card of plain texts.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace furlox {

// Every value is the element's text with the surrounding blanks removed ("" for an empty or
// missing element); interpreting it is left to the mapping, which can then name what it did
// not understand. Line numbers are 1-based lines of the file.
struct ChartPersonXml {
    std::string first, middle, last, suffix, key;
};

struct ChartPreviousXml {
    bool present = false;  // false for a first-time starter (empty LAST_PP)
    std::string trackCode, raceDate, raceNumber, finish;
};

struct ChartEntryXml {
    int line = 0;
    std::string name;  // as written, "dh-" / "dq-" prefix included
    std::string dhDqFlags;
    ChartPreviousXml lastPp;
    std::string age, sexCode, programNum, claimPrice, officialFinish, speedRating;
    std::string finalPosition, finalLengths;  // POINT_OF_CALL WHICH="FINAL"
    ChartPersonXml jockey, trainer;
};

// A horse claimed out of the race, and the trainer it went to (names only, no key).
struct ChartClaimXml {
    int line = 0;
    std::string horse;  // in capitals
    ChartPersonXml trainer;
};

struct ChartRaceXml {
    int line = 0;
    std::string number;  // RACE@NUMBER
    std::string type, purse, raceText, ageRestrictions;
    std::string distance, distUnit, aboutDistFlag;
    std::string courseId, courseDesc, surface, classRating, trackCondition, sealed, dtv, winTime;
    std::vector<ChartEntryXml> entries;
    std::vector<ChartClaimXml> claims;  // CLAIMED
    int scratches = 0;                  // SCRATCH elements
};

struct ChartCardXml {
    std::string raceDate;  // CHART@RACE_DATE
    std::string trackCode, trackName;
    int trackLine = 0;
    std::vector<ChartRaceXml> races;
};

// A file that is not a chart: not well-formed XML, or without the card's date or track.
class ChartFormatError : public std::runtime_error {
  public:
    ChartFormatError(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
    int Line() const { return line_; }

  private:
    int line_;
};

// A value of the file as a message shows it: in quotes, and when it is long, its first 60
// bytes (never half a UTF-8 sequence) and its length.
std::string Quoted(std::string_view value);

// The 1-based line of a byte offset into text.
int LineOfOffset(std::string_view text, std::ptrdiff_t offset);

// Parses the contents of one chart file. Raises ChartFormatError naming the line.
ChartCardXml ParseChartXml(std::string_view text);

}  // namespace furlox
