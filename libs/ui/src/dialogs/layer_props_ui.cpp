/*
 * Draws the properties of one layer and turns what the user does there into engine commands. The
 * size, position and align rows only append a command id and its params to a shared list, which
 * runs once they are drawn, so one set of bounds serves them all. Sections that depend on the
 * layer's kind follow, and last the quick actions, for which the layer is looked up again. Whether
 * width and height are linked is kept in the context's temporary data, not in the document.
 */
#include "corvanthel_ui/layer_props_ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/gradient_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/props_layout.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::layer_props_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_doc::LayerId;

namespace {

const uik::Id kLinkKey = uik::Id::from("layer-props-link");

// The order is shared: an index here also picks the glyph in align_glyph and the slot in
// align_enabled, and align_row puts its gap before index 3. Each key is the tail of a
// "layer.align." command id.
constexpr std::array<std::string_view, 6> kAlignKeys = {
    "leftEdges", "horizontalCenters", "rightEdges", "topEdges", "verticalCenters", "bottomEdges"};

// Half away from zero, kept in 32 bits.
std::int64_t nearest_whole(double v) {
  // Clamping lets NaN through, and converting NaN to an integer is undefined, so it is caught
  // first.
  if (!std::isfinite(v)) return 0;
  // The clamp comes before the cast so that a huge value cannot overflow it: 2.5 gives 3, -2.5
  // gives -3 and 1e12 gives 2147483647.
  return std::int64_t(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// The guide line and the two bars of an align glyph about (cx, cy).
void align_glyph(const uik::Painter& p, std::size_t which, float cx, float cy, uik::Color32 c) {
  const uik::Stroke guide{1.2f, c};
  const auto bar = [&](float x0, float x1, float y0, float y1) {
    p.rect_filled(uik::Rect::from_min_max({x0, y0}, {x1, y1}), {}, c);
  };
  // Cases follow kAlignKeys: 0 to 2 have a vertical guide, 3 to 5 a horizontal one. The bars start
  // at, straddle or end at the guide, to show which edge or centre is lined up.
  switch (which) {
    case 0: {
      const float g = cx - 6.0f;
      p.line_segment({g, cy - 7.0f}, {g, cy + 7.0f}, guide);
      bar(g, g + 10.0f, cy - 4.5f, cy - 1.5f);
      bar(g, g + 6.0f, cy + 1.5f, cy + 4.5f);
      break;
    }
    case 1:
      p.line_segment({cx, cy - 7.0f}, {cx, cy + 7.0f}, guide);
      bar(cx - 5.0f, cx + 5.0f, cy - 4.5f, cy - 1.5f);
      bar(cx - 3.0f, cx + 3.0f, cy + 1.5f, cy + 4.5f);
      break;
    case 2: {
      const float g = cx + 6.0f;
      p.line_segment({g, cy - 7.0f}, {g, cy + 7.0f}, guide);
      bar(g - 10.0f, g, cy - 4.5f, cy - 1.5f);
      bar(g - 6.0f, g, cy + 1.5f, cy + 4.5f);
      break;
    }
    case 3: {
      const float g = cy - 6.0f;
      p.line_segment({cx - 7.0f, g}, {cx + 7.0f, g}, guide);
      bar(cx - 4.5f, cx - 1.5f, g, g + 10.0f);
      bar(cx + 1.5f, cx + 4.5f, g, g + 6.0f);
      break;
    }
    case 4:
      p.line_segment({cx - 7.0f, cy}, {cx + 7.0f, cy}, guide);
      bar(cx - 4.5f, cx - 1.5f, cy - 5.0f, cy + 5.0f);
      bar(cx + 1.5f, cx + 4.5f, cy - 3.0f, cy + 3.0f);
      break;
    default: {
      const float g = cy + 6.0f;
      p.line_segment({cx - 7.0f, g}, {cx + 7.0f, g}, guide);
      bar(cx - 4.5f, cx - 1.5f, g - 10.0f, g);
      bar(cx + 1.5f, cx + 4.5f, g - 6.0f, g);
      break;
    }
  }
}

// Runs the commands in the order they were queued. A failure does not stop the later ones, and if
// several fail the last message is the one left in the status.
void run_pending(const EditContext& c, const panels::PanelActions& pending) {
  for (const auto& [id, params] : pending)
    if (auto r = c.door.run(id, params); !r) {
      c.ui.ui_state.status = r.error().message;
      c.ui.ui_state.status_error = true;
    }
}

}  // namespace

// Linked until the button in size_row has stored something else.
bool size_linked(const uik::Ui& ui) {
  uik::Context ctx = ui.ctx();
  return ctx.data().get_temp<bool>(kLinkKey).value_or(true);
}

std::array<bool, 6> align_enabled(const corvanthel_engine::Session& session) {
  std::array<bool, 6> out{};
  for (std::size_t i = 0; i < kAlignKeys.size(); ++i)
    out[i] =
        !session.disabled_reason_with("layer.align." + std::string(kAlignKeys[i]), json::Value());
  return out;
}

// Draws a label and a number box, and returns true when an edit has ended. `value` is overwritten
// on every call, so callers can share one variable but should use it only after a true result. The
// key is part of the widget id and must differ between fields.
bool field(uik::Ui& ui, float& value, std::string_view key, std::string_view label, float current,
           float width) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [cell, cr] = ui.allocate_exact_size({22.0f, 22.0f}, uik::Sense::hover());
  (void)cr;
  ui.painter().text(cell.center(), uik::Align2::center_center(), std::string(i18n::t(label)),
                    {12.0f, uik::FontFamily::proportional()}, t.text);
  // Wider than the bounds of any layer (its pixels lie within ±2^20): a field shows where a
  // layer is, however far a command put it, and takes any value the engine may accept or refuse.
  constexpr float kReach = 4194304.0f;
  const auto [ended, shown] = widgets::committed_value(
      ui, uik::Id::from("layer-props-field").with(key), current, {-kReach, kReach}, width);
  value = shown;
  return ended;
}

// Builds the edit.transform params that stretch the bounds to a new size with the top left corner
// fixed. With a linked 200 by 100 layer and a typed width of 300, the height becomes 300 * 100 /
// 200 = 150. If both sides are marked edited while linked, the width wins.
std::optional<json::Value> transform_params(LayerId layer, const corvanthel_geom::Rect& b,
                                            bool width_edited, bool height_edited, bool linked,
                                            double new_width, double new_height) {
  const double w = double(b.x1) - double(b.x0), h = double(b.y1) - double(b.y0);
  // Empty bounds have nothing to stretch, and the ratios below would divide by zero.
  if (!(w >= 1.0) || !(h >= 1.0)) return std::nullopt;
  // std::max(NaN, 1.0) returns NaN, hence the separate test.
  const auto at_least_1 = [](double v) { return std::isnan(v) ? 1.0 : std::max(v, 1.0); };
  double W = w, H = h;
  if (width_edited) {
    W = at_least_1(new_width);
    H = linked ? W * h / w : height_edited ? new_height : h;
  } else if (height_edited) {
    H = at_least_1(new_height);
    W = linked ? w * H / h : w;
  }
  // The linked side can drop below a pixel: 1000 by 10 with a typed width of 20 gives a height of
  // 0.2, which is raised to 1 at the cost of the proportions.
  W = at_least_1(W);
  H = at_least_1(H);
  // Ending an edit without a real change queues nothing; both sides must be within half a pixel of
  // the old size.
  if (std::abs(W - w) < 0.5 && std::abs(H - h) < 0.5) return std::nullopt;
  const double x0 = b.x0, y0 = b.y0;
  const auto pt = [](double x, double y) { return json::Value(json::Array{x, y}); };
  return json::Object{
      {"layer", layer.value},
      {"rect",
       json::Array{std::int64_t(b.x0), std::int64_t(b.y0), std::int64_t(b.x1), std::int64_t(b.y1)}},
      {"quad", json::Array{pt(x0, y0), pt(x0 + W, y0), pt(x0 + W, y0 + H), pt(x0, y0 + H)}}};
}

// The command takes an offset, not a position: with the edge at 10 and 42.6 typed, the offset is
// 32.6, rounded to 33. The other axis gets 0.
json::Value translate_params(LayerId layer, bool horizontal, double typed, std::int32_t current) {
  const std::int64_t d = nearest_whole(typed - double(current));
  return json::Object{
      {"layer", layer.value}, {"dx", horizontal ? d : 0}, {"dy", horizontal ? 0 : d}};
}

void size_row(uik::Ui& ui, const corvanthel_geom::Rect& b, float field_width,
              panels::PanelActions& pending, LayerId layer, bool linked) {
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 4.0f;
    const float w = float(b.x1) - float(b.x0), h = float(b.y1) - float(b.y0);
    float v = 0.0f;
    // Empty bounds show as 0, and an edit of them queues nothing because transform_params returns
    // no value.
    if (field(row, v, "w", "W", w > 0 ? w : 0.0f, field_width))
      if (auto p = transform_params(layer, b, true, false, linked, v, 0))
        pending.emplace_back("edit.transform", std::move(*p));
    if (icons::button(row, linked ? "link" : "unlink", linked, i18n::t("Link width and height"),
                      20.0f)
            .clicked()) {
      uik::Context ctx = row.ctx();
      // `linked` was read before the row was drawn, so the height field below still uses the old
      // state in this pass.
      ctx.data().insert_temp(kLinkKey, !linked);
    }
    if (field(row, v, "h", "H", h > 0 ? h : 0.0f, field_width))
      if (auto p = transform_params(layer, b, false, true, linked, 0, v))
        pending.emplace_back("edit.transform", std::move(*p));
  });
}

void position_row(uik::Ui& ui, const corvanthel_geom::Rect& b, float field_width,
                  panels::PanelActions& pending, LayerId layer) {
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 4.0f;
    float v = 0.0f;
    if (field(row, v, "x", "X", float(b.x0), field_width))
      pending.emplace_back("layer.translate", translate_params(layer, true, v, b.x0));
    row.add_space(24.0f);
    if (field(row, v, "y", "Y", float(b.y0), field_width))
      pending.emplace_back("layer.translate", translate_params(layer, false, v, b.y0));
  });
}

void align_row(uik::Ui& ui, const corvanthel_engine::Session& session,
               panels::PanelActions& pending) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 2.0f;
    const std::array<bool, 6> enabled_at = align_enabled(session);
    for (std::size_t i = 0; i < kAlignKeys.size(); ++i) {
      if (i == 3) row.add_space(8.0f);
      const std::string id = "layer.align." + std::string(kAlignKeys[i]);
      const bool enabled = enabled_at[i];
      const auto* spec = corvanthel_engine::commands::find(id);
      const std::string_view label = spec != nullptr ? spec->label : kAlignKeys[i];
      // A disabled button senses hover only: it still shows its tooltip but takes no click.
      const auto [rect, r] = row.allocate_exact_size(
          {24.0f, 24.0f}, enabled ? uik::Sense::click_() : uik::Sense::hover());
      if (enabled && r.hovered())
        row.painter().rect_filled(
            rect, uik::Rounding::same(std::min(std::round(t.radius_sm), 255.0f)), t.control_hover);
      align_glyph(row.painter(), i, rect.center().x, rect.center().y,
                  enabled ? t.text_strong : t.text_muted);
      (void)r.on_hover_text(i18n::fmt(i18n::t("Align {what}"), {{"what", i18n::t(label)}}));
      if (enabled && r.clicked()) pending.emplace_back(id, json::Object{});
    }
  });
}

void properties(const DockContext& c, uik::Ui& ui, const corvanthel_doc::Layer& layer) {
  const LayerId id = layer.id;
  panels::PanelActions pending;
  if (const corvanthel_raster::Surface* pixels = layer.content.pixels()) {
    const corvanthel_geom::Rect bounds = c.canvas.cached_bounds(id.value, *pixels);
    if (props_layout::section(ui, "transform", i18n::t("Transform"))) {
      // Two fields share what the labels, button and gaps leave: 280 available gives (280 - 80) /
      // 2 = 100 each, and below 152 the width stays at 36.
      const float width = std::max((ui.available_width() - 52.0f - 20.0f - 8.0f) * 0.5f, 36.0f);
      const bool linked = size_linked(ui);
      size_row(ui, bounds, width, pending, id, linked);
      ui.add_space(4.0f);
      position_row(ui, bounds, width, pending, id);
      ui.add_space(4.0f);
    }
  }
  if (props_layout::section(ui, "align", i18n::t("Align and Distribute")))
    align_row(ui, c.docs.engine, pending);
  // Run only after the rows are drawn, since they work from bounds taken before any of these
  // commands.
  run_pending(c, pending);
  if (std::holds_alternative<corvanthel_doc::text::TextLayer>(layer.content.kind)) {
    ui.add_space(4.0f);
    type_tool::type_properties(c, ui);
  }
  if (std::holds_alternative<corvanthel_doc::Fill>(layer.content.kind)) {
    ui.add_space(4.0f);
    gradient_ui::properties(c, ui, layer);
  }
  if (std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(layer.content.kind)) {
    ui.add_space(4.0f);
    vector_ui::shape_properties(c, ui, id);
  }
  // The commands above may have changed or removed the layer, so it is fetched again by id before
  // the quick actions are chosen from its content.
  const corvanthel_engine::DocState* after = c.docs.engine.active_doc();
  const corvanthel_doc::Layer* still = after != nullptr ? after->doc->layer(id) : nullptr;
  const corvanthel_doc::LayerContent content = still != nullptr ? still->content : layer.content;
  if (const auto chosen = props_layout::quick_actions_ui(c, ui, content)) {
    uik::Context ctx = ui.ctx();
    if (auto r = c.invoke(ctx, *chosen, json::Object{}); !r) {
      c.ui.ui_state.status = r.error().message;
      c.ui.ui_state.status_error = true;
    }
  }
}

}  // namespace corvanthel_ui::layer_props_ui
