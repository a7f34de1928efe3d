/*
 * Shows a small picture of the active document with the visible part outlined, and zoom controls
 * below it. Clicks, drags, pills and the slider all write to the same `View` entry, which the
 * canvas outline is computed from. Input on the picture is handled before the outline is drawn, so
 * the outline follows the pointer in the same pass. Choosing a centre or a zoom clears
 * `fit_pending`, while the fit pill sets it and leaves the fitting to other code.
 */
#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/brush_sections.hpp"
#include "corvanthel_ui/doc_panels.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::panels {

namespace uik = corvanthel_uikit;

namespace {

// A pill without a zoom value asks for a fit.
constexpr ZoomPill kZoomPills[] = {{"200%", 2.0f}, {"100%", 1.0f}, {"Fit", std::nullopt}};
// The slider's range over log2 of the zoom: about 1 % to 3200 %.
constexpr widgets::ValueRange kZoomLog{-6.64f, 5.0f};
const uik::Color32 kViewOutline = uik::Color32::from_rgb(255, 84, 84);

}  // namespace

// Keeps the document's proportions. A narrow picture is 134 points high, so a ratio of 0.5 gives
// 67 x 134; a wide one leaves 16 points of the width free, so a ratio of 2 at width 216 gives 200
// x 100. A zero height counts as 1.
uik::Vec2 navigator_picture(float width, std::uint32_t w, std::uint32_t h) {
  const float a = float(w) / float(std::max<std::uint32_t>(h, 1));
  if (a <= width / kNavigatorWellHeight) return {134.0f * a, 134.0f};
  return {width - 16.0f, (width - 16.0f) / a};
}

std::span<const ZoomPill> zoom_pills() { return kZoomPills; }

void navigator_panel(const DockContext& c, uik::Ui& ui) {
  const corvanthel_engine::Session& engine = c.docs.engine;
  const corvanthel_engine::DocState* state = engine.active_doc();
  // The index is checked against `views` too, since it is used below to pick the view.
  if (state == nullptr || !engine.active || *engine.active >= c.ui.ui_state.views.size()) {
    empty(ui, i18n::t("No document"));
    return;
  }
  const std::size_t index = *engine.active;
  uik::Context ctx = ui.ctx();
  const auto texture = c.navigator_texture(ctx, index);
  if (!texture) return;
  const Tokens t = paint_util::tokens_of(ui);
  const corvanthel_doc::Document& doc = *state->doc;
  const std::uint32_t W = doc.size.width, H = doc.size.height;

  const float w = ui.available_width();
  const auto [well, resp] =
      ui.allocate_exact_size({w, kNavigatorWellHeight}, uik::Sense::click_and_drag());
  ui.painter().rect_filled(well, paint_util::small_radius(t), t.backdrop);
  const uik::Vec2 size = navigator_picture(w, W, H);
  const uik::Rect picture = uik::Rect::from_center_size(well.center(), size);
  widgets::checker(ui.painter(), picture, 6.0f);
  ui.painter().image(*texture, picture, uik::Rect{{0.0f, 0.0f}, {1.0f, 1.0f}},
                     uik::Color32::white());
  // Points on the picture per document pixel. It is zero for a document of zero width, which the
  // pointer code below must rule out before dividing.
  const float s = picture.width() / float(std::max<std::uint32_t>(W, 1));

  View& view = c.ui.ui_state.views[index];
  if (resp.clicked() || resp.dragged()) {
    const std::optional<uik::Vec2> pointer =
        resp.interact_pointer_pos() ? resp.interact_pointer_pos() : ctx.input().pointer.pos;
    // Non-finite positions are dropped because clamping wouldn't remove a NaN, which would then
    // stay in the view's centre.
    if (pointer && std::isfinite(pointer->x) && std::isfinite(pointer->y) && s > 0.0f) {
      view.center = {std::clamp((pointer->x - picture.min.x) / s, 0.0f, float(W)),
                     std::clamp((pointer->y - picture.min.y) / s, 0.0f, float(H))};
      view.fit_pending = false;
    }
  }

  // The part of the document the canvas shows, on the picture.
  if (const auto& canvas = c.ui.canvas_rect; canvas && view.zoom > 0.0f) {
    // Canvas points divided by the zoom give document pixels, and `s` turns those into picture
    // points. A canvas 800 wide at zoom 2 shows 400 pixels; with `s` = 0.1 that is 40 points, so
    // half is 20.
    const uik::Vec2 half{canvas->width() / view.zoom * s * 0.5f,
                         canvas->height() / view.zoom * s * 0.5f};
    const uik::Vec2 mid{picture.min.x + view.center[0] * s, picture.min.y + view.center[1] * s};
    const uik::Rect inner = well.shrink(1.0f);
    const auto limit = [&](uik::Vec2 p) {
      return uik::Vec2{std::clamp(p.x, inner.min.x, inner.max.x),
                       std::clamp(p.y, inner.min.y, inner.max.y)};
    };
    // Each corner is clamped into the well, so a view larger than the document is outlined along
    // the well's edge.
    const uik::Rect shown{limit(mid - half), limit(mid + half)};
    ui.painter().rect_stroke(shown, uik::Rounding::same(2.0f), {1.5f, kViewOutline});
  }

  ui.add_space(4.0f);
  // Taken before the pills, so one click can't change which pill counts as selected halfway
  // through the loop.
  const float z = view.zoom;
  ui.horizontal([&](uik::Ui& row) {
    brush_sections::dim(row, i18n::t("Zoom"));
    row.with_layout(uik::Layout::right_to_left(uik::Align::Center), [&](uik::Ui& pills) {
      for (const ZoomPill& pill : kZoomPills) {
        // The tolerance allows for rounding, as the slider reaches its zoom through `exp2`.
        const bool selected = pill.zoom && std::abs(z - *pill.zoom) < 0.001f;
        if (!widgets::pill_tab(pills, pill.label, selected).clicked()) continue;
        if (pill.zoom) {
          view.zoom = *pill.zoom;
          view.fit_pending = false;
        } else {
          view.fit_pending = true;
        }
      }
    });
  });
  // Read after the pills, so the slider already shows a zoom just picked. The slider works in
  // powers of two: zoom 1 is 0 and zoom 2 is 1. The lower bound keeps `log2` away from zero.
  float v = std::log2(std::max(view.zoom, 0.01f));
  if (widgets::slider(ui, v, kZoomLog).changed()) {
    // Written only on a change; otherwise the bound above and the round trip through the logarithm
    // would alter the zoom just by drawing the panel.
    view.zoom = std::exp2(v);
    view.fit_pending = false;
  }
}

}  // namespace corvanthel_ui::panels
