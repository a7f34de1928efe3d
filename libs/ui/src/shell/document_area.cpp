// The document area of the main window: the tab strip with the openings' cards over the active
// document's canvas or the cells of the window arrangement, the drop of layers onto a canvas,
// and the extra document windows, each in an operating-system window of its own.
#include "shell/document_area.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "canvas/cells.hpp"
#include "canvas_window/canvas_view.hpp"
#include "corvanthel_ui/layer_transfer.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/monitor_status.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "shell/doc_tabs.hpp"
#include "shell/file_open.hpp"

namespace corvanthel_ui::canvas {

namespace ui = corvanthel_uikit;

// The canvas widget's context over the application: its context menu's entries run as the
// application's menu commands.
CanvasWindowContext::CanvasWindowContext(CorvanthelApp& app)
    : CanvasWindowContext(DialogContext(app), ToolMenuContext(app).invoke) {}

void document_area(CorvanthelApp& app, ui::Ui& u) {
  ui::Context ctx = u.ctx();
  transform_tool::track_steps(app, ctx);
  app.canvas_rect.reset();
  app.tab_drop_zone.reset();
  retain_gpu_documents(app, adjust_preview::retained_proxy(app));
  const Tokens tokens = Tokens::get(ctx);
  const std::size_t n = app.engine.documents.size();
  const std::size_t o = jobs_ui::jobs(app).openings.size();
  const auto dotted = [&](ui::Rect r) {
    paint_backdrop(ctx, u.painter(), r, "default", "", tokens);
  };

  if (o == 0 && (n == 0 || app.ui_state.home_requested == n)) {
    dotted(u.max_rect());
    return;
  }
  // The documents take the whole region below the strip.
  ui::Rect area = u.max_rect();
  if (o > 0 || app.ui_state.view_options.screen_mode == "standard") {
    TabStrip strip = pro_tabs(app, u);
    area.min.y = strip.strip.max.y;
    app.tab_drop_zone.emplace(strip.strip, std::move(strip.tabs));
  }
  // While an opening is in view (or all there is), the area shows its progress card instead of
  // any document.
  const std::optional<corvanthel_engine::JobId> card =
      jobs_ui::jobs(app).focus ? jobs_ui::jobs(app).focus
      : n == 0 && o > 0        ? std::optional(jobs_ui::jobs(app).openings.back().job)
                               : std::nullopt;
  if (card || n == 0) {
    dotted(area);
    if (card) {
      ui::Ui region = u.child_ui(area, ui::Layout::top_down(ui::Align::Min));
      file_open::open_card(app, region, *card);
    }
    return;
  }
  if (!app.engine.active || *app.engine.active >= n) return;
  const std::size_t active = *app.engine.active;
  app.screen_rect = {area.min.x, area.min.y, area.max.x, area.max.y};
  app.canvas_rect = area;
  if (app.ui_state.views.size() < n) app.sync_views();
  if (app.ui_state.views.size() < n) return;

  // The document and its point under the pointer, on a canvas drawn in `rect` with view `v`.
  const ui::InputState& in = ctx.input();
  std::optional<std::pair<std::size_t, std::array<double, 2>>> under;
  const auto note_under = [&](std::size_t d, ui::Rect rect, const View& v, bool is_active) {
    const bool flip = app.ui_state.view_options.flip_horizontal;
    const Vec2 centre{v.center[0], v.center[1]};
    const ui::Rect canvas =
        ViewXform::for_canvas(rect, v.zoom, centre, flip, is_active && app.ui_state.rulers).rect;
    if (in.pointer.pos && canvas.contains(*in.pointer.pos))
      under.emplace(d, ViewXform{canvas, v.zoom, centre, flip}.to_doc(*in.pointer.pos));
  };
  auto cells = arranged_cells(app.ui_state.view_options.arrangement, area, n, active);
  if (!cells) {
    note_under(active, area, canvas_view(app, u, active, area, app.ui_state.views[active], true),
               true);
    layer_transfer::document_area(app, ctx, under);
    return;
  }
  std::optional<std::size_t> clicked;
  for (const auto& [d, cell] : *cells) {
    const ui::Rect inner = cell.shrink(1.0f);
    const bool is_active = d == active;
    View v = canvas_view(app, u, d, inner, app.ui_state.views[d], is_active);
    note_under(d, inner, v, is_active);
    if (!is_active) {
      app.ui_state.views[d] = v;
      const std::optional<Vec2> at = in.pointer.press_origin;
      if (in.pointer.primary_pressed() && at && inner.contains(*at)) clicked = d;
    }
    const ui::Stroke outline =
        is_active ? ui::Stroke{1.5f, tokens.accent}
                  : ui::Stroke{1.0f, Color32::from_rgba_unmultiplied(0, 0, 0, 160)};
    u.painter().rect_stroke(inner, {}, outline);
  }
  if (clicked) app.engine.active = *clicked;
  layer_transfer::document_area(app, ctx, under);
}

void extra_windows(CorvanthelApp& app, ui::Context& ctx) {
  // A copy: the list may change while the windows are drawn.
  const std::vector<DocWindow> windows = app.ui_state.windows;
  for (const DocWindow& w : windows) {
    if (!w.open || w.document >= app.engine.documents.size()) continue;
    const std::string title =
        fmt::format("{} — window {}", app.engine.documents[w.document].doc->name, w.id);
    View view = w.view;
    bool close = false;
    ctx.show_viewport_immediate(ui::ViewportId{ui::Id::from("docwin").with(w.id)},
                                {title, {800.0f, 600.0f}}, [&](ui::Ui& u, ui::ViewportClass) {
                                  ui::Context c = u.ctx();
                                  close = c.viewport_close_requested();
                                  const ui::Rect free = u.max_rect();
                                  u.painter().rect_filled(free, {}, Tokens::get(c).backdrop);
                                  monitor_status::check_window(app, c);
                                  view = canvas_view(app, u, w.document, free, view, false);
                                });
    auto& live = app.ui_state.windows;
    if (auto it = std::find_if(live.begin(), live.end(),
                               [&](const DocWindow& x) { return x.id == w.id; });
        it != live.end()) {
      it->view = view;
      if (close) it->open = false;
    }
  }
  std::erase_if(app.ui_state.windows, [](const DocWindow& w) { return !w.open; });
}

}  // namespace corvanthel_ui::canvas
