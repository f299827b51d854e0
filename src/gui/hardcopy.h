// Printing the report page.
#pragma once

#include "reports/page.h"

class QPrinter;

// The message when nothing has been chosen to print to.
inline constexpr char kNoPrinterMessage[] =
    "The printer could not be opened. Choose a printer, or printing to a PDF file, with F1.";

// Prints rows 1 to 60 of page under its title, in the device pixels of the printer that
// settings names: into settings' PDF file, or as a job to settings' print queue. settings only
// describes where the print goes and is never opened itself, so a failed print leaves it as
// F1 set it. Any failure raises std::runtime_error with a message for the user.
void PrintReportPage(const furlox::ReportPage& page, const QPrinter& settings);
