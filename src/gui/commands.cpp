#include "gui/commands.h"

#include <QTimer>

#include "gui/chartbrowser.h"
#include "gui/horsehistoryform.h"
#include "gui/mainform.h"
#include "gui/nosuchcombo.h"
#include "gui/nosuchpicker.h"
#include "gui/pdfbooks.h"
#include "gui/weblinkform.h"

// Takes two windows in turn: the picker settles the name, then the combo list settles what to look
// up. Cancelling either one, or a refusal by the session, ends the command with nothing queued.
void TrainerJockeyCommand(TMainForm& main, furlox::PersonRole role) {
    furlox::Session& session = main.session();
    AppWindows& windows = main.windows();
    // The casts give both arms of the conditional one pointer type, so the rest needs no test of
    // the role.
    TNoSuchPicker* picker = role == furlox::PersonRole::Trainer
                                ? static_cast<TNoSuchPicker*>(windows.NoSuchTRAINER)
                                : static_cast<TNoSuchPicker*>(windows.NoSuchJockey);

    session.BeginPersonCommand(role);
    picker->SetModel(session.Picker(role), session.Db);
    if (picker->exec() != QDialog::Accepted) return;

    furlox::ComboCaptions captions;
    if (!session.AcceptPerson(role, captions)) return;
    TNoSuchCOMBO* combo = windows.NoSuchCOMBO;
    combo->Setup(session.Combo, captions);
    if (combo->exec() != QDialog::Accepted) return;

    // The lookup runs once, after the list has closed.
    if (session.AcceptCombo()) main.QueueEnter();
}

bool ShowHorsePicker(TMainForm& main, furlox::NameNeighbourhood& picker) {
    TNoSuchHORSE* window = main.windows().NoSuchHORSE;
    window->SetModel(picker, main.session().Db);
    return window->exec() == QDialog::Accepted;
}

void PickRecentHorse(TMainForm& main) {
    furlox::Session& session = main.session();
    furlox::RecentHorses& recent = session.Recent;
    if (!recent.CanPick(session.UsePendingName, main.nameEdit()->text().isEmpty())) return;
    // Set before SetModel, which copies this selection into the window's list.
    recent.Selected = 0;
    THorseHistoryForm* window = main.windows().HorseHistoryForm;
    window->SetModel(recent);
    window->exec();
    // However the window closed, the top line is looked up.
    main.QueueLookup(QString::fromLatin1(recent.Lines[0].data(),
                                         static_cast<qsizetype>(recent.Lines[0].size())));
}

void ShowChartBrowser(TMainForm& main) {
    main.windows().ChartBrowser->exec();
}

void WebLinkLabelClick(TMainForm& main) {
    TWebLinkForm* window = main.windows().WebLinkForm;
    if (window->exec() != QDialog::Accepted) return;
    const int line = window->SelectedLine();
    if (line < 0) return;
    const bool opened = main.OpenUrl(TWebLinkForm::SiteAddress(line));
    // The update page is for a new version: the program makes way for it, once the page is
    // open. A page that could not be opened leaves it running: nothing was updated.
    if (line == 0 && opened) QTimer::singleShot(window->CloseDelayMs, &main, &QWidget::close);
}

void ChartLabelClick(TMainForm& main) {
    TPDFbooks* window = main.windows().PDFbooks;
    if (window->exec() != QDialog::Accepted) return;
    const QString path = window->SelectedPath();
    if (!path.isEmpty()) main.OpenUrl(QUrl::fromLocalFile(path));
}
