// The Image Size and Canvas Size dialogs.
#include "corvanthel_ui/sizing.hpp"
#include "corvanthel_ui/contexts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::sizing {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using corvanthel_engine::prefs::Interpolation;
using PrefUnit = corvanthel_engine::prefs::Unit;

constexpr std::string_view kImageSize = "image.imageSize";
constexpr std::string_view kCanvasSize = "image.canvasSize";

// The codes are what "__unit" stores, and kPerInch and kRulerUnits must spell them the same way.
// Pixels and percent have no row in kPerInch, which is how shown and pixels tell them from the
// physical units.
constexpr Unit kUnits[] = {{"px", "Pixels"},      {"percent", "Percent"}, {"in", "Inches"},
                           {"cm", "Centimeters"}, {"mm", "Millimeters"},  {"pt", "Points"},
                           {"pica", "Picas"}};
// Units per inch of the physical units.
constexpr std::pair<std::string_view, double> kPerInch[] = {
    {"in", 1.0}, {"cm", 2.54}, {"mm", 25.4}, {"pt", 72.0}, {"pica", 6.0}};
// The ruler preference's units, as the dialog's codes.
constexpr std::pair<PrefUnit, std::string_view> kRulerUnits[] = {
    {PrefUnit::Pixels, "px"}, {PrefUnit::Percent, "percent"}, {PrefUnit::Inches, "in"},
    {PrefUnit::Cm, "cm"},     {PrefUnit::Mm, "mm"},           {PrefUnit::Points, "pt"},
    {PrefUnit::Picas, "pica"}};
// The interpolation preference as the command's resampling word.
constexpr std::pair<Interpolation, std::string_view> kResampleOf[] = {
    {Interpolation::BicubicAutomatic, "bicubic"},
    {Interpolation::NearestNeighbor, "nearest"},
    {Interpolation::Bilinear, "bilinear"},
    {Interpolation::Bicubic, "bicubic"},
    {Interpolation::BicubicSmoother, "bicubic"},
    {Interpolation::BicubicSharper, "lanczos"},
    {Interpolation::PreserveDetails, "preserveDetails"}};
// The word "none" is left out on purpose: the Resample checkbox writes it through set_resample,
// and image_body hides this list while it is set.
constexpr std::pair<std::string_view, std::string_view> kResampleChoices[] = {
    {"preserveDetails", "Preserve Details"},
    {"bicubic", "Bicubic (smooth gradients)"},
    {"lanczos", "Lanczos (sharp)"},
    {"bilinear", "Bilinear"},
    {"nearest", "Nearest Neighbor (hard edges)"}};
constexpr std::pair<std::string_view, std::string_view> kExtensionChoices[] = {
    {"foreground", "Foreground"},
    {"background", "Background"},
    {"white", "White"},
    {"black", "Black"},
    {"transparent", "Transparent"}};
// Listed row by row, so index i lies in row i / 3 and column i % 3: "right" is index 5, row 1,
// column 2. anchor_grid relies on this order and on the centre being index 4.
constexpr std::string_view kAnchors[] = {
    "topLeft", "top", "topRight", "left", "center", "right", "bottomLeft", "bottom", "bottomRight"};

// Limits on the size of a typed value, applied by dim_field in both directions, since a relative
// canvas size can be negative. The first is for pixels, the second for every other unit, percent
// included.
constexpr double kMaxPixels = 300000.0;
constexpr double kMaxOther = 30000.0;
constexpr float kLabelCell = 90.0f;
constexpr float kRowHeight = 22.0f;
constexpr float kFieldWidth = 90.0f;
constexpr float kUnitWidth = 110.0f;
constexpr float kAnchorCell = 24.0f;

// A number of any kind as a double; 0 for anything else.
double sz_number(const json::Object& fields, std::string_view key) {
  return widgets::json_number(fields.find(key)).value_or(0.0);
}

// Tells a stored 0 from a missing or null value, which sz_number would also report as 0.
bool sz_is_number(const json::Object& fields, std::string_view key) {
  const json::Value* v = fields.find(key);
  return v != nullptr && v->is_number();
}

bool sz_flag(const json::Object& fields, std::string_view key, bool fallback) {
  const json::Value* v = fields.find(key);
  return v != nullptr && v->is_bool() ? v->as_bool() : fallback;
}

// The view points into the string held by the fields, so it dies when that key is overwritten.
// Callers that write a choice back build a std::string from the view first.
std::string_view sz_text(const json::Object& fields, std::string_view key,
                         std::string_view fallback) {
  const json::Value* v = fields.find(key);
  return v != nullptr && v->is_string() ? std::string_view(v->as_string()) : fallback;
}

// A number, or null when it is not finite.
json::Value sz_stored(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// A whole number, as an integer when it fits one.
json::Value sz_whole(double v) {
  if (!std::isfinite(v)) return json::Value();
  // Below 9e15, which is under 2^53, a double holds every whole number exactly and the cast cannot
  // overflow. The cast drops any fraction; larger values stay doubles.
  if (std::fabs(v) < 9e15) return json::Value(std::int64_t(v));
  return json::Value(v);
}

// Halves move away from zero: 2.5 becomes 3 and -2.5 becomes -3.
double half_away(double v) { return std::round(v); }

// The resolution the physical units use: "resolution", else "__origRes", else 0.
double resolution_for_units(const json::Object& fields) {
  // "resolution" is absent in the canvas dialog and null after a value that was not finite; both
  // cases use the document's own resolution.
  if (sz_is_number(fields, "resolution")) return sz_number(fields, "resolution");
  return sz_number(fields, "__origRes");
}

// Returns 0 for a code that is not a physical unit. Callers must test for it before dividing by
// the factor.
double per_inch(std::string_view unit) {
  for (const auto& [code, f] : kPerInch)
    if (code == unit) return f;
  return 0.0;
}

// Takes the pixel format of the first layer as the measure for the whole document, and falls back
// to 4 when there is no layer or that layer holds no pixels. The result feeds just the size
// estimates shown in the dialogs.
std::uint32_t bytes_per_pixel(const corvanthel_doc::Document& doc) {
  if (doc.layers.empty()) return 4;
  const corvanthel_raster::Surface* surface = doc.layers[0].content.pixels();
  if (surface == nullptr) return 4;
  return std::uint32_t(surface->format().bytes_per_pixel());
}

// The cell before a row's controls: its label right-aligned 6 points inside, vertically
// centred; an empty label leaves the cell empty.
void label_cell(uik::Ui& ui, std::string_view label, float width) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [cell, response] = ui.allocate_exact_size({width, kRowHeight}, uik::Sense::hover());
  (void)response;
  if (label.empty()) return;
  ui.painter().text({cell.max.x - 6.0f, cell.center().y}, uik::Align2::right_center(),
                    std::string(i18n::t(label)), {12.0f, uik::FontFamily::proportional()}, t.text);
}

// Translates its text, unlike value_label, which draws what it is given. The huge layout width
// keeps the text on one line, and the space allocated is exactly the size of the laid-out text.
void heading(uik::Ui& ui, std::string_view text) {
  const Tokens t = paint_util::tokens_of(ui);
  const uik::FontId font{12.0f, uik::FontFamily::named("semibold")};
  auto galley = ui.ctx().layout(i18n::t(text), font, t.text_strong, 1e30f);
  const auto [rect, response] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)response;
  ui.painter().galley(rect.min, std::move(galley), t.text_strong);
}

void value_label(uik::Ui& ui, std::string_view text, uik::Color32 color) {
  auto galley = ui.ctx().layout(text, {12.0f, uik::FontFamily::proportional()}, color, 1e30f);
  const auto [rect, response] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)response;
  ui.painter().galley(rect.min, std::move(galley), color);
}

// One axis's row: the label, the field and the unit drop-down; whether the field was edited,
// and the row's rectangle.
std::pair<bool, uik::Rect> dim_row(uik::Ui& ui, json::Object& fields, std::string_view label,
                                   std::string_view key, std::string_view origin,
                                   std::string_view unit_id) {
  bool edited = false;
  // The edit flag leaves the lambda through a captured variable, and the row's rectangle is needed
  // afterwards by constrain_link to line up with both rows.
  const auto row = ui.horizontal([&](uik::Ui& r) {
    label_cell(r, label, kLabelCell);
    edited = dim_field(r, fields, key, origin);
    unit_dropdown(r, fields, unit_id);
  });
  return {edited, row.response.rect};
}

// The constrain link to the right of the width and height rows.
void constrain_link(uik::Ui& ui, json::Object& fields, uik::Rect width_row, uik::Rect height_row) {
  const Tokens t = paint_util::tokens_of(ui);
  const bool on = sz_flag(fields, "__constrain", true);
  // Starts 4 points right of the wider row, so both rows must already be laid out when this is
  // called.
  const float x = std::max(width_row.max.x, height_row.max.x) + 4.0f;
  const float y1 = width_row.center().y;
  const float y2 = height_row.center().y;
  const uik::Vec2 centre{x + 8.0f, (y1 + y2) / 2.0f};
  const uik::Rect button = uik::Rect::from_center_size(centre, {14.0f, 14.0f});
  // interact claims an area without allocating layout space, which is why expand_to_include_rect
  // is called further down to make the parent cover the button.
  const uik::Response r = ui.interact(button, ui.id().with("is-constrain"), uik::Sense::click_())
                              .on_hover_text(std::string(i18n::t("Constrain proportions")));
  const uik::Painter& p = ui.painter();
  if (r.hovered()) p.rect_filled(button, uik::Rounding::same(2.0f), t.control_hover);
  if (on) {
    const uik::Stroke line{1.0f, t.text};
    // Draws a bracket from the middle of the width row to the middle of the height row. The
    // vertical part stops 8 points above and below the centre, leaving room for the 14-point
    // button.
    p.line_segment({x, y1}, {x + 8.0f, y1}, line);
    p.line_segment({x + 8.0f, y1}, {x + 8.0f, centre.y - 8.0f}, line);
    p.line_segment({x + 8.0f, centre.y + 8.0f}, {x + 8.0f, y2}, line);
    p.line_segment({x + 8.0f, y2}, {x, y2}, line);
  }
  icons::image(ui, on ? "link" : "unlink", on ? t.text : t.text_muted,
               uik::Rect::from_center_size(centre, {11.0f, 11.0f}));
  ui.expand_to_include_rect(button);
  // Flips the flag without rescaling anything; the proportions are applied at the next edit of a
  // width or height.
  if (r.clicked()) fields.insert_or_assign("__constrain", !on);
}

void checkbox_row(uik::Ui& ui, json::Object& fields, std::string_view label, bool value,
                  void (*set)(json::Object&, bool)) {
  ui.horizontal([&](uik::Ui& row) {
    label_cell(row, "", kLabelCell);
    bool now = value;
    // The setter runs only when a click really changed the value. set_relative depends on this,
    // because each call shifts the width and height again.
    if (widgets::checkbox(row, now, label).clicked() && now != value) set(fields, now);
  });
}

// The summary rows use the sizes as they were before the fields below are drawn, so an edit made
// in this call shows up there the next time the body is drawn.
void image_body(uik::Ui& ui, json::Object& fields) {
  const Tokens t = paint_util::tokens_of(ui);
  const double w0 = sz_number(fields, "__origW");
  const double h0 = sz_number(fields, "__origH");
  const double bpp = std::max(sz_number(fields, "__bytesPerPixel"), 1.0);
  const double w = half_away(sz_number(fields, "width"));
  const double h = half_away(sz_number(fields, "height"));
  info_row(ui, "Image Size:",
           i18n::fmt(i18n::t("{new} (was {old})"),
                     {{"new", human_bytes(bpp * w * h)}, {"old", human_bytes(bpp * w0 * h0)}}));
  // A value that is not finite is shown as 0, because casting it to an integer would be undefined.
  info_row(ui, "Dimensions:",
           fmt::format("{} px \u00d7 {} px", std::int64_t(std::isfinite(w) ? w : 0),
                       std::int64_t(std::isfinite(h) ? h : 0)));
  ui.add_space(6.0f);
  const auto [width_edited, width_row] =
      dim_row(ui, fields, "Width:", "width", "__origW", "is-unit-w");
  const auto [height_edited, height_row] =
      dim_row(ui, fields, "Height:", "height", "__origH", "is-unit-h");
  constrain_link(ui, fields, width_row, height_row);
  // Must follow both rows: it needs to know which of the two was edited, and it overwrites the
  // other one.
  follow_proportions(fields, width_edited, height_edited);

  ui.horizontal([&](uik::Ui& row) {
    label_cell(row, "Resolution:", kLabelCell);
    // With no stored number the field shows 72, but nothing is written to the fields until the
    // user edits it.
    const double shown_res =
        sz_is_number(fields, "resolution") ? sz_number(fields, "resolution") : 72.0;
    row.push_id("resolution", [&](uik::Ui& cell) {
      if (const auto v = widgets::value_edit(cell, shown_res, {1.0f, 30000.0f}, kFieldWidth))
        set_resolution(fields, *v);
    });
    value_label(row, i18n::t("Pixels/Inch"), t.text);
  });
  ui.add_space(4.0f);
  // A missing or non-text value counts as bicubic, so resampling is on unless the word is exactly
  // "none".
  const bool resampling = sz_text(fields, "resample", "bicubic") != "none";
  ui.horizontal([&](uik::Ui& row) {
    label_cell(row, "", kLabelCell);
    bool now = resampling;
    if (widgets::checkbox(row, now, "Resample").clicked() && now != resampling)
      set_resample(fields, now);
    // Tests the state read before the checkbox was drawn, so the method list appears or disappears
    // one drawing after the click.
    if (!resampling) return;
    std::string_view method = sz_text(fields, "resample", "bicubic");
    if (widgets::dropdown(row, "is-resample", method, kResampleChoices, 200.0f))
      fields.insert_or_assign("resample", std::string(method));
  });
}

// The anchor grid: nine cells, the anchor's filled, arrows away from it in its neighbours.
void anchor_grid(uik::Ui& ui, json::Object& fields) {
  const Tokens t = paint_util::tokens_of(ui);
  const std::string_view stored = sz_text(fields, "anchor", "center");
  // An anchor word that is not in kAnchors leaves the centre selected.
  std::size_t selected = 4;
  for (std::size_t i = 0; i < std::size(kAnchors); ++i)
    if (kAnchors[i] == stored) selected = i;
  const auto [grid, response] =
      ui.allocate_exact_size({3 * kAnchorCell, 3 * kAnchorCell}, uik::Sense::hover());
  (void)response;
  const uik::Painter& p = ui.painter();
  const int sr = int(selected / 3), sc = int(selected % 3);
  for (std::size_t i = 0; i < std::size(kAnchors); ++i) {
    const int r = int(i / 3), c = int(i % 3);
    const uik::Rect square = uik::Rect::from_min_size(
        {grid.min.x + float(c) * kAnchorCell, grid.min.y + float(r) * kAnchorCell},
        {kAnchorCell, kAnchorCell});
    // The index is part of the id, which keeps the nine cells apart for hover and click.
    const uik::Response cell =
        ui.interact(square, ui.id().with("anchor").with(std::uint64_t(i)), uik::Sense::click_());
    const uik::Rect inner = square.shrink(1.0f);
    const uik::Color32 fill = i == selected    ? t.accent
                              : cell.hovered() ? t.control_hover
                                               : t.field_bg;
    p.rect(inner, uik::Rounding::same(2.0f), fill, uik::Stroke{1.0f, t.border});
    if (i == selected) {
      p.rect_filled(uik::Rect::from_center_size(inner.center(), {8.0f, 8.0f}),
                    uik::Rounding::same(1.0f), t.primary_text);
    } else if (std::abs(r - sr) <= 1 && std::abs(c - sc) <= 1) {
      // The offset from the anchor is -1, 0 or 1 on each axis and never zero on both, since the
      // selected cell took the branch above; len is therefore never 0. With the centre selected,
      // cell 2 (row 0, column 2) gets dx 1 and dy -1, an arrow up and to the right.
      const float dx = float(c - sc), dy = float(r - sr);
      const float len = std::sqrt(dx * dx + dy * dy);
      const uik::Vec2 u{dx / len, dy / len};
      const uik::Vec2 centre = inner.center();
      // The arrow runs from 5 points before the cell's centre to 6 points past it. Its last 3.5
      // points are the head, a filled triangle whose base reaches 2.5 points to each side of the
      // shaft.
      const uik::Vec2 from = centre - u * 5.0f;
      const uik::Vec2 tip = centre + u * 6.0f;
      const uik::Vec2 base = tip - u * 3.5f;
      const uik::Vec2 side{-u.y * 2.5f, u.x * 2.5f};
      p.line_segment(from, base, uik::Stroke{1.3f, t.text_strong});
      p.path({tip, base + side, base - side}, true, t.text_strong, uik::Stroke{});
    }
    // The new anchor is stored after the cell was painted with the old one, so the highlight moves
    // the next time the grid is drawn.
    if (cell.clicked()) fields.insert_or_assign("anchor", std::string(kAnchors[i]));
  }
}

void canvas_body(uik::Ui& ui, json::Object& fields) {
  const double w0 = sz_number(fields, "__origW");
  const double h0 = sz_number(fields, "__origH");
  const double bpp = std::max(sz_number(fields, "__bytesPerPixel"), 1.0);
  const bool relative = sz_flag(fields, "relative", false);
  // In relative mode the fields hold the change, not the size. A 1000-pixel document with a width
  // field of 200 gives a new width of 1200.
  const double w = sz_number(fields, "width") + (relative ? w0 : 0.0);
  const double h = sz_number(fields, "height") + (relative ? h0 : 0.0);
  const Tokens t = paint_util::tokens_of(ui);

  heading(ui, "Current Size");
  info_row(ui, "Size:", human_bytes(h0 * w0 * bpp));
  info_row(ui, "Width:", fmt::format("{} px", std::int64_t(w0)));
  info_row(ui, "Height:", fmt::format("{} px", std::int64_t(h0)));
  ui.add_space(6.0f);
  widgets::hairline(ui);
  ui.add_space(6.0f);
  ui.horizontal([&](uik::Ui& row) {
    heading(row, "New Size");
    row.add_space(8.0f);
    // A relative change may remove more than the document has, so each side is held at 0 first.
    // Without that, two negative sides would multiply to a positive size.
    value_label(row, human_bytes(std::max(w, 0.0) * std::max(h, 0.0) * bpp), t.text_strong);
  });
  (void)dim_row(ui, fields, "Width:", "width", "__origW", "cs-unit-w");
  (void)dim_row(ui, fields, "Height:", "height", "__origH", "cs-unit-h");
  // Drawn after the two size rows, so those still show the old mode's numbers when the box is
  // clicked; set_relative converts both for the next drawing.
  checkbox_row(ui, fields, "Relative", relative, &set_relative);
  ui.with_layout(uik::Layout::left_to_right(uik::Align::Min), [&](uik::Ui& row) {
    label_cell(row, "Anchor:", kLabelCell);
    anchor_grid(row, fields);
  });
  ui.add_space(4.0f);
  ui.horizontal([&](uik::Ui& row) {
    label_cell(row, "Canvas extension color:", 150.0f);
    std::string_view color = sz_text(fields, "extensionColor", "background");
    if (widgets::dropdown(row, "cs-ext", color, kExtensionChoices, 140.0f))
      fields.insert_or_assign("extensionColor", std::string(color));
  });
}

}  // namespace

bool is_sizing(std::string_view command) { return command == kImageSize || command == kCanvasSize; }

std::span<const Unit> units() { return kUnits; }
std::span<const std::string_view> anchors() { return kAnchors; }

// Collects everything the dialog needs from the active document into plain fields and opens it;
// without an active document it returns nullopt. The other functions work from these fields alone,
// so later changes to the document do not reach an open dialog.
std::optional<std::uint64_t> open(const DocumentsContext& c, std::string_view command) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr || !state->doc) return std::nullopt;
  const corvanthel_doc::Document& doc = *state->doc;
  const auto& prefs = c.docs.engine.prefs;
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(command);
  // Stays in pixels when the ruler preference matches no row of kRulerUnits.
  std::string_view unit = "px";
  for (const auto& [pref, code] : kRulerUnits)
    if (pref == prefs.units_and_rulers.rulers) unit = code;
  const double res = double(doc.resolution_dpi);
  // "width" and "height" are kept in pixels whatever "__unit" says; shown and pixels convert at
  // the edge. The "__orig" values stay as opened and are the base for percentages, proportions and
  // restoring the size.
  json::Object fields{
      {"__command", std::string(command)},
      {"__label", spec != nullptr ? std::string(spec->label) : std::string("Image Size\u2026")},
      {"__sizing", true},
      {"__origW", std::uint64_t{doc.size.width}},
      {"__origH", std::uint64_t{doc.size.height}},
      {"__origRes", sz_stored(res)},
      {"__unit", std::string(unit)},
      {"__bytesPerPixel", std::uint64_t{bytes_per_pixel(doc)}},
      {"width", std::uint64_t{doc.size.width}},
      {"height", std::uint64_t{doc.size.height}},
  };
  // Any command other than the image one gets the canvas fields here, so is_sizing is the test to
  // make before calling open.
  if (command == kImageSize) {
    std::string_view resample = "bicubic";
    for (const auto& [pref, word] : kResampleOf)
      if (pref == prefs.general.image_interpolation) resample = word;
    fields.insert_or_assign("__constrain", true);
    fields.insert_or_assign("resolution", sz_stored(res));
    fields.insert_or_assign("resample", std::string(resample));
  } else {
    fields.insert_or_assign("relative", false);
    fields.insert_or_assign("anchor", "center");
    fields.insert_or_assign("extensionColor", "background");
  }
  return c.ui.ui_state.open_dialog(DialogKind::Command, std::move(fields));
}

// Converts stored pixels to the chosen unit. At a resolution of 300, 3000 pixels show as 3000 /
// 300 * 2.54 = 25.4 cm; with an origin of 6000 they show as 50 percent. Both divisors are held at
// 1 or more, so a missing value cannot cause a division by zero.
double shown(const json::Object& fields, std::string_view key, std::string_view origin) {
  const std::string_view unit = sz_text(fields, "__unit", "px");
  const double p = sz_number(fields, key);
  if (unit == "percent") return p / std::max(sz_number(fields, origin), 1.0) * 100.0;
  const double f = per_inch(unit);
  if (f == 0.0) return p;
  return p / std::max(resolution_for_units(fields), 1.0) * f;
}

double pixels(const json::Object& fields, double value, std::string_view origin) {
  const std::string_view unit = sz_text(fields, "__unit", "px");
  if (unit == "px") return half_away(value);
  if (unit == "percent") return sz_number(fields, origin) * value / 100.0;
  const double f = per_inch(unit);
  if (f == 0.0) return value;
  return resolution_for_units(fields) * (value / f);
}

std::string human_bytes(double bytes) {
  constexpr double kGiB = 1073741824.0;
  constexpr double kMiB = 1048576.0;
  if (bytes >= kGiB) return fmt::format("{:.2f}G", bytes / kGiB);
  if (bytes >= kMiB) return fmt::format("{:.1f}M", bytes / kMiB);
  // Never shows less than 1K, even for 0 bytes. For NaN both comparisons above are false and
  // std::max returns the NaN, so the check below turns it into 1K. As an example of the megabyte
  // branch, 4000000 bytes read "3.8M".
  const double k = std::max(bytes / 1024.0, 1.0);
  return fmt::format("{:.0f}K", std::isfinite(k) ? k : 1.0);
}

// Derives the other side from the document's opening proportions, not from the current fields, so
// rounding errors do not build up over repeated edits. For 3000 x 2000, a width of 1500 gives a
// height of 1000. It does nothing while unconstrained or while resampling is off, and the width
// wins if both were edited.
void follow_proportions(json::Object& fields, bool width_edited, bool height_edited) {
  if (!sz_flag(fields, "__constrain", true)) return;
  if (sz_text(fields, "resample", "bicubic") == "none") return;
  const double w0 = sz_number(fields, "__origW");
  const double h0 = sz_number(fields, "__origH");
  if (width_edited) {
    // The lower bound matters for extreme shapes: a 4000 x 3 image set to a width of 100 would
    // round to a height of 0, and gets 1 instead.
    const double h = std::max(1.0, half_away(sz_number(fields, "width") * h0 / std::max(w0, 1.0)));
    fields.insert_or_assign("height", sz_stored(h));
  } else if (height_edited) {
    const double w = std::max(1.0, half_away(sz_number(fields, "height") * w0 / std::max(h0, 1.0)));
    fields.insert_or_assign("width", sz_stored(w));
  }
}

void set_resolution(json::Object& fields, double resolution) {
  // Without resampling the pixel count must not change, so both sides return to the document's
  // size and just the density differs. Physical sizes still move: 3000 pixels are 10 inches at 300
  // and 20 inches at 150.
  if (sz_text(fields, "resample", "bicubic") == "none") {
    fields.insert_or_assign("width", sz_whole(sz_number(fields, "__origW")));
    fields.insert_or_assign("height", sz_whole(sz_number(fields, "__origH")));
  }
  // A NaN passes through std::max and is stored as null, after which the physical units use
  // "__origRes".
  fields.insert_or_assign("resolution", sz_stored(std::max(resolution, 1.0)));
}

void set_resample(json::Object& fields, bool on) {
  if (on) {
    // Turning resampling back on selects bicubic and does not bring back the method chosen before;
    // width and height keep their current values.
    fields.insert_or_assign("resample", "bicubic");
    return;
  }
  // Drops any size typed so far, because without resampling the pixels stay as they are.
  fields.insert_or_assign("resample", "none");
  fields.insert_or_assign("width", sz_whole(sz_number(fields, "__origW")));
  fields.insert_or_assign("height", sz_whole(sz_number(fields, "__origH")));
}

// Switches the fields between a size and a change while the resulting canvas stays the same. With
// an opening width of 1000, a width of 1200 becomes 200 when turned on, and 200 becomes 1200 again
// when turned off. Calling it twice with the same value would shift the numbers twice.
void set_relative(json::Object& fields, bool on) {
  const double sign = on ? -1.0 : 1.0;
  fields.insert_or_assign("relative", on);
  fields.insert_or_assign(
      "width", sz_stored(sz_number(fields, "width") + sign * sz_number(fields, "__origW")));
  fields.insert_or_assign(
      "height", sz_stored(sz_number(fields, "height") + sign * sz_number(fields, "__origH")));
}

bool dim_field(uik::Ui& ui, json::Object& fields, std::string_view key, std::string_view origin) {
  const bool in_pixels = sz_text(fields, "__unit", "px") == "px";
  const float limit = float(in_pixels ? kMaxPixels : kMaxOther);
  const double now = shown(fields, key, origin);
  std::optional<double> edited;
  ui.push_id(key, [&](uik::Ui& cell) {
    // The widget works in float, so its number is written back only after a real edit; drawing the
    // field alone never disturbs the stored double.
    edited = widgets::value_edit(cell, float(now), {-limit, limit}, kFieldWidth);
  });
  if (!edited) return false;
  fields.insert_or_assign(key, sz_stored(pixels(fields, *edited, origin)));
  return true;
}

// Both size rows edit the same "__unit", so a choice in one changes the other too; the id argument
// keeps the two lists distinct. The stored pixels are not touched by a change of unit, only their
// display.
void unit_dropdown(uik::Ui& ui, json::Object& fields, std::string_view id) {
  std::array<std::pair<std::string_view, std::string_view>, std::size(kUnits)> options;
  for (std::size_t i = 0; i < options.size(); ++i) options[i] = {kUnits[i].code, kUnits[i].label};
  std::string_view unit = sz_text(fields, "__unit", "px");
  if (widgets::dropdown(ui, id, unit, options, kUnitWidth))
    fields.insert_or_assign("__unit", std::string(unit));
}

void info_row(uik::Ui& ui, std::string_view label, std::string_view value) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    label_cell(row, label, kLabelCell);
    value_label(row, value, t.text_strong);
  });
}

void body(uik::Ui& ui, json::Object& fields) {
  // A missing command falls through to the image dialog.
  if (sz_text(fields, "__command", "") == kCanvasSize)
    canvas_body(ui, fields);
  else
    image_body(ui, fields);
}

}  // namespace corvanthel_ui::sizing
