/*
 * Draws an information panel for the active document: the colour under the pointer as RGB and
 * CMYK, the pointer position, the selection's extent and the document size. Each frame info_panel
 * turns the pointer into a whole pixel, gets its colour through sample, and formats everything
 * into label and value pairs that two_columns lays out. The colour cache lives in the shared UI
 * state, so a pointer at rest does not send the engine a query per frame. The conversion functions
 * hold no state and depend on their arguments alone. A value that cannot be determined is shown as
 * a dash.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/doc_panels.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::panels {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_engine::prefs::Unit;

namespace {

// Stands in for a missing value, so the rows keep their places when the pointer leaves the
// document or nothing is selected.
constexpr std::string_view kNoValue = "—";

// A number of any of the JSON number kinds.
std::optional<double> number_of(const json::Value& v) {
  // The engine may send a channel as an integer or a float, so a plain 0 or 1 must be accepted as
  // well as 0.5. Other kinds give nullopt, which makes sample fail as a whole.
  switch (v.kind()) {
    case json::Kind::UInt: return double(v.as_uint());
    case json::Kind::Int: return double(v.as_int());
    case json::Kind::Float: return v.as_float();
    default: return std::nullopt;
  }
}

// The colour under document pixel (x, y): the cached one while the pixel and the revision are
// the same, else one "document.pixel" straight through the engine. A failure leaves the cache.
std::optional<std::array<float, 4>> sample(const DocumentsContext& d, std::int32_t x,
                                           std::int32_t y, std::uint64_t revision) {
  InfoSample& cache = d.ui.info_sample;
  if (cache.valid && cache.x == x && cache.y == y && cache.revision == revision) return cache.color;
  // Counted before the call, so failed queries are included. The total is copied into the new
  // entry below, because replacing the whole struct would otherwise reset it.
  ++cache.queries;
  auto got = d.docs.engine.execute("document.pixel",
                                   json::Object{{"x", std::int64_t(x)}, {"y", std::int64_t(y)}});
  if (!got || !got->is_array() || got->as_array().size() < 4) return std::nullopt;
  // Filled apart from the cache, so a bad channel halfway through cannot leave a mixture of old
  // and new values there.
  std::array<float, 4> c{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto n = number_of(got->as_array()[i]);
    if (!n) return std::nullopt;
    c[i] = float(*n);
  }
  cache = InfoSample{true, x, y, revision, c, cache.queries};
  return c;
}

// A readout row: the label in an 18 × 16 box, then the value.
void readout(uik::Ui& ui, std::string_view label, std::string_view value, const Tokens& t) {
  ui.horizontal([&](uik::Ui& row) {
    const uik::FontId font{11.5f, uik::FontFamily::proportional()};
    const auto [box, r] = row.allocate_exact_size({18.0f, 16.0f}, uik::Sense::hover());
    (void)r;
    const auto name = row.painter().layout_no_wrap(i18n::t(label), font, t.text);
    // Centred on the label box by the laid-out height, so a label with a different line height
    // still sits in the middle of the 16 point row.
    row.painter().galley({box.min.x, box.center().y - name->size().y * 0.5f}, name, t.text);
    const auto text = row.painter().layout_no_wrap(value, font, t.text_strong);
    const auto [vr, vresp] = row.allocate_exact_size(text->size(), uik::Sense::hover());
    (void)vresp;
    row.painter().galley(vr.min, text, t.text_strong);
  });
}

// Two columns of readout rows, left and right.
void two_columns(uik::Ui& ui, std::span<const std::pair<std::string_view, std::string>> left,
                 std::span<const std::pair<std::string_view, std::string>> right, const Tokens& t) {
  const uik::Rect area = ui.available_rect_before_wrap();
  // Both columns start at the same top edge and take half the width each: an area 200 wide
  // starting at x = 10 gives columns at 10 and 110.
  const float half = area.width() * 0.5f;
  float bottom = area.min.y;
  for (int side = 0; side < 2; ++side) {
    const auto rows = side == 0 ? left : right;
    const uik::Rect column = uik::Rect::from_min_size({area.min.x + half * float(side), area.min.y},
                                                      {half, area.height()});
    // The side number goes into the id so that the two child layouts do not share one.
    uik::Ui c = ui.child_ui_with_id(column, uik::Layout::top_down(uik::Align::Min),
                                    ui.id().with("info-column").with(std::uint64_t(side)));
    for (const auto& [label, value] : rows) readout(c, label, value, t);
    // The taller column decides the height, as when three RGB rows stand beside four CMYK rows.
    bottom = std::max(bottom, c.min_rect().max.y);
  }
  // The rows were drawn in child layouts, so the space they used is claimed here in the parent.
  // Without it the next hairline or block would be placed over them.
  ui.allocate_exact_size({area.width(), bottom - area.min.y}, uik::Sense::hover());
}

}  // namespace

// Decimals that unit_text prints for each unit. The return after the switch covers a value outside
// the enumerators.
int unit_decimals(Unit unit) {
  switch (unit) {
    case Unit::Pixels: return 0;
    case Unit::Inches: return 2;
    case Unit::Cm: return 2;
    case Unit::Mm: return 1;
    case Unit::Points: return 1;
    case Unit::Picas: return 2;
    case Unit::Percent: return 1;
  }
  return 0;
}

// Converts a length in pixels along one axis to the axis unit and formats it. At 300 ppi with 72
// points to the inch, 300 pixels read "300", "1.00" in, "2.54" cm, "25.4" mm, "72.0" pt or "6.00"
// picas. Percent ignores the resolution and uses the axis length: 250 of 1000 gives "25.0". Both
// divisors have a tiny lower bound, so a zero resolution or length does not divide by zero.
std::string unit_text(double v, const UnitAxis& axis) {
  const double r = std::max(axis.ppi, 0.000001);
  double out = v;
  switch (axis.unit) {
    case Unit::Pixels: break;
    case Unit::Inches: out = v / r; break;
    case Unit::Cm: out = v / r * 2.54; break;
    case Unit::Mm: out = v / r * 25.4; break;
    case Unit::Points: out = v / r * axis.point; break;
    case Unit::Picas: out = v / r * axis.point / 12.0; break;
    case Unit::Percent: out = v / std::max(axis.length, 0.000001) * 100.0; break;
  }
  return fmt::format("{:.{}f}", out, unit_decimals(axis.unit));
}

// Maps the first three channels from 0..1 to 0..255 and ignores the fourth. Values are clamped
// before scaling, so 1.2 gives 255, and halves round away from zero: 0.5 becomes 127.5 and then
// 128.
std::array<int, 3> rgb_255(const std::array<float, 4>& rgba) {
  std::array<int, 3> out{};
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = int(std::round(std::clamp(double(rgba[i]), 0.0, 1.0) * 255.0));
  return out;
}

// Plain arithmetic conversion without a colour profile: black is what the brightest channel lacks,
// and the other inks are shares of the remainder. For (0.5, 0.25, 0) k is 0.5, so the result is C
// 0, M 50, Y 100, K 50.
std::array<int, 4> cmyk_percent(const std::array<float, 4>& rgba) {
  const double r = rgba[0], g = rgba[1], b = rgba[2];
  const double k = 1.0 - std::max({r, g, b});
  std::array<int, 4> out{0, 0, 0, int(std::round(k * 100.0))};
  // Pure black has k = 1, which would make the division below 0 / 0, so the three colour inks keep
  // their zeros.
  if (k < 1.0) {
    const auto part = [k](double c) { return int(std::round((1.0 - c - k) / (1.0 - k) * 100.0)); };
    out[0] = part(r);
    out[1] = part(g);
    out[2] = part(b);
  }
  return out;
}

void info_panel(const DocumentsContext& c, uik::Ui& ui) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) {
    empty(ui, i18n::t("No document"));
    return;
  }
  const Tokens t = paint_util::tokens_of(ui);
  const corvanthel_doc::Document& doc = *state->doc;
  const std::uint32_t W = doc.size.width, H = doc.size.height;
  const auto& units = c.docs.engine.prefs.units_and_rulers;
  // Points per inch: 72.27 for the traditional point, otherwise 72. Picas follow from it, as
  // unit_text divides points by 12.
  const double point =
      units.point_size == corvanthel_engine::prefs::PointSize::Traditional ? 72.27 : 72.0;
  // The axes differ only in length, which matters for percent: X and W are measured against the
  // width, Y and H against the height.
  const UnitAxis across{units.rulers, double(doc.resolution_dpi), point, double(W)};
  const UnitAxis down{units.rulers, double(doc.resolution_dpi), point, double(H)};

  std::optional<corvanthel_geom::Rect> selection;
  if (doc.selection) selection = doc.selection->content_bounds();

  // The pointer counts over the document only; a position that is not a number never does.
  std::optional<std::array<std::int32_t, 2>> at;
  if (const auto& p = c.ui.pointer_doc) {
    // Floored rather than truncated, so -0.5 becomes -1 and is rejected instead of counting as
    // pixel 0. The range test comes before the integer casts, since converting a double that does
    // not fit is undefined. The upper bound is exclusive: with a width of 800, 799.6 is pixel 799
    // and 800.0 is outside.
    const double fx = std::floor((*p)[0]), fy = std::floor((*p)[1]);
    if (fx >= 0.0 && fy >= 0.0 && fx < double(W) && fy < double(H))
      at = std::array<std::int32_t, 2>{std::int32_t(fx), std::int32_t(fy)};
  }
  // Empty both when the pointer is off the document and when the query fails. In the second case X
  // and Y still show, as they depend on the position alone.
  const std::optional<std::array<float, 4>> colour =
      at ? sample(c, (*at)[0], (*at)[1], state->revision) : std::nullopt;

  const auto whole = [](int v) { return fmt::format("{}", v); };
  const auto percent = [](int v) { return fmt::format("{}%", v); };
  std::vector<std::pair<std::string_view, std::string>> left, right;
  const std::array<std::string_view, 3> rgb_labels{"R:", "G:", "B:"};
  const std::array<std::string_view, 4> cmyk_labels{"C:", "M:", "Y:", "K:"};
  // The zeros used without a colour are not displayed, because the loops below test colour again
  // and write the dash.
  const auto rgb = colour ? rgb_255(*colour) : std::array<int, 3>{};
  const auto cmyk = colour ? cmyk_percent(*colour) : std::array<int, 4>{};
  for (std::size_t i = 0; i < 3; ++i)
    left.emplace_back(rgb_labels[i], colour ? whole(rgb[i]) : std::string(kNoValue));
  for (std::size_t i = 0; i < 4; ++i)
    right.emplace_back(cmyk_labels[i], colour ? percent(cmyk[i]) : std::string(kNoValue));
  two_columns(ui, left, right, t);
  widgets::hairline(ui);

  left = {{"X:", at ? unit_text((*at)[0], across) : std::string(kNoValue)},
          {"Y:", at ? unit_text((*at)[1], down) : std::string(kNoValue)}};
  // Subtracts as doubles, so far-apart 32-bit edges cannot overflow, and gives 0 if the edges are
  // reversed. Edges 10 and 60 give 50.
  const auto extent = [](std::int32_t a, std::int32_t b) {
    return std::max(double(b) - double(a), 0.0);
  };
  right = {{"W:", selection ? unit_text(extent(selection->x0, selection->x1), across)
                            : std::string(kNoValue)},
           {"H:", selection ? unit_text(extent(selection->y0, selection->y1), down)
                            : std::string(kNoValue)}};
  two_columns(ui, left, right, t);
  widgets::hairline(ui);

  const std::string line =
      i18n::fmt(i18n::t("Doc: {w} × {h} px"), {{"w", std::to_string(W)}, {"h", std::to_string(H)}});
  const auto galley =
      ui.painter().layout_no_wrap(line, {11.5f, uik::FontFamily::proportional()}, t.text);
  const auto [r, resp] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)resp;
  ui.painter().galley(r.min, galley, t.text);
}

}  // namespace corvanthel_ui::panels
