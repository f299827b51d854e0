/*
 * Turns a laid-out page into the bytes of a PNG, SVG or PDF and writes them to disk. All three
 * formats run the same DrawSheetPage on a cairo surface, whose output AppendBytes gathers in one
 * string before any file is opened. An SVG takes a second pass: the finished text is parsed again
 * and overlays built from the page model are added on top. Failures that cairo, the parser or the
 * system report are raised as std::runtime_error.
 */
#include "sheet/sheet.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "database/chart_keys.h"
#include "database/tracks.h"
#include "sheet/draw.h"

namespace furlox {

namespace {

// A4 in points, in landscape.
constexpr double kA4Long = 841.89, kA4Short = 595.28;

// closure is the std::string that collects the output. Cairo may deliver it in many pieces, so
// each is added at the end, and the string has to outlive the surface that writes to it.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Cairo keeps an error in the context or surface and ignores the drawing calls after it, so one
// check after a run of calls is enough; what names the step in the message.
void Check(cairo_status_t status, const char* what) {
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("cannot draw the sheet (") + what +
                                 "): " + cairo_status_to_string(status));
    }
}

// Draws the page on surface, scaled by scale and moved by dx, dy, and finishes the surface.
void DrawOn(cairo_surface_t* surface, const SheetPage& page, double scale = 1, double dx = 0,
            double dy = 0) {
    Context cr(cairo_create(surface));
    // Moving before scaling keeps dx and dy in the surface's own units: with scale 0.5 and dx 18,
    // a page point x lands at 18 + 0.5x.
    cairo_translate(cr.get(), dx, dy);
    cairo_scale(cr.get(), scale, scale);
    DrawSheetPage(cr.get(), page);
    Check(cairo_status(cr.get()), "drawing");
    cairo_show_page(cr.get());
    cr.reset();
    // Finishing makes cairo write out whatever it still holds, so the surface's status is read
    // only afterwards: a failure in the stream shows there.
    cairo_surface_finish(surface);
    Check(cairo_surface_status(surface), "surface");
}

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

void Attribute(pugi::xml_node node, const char* name, const std::string& value) {
    node.append_attribute(name) = value.c_str();
}

// An invisible element over a mark: it takes the pointer, so the browser shows its title.
pugi::xml_node Overlay(pugi::xml_node parent, const char* kind, const char* cls, double x, double y,
                       double width, double height, const std::string& title) {
    pugi::xml_node n = parent.append_child(kind);
    Attribute(n, "class", cls);
    Attribute(n, "x", Number(x));
    Attribute(n, "y", Number(y));
    Attribute(n, "width", Number(width));
    Attribute(n, "height", Number(height));
    // Transparent black rather than no fill: by default an SVG shape with fill none gets no
    // pointer events inside it, and the title would not appear.
    Attribute(n, "fill", "#000");
    Attribute(n, "fill-opacity", "0");
    n.append_child("title").text() = title.c_str();
    return n;
}

void StartOverlay(pugi::xml_node parent, const SheetMark& m) {
    const CareerStart& s = m.facts;
    // The box reaches two units beyond the mark on each side: a radius of 6 at x = 100 gives 92 to
    // 108.
    const double r = m.radius + 2;
    pugi::xml_node n = Overlay(parent, "rect", "start", m.x - r, m.y - r, 2 * r, 2 * r, m.title);
    const RaceRefParts ref = UnpackRaceRef(s.key.Ref());
    Attribute(n, "data-index", std::to_string(m.start));
    Attribute(n, "data-date", SheetIsoDate(s.Day()));
    Attribute(n, "data-track", TrackCode(ref.track));
    Attribute(n, "data-race", std::to_string(ref.race));
    Attribute(n, "data-cx", Number(m.x));
    Attribute(n, "data-cy", Number(m.y));
    Attribute(n, "data-known", s.known ? "true" : "false");
    // A missing value leaves its attribute out, so whoever reads the SVG must test for presence: a
    // start without a figure has no data-figure, not a 0.
    if (s.figure) Attribute(n, "data-figure", std::to_string(*s.figure));
    if (s.par) Attribute(n, "data-par", std::to_string(*s.par));
    if (!s.known) {
        Attribute(n, "data-course", CourseName(s.course));
        Attribute(n, "data-yards", std::to_string(s.yards));
        Attribute(n, "data-distance", s.longRace ? "long" : "short");
        Attribute(n, "data-class", s.classText);
        Attribute(n, "data-trainer", s.trainerName);
    }
    if (s.finish > 0) Attribute(n, "data-finish", std::to_string(s.finish));
    // Zero days is a real value and is written; a negative count stands for none.
    if (s.daysBefore >= 0) Attribute(n, "data-days-before", std::to_string(s.daysBefore));
}

// The drawing cairo wrote, with a group of overlays a panel on top of it.
std::string WithMarks(const std::string& svg, const SheetPage& page) {
    pugi::xml_document doc;
    // parse_default drops the XML declaration; the extra flag keeps the one cairo wrote, so it is
    // saved again with the rest.
    if (!doc.load_buffer(svg.data(), svg.size(), pugi::parse_default | pugi::parse_declaration)) {
        throw std::runtime_error("cannot read back the drawing of the sheet");
    }
    pugi::xml_node root = doc.child("svg");
    // SVG paints in document order, so a group appended last lies above the drawing. The overlays
    // use the model's coordinates unchanged because the SVG is drawn at scale 1 with no offset.
    pugi::xml_node marks = root.append_child("g");
    Attribute(marks, "id", "furlox-marks");
    for (const SheetPanel& p : page.panels) {
        pugi::xml_node panel = marks.append_child("g");
        Attribute(panel, "class", "panel");
        Attribute(panel, "data-title", p.title);
        Attribute(panel, "data-starts", std::to_string(p.marks.size()));
        for (const SheetMark& m : p.marks) StartOverlay(panel, m);
        const double top = p.plot.y, height = p.band.Bottom() - p.plot.y;
        for (const SheetLayoff& l : p.layoffs) {
            pugi::xml_node n = Overlay(panel, "rect", "layoff", l.x0, top, l.x1 - l.x0, height,
                                       l.label + " without a start");
            Attribute(n, "data-before", std::to_string(l.before));
            Attribute(n, "data-after", std::to_string(l.after));
            Attribute(n, "data-days", std::to_string(l.days));
        }
        // Added after the layoffs, so the strip six units wide stays reachable where it crosses a
        // layoff's box.
        for (const SheetTrainerChange& c : p.changes) {
            pugi::xml_node n =
                Overlay(panel, "rect", "trainer-change", c.x - 3, top, 6, height, c.label);
            Attribute(n, "data-before", std::to_string(c.before));
            Attribute(n, "data-after", std::to_string(c.after));
            Attribute(n, "data-claimed", c.claimed ? "true" : "false");
        }
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

}  // namespace

std::optional<SheetFormat> SheetFormatOfPath(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    // A dot followed by a slash belongs to a folder: "out.v2/sheet" has no extension and yields
    // nothing.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "png") return SheetFormat::Png;
    if (ext == "svg") return SheetFormat::Svg;
    if (ext == "pdf") return SheetFormat::Pdf;
    return std::nullopt;
}

std::string RenderSheet(const SheetPage& page, SheetFormat format) {
    std::string bytes;
    switch (format) {
        case SheetFormat::Png: {
            Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(page.width),
                                                 static_cast<int>(page.height)));
            Check(cairo_surface_status(s.get()), "image");
            Context cr(cairo_create(s.get()));
            DrawSheetPage(cr.get(), page);
            Check(cairo_status(cr.get()), "drawing");
            cr.reset();
            Check(cairo_surface_write_to_png_stream(s.get(), AppendBytes, &bytes), "png");
            break;
        }
        case SheetFormat::Svg: {
            Surface s(
                cairo_svg_surface_create_for_stream(AppendBytes, &bytes, page.width, page.height));
            cairo_svg_surface_set_document_unit(s.get(), CAIRO_SVG_UNIT_PX);
            DrawOn(s.get(), page);
            // DrawOn has already finished the surface, so bytes holds the whole document; the
            // surface is released before the string it wrote to is replaced.
            s.reset();
            bytes = WithMarks(bytes, page);
            break;
        }
        case SheetFormat::Pdf: {
            Surface s(cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, kA4Long, kA4Short));
            // The 36 leaves at least 18 points on every side, and the smaller ratio makes both
            // dimensions fit. A page of 1000 x 600 gets min(0.806, 0.932) = 0.806, so dx is 18 and
            // dy about 55.9.
            const double scale =
                std::min((kA4Long - 36) / page.width, (kA4Short - 36) / page.height);
            DrawOn(s.get(), page, scale, (kA4Long - page.width * scale) / 2,
                   (kA4Short - page.height * scale) / 2);
            break;
        }
    }
    return bytes;
}

void WriteSheetFile(const SheetPage& page, const std::string& path) {
    const std::optional<SheetFormat> format = SheetFormatOfPath(path);
    if (!format) throw std::runtime_error(path + ": the name must end in .png, .svg or .pdf");
    // Rendered before the file is opened, because O_TRUNC empties an existing file: a page that
    // cannot be drawn leaves the old file as it was.
    const std::string bytes = RenderSheet(page, *format);
    // Written with the system's calls, so that a failure can name the system's reason.
    const auto fail = [&](int code) {
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(code));
    };
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved before close can change it. A write of 0 bytes sets no errno, so EIO
            // stands in for it.
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            fail(code);
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) fail(errno);
}

}  // namespace furlox
