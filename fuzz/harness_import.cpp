// Import target: a chart XML file, damaged or made up, goes through the parser, the mapping
// and the joiner in memory, twice (the second time it replaces the first), and the joined
// model must be one the writer accepts.
//
// A card that cannot be imported raises ChartFormatError (the file is skipped and named);
// the joiner may refuse it with ImportError (the files have no room). Any other exception, a
// crash or a sanitizer report is a finding.
#include "harness_import.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "database/horses.h"
#include "database/persons.h"
#include "datafiles/import.h"
#include "datafiles/import_mapping.h"
#include "datafiles/writer.h"
#include "datafiles/xml_chart.h"
#include "harness_common.h"

namespace furlox::fuzz::import {

namespace {

void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

// What a note or a skip reason may hold: one line the user can read, never a whole field of
// the input.
void CheckIssues(const std::vector<MappingIssue>& issues) {
    for (const MappingIssue& issue : issues) {
        Check(issue.line >= 0, "an issue has a negative line");
        Check(issue.text.size() <= 400, "an issue's text is longer than 400 bytes");
    }
}

void CheckCard(const MappedCard& card) {
    Check(card.track >= 1 && card.track <= 127, "a mapped card has a track outside the table");
    CheckIssues(card.skipped);
    CheckIssues(card.notes);
    CheckIssues(card.held);
    for (const MappedRace& race : card.races) {
        Check(race.number >= 1 && race.number <= 15, "a mapped race number is outside 1..15");
        Check(race.starters.size() <= kMaxStarters, "a mapped race has more than 31 starters");
        for (const MappedStarter& s : race.starters) {
            Check(s.horseName.size() <= kHorseNameLength, "a horse name is longer than its field");
            Check(s.jockey.name.size() <= kPersonNameLength &&
                      s.trainer.name.size() <= kPersonNameLength,
                  "a person name is longer than its field");
            Check((s.finish & 31) <= 30, "a finish position is beyond 30");
        }
    }
}

}  // namespace

int FuzzOne(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MappedCard card;
    try {
        card = MapCard(ParseChartXml(text));
    } catch (const ChartFormatError& e) {
        Check(std::string_view(e.what()).size() <= 400, "a skip reason is longer than 400 bytes");
        return 0;
    }
    CheckCard(card);
    try {
        ChartImporter importer{DatabaseModel{}};
        importer.AddCard(card);
        importer.AddCard(card);  // the same day and track again: a replace
        importer.CheckRoom();
        const DatabaseModel joined = importer.Finish();
        CheckModel(joined);
    } catch (const ImportError&) {
    } catch (const std::invalid_argument& e) {
        // The writer would refuse what the joiner made of a card: the import would fail.
        Fail(e.what());
    }
    return 0;
}

}  // namespace furlox::fuzz::import
