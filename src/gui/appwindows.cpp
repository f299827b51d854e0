/*
 * Creates the nine secondary windows and stores their pointers in the caller's AppWindows,
 * overwriting what it held without deleting it.
 */
#include "gui/appwindows.h"

#include "gui/chartbrowser.h"
#include "gui/helpform.h"
#include "gui/horsehistoryform.h"
#include "gui/mainform.h"
#include "gui/nosuchcombo.h"
#include "gui/nosuchpicker.h"
#include "gui/pdfbooks.h"
#include "gui/weblinkform.h"

void CreateWindows(AppWindows& windows, TMainForm& main) {
    windows.NoSuchCOMBO = new TNoSuchCOMBO(main);
    windows.NoSuchHORSE = new TNoSuchHORSE(main);
    windows.NoSuchTRAINER = new TNoSuchTRAINER(main);
    windows.NoSuchJockey = new TNoSuchJockey(main);
    windows.HorseHistoryForm = new THorseHistoryForm(main);
    windows.PDFbooks = new TPDFbooks(main);
    windows.HelpForm = new THelpForm(&main);
    windows.WebLinkForm = new TWebLinkForm(main);
    // Reads the session's Db while creating the window, so main must already have its session when
    // CreateWindows is called.
    windows.ChartBrowser = new TChartBrowser(main, main.session().Db);
}
