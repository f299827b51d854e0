// Printing the report page.
#pragma once

#include "reports/page.h"

class QPrinter;

// Prints rows 1 to 60 of page under its title, in the printer's device pixels. A printer
// that cannot be opened raises std::runtime_error.
void PrintReportPage(const furlox::ReportPage& page, QPrinter& printer);
