/*
 * Offers the PDF files of the main window's resources folder in a list and reports the chosen one
 * as a full path. Each showing creates the folder if needed, rereads it, refills the list and
 * selects the first line. Enter or a click accepts the dialog, after which SelectedPath joins the
 * folder to the text of the selected line, so the lines must stay bare file names.
 */
#include "gui/pdfbooks.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <algorithm>

#include "gui/fonts.h"
#include "gui/keys.h"
#include "gui/mainform.h"
#include "gui/placement.h"

namespace {

constexpr int kBookItemHeight = 37;
// What a list line keeps free on either side of its text.
constexpr int kBookTextMargin = 4;

}  // namespace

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
    CancelWhenFocusLost(*bookList_, *this);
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
    // Names that differ in case alone fall back to the exact comparison, which keeps their order
    // the same from one showing to the next: "b.pdf", "B.PDF", "a.pdf" become "a.pdf", "B.PDF",
    // "b.pdf".
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

QString TPDFbooks::SelectedPath() const {
    const int row = bookList_->SelectedRow();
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
    // The first showing centres the window horizontally; later ones keep the left edge where the
    // user put it, while the top follows the main window every time. A main frame from x = 100,
    // 1000 wide, has its centre at 599, so a 600-pixel window starts at 299.
    const int left = placed_ ? frameGeometry().left() : centred.x();
    placed_ = true;
    move(left, main_.frameGeometry().top() + 24);

    const QString folder = ResourcesFolder();
    QDir().mkpath(folder);
    bookList_->clear();
    bookList_->addItems(BookNames(folder));
    // A long name is narrowed to the list's width rather than cut.
    const int width = bookList_->viewport()->width() - 2 * kBookTextMargin;
    for (int i = 0; i < bookList_->count(); ++i) {
        QListWidgetItem* book = bookList_->item(i);
        book->setFont(FontFittingText(bookList_->font(), book->text(), width));
    }
    // An empty folder leaves no line to select, and SelectedPath then has no file to name.
    if (bookList_->count() > 0) bookList_->setCurrentRow(0);
}

bool TPDFbooks::BookListKeyDown(QKeyEvent& event) {
    // Escape has no effect here; the close box cancels.
    return EnterOrEscape(
        event, [this] { accept(); }, nullptr);
}

// QDialog's own handler rejects the dialog on Escape, so that key is dropped before it gets there.
void TPDFbooks::keyPressEvent(QKeyEvent* event) {
    // Escape has no effect here; the close box cancels.
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}
