// The windows of Furlox32 besides the main window, created once at start-up in a fixed order.
#pragma once

class TMainForm;
class TNoSuchCOMBO;
class TNoSuchHORSE;
class TNoSuchTRAINER;
class TNoSuchJockey;
class THorseHistoryForm;
class TPDFbooks;
class THelpForm;
class TWebLinkForm;
class TChartBrowser;

struct AppWindows {
    TNoSuchCOMBO* NoSuchCOMBO = nullptr;
    TNoSuchHORSE* NoSuchHORSE = nullptr;
    TNoSuchTRAINER* NoSuchTRAINER = nullptr;
    TNoSuchJockey* NoSuchJockey = nullptr;
    THorseHistoryForm* HorseHistoryForm = nullptr;
    TPDFbooks* PDFbooks = nullptr;
    THelpForm* HelpForm = nullptr;
    TWebLinkForm* WebLinkForm = nullptr;
    TChartBrowser* ChartBrowser = nullptr;
};

// Creates windows 2 to 10 in their order; the main window is window 1.
void CreateWindows(AppWindows& windows, TMainForm& main);
