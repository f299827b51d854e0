// The one drawing of a sheet's page, on any cairo surface. Inside the sheet library only: no
// other layer sees cairo.
#pragma once

#include <cairo.h>

#include "sheet/layout.h"
#include "sheet/sheet.h"

namespace furlox {

void DrawSheetPage(cairo_t* cr, const SheetPage& page);

}  // namespace furlox
