/*
 * Shows the database's race days and, for the selected one, its tracks. The selected row number is
 * all that links the two lists, so the date lines must keep the order in which DateListLines gave
 * them.
 */
#include "gui/chartbrowser.h"

#include <QApplication>

#include "gui/fonts.h"
#include "gui/mainform.h"
#include "reports/calendar.h"

namespace {

constexpr int kItemHeight = 19;

}  // namespace

TChartBrowser::TChartBrowser(TMainForm& main, const furlox::Database& db)
    : QDialog(&main), db_(db) {
    setObjectName("ChartBrowser");
    setWindowTitle("ChartBrowser");
    resize(1072, 602);

    struct ListDesign {
        const char* name;
        int left;
        bool bold;
        // Address of the member that receives the new list, so one loop can build all three.
        TListBox** list;
    };
    const ListDesign designs[] = {
        {"DateListBox", 112, true, &dateList_},
        {"TrackListBox", 368, false, &trackList_},
        {"RaceListBox", 632, false, &raceList_},
    };
    // Created in their Tab order.
    for (const ListDesign& design : designs) {
        auto* list = new TListBox(design.name, this);
        list->setGeometry(design.left, 0, 240, 575);
        list->setFont(FittedFont(DesignFont("Consolas", 16, design.bold), kItemHeight));
        list->SetItemHeight(kItemHeight);
        list->SetColours(QApplication::palette().color(QPalette::Base), Qt::black);
        *design.list = list;
    }
    trackList_->SetLines(furlox::InitialTrackLines());
    connect(dateList_, &QListWidget::itemSelectionChanged, this, &TChartBrowser::DateListBoxClick);
    FormCreate();
}

void TChartBrowser::FormCreate() {
    dateList_->SetLines(furlox::DateListLines(db_));
}

// db_ is a reference, so that same Database object must already hold the new set when this runs.
void TChartBrowser::NewData() {
    trackList_->SetLines(furlox::InitialTrackLines());
    raceList_->clear();
    FormCreate();
}

void TChartBrowser::DateListBoxClick() {
    const QList<QListWidgetItem*> selected = dateList_->selectedItems();
    // Without this, first() would be called on an empty list; the track lines stay as they are.
    if (selected.isEmpty()) return;
    trackList_->SetLines(furlox::TrackListLines(db_, dateList_->row(selected.first())));
}
