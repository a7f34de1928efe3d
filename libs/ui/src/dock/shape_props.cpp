// The shape sections of the Properties panel: the path operations, the fill and stroke with
// their swatches, and the live shape's geometry, each change one "shape.edit".
#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/props_layout.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::vector_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace vec = corvanthel_doc::vector;
using corvanthel_doc::Fill;

namespace {

// The first word goes into the edit and the second is shown in the menu. The first words must
// match those that `shape_properties` derives from the stroke's alignment.
constexpr std::pair<std::string_view, std::string_view> kAligns[] = {
    {"inside", "Inside"}, {"center", "Center"}, {"outside", "Outside"}};
// Here the label comes first and the command second, the other way round from `kAligns`.
constexpr std::pair<std::string_view, std::string_view> kPathfinder[] = {
    {"Combine Shapes", "layer.combineShapes.unite"},
    {"Subtract Front Shape", "layer.combineShapes.subtractFrontShape"},
    {"Intersect Shape Areas", "layer.combineShapes.intersectShapeAreas"},
    {"Exclude Overlapping Shapes", "layer.combineShapes.excludeOverlappingShapes"}};

// Turns a channel from 0 to 1 into a byte, rounding to the nearest: 0.5 gives 128 and 1 gives 255.
// Values outside the range are clamped, and NaN or an infinity becomes 0, because converting such
// a float to an integer is undefined.
std::uint8_t swatch_byte(float v) {
  const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  return std::uint8_t(std::min(255.0f, c * 255.0f + 0.5f));
}

// Uses only the three colour channels, so a swatch shows a transparent colour as opaque.
uik::Color32 opaque_of(const corvanthel_color::Color& c) {
  const auto rgb = c.to_rgb();
  return uik::Color32::from_rgb(swatch_byte(rgb[0]), swatch_byte(rgb[1]), swatch_byte(rgb[2]));
}

// Null paint gives a white box with a red diagonal, a solid its colour, and a gradient with stops
// a ramp. Whatever is left, including a gradient without stops, falls through to the checkerboard
// at the end.
void paint_swatch(const uik::Painter& p, uik::Rect r, const Fill* paint) {
  const uik::Rounding round = uik::Rounding::same(2.0f);
  if (paint == nullptr) {
    p.rect_filled(r, round, uik::Color32::white());
    p.line_segment(r.left_bottom(), r.right_top(),
                   uik::Stroke{1.5f, uik::Color32::from_rgb(220, 40, 40)});
    return;
  }
  if (const auto* solid = std::get_if<Fill::Solid>(&paint->kind)) {
    p.rect_filled(r, round, opaque_of(solid->color));
    return;
  }
  const auto* g = std::get_if<Fill::Gradient>(&paint->kind);
  if (g != nullptr && !g->stops.empty()) {
    auto stops = g->stops;
    // Sorts a copy, since the paint is const and the ramp needs rising locations. The sort is
    // stable, so two stops at one location keep their order and make a hard edge: the ramp reaches
    // the first colour, then goes on from the second.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const float w = r.width();
    float x = r.min.x;
    // Starting with the first stop's colour makes the stretch before that stop flat, as both ends
    // of its ramp are equal.
    uik::Color32 last = opaque_of(stops.front().second);
    for (const auto& [loc, color] : stops) {
      const float to = r.min.x + std::clamp(loc, 0.0f, 1.0f) * w;
      const uik::Color32 next = opaque_of(color);
      // A ramp of 1-point columns between neighbouring stops.
      for (float c = x; c < to; c += 1.0f) {
        // The share of the way from the last stop to this one: from 0 to 10, column 5 gives 0.5,
        // which mixes 0 and 200 to 100.
        const float k = to > x ? (c - x) / (to - x) : 1.0f;
        const auto mix = [k](std::uint8_t a, std::uint8_t b) {
          return std::uint8_t(std::lround(float(a) + (float(b) - float(a)) * k));
        };
        p.rect_filled(
            {{c, r.min.y}, {std::min(c + 1.0f, to), r.max.y}}, {},
            uik::Color32::from_rgb(mix(last.r, next.r), mix(last.g, next.g), mix(last.b, next.b)));
      }
      x = std::max(x, to);
      last = next;
    }
    // Fills what lies after the last stop with its colour.
    if (x < r.max.x) p.rect_filled({{x, r.min.y}, r.max}, {}, last);
    return;
  }
  for (float y = r.min.y; y < r.max.y; y += 4.0f)
    for (float x = r.min.x; x < r.max.x; x += 4.0f) {
      // Column plus row decides the shade: the first square gives 0 and is white, its right
      // neighbour gives 1 and is grey. In a swatch of 26 by 18 the last column and row are cut to
      // 2 points.
      const bool dark = (int((x - r.min.x) / 4.0f) + int((y - r.min.y) / 4.0f)) % 2 == 1;
      p.rect_filled({{x, y}, {std::min(x + 4.0f, r.max.x), std::min(y + 4.0f, r.max.y)}}, {},
                    dark ? uik::Color32::from_rgb(200, 200, 200) : uik::Color32::white());
    }
}

// A row label as written, in the secondary text colour.
void row_label(uik::Ui& ui, std::string_view text) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.add(uik::Label(std::string(i18n::t(text))).text_color(t.text));
}

// JSON has no way to write NaN or an infinity, so those become an empty value.
json::Value num(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

}  // namespace

// Draws the swatch and its pop-up, and answers only in a frame where something was chosen: a hex
// colour, or "none" for no paint. The caller must test for "none" before using the text as a
// colour.
std::optional<std::string> swatch(uik::Ui& ui, const Fill* paint, std::string_view tooltip) {
  const auto [rect, r] = ui.allocate_exact_size({26.0f, 18.0f}, uik::Sense::click_());
  paint_swatch(ui.painter(), rect, paint);
  const Tokens t = paint_util::tokens_of(ui);
  ui.painter().rect_stroke(rect, uik::Rounding::same(2.0f), uik::Stroke{1.0f, t.border});
  (void)r.on_hover_text(std::string(i18n::t(tooltip)));
  std::optional<std::string> chosen;
  (void)widgets::swatch_popup(ui, r, [&](uik::Ui& pop) {
    // The picker starts from opaque black unless the paint is a solid, so a gradient's colours are
    // not carried over.
    uik::Rgba color{0, 0, 0, 1};
    if (const auto* solid = paint ? std::get_if<Fill::Solid>(&paint->kind) : nullptr) {
      const auto rgb = solid->color.to_rgb();
      color = {rgb[0], rgb[1], rgb[2], 1};
    }
    if (uik::color_picker(pop, color, false)) chosen = hex({color.r, color.g, color.b, 1.0f});
    // Offered only when there is a paint to remove. It closes the pop-up, while picking a colour
    // leaves it open for further changes.
    if (paint != nullptr && widgets::secondary_button(pop, i18n::t("No Color"), 0.0f).clicked()) {
      chosen = "none";
      pop.close_menu();
    }
  });
  return chosen;
}

void shape_properties(const EditContext& c, uik::Ui& ui, corvanthel_doc::LayerId layer) {
  const std::uint64_t id = layer.value;
  // Names one control of one layer: layer 7 with "fill" gives "shape-7-fill". Repeated edits of
  // the same control thus carry the same `coalesce` key, and other controls or layers carry
  // different ones.
  const auto key = [id](std::string_view suffix) {
    return "shape-" + std::to_string(id) + "-" + std::string(suffix);
  };
  std::optional<std::pair<std::string, json::Value>> run_now;
  if (props_layout::section(ui, "pathfinder", i18n::t("Pathfinder"))) {
    ui.horizontal_wrapped([&](uik::Ui& row) {
      for (const auto& [label, command] : kPathfinder)
        if (widgets::secondary_button(row, i18n::t(label), 128.0f).clicked())
          run_now = std::pair{std::string(command), json::Value(json::Object{{"layer", id}})};
    });
  }
  // Only a failure touches the status line; a success leaves the text there as it is.
  const auto report = [&c](const CommandResult& r) {
    if (r) return;
    c.ui.ui_state.status = r.error().message;
    c.ui.ui_state.status_error = true;
  };
  // Runs before the layer is looked up, because combining shapes can change the document. The
  // sections below then read the state after the command, or stop if the layer is gone or is no
  // longer a shape.
  if (run_now) report(c.door.run(run_now->first, run_now->second));
  const auto* state = c.docs.engine.active_doc();
  const corvanthel_doc::Layer* l = state ? state->doc->layer(layer) : nullptr;
  const auto* found = l ? std::get_if<vec::ShapeLayer>(&l->content.kind) : nullptr;
  if (found == nullptr) return;
  const vec::ShapeLayer shape = *found;
  // The controls only fill this in, and it is sent once at the end. A control further down
  // replaces what an earlier one set in the same frame.
  std::optional<json::Object> edit;
  if (props_layout::section(ui, "appearance", i18n::t("Appearance"))) {
    ui.horizontal([&](uik::Ui& row) {
      row_label(row, "Fill");
      if (const auto picked =
              swatch(row, shape.fill ? &*shape.fill : nullptr, "Set shape fill type")) {
        // An empty value takes the fill away. It is a single step, so it carries no `coalesce`
        // key, unlike the colours that arrive while the picker is in use.
        if (*picked == "none")
          edit = json::Object{{"fill", json::Value()}};
        else
          edit = json::Object{{"fill", *picked}, {"coalesce", key("fill")}};
      }
      row.add_space(12.0f);
      row_label(row, "Stroke");
      const Fill* stroke_paint = shape.stroke ? &shape.stroke->paint : nullptr;
      // A colour picked for a shape without a stroke sends a width of 3 with it; an existing
      // stroke sends its own width along.
      if (const auto picked = swatch(row, stroke_paint, "Set shape stroke type")) {
        if (*picked == "none")
          edit = json::Object{{"stroke", json::Value()}};
        else
          edit = json::Object{
              {"stroke", json::Object{{"color", *picked},
                                      {"width", num(shape.stroke ? shape.stroke->width : 3.0)}}},
              {"coalesce", key("stroke")}};
      }
      // A shape without a stroke shows 0, and raising the number sends a stroke with only a width.
      // Going back to 0 removes the stroke instead of keeping one of no width.
      float width = shape.stroke ? shape.stroke->width : 0.0f;
      if (widgets::value_field(row, width, {0.0f, 288.0f}, "px", 60.0f).changed()) {
        if (width > 0.0f)
          edit = json::Object{{"stroke", json::Object{{"width", num(width)}}},
                              {"coalesce", key("stroke-w")}};
        else
          edit = json::Object{{"stroke", json::Value()}};
      }
      if (shape.stroke) {
        std::string_view align = shape.stroke->align == vec::StrokeAlign::Inside    ? "inside"
                                 : shape.stroke->align == vec::StrokeAlign::Outside ? "outside"
                                                                                    : "center";
        const std::string_view was = align;
        // Picking the alignment that is already set sends nothing, so no edit is made without a
        // change.
        if (widgets::dropdown(row, key("align"), align, kAligns, 84.0f) && align != was)
          edit = json::Object{{"stroke", json::Object{{"align", std::string(align)}}}};
      }
    });
  }
  if (shape.live && props_layout::section(ui, "liveShape", i18n::t("Shape"))) {
    const auto& kind = shape.live->kind;
    // Points into the `shape` copy. A line matches none of the three kinds below, so it stays null
    // and the W and H row is left out.
    const std::array<double, 4>* rect = nullptr;
    if (const auto* r = std::get_if<vec::LiveShape::Rect>(&kind)) rect = &r->rect;
    if (const auto* e = std::get_if<vec::LiveShape::Ellipse>(&kind)) rect = &e->rect;
    if (const auto* p = std::get_if<vec::LiveShape::Polygon>(&kind)) rect = &p->rect;
    if (rect != nullptr) {
      ui.horizontal([&](uik::Ui& row) {
        float w = float((*rect)[2]), h = float((*rect)[3]);
        row_label(row, "W");
        const bool wc = widgets::value_field(row, w, {1.0f, 300000.0f}, "px", 64.0f).changed();
        row_label(row, "H");
        const bool hc = widgets::value_field(row, h, {1.0f, 300000.0f}, "px", 64.0f).changed();
        // Places 0 and 1 of the rectangle go back unchanged and only the size in 2 and 3 is
        // replaced, so both numbers are sent even when one field moved.
        if (wc || hc)
          edit =
              json::Object{{"rect", json::Array{num((*rect)[0]), num((*rect)[1]),
                                                num(canvas::nearest(w)), num(canvas::nearest(h))}},
                           {"coalesce", key("wh")}};
      });
    }
    ui.horizontal([&](uik::Ui& row) {
      if (const auto* r = std::get_if<vec::LiveShape::Rect>(&kind)) {
        // The field shows the first of the radii, and the edit sends one number, not a list.
        float radius = float(r->radii[0]);
        row_label(row, "Corner radius");
        if (widgets::value_field(row, radius, {0.0f, 100000.0f}, "px", 64.0f).changed())
          edit = json::Object{{"radii", num(radius)}, {"coalesce", key("radius")}};
      } else if (const auto* p = std::get_if<vec::LiveShape::Polygon>(&kind)) {
        // The ratio is stored as a fraction and shown in percent: 0.5 appears as 50, and is
        // divided by 100 again before it is sent.
        float sides = float(p->sides), star = float(p->star_ratio * 100.0);
        row_label(row, "Sides");
        // The count is held at 0 or above before the cast, since converting a negative number to
        // an unsigned integer is undefined.
        if (widgets::value_field(row, sides, {3.0f, 100.0f}, "", 64.0f).changed())
          edit = json::Object{{"sides", std::uint64_t(std::max(0.0, canvas::nearest(sides)))},
                              {"coalesce", key("sides")}};
        row_label(row, "Star ratio");
        if (widgets::value_field(row, star, {1.0f, 100.0f}, "%", 64.0f).changed())
          edit = json::Object{{"starRatio", num(double(star) / 100.0)}, {"coalesce", key("star")}};
      } else if (const auto* line = std::get_if<vec::LiveShape::Line>(&kind)) {
        float weight = float(line->weight);
        row_label(row, "Weight");
        if (widgets::value_field(row, weight, {1.0f, 10000.0f}, "px", 64.0f).changed())
          edit = json::Object{{"weight", num(weight)}, {"coalesce", key("weight")}};
      }
    });
  }
  if (edit) {
    // Added here once for every branch above, none of which names the layer itself.
    edit->insert_or_assign("layer", id);
    report(c.door.run("shape.edit", *edit));
  }
}

}  // namespace corvanthel_ui::vector_ui
