// The commands of the main window that open the other windows.
#pragma once

#include "reports/neighbourhood.h"
#include "reports/session.h"

class TMainForm;

void TrainerJockeyCommand(TMainForm& main, furlox::PersonRole role);
bool ShowHorsePicker(TMainForm& main, furlox::NameNeighbourhood& picker);
void PickRecentHorse(TMainForm& main);
void ShowChartBrowser(TMainForm& main);
void WebLinkLabelClick(TMainForm& main);
void ChartLabelClick(TMainForm& main);
