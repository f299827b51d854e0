#include "gui/pdfbooks.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <algorithm>

#include "gui/fonts.h"
#include "gui/mainform.h"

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

constexpr int kBookItemHeight = 37;
constexpr int kWebItemHeight = 29;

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

int SelectedRow(const QListWidget& list) {
    const QList<QListWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? -1 : list.row(selected.first());
}

QPoint CentredOn(const QWidget& main, const QWidget& window) {
    const QRect mainFrame = main.frameGeometry();
    const QSize size = window.frameGeometry().size();
    return {mainFrame.center().x() - size.width() / 2, mainFrame.center().y() - size.height() / 2};
}

}  // namespace

// ---- TPDFbooks ----

TPDFbooks::TPDFbooks(TMainForm& main) : QDialog(&main), main_(main) {
    setObjectName("PDFbooks");
    setWindowTitle("Condition Book Resource Files");
    setFixedSize(600, 596);

    bookList_ = new TListBox("BookList", this);
    bookList_->setGeometry(0, 0, 600, 596);
    bookList_->setFont(
        FittedFont(DesignFont("Lucida Console", kBookItemHeight, true), kBookItemHeight));
    bookList_->SetItemHeight(kBookItemHeight);
    bookList_->SetColours(QColor(255, 251, 240), QColor(0, 128, 0));
    bookList_->KeyDown = [this](QKeyEvent& event) { return BookListKeyDown(event); };
    bookList_->MouseDown = [this](QMouseEvent&) { accept(); };
    bookList_->FocusLost = [this] {
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) reject();
        });
    };
}

QString TPDFbooks::ResourcesFolder() const {
    return main_.ResourcesFolder();
}

QStringList TPDFbooks::BookNames(const QString& folder) {
    QStringList names;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // The files come from Windows systems, where the pattern ignores case.
        if (entry.fileName().endsWith(".pdf", Qt::CaseInsensitive)) names << entry.fileName();
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

QString TPDFbooks::SelectedPath() const {
    const int row = SelectedRow(*bookList_);
    if (row < 0) return QString();
    return QDir(ResourcesFolder()).filePath(bookList_->item(row)->text());
}

void TPDFbooks::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    bookList_->setFocus(Qt::OtherFocusReason);
}

void TPDFbooks::FormShow() {
    const QPoint centred = CentredOn(main_, *this);
    const int left = placed_ ? frameGeometry().left() : centred.x();
    placed_ = true;
    move(left, main_.frameGeometry().top() + 24);

    const QString folder = ResourcesFolder();
    QDir().mkpath(folder);
    bookList_->clear();
    bookList_->addItems(BookNames(folder));
    if (bookList_->count() > 0) bookList_->setCurrentRow(0);
}

bool TPDFbooks::BookListKeyDown(QKeyEvent& event) {
    switch (KeyCharacter(event)) {
        case 13:
            accept();
            return true;
        case 27:
            return true;
        default:
            return false;
    }
}

void TPDFbooks::keyPressEvent(QKeyEvent* event) {
    // Escape has no effect here; the close box cancels.
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

// ---- TWebLinkForm ----

TWebLinkForm::TWebLinkForm(TMainForm& main)
    : QDialog(&main, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      main_(main) {
    setObjectName("WebLinkForm");
    setWindowTitle("WebLinkForm");
    setFixedSize(440, 151);

    webMenu_ = new QLabel("Select Website", this);
    webMenu_->setObjectName("WebMenu");
    webMenu_->setGeometry(0, 0, 440, 60);
    webMenu_->setFont(DesignFont("Lucida Console", 27, true));
    webMenu_->setAlignment(Qt::AlignCenter);

    webList_ = new TListBox("WebList", this);
    webList_->setGeometry(0, 60, 440, 91);
    webList_->setFont(FittedFont(DesignFont("Lucida Console", kWebItemHeight), kWebItemHeight));
    webList_->SetItemHeight(kWebItemHeight);
    webList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const char* caption : kSiteCaptions) webList_->addItem(caption);
    webList_->KeyDown = [this](QKeyEvent& event) { return WebListKeyDown(event); };
    webList_->MouseDown = [this](QMouseEvent&) { accept(); };
    webList_->FocusLost = [this] {
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) reject();
        });
    };
}

QUrl TWebLinkForm::SiteAddress(int line) {
    if (line < 0 || line >= kSites) return QUrl();
    return QUrl(QString::fromLatin1(kSiteAddresses[line]));
}

int TWebLinkForm::SelectedLine() const {
    return SelectedRow(*webList_);
}

void TWebLinkForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!placed_) move(CentredOn(main_, *this));
    placed_ = true;
    webList_->setFocus(Qt::OtherFocusReason);
}

bool TWebLinkForm::WebListKeyDown(QKeyEvent& event) {
    switch (KeyCharacter(event)) {
        case 13:
            accept();
            return true;
        case 27:
            reject();
            return true;
        default:
            return false;
    }
}
