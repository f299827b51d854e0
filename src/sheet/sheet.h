// The figure sheet as a file: PNG, SVG or PDF, drawn with cairo from one drawing of the
// sheet's model (layout.h). The SVG also holds, over the drawing, one invisible element a mark
// (a start, a layoff, a change of trainer) with the mark's values as attributes and a title
// that a browser shows on the mark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sheet/layout.h"

namespace furlox {

enum class SheetFormat { Png, Svg, Pdf };

// By the file's extension, in any case: .png, .svg, .pdf; none for another.
std::optional<SheetFormat> SheetFormatOfPath(const std::string& path);

// The file's bytes. The PNG has one pixel a unit; the PDF is one A4 page in landscape.
std::string RenderSheet(const SheetPage& page, SheetFormat format);

// Writes the file at path, in the format of its extension; a std::runtime_error naming the
// path when it cannot be written.
void WriteSheetFile(const SheetPage& page, const std::string& path);

// The colours of the marks, as the PNG shows them where a mark is filled.
struct SheetColour {
    std::uint8_t r, g, b;
};
SheetColour CourseColour(Course c);
inline constexpr SheetColour kKnownColour{128, 128, 128};
inline constexpr SheetColour kLayoffColour{255, 236, 186};
inline constexpr SheetColour kChangeColour{0, 114, 178};
inline constexpr SheetColour kClaimColour{213, 94, 0};
inline constexpr SheetColour kParColour{180, 180, 180};
// The dashed ring of the race a card sheet is drawn for, apart from the dark ring of a win.
inline constexpr SheetColour kThisRaceColour{204, 26, 115};

}  // namespace furlox
