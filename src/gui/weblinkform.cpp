/*
 * Lists three web sites and turns the chosen line into its address. Enter or a click accepts the
 * dialog; SelectedLine then gives the line and SiteAddress its URL. The list is filled once, in
 * the constructor, so a line number keeps its meaning through all showings.
 */
#include "gui/weblinkform.h"

#include <QKeyEvent>
#include <QLabel>

#include "gui/fonts.h"
#include "gui/keys.h"
#include "gui/mainform.h"
#include "gui/placement.h"

// The web hosts are settings of the installation; the build passes them in.
#ifndef FURLOX_MAKER_HOST
#define FURLOX_MAKER_HOST "www.vellacor.example"
#endif
#ifndef FURLOX_EQUIBASE_HOST
#define FURLOX_EQUIBASE_HOST "www.equibase.com"
#endif
#ifndef FURLOX_DRF_HOST
#define FURLOX_DRF_HOST "www.drf.com"
#endif

namespace {

constexpr int kWebItemHeight = 29;

// Line i here belongs to entry i of kSiteAddresses, so both tables must be reordered together. A
// larger kSites without new rows would leave null pointers at their ends.
const char* const kSiteCaptions[TWebLinkForm::kSites] = {
    "Vellacor updates",
    "Equibase Horsemen",
    "Daily Racing Form",
};

const char* const kSiteAddresses[TWebLinkForm::kSites] = {
    "https://" FURLOX_MAKER_HOST "/index.htm",
    "https://" FURLOX_EQUIBASE_HOST "/static/horsemen/horsemenarea.html",
    "https://" FURLOX_DRF_HOST "/",
};

}  // namespace

TWebLinkForm::TWebLinkForm(TMainForm& main) : QDialog(&main, kSmallWindowFlags), main_(main) {
    setObjectName("WebLinkForm");
    setWindowTitle("WebLinkForm");
    setFixedSize(440, 151);

    webMenu_ = new QLabel("Select Website", this);
    webMenu_->setObjectName("WebMenu");
    webMenu_->setGeometry(0, 0, 440, 60);
    webMenu_->setFont(DesignFont("Lucida Console", 27, true));
    webMenu_->setAlignment(Qt::AlignCenter);

    webList_ = new TListBox("WebList", this);
    // Three lines of 29 pixels take 87 of the 91, so the list needs no scroll bar.
    webList_->setGeometry(0, 60, 440, 91);
    webList_->setFont(FittedFont(DesignFont("Lucida Console", kWebItemHeight), kWebItemHeight));
    webList_->SetItemHeight(kWebItemHeight);
    webList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const char* caption : kSiteCaptions) webList_->addItem(caption);
    webList_->KeyDown = [this](QKeyEvent& event) { return WebListKeyDown(event); };
    webList_->MouseDown = [this](QMouseEvent&) { accept(); };
    CancelWhenFocusLost(*webList_, *this);
}

QUrl TWebLinkForm::SiteAddress(int line) {
    // Takes in the -1 of a list without a selection and gives back an empty URL instead of reading
    // outside the table.
    if (line < 0 || line >= kSites) return QUrl();
    return QUrl(QString::fromLatin1(kSiteAddresses[line]));
}

int TWebLinkForm::SelectedLine() const {
    return webList_->SelectedRow();
}

void TWebLinkForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred at the first showing alone; afterwards the window stays where the user moved it.
    if (!placed_) move(CentredOn(main_, *this));
    placed_ = true;
    webList_->setFocus(Qt::OtherFocusReason);
}

bool TWebLinkForm::WebListKeyDown(QKeyEvent& event) {
    return EnterOrEscape(event, *this);
}
