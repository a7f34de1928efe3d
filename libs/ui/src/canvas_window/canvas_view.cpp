// The document area and the canvas widget.
#include "canvas_window/canvas_view.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <variant>

#include "canvas/canvas_overlays.hpp"
#include "canvas/live_paint.hpp"
#include "canvas/tool_feedback.hpp"
#include "canvas/wheel_nav.hpp"
#include "canvas_window/canvas_cursor.hpp"
#include "canvas_window/drag_preview.hpp"
#include "canvas_window/paint_mouse.hpp"
#include "canvas_window/snap_ui.hpp"
#include "canvas_window/tool_dispatch.hpp"
#include "canvas_window/transform_controls.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/canvas_display.hpp"
#include "corvanthel_engine/display_color.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/snap.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/adjust_preview.hpp"
#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/artboard_ui.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/canvas_tool_menu.hpp"
#include "corvanthel_ui/channel_view.hpp"
#include "corvanthel_ui/color_picker_ui.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/gradient_ui.hpp"
#include "corvanthel_ui/layer_pick_ui.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "corvanthel_ui/move_ui.hpp"
#include "corvanthel_ui/outline.hpp"
#include "corvanthel_ui/perf.hpp"
#include "corvanthel_ui/perspective_ui.hpp"
#include "corvanthel_ui/puppet_ui.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/rulers.hpp"
#include "corvanthel_ui/scrollbars.hpp"
#include "corvanthel_ui/slice_ui.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/transform_tool.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "state/hold_keys.hpp"
#include "tools/tool_row.hpp"
#include "tools/zoom_tool.hpp"

namespace corvanthel_ui::canvas {

namespace ui = corvanthel_uikit;
namespace prefs = corvanthel_engine::prefs;

namespace {

constexpr float kMinZoom = 0.01f, kMaxZoom = 64.0f;

template <class E>
std::string_view text_of(E value) {
  return prefs::names_of(value).name(value);
}

// The centre that keeps document point `p` under screen point `s` at zoom `z`.
std::array<float, 2> centre_keeping(const ViewXform& xf, std::array<double, 2> p, Vec2 s, float z) {
  const Vec2 c = xf.rect.center();
  const double sign = xf.flip ? -1.0 : 1.0;
  return {float(p[0] - sign * double(s.x - c.x) / double(z)),
          float(p[1] - double(s.y - c.y) / double(z))};
}

rulers::DocMetrics metrics_of(const corvanthel_doc::Document& d) {
  return {std::max(double(d.resolution_dpi), 1.0), d.size.width, d.size.height};
}

// The pen's eraser end selects the Eraser and flipping back reselects the tool it replaced,
// unless the user chose another tool in between.
void pen_eraser(AppInterface& iface) {
  Gestures& g = iface.gestures;
  if (g.drag) return;
  const auto sample = g.feed.get();
  const bool eraser = sample && sample->eraser;
  if (eraser == g.pen_eraser) return;
  g.pen_eraser = eraser;
  Tool& tool = iface.ui_state.tool;
  const std::optional<Tool> eraser_tool = tools::first_with(tools::kErases);
  if (!eraser_tool) return;
  if (eraser) {
    g.before_eraser = tool;
    tool = *eraser_tool;
  } else {
    if (g.before_eraser && tool == *eraser_tool) tool = *g.before_eraser;
    g.before_eraser.reset();
  }
}

// How far the box `r` must grow to hold `p`: 0 inside.
float outside_by(const ui::Rect& r, Vec2 p) {
  const float dx = std::max({r.min.x - p.x, 0.0f, p.x - r.max.x});
  const float dy = std::max({r.min.y - p.y, 0.0f, p.y - r.max.y});
  return std::max(dx, dy);
}

std::array<Vec2, 8> control_handles(const ui::Rect& r) {
  const Vec2 c = r.center();
  return {r.min, Vec2{r.max.x, r.min.y}, r.max, Vec2{r.min.x, r.max.y},
          Vec2{c.x, r.min.y}, Vec2{r.max.x, c.y}, Vec2{c.x, r.max.y}, Vec2{r.min.x, c.y}};
}

// The Move Tool's controls: the box in the accent colour and its eight white handles.
void draw_transform_controls(const DocumentsView& c, ui::Context& ctx, const ui::Painter& painter,
                             const ViewXform& xf) {
  const auto box = transform_controls_rect(c, xf);
  if (!box) return;
  const Tokens tokens = Tokens::get(ctx);
  painter.rect_stroke(*box, ui::Rounding{}, ui::Stroke{1.0f, tokens.accent});
  for (const Vec2& c : control_handles(*box)) {
    painter.rect_filled(ui::Rect::from_center_size(c, Vec2{7.0f, 7.0f}), ui::Rounding{},
                        Color32{255, 255, 255, 255});
    painter.rect_stroke(ui::Rect::from_center_size(c, Vec2{6.0f, 6.0f}), ui::Rounding{},
                        ui::Stroke{1.0f, tokens.accent});
  }
}

// The canvas's pointer input for the tools: right-click menus, then the press, the drag events
// (every reported position for the stroke tools), the release and a click without drag.
void tool_input(const CanvasWindowContext& c, ui::Context& ctx, const ui::Response& response,
                const ViewXform& xf, const hold_keys::Overrides& overrides) {
  const ui::InputState& in = ctx.input();
  Gestures& g = c.ui.gestures;
  pen_eraser(c.ui);
  const bool reposition = hold_keys::reposition_held(ctx, overrides);
  if (g.drag && is_reposition_tool(g.drag->tool)) g.drag->reposition = reposition;
  const Tool tool = c.ui.ui_state.tool;
  const tools::ToolSpec& row = tools::spec(tool);
  const Mods mods = Mods::from(in.modifiers);
  const auto finite = [](Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); };
  std::optional<Vec2> pointer = in.pointer.pos;
  if (pointer && !finite(*pointer)) pointer.reset();
  const float pressure = [&] {
    if (!c.docs.engine.prefs.tools.use_tablet_pressure) return 1.0f;
    const auto sample = g.feed.get();
    return sample ? sample->pressure : 1.0f;
  }();
  const auto send = [&](Phase phase, float p, Vec2 at) {
    const auto d = xf.to_doc(at);
    tool_event(c.gesture(), ToolEvent{phase, p, d[0], d[1]}, mods);
  };

  // The dialogs and prompts are modal: they take every press until they close, also in the
  // frame one opens in (the canvas is drawn before them, and its widget answers by the layers of
  // the frame before, which did not hold the new one). A stroke begun before one opened ends.
  const bool modal = c.ui.modal_window_open();
  if (response.secondary_clicked() && pointer && !modal) {
    const std::array<float, 2> at{pointer->x, pointer->y};
    if (c.ui.ui_state.transform && !c.ui.ui_state.transform->warp) {
      c.ui.ui_state.canvas_tool_menu =
          canvas_tool_menu::Menu{std::nullopt, at, false, false, true, tool};
    } else if (row.has(tools::kMovesLayers) || mods.command) {
      c.ui.ui_state.canvas_tool_menu.reset();
      const auto d = xf.to_doc(*pointer);
      (void)layer_pick_ui::open(c, at, d[0], d[1]);
    } else {
      (void)canvas_tool_menu::open(c, tool, at);
    }
  }

  paint_mouse::CanvasButtons buttons = paint_mouse::canvas_buttons(c, in, response, tool);
  if (modal) {
    buttons.press = buttons.click = false;
    if (!g.drag) buttons.dragging = buttons.release = false;
  }
  if (buttons.press) {
    const std::optional<Vec2> origin = in.pointer.press_origin;
    const std::optional<Vec2> at = origin && xf.rect.contains(*origin) ? origin : pointer;
    if (at && tools::spec(tool).has(tools::kMovesLayers) && !c.ui.ui_state.transform)
      begin_transform_controls_at(c.transform(), ctx, xf, *at);
    if (at) send(Phase::Pressed, pressure, *at);
  }
  // A brush resize drag owns the pointer without a tool drag, and so do a Patch drag of the
  // selection (its moves feed the live preview) and an open transform (its box follows the
  // pointer, and its options bar with it).
  if (buttons.dragging &&
      (g.drag || g.resize.state != 2 || c.ui.ui_state.patch_press || c.ui.ui_state.transform)) {
    const auto patch_was = c.ui.ui_state.patch_at;
    bool sent = false;
    if (row.has(tools::kEveryMove)) {
      for (const ui::Event& e : in.events) {
        if (const auto* moved = std::get_if<ui::event::PointerMoved>(&e);
            moved && finite(moved->pos)) {
          send(Phase::Dragged, pressure, moved->pos);
          sent = true;
        }
      }
    }
    if (!sent && pointer) send(Phase::Dragged, pressure, *pointer);
    // The canvas drew this frame before the drag moved: the patch preview shows in the next.
    if (c.ui.ui_state.patch_at != patch_was) ctx.request_repaint();
  }
  if (buttons.release) {
    if (pointer) {
      send(Phase::Released, pressure, *pointer);
    } else if (g.drag) {
      const auto end = g.drag->end();
      tool_event(c.gesture(), ToolEvent{Phase::Released, pressure, end[0], end[1]}, mods);
    }
  }
  if (buttons.click && pointer) {
    if (response.double_clicked() && c.ui.ui_state.transform) {
      transform_tool::commit(c.transform());
      return;
    }
    if (!response.double_clicked() || !row.double_click || !row.double_click(c)) {
      if (tools::spec(tool).has(tools::kMovesLayers) && !c.ui.ui_state.transform)
        begin_transform_controls_at(c.transform(), ctx, xf, *pointer);
      send(Phase::Pressed, 1.0f, *pointer);
      send(Phase::Released, 1.0f, *pointer);
    }
  }
  if (row.hover && response.hovered() && !g.drag && pointer) {
    const auto d = xf.to_doc(*pointer);
    row.hover(c, d[0], d[1], tool_mods(c.ui, tool, mods));
  }
}

// Pointer input on the canvas: wheel and pinch, held keys, the Hand and the Zoom Tool. True
// while the Hand drags the view.
// The tool in effect this frame and the held key that chose it.
struct Effective {
  Tool tool{};
  std::optional<hold_keys::Temporary> held;
};

bool canvas_input(const CanvasWindowContext& c, ui::Context& ctx, const ui::Response& response,
                  View& view, const ViewXform& xf, bool active, Effective& effective) {
  const prefs::Preferences& p = c.docs.engine.prefs;
  const hold_keys::Overrides overrides = [&p](std::string_view id) -> std::optional<std::string> {
    auto it = p.shortcuts.find(id);
    if (it == p.shortcuts.end()) return std::nullopt;
    return it->second;
  };
  const std::optional<hold_keys::Temporary> held =
      active ? hold_keys::for_frame(ctx, overrides, false) : std::nullopt;
  const ui::InputState& in = ctx.input();
  const std::optional<Vec2> pointer = in.pointer.pos;

  if (response.hovered() && pointer) {
    const wheel_nav::Action action = wheel_nav::read(ctx, p.general.zoom_with_scroll_wheel);
    if (const auto* z = std::get_if<wheel_nav::Zoom>(&action)) {
      const float next = std::clamp(view.zoom * z->factor, kMinZoom, kMaxZoom);
      if (std::isfinite(next) && next != view.zoom) {
        view.center = centre_keeping(xf, xf.to_doc(*pointer), *pointer, next);
        view.zoom = next;
      }
    } else if (const auto* pan = std::get_if<wheel_nav::Pan>(&action)) {
      const float sign = xf.flip ? -1.0f : 1.0f;
      view.center[0] -= sign * pan->delta.x / view.zoom;
      view.center[1] -= pan->delta.y / view.zoom;
    }
  }

  // With a colour picker on top, a press on the canvas outside the dialogs samples into it.
  if (active && color_picker_ui::top(c)) {
    if (const auto press = dialogs::free_press(ctx, xf.rect)) {
      const auto at = xf.to_doc(*press);
      color_picker_ui::sample_at(c, at[0], at[1]);
    }
  }

  const Tool tool = c.ui.ui_state.tool;
  const bool any_held = held.has_value();
  const hold_keys::Temporary kind = held.value_or(hold_keys::Temporary::Hand);
  const tools::ToolSpec& row = tools::spec(tool);
  const bool hand = any_held ? kind == hold_keys::Temporary::Hand : row.has(tools::kPansView);
  const bool zoom = any_held ? kind != hold_keys::Temporary::Hand : row.has(tools::kZoomsView);
  // A held key stands in for the tool that pans or zooms.
  const std::optional<Tool> stand_in = hand   ? tools::first_with(tools::kPansView)
                                       : zoom ? tools::first_with(tools::kZoomsView)
                                              : std::nullopt;
  effective.tool = stand_in.value_or(tool);
  effective.held.reset();
  if (any_held) effective.held = kind;
  const auto pan_by = [&](Vec2 d) {
    const float sign = xf.flip ? -1.0f : 1.0f;
    view.center[0] -= sign * d.x / view.zoom;
    view.center[1] -= d.y / view.zoom;
  };
  if (hand && response.dragged()) pan_by(in.pointer.delta);
  // While a dialog is open its backdrop takes the pointer from the canvas's widget: the canvas
  // pans from presses outside every dialog (the middle button, or the Hand's drag).
  if (!c.ui.ui_state.dialogs.empty() && !response.dragged()) {
    if (const auto d = dialogs::pan_delta(ctx, xf.rect, hand)) pan_by(*d);
  }
  if (zoom) {
    zoom_tool::Button button{response.is_pointer_button_down_on() && in.pointer.primary_pressed(),
                             in.pointer.primary_down(), in.pointer.primary_released()};
    if (!button.pressed && !zoom_tool::current(ctx)) button = {};
    // A held Zoom Out key zooms out on a click as Alt does.
    if (any_held && kind == hold_keys::Temporary::ZoomOut && button.released && !in.modifiers.alt) {
      if (auto rec = zoom_tool::current(ctx); rec && !rec->marquee) {
        (void)zoom_tool::drag(ctx, view_ref(view), xf, button, pointer, true);
        return false;
      }
    }
    (void)zoom_tool::drag(ctx, view_ref(view), xf, button, pointer,
                          c.ui.ui_state.tool_options.zoom_scrubby);
  }
  if (active && !hand && !zoom) tool_input(c, ctx, response, xf, overrides);
  return hand && response.dragged();
}

corvanthel_geom::Rect grown(corvanthel_geom::Rect r, std::int32_t by) {
  using corvanthel_geom::saturating_add;
  return {saturating_add(r.x0, -by), saturating_add(r.y0, -by), saturating_add(r.x1, by),
          saturating_add(r.y1, by)};
}

// While a transform session is open on a document whose layer still exists, its backdrop is
// shown in place of the document, under a key of its own.
std::optional<canvas::ShownInstead> transform_backdrop(const DocumentsView& c) {
  const auto& session = c.ui.ui_state.transform;
  const auto& preview = transform_tool::transform_preview(c.ui);
  const auto* state = c.docs.engine.active_doc();
  if (!session || !preview || !preview->backdrop || state == nullptr ||
      !state->doc->path_of(corvanthel_doc::LayerId{session->layer}))
    return std::nullopt;
  return canvas::ShownInstead{preview->backdrop, (std::uint64_t{1} << 62) + preview->serial, {}};
}

// The factor by which a drag preview of document `index` may be drawn reduced: the whole
// number of document pixels per screen pixel of its view when that is 2 or more (at most 16).
std::uint32_t preview_reduction(const AppInterface& iface, std::size_t index) {
  const auto& views = iface.ui_state.views;
  if (index >= views.size()) return 1;
  const double zoom = double(views[index].zoom);
  if (!(zoom > 0.0) || zoom > 0.5) return 1;
  return std::uint32_t(std::min(std::floor(1.0 / zoom), 16.0));
}

// Else, while the live Gradient tool has an edit pending on the document, its preview copy; else,
// while a Patch drag moves the selection, the patch at the drag's offset; else the preview of an
// open command dialog.
std::optional<canvas::ShownInstead> shown_instead(const DialogContext& c, std::size_t index) {
  if (auto backdrop = transform_backdrop(c)) return backdrop;
  // An open Vudura Zazi or Perspective Warp session shows the document without its layer,
  // which it draws itself.
  if (const auto& puppet = distort_ui::distort(c.ui).puppet;
      puppet && c.docs.engine.active == index)
    return canvas::ShownInstead{puppet->backdrop, (std::uint64_t{1} << 61) + puppet->stamp, {}};
  if (const auto& persp = distort_ui::distort(c.ui).perspective;
      persp && c.docs.engine.active == index)
    return canvas::ShownInstead{persp->backdrop, (std::uint64_t{1} << 61) + persp->serial, {}};
  if (auto moving = move_ui::shown(c.ui, c.docs, index)) return moving;
  if (auto [doc, key] = gradient_ui::display_doc(c.ui, c.docs, index); doc)
    return canvas::ShownInstead{std::move(doc), key, {}, preview_reduction(c.ui, index)};
  if (auto [doc, key] = retouch_ui::patch_display_doc(c.ui, c.docs, index); doc)
    return canvas::ShownInstead{std::move(doc), key, retouch_ui::patch_changed(c.ui)};
  // Else the open adjustment dialog's own preview while it is in charge (with its Preview box
  // off, the document itself). Between the document and its previews over one base only the
  // region the adjustment can change is drawn again.
  if (adjust_preview::AdjustPreview* adjust = adjust_preview::update(c, index);
      adjust && adjust->live) {
    const std::uint64_t key = adjust->result ? adjust->result->second : 0;
    const std::uint64_t of_base = adjust_preview::display_key(adjust->base_key, 0);
    adjust->shown_key = key;
    auto changed = [of_base, area = adjust->region](
                       std::uint64_t other) -> std::optional<corvanthel_geom::Rect> {
      if (!adjust_preview::same_base(of_base, other)) return std::nullopt;
      return area;
    };
    if (!adjust->result)
      return canvas::ShownInstead{c.docs.engine.documents[index].doc, 0, std::move(changed)};
    return canvas::ShownInstead{adjust->result->first, key, std::move(changed)};
  }
  // Else the open Layer Style dialog's result.
  if (auto styled = layer_style::display_doc(c, index))
    return canvas::ShownInstead{std::move(styled->document), styled->key,
                                std::move(styled->changed)};
  // Else the live preview of an open command dialog.
  if (auto preview = filter_dialog::canvas_preview(c, index))
    return canvas::ShownInstead{std::move(preview->first), preview->second, {}};
  return std::nullopt;
}

const canvas::ShownInstead* or_null(const std::optional<canvas::ShownInstead>& v) {
  return v ? &*v : nullptr;
}

// A zoomed-out adjustment preview of a large document through its reduced proxy: rendered again
// when its parameters changed (only the region once it was drawn) or its textures are gone, then
// painted at the proxy's scale.
bool gpu_proxy_document(const CanvasContext& c, const ui::Painter& painter, ui::Rect canvas,
                        const ViewXform& xf, std::size_t doc_index,
                        const adjust_preview::GpuProxyView& proxy) {
  gpu_canvas::GpuCanvas& gpu = *c.canvas.gpu_canvas;
  const corvanthel_doc::Document& doc = *proxy.document;
  const std::uint64_t id = doc.id.value;
  const std::array<std::uint32_t, 2> size{doc.size.width, doc.size.height};
  const auto display =
      corvanthel_engine::canvas_color::canvas_display_for(c.docs.engine.color, doc, std::nullopt);
  const corvanthel_engine::display_color::CanvasDisplay* cd = display ? display->get() : nullptr;
  const bool resident = gpu.has(id, size);
  if (proxy.stale || !resident) {
    std::optional<gpu_canvas::DocRect> damage;
    if (proxy.rendered && resident)
      damage = gpu_canvas::DocRect{proxy.rect.x0, proxy.rect.y0, proxy.rect.x1, proxy.rect.y1};
    // While the preview's parameters change, what lies under its layer is drawn once.
    gpu.set_hold(adjust_preview::kPreviewLayerId ^ adjust_preview::kProxyLayerBit);
    // Kept by the canvas, the proxy is drawn only where the view shows it.
    const gpu_canvas::RefreshReport report = gpu.refresh(id, doc, damage, cd, proxy.document);
    gpu.set_hold(std::nullopt);
    if (report.kind == "lost") return false;
    c.canvas.gpu_info.record(report.kind, report.pixels, report.compose_ms, report.upload_ms);
    if (auto& record = adjust_preview::record(c.ui);
        record && record->gpu && record->gpu->factor == proxy.factor)
      record->gpu->rendered_key = proxy.params_key;
  }
  const float f = float(proxy.factor);
  const prefs::Preferences& p = c.docs.engine.prefs;
  gpu_canvas::CanvasCallback cb;
  cb.rect = {canvas.min.x, canvas.min.y, canvas.max.x, canvas.max.y};
  cb.document = id;
  cb.document_size = size;
  cb.center = {xf.center.x / f, xf.center.y / f};
  cb.view_key = gpu_canvas::view_key(painter.ctx().viewport_id().id.value(), doc_index);
  cb.zoom = xf.zoom * f;
  cb.display = std::uint8_t(sync_display_lut(c, doc, id, std::nullopt));
  cb.shadow = p.interface.canvas_border == prefs::CanvasBorder::DropShadow;
  gpu_canvas::GpuCanvas::paint(painter, canvas, cb);
  return true;
}

// A drag preview that may be drawn reduced (a live gradient edit on a zoomed-out view) through the
// GPU canvas as a proxy of `shown` at that factor, under the proxy documents' id: a drag frame
// composites and uploads what the screen shows, and the document's own textures stay as they are
// for the frame after the release.
bool gpu_reduced_preview(const CanvasContext& c, const ui::Painter& painter, ui::Rect canvas,
                         const ViewXform& xf, std::size_t doc_index,
                         const corvanthel_doc::Document& shown,
                         const canvas::ShownInstead& preview) {
  corvanthel_doc::Document proxy = corvanthel_compose::proxy::proxy_document(shown, preview.reduce);
  proxy.id = corvanthel_doc::DocId{proxy.id.value ^ adjust_preview::kProxyDocBit};
  const auto flip = [](auto& self, corvanthel_doc::LayerList& layers) -> void {
    for (corvanthel_doc::Layer& layer : layers.mut_all()) {
      layer.id = corvanthel_doc::LayerId{layer.id.value ^ adjust_preview::kProxyLayerBit};
      if (corvanthel_doc::LayerList* children = layer.children()) self(self, *children);
    }
  };
  flip(flip, proxy.layers);
  adjust_preview::GpuProxyView view;
  view.document = std::make_shared<const corvanthel_doc::Document>(std::move(proxy));
  view.params_key = preview.key;
  view.factor = std::int32_t(preview.reduce);
  view.stale = true;
  return gpu_proxy_document(c, painter, canvas, xf, doc_index, view);
}

// The document through the GPU canvas: refreshed where it changed, then painted by the canvas's
// paint callback with its shadow and checkerboard. False when the device is gone, so that the
// CPU path draws the frame.
bool gpu_document(const DialogContext& c, const ui::Painter& painter, std::size_t doc_index,
                  ui::Rect canvas, const ViewXform& xf) {
  gpu_canvas::GpuCanvas& gpu = *c.canvas.gpu_canvas;
  const corvanthel_engine::DocState& state = c.docs.engine.documents[doc_index];
  if (auto proxy = adjust_preview::gpu_proxy(c, doc_index, xf.zoom))
    return gpu_proxy_document(c, painter, canvas, xf, doc_index, *proxy);
  const auto backdrop = shown_instead(c, doc_index);
  const auto [shown, display_key] = display_doc(state, c.ui.gestures.live.get(), or_null(backdrop));
  if (backdrop && backdrop->reduce > 1 && display_key == backdrop->key &&
      corvanthel_compose::proxy::proxy_faithful(*shown))
    return gpu_reduced_preview(c, painter, canvas, xf, doc_index, *shown, *backdrop);
  const corvanthel_doc::Document& doc = *shown;
  const std::uint64_t id = state.doc->id.value;
  const std::array<std::uint32_t, 2> size{doc.size.width, doc.size.height};
  const corvanthel_engine::ColorState& color = c.docs.engine.color;
  const auto display = corvanthel_engine::canvas_color::canvas_display_for(color, doc, std::nullopt);
  const corvanthel_engine::display_color::CanvasDisplay* cd = display ? display->get() : nullptr;
  const std::uint64_t combined = (cd ? cd->signature : 0) ^ display_key;
  gpu_canvas::GpuCanvas::Shown& entry = gpu.shown[id];
  const bool resident = gpu.has(id, size);
  const LivePaint* live = c.ui.gestures.live.get();
  const LivePaint* painting = live && display_key == live->token ? live : nullptr;
  const bool drawn_all = !painting || (entry.live_token == painting->token &&
                                       entry.live_seen == painting->damage.size());
  if (!(entry.on_gpu && resident && entry.revision == state.revision && entry.key == combined &&
        drawn_all)) {
    const auto v = xf.visible_doc_rect();
    const auto clip = [](std::int64_t x, std::uint32_t hi) {
      return std::int32_t(std::clamp<std::int64_t>(x, 0, hi));
    };
    gpu.set_focus(gpu_canvas::DocRect{clip(v[0], size[0]), clip(v[1], size[1]),
                                      clip(v[2], size[0]), clip(v[3], size[1])});
    std::optional<gpu_canvas::DocRect> damage;
    if (entry.on_gpu && resident && painting && entry.revision == state.revision) {
      // A live stroke changed the working document only where it painted since.
      if (auto area =
              live_damage(*painting, {entry.revision, entry.key, entry.live_token, entry.live_seen},
                          combined, cd ? cd->signature : 0)) {
        const corvanthel_geom::Rect r = grown(*area, effect_reach(doc.layers));
        damage = gpu_canvas::DocRect{r.x0, r.y0, r.x1, r.y1};
      }
    } else if (entry.on_gpu && resident) {
      std::optional<corvanthel_geom::Rect> engine_damage = state.dirty_rect;
      if (engine_damage && !engine_damage->is_empty()) {
        engine_damage = grown(*engine_damage, effect_reach(state.doc->layers));
      }
      if (auto r = damage_since(entry.revision, entry.key, state.revision, display_key,
                                cd ? cd->signature : 0, engine_damage, or_null(backdrop))) {
        damage = gpu_canvas::DocRect{r->x0, r->y0, r->x1, r->y1};
      }
    }
    const std::uint64_t pref = std::uint64_t(c.docs.engine.prefs.performance.memory_usage_mb) << 20;
    if (pref != gpu.budget_pref || !resident || !gpu.memory_budget()) {
      const std::uint64_t budget = gpu_canvas::memory_budget(
          physical_memory(), pref, state.history.pixel_bytes(*state.doc));
      gpu.set_memory_budget(budget);
      gpu.budget_pref = pref;
      c.canvas.gpu_info.gpu_budget_mb = budget >> 20;
      c.canvas.gpu_info.budget_limit = pref;
    }
    // While the preview's parameters change, what lies under its layer is drawn once.
    gpu.set_hold(adjust_preview::kPreviewLayerId ^ adjust_preview::kProxyLayerBit);
    const gpu_canvas::RefreshReport report = gpu.refresh(id, doc, damage, cd);
    gpu.set_hold(std::nullopt);
    if (report.kind == "lost") return false;
    c.canvas.gpu_info.record(report.kind, report.pixels, report.compose_ms, report.upload_ms);
    if (report.reason) c.canvas.gpu_info.gpu_fallback = report.reason;
    if (report.kind.starts_with("gpu")) c.canvas.gpu_info.gpu_uploads = report.gpu_uploads;
    entry = {state.revision,
             combined,
             true,
             painting ? painting->token : 0,
             painting ? painting->damage.size() : 0,
             display_key};
  }
  // The checkerboard and gamut-warning style reaches the canvas through the preferences
  // runtime's tick.
  const prefs::Preferences& p = c.docs.engine.prefs;
  gpu_canvas::CanvasCallback cb;
  cb.rect = {canvas.min.x, canvas.min.y, canvas.max.x, canvas.max.y};
  cb.document = id;
  cb.document_size = size;
  cb.center = {xf.center.x, xf.center.y};
  cb.view_key = gpu_canvas::view_key(painter.ctx().viewport_id().id.value(), doc_index);
  cb.zoom = xf.zoom;
  cb.display = std::uint8_t(sync_display_lut(c, doc, id, std::nullopt));
  cb.shadow = p.interface.canvas_border == prefs::CanvasBorder::DropShadow;
  cb.pixel_grid = c.ui.ui_state.view_options.extras && c.ui.ui_state.view_options.show.pixel_grid;
  gpu_canvas::GpuCanvas::paint(painter, canvas, cb);
  return true;
}

// The marching ants around the document's selection while Extras and Show Selection Edges are
// on, traced at a scale matched to the zoom over the visible region and cached until the
// selection, the region or the scale change. A polygonal lasso about to replace the selection
// hides them; a floating selection made at the current revision shifts them by its offset.
void selection_ants(const CanvasContext& c, ui::Context& ctx, const ui::Painter& painter,
                    const corvanthel_engine::DocState& state, const ViewXform& xf) {
  const corvanthel_doc::Document& doc = *state.doc;
  const view_cmds::ViewOptions& options = c.ui.ui_state.view_options;
  if (!doc.selection || !options.extras || !options.show.selection_edges) return;
  if (!c.ui.ui_state.polygon_points.empty() && c.ui.ui_state.polygon_mode == "replace") return;
  const corvanthel_raster::Surface& mask = *doc.selection;
  const std::int32_t k = outline::scale_for(xf.zoom);
  const auto a = xf.to_doc(xf.rect.min), b = xf.to_doc(xf.rect.max);
  const corvanthel_geom::Rect region = outline::region_for(a[0], a[1], b[0], b[1], k);
  const std::uint64_t id = doc.id.value;
  const std::uint64_t key = outline::trace_key(mask, region, k, id);
  outline::Cache& cache = c.canvas.outline_cache;
  if (!(cache.valid && cache.doc == id && cache.key == key)) {
    const double start = now_ms();
    // The bounds cache is keyed by layer ids; the selection takes the document id with its top
    // bit flipped.
    const corvanthel_geom::Rect bounds = c.canvas.cached_bounds(id ^ (1ull << 63), mask);
    const corvanthel_geom::Rect r = region.intersect(bounds);
    cache = {id, key, true,
             std::make_shared<const std::vector<outline::Segment>>(
                 r.is_empty() ? std::vector<outline::Segment>{}
                              : outline::outline_scaled(mask, r, k))};
    c.canvas.gpu_info.span("outline", now_ms() - start);
  }
  ViewXform shifted = xf;
  if (state.floating && state.floating_revision == state.revision) {
    shifted.center =
        shifted.center - Vec2{float(state.floating_offset[0]), float(state.floating_offset[1])};
  }
  marching_ants_segments(painter, shifted, *cache.segments, ctx.input().time);
  ctx.request_repaint_after(0.1);
}

// The active layer's edges while Extras and Show Layer Edges are on, for a layer that keeps a
// pixel surface with something non-transparent on it.
void layer_edges(const CanvasContext& c, const ui::Painter& painter,
                 const corvanthel_engine::DocState& state, const ViewXform& xf) {
  const view_cmds::ViewOptions& options = c.ui.ui_state.view_options;
  if (!options.extras || !options.show.layer_edges || !state.active_layer()) return;
  const corvanthel_doc::Layer* layer = state.doc->layer(*state.active_layer());
  const corvanthel_raster::Surface* pixels = layer ? layer->content.pixels() : nullptr;
  if (pixels == nullptr) return;
  if (auto shape =
          canvas_overlays::layer_edges(xf, c.canvas.cached_bounds(layer->id.value, *pixels)))
    painter.add(std::move(*shape));
}

// The outline of the polygonal lasso being placed, ending at the pointer.
void lasso_preview(const AppInterface& iface, ui::Context& ctx, const ui::Painter& painter,
                   const ViewXform& xf) {
  if (iface.ui_state.polygon_points.empty()) return;
  canvas_overlays::Lasso lasso;
  lasso.points = iface.ui_state.polygon_points;
  const float phase = tool_feedback::ants_phase(ctx);
  painter.extend(canvas_overlays::lasso_preview(xf, lasso, ctx.input().pointer.pos, phase));
}

// The overlays of an active canvas after its input, in their fixed order. The items whose
// tools are not built yet keep their places and draw nothing: the magnetic lasso's hover, the
// crop overlay, the drag previews with the marquee read-out, the brush resize gesture, the Move
// tool's transform controls, the pop-ups (paint quick picker, layer picker, canvas tool menu),
// the smart guides, the tool overlays (type, transform, warps, retouch source, vector, analysis,
// gradient, slices) and the cursor with its badge and line preview.
void overlays(const DocumentsContext& c, ui::Context& ctx, const ui::Painter& painter,
              const corvanthel_doc::Document& doc, const ViewXform& xf) {
  const prefs::Preferences& p = c.docs.engine.prefs;
  const view_cmds::ViewOptions& options = c.ui.ui_state.view_options;
  const auto& g = p.guides_grid_and_slices;
  // Document grid.
  if (c.ui.ui_state.grid && options.extras) {
    rulers::GridSettings grid{std::max(g.gridline_every, 0.001),
                              rulers::unit_from(text_of(g.grid_unit)), g.subdivisions,
                              parse_hex(g.grid_color).value_or(Color32::from_rgb(0x8c, 0x8c, 0x8c)),
                              rulers::line_style_from(text_of(g.grid_style))};
    rulers::draw_grid(painter, xf, grid, metrics_of(doc),
                      rulers::points_per_inch(text_of(p.units_and_rulers.point_size)));
  }
  // Guides, with the one being dragged.
  if (options.extras && options.show.canvas_guides) {
    rulers::draw_guides(painter, xf, doc.guides, c.ui.ui_state.guides, c.ui.guide_drag,
                        parse_hex(g.guide_color).value_or(Color32::from_rgb(0x4a, 0xff, 0xff)),
                        rulers::line_style_from(text_of(g.guide_style)));
  }
  // The lasso being drawn.
  lasso_preview(c.ui, ctx, painter, xf);
  // The crop shield and frame, and the preview of the drag in progress.
  drag_previews(c.ui, ctx, painter, xf, {doc.size.width, doc.size.height},
                c.docs.engine.brush ? c.docs.engine.brush->size
                                    : corvanthel_paint::brush::BrushSettings{}.size);
  // The brush resize drag's disc and readout.
  (void)paint_mouse::draw_brush_resize(c, ctx, painter, xf);
  // The Zoom Tool's box.
  zoom_tool::draw(ctx, painter);
  // The ruler, the count markers and the notes.
  analysis_ui::draw_overlay(c, ctx, painter, xf);
  // The path outlines and the path tools' overlays.
  vector_ui::draw_overlay(c, ctx, painter, xf);
  // The smart guides of the snapping drag, the current tool's own overlay (the open text edit),
  // then the open transform.
  snap_ui::draw(c, ctx, painter, xf);
  if (const tools::ToolSpec& row = tools::spec(c.ui.ui_state.tool); row.overlay)
    row.overlay(c, ctx, painter, xf);
  // The artboards' outlines and names.
  artboard_ui::draw_frames(c, ctx, painter, xf);
  // The slices: with their tools, or with any tool while Extras shows them.
  slice_ui::draw_overlay(c, ctx, painter, xf);
  transform_tool::draw_overlay(c.ui, ctx, painter, xf);
  draw_transform_controls(c, ctx, painter, xf);
  if (distort_ui::distort(c.ui).puppet)
    puppet_ui::draw(*distort_ui::distort(c.ui).puppet, painter, xf);
  if (distort_ui::distort(c.ui).perspective)
    perspective_ui::draw(*distort_ui::distort(c.ui).perspective, painter, xf,
                         Tokens::get(ctx).accent);
  // The document's line border.
  if (p.interface.canvas_border == prefs::CanvasBorder::Line) {
    paint_line_border(painter, xf.doc_screen_rect(doc.size.width, doc.size.height));
  }
}

}  // namespace

std::optional<std::pair<ui::TextureId, float>> document_texture(const DialogContext& c,
                                                                ui::Context& ctx,
                                                                std::size_t index) {
  if (index >= c.docs.engine.documents.size()) return std::nullopt;
  const corvanthel_engine::DocState& state = c.docs.engine.documents[index];
  if (!state.doc) return std::nullopt;
  // The displayed document's conversion for the monitor; one that cannot be built shows the
  // composite unconverted.
  const corvanthel_engine::ColorState& color = c.docs.engine.color;
  const auto backdrop = shown_instead(c, index);
  const auto shown = display_doc(state, c.ui.gestures.live.get(), or_null(backdrop)).first;
  const auto display = corvanthel_engine::canvas_color::canvas_display_for(
      color, *shown, c.docs.engine.color.displays.current, &c.docs.engine.color.displays);
  const corvanthel_engine::display_color::CanvasDisplay* cd =
      display ? display->get() : nullptr;
  return c.canvas.cpu_canvas.ensure_texture(ctx, state, std::nullopt, cd, cd ? cd->signature : 0,
                                            c.ui.gestures.live.get(), or_null(backdrop));
}

View canvas_view(const CanvasWindowContext& c, ui::Ui& u, std::size_t doc_index, ui::Rect rect,
                 View view, bool active) {
  ui::Context ctx = u.ctx();
  const corvanthel_engine::DocState& state = c.docs.engine.documents[doc_index];
  // The frame's snapshot: a command sent by the tools' input below replaces the document, and a
  // step merged into the previous one keeps no other hold on this one.
  const std::shared_ptr<const corvanthel_doc::Document> snapshot = state.doc;
  const corvanthel_doc::Document& doc = *snapshot;
  const prefs::Preferences& p = c.docs.engine.prefs;
  const Tokens tokens = Tokens::get(ctx);
  const bool flip = c.ui.ui_state.view_options.flip_horizontal;
  const bool rulers_on = active && c.ui.ui_state.rulers;

  // 1. View upkeep on the canvas rectangle (less the ruler band on an active canvas).
  const ViewXform base =
      ViewXform::for_canvas(rect, view.zoom, {view.center[0], view.center[1]}, flip, rulers_on);
  const ui::Rect canvas = base.rect;
  if (view_upkeep(view_ref(view), doc.size.width, doc.size.height, canvas, p.tools.overscroll)) {
    ctx.request_repaint();
  }

  // 2. The canvas's own widget and clip.
  const ui::Id canvas_id = u.id().with("canvas").with(doc_index);
  const ui::Response response =
      u.interact(canvas.intersect(u.clip_rect()), canvas_id, ui::Sense::click_and_drag());
  ui::Ui area = u.child_ui_with_id(canvas, ui::Layout{}, canvas_id.with("area"));
  area.set_clip_rect(canvas.intersect(u.clip_rect()));
  const ui::Painter& painter = area.painter();

  ViewXform xf{canvas, view.zoom, {view.center[0], view.center[1]}, flip};

  // 3. Backdrop, around the document, which both paths below cover opaquely (the GPU canvas's
  // tiles over its checkerboard, or the white or checkerboard under the display texture).
  const ui::Rect doc_rect = xf.doc_screen_rect(doc.size.width, doc.size.height);
  paint_backdrop(ctx, painter, canvas, text_of(p.interface.canvas_color),
                 p.interface.canvas_custom_color, tokens, doc_rect);
  if (active && backdrop_color(text_of(p.interface.canvas_color), p.interface.canvas_custom_color)
                        .value_or(tokens.backdrop)
                        .a == 255)
    c.ui.canvas_painted = canvas.intersect(u.clip_rect());

  // 4. The document on the GPU path (not mirrored), else through its CPU display texture over
  // its shadow and checkerboard.
  const view_cmds::ViewOptions& options = c.ui.ui_state.view_options;
  const bool on_gpu =
      c.canvas.gpu_canvas && !flip && gpu_document(c, painter, doc_index, canvas, xf);
  if (!on_gpu) {
    if (p.interface.canvas_border == prefs::CanvasBorder::DropShadow) {
      paint_drop_shadow(painter, doc_rect);
    }
    const auto& t = p.transparency_and_gamut;
    paint_under_document(ctx, painter, doc_rect, checker_cell(text_of(t.grid_size)),
                         checker_colors(text_of(t.grid_colors), t.custom_light, t.custom_dark),
                         c.canvas.checker);
    if (auto texture = document_texture(c, ctx, doc_index)) {
      paint_document_texture(painter, doc_rect, texture->first, flip);
    }
  }
  // The canvas outside the artboards shows the backdrop colour.
  if (!doc.artboards().empty()) {
    const Color32 pasteboard =
        backdrop_color(text_of(p.interface.canvas_color), p.interface.canvas_custom_color)
            .value_or(tokens.backdrop);
    for (const ui::Rect& r : artboard_ui::pasteboard_rects(xf, doc))
      painter.rect_filled(r, {}, pasteboard);
  }
  // The channel view over the document image, on both paths.
  if (auto channels = channel_view::ensure(c, ctx, doc_index)) {
    paint_document_texture(painter, doc_rect, *channels, flip);
  }

  // 5. Over the document image, in a fixed order, later items covering earlier ones: the pixel
  // grid (the GPU canvas draws its own), the active layer's edges and the selection's ants.
  if (!on_gpu && options.extras && options.show.pixel_grid) {
    painter.extend(canvas_overlays::pixel_grid(xf, doc.size.width, doc.size.height));
  }
  layer_edges(c, painter, state, xf);
  selection_ants(c, ctx, painter, state, xf);

  // 6. Input. While the Hand drags, and on every inactive canvas, the overlays end here.
  Effective effective{c.ui.ui_state.tool, std::nullopt};
  const bool hand_drag = canvas_input(c, ctx, response, view, xf, active, effective);
  xf = ViewXform{canvas, view.zoom, {view.center[0], view.center[1]}, flip};
  if (active && !hand_drag) {
    overlays(c, ctx, painter, doc, xf);
    canvas_tool_menu::show(c, ctx);
    layer_pick_ui::show(c, ctx);
    canvas_cursor::show(c, ctx, painter, xf, effective.tool, effective.held, response.hovered(),
                        false);
  }

  // 7. Scrollbars.
  const double scroll_start = now_ms();
  const std::array<float, 2> before = view.center;
  (void)scrollbars::show(area, canvas, view_ref(view), flip, canvas_id, tokens);
  if (view.center != before) ctx.request_repaint();

  // 8. The active canvas's pointer, rulers and view.
  if (active) {
    const rulers::DocMetrics metrics = metrics_of(doc);
    const double ppi = rulers::points_per_inch(text_of(p.units_and_rulers.point_size));
    c.canvas.gpu_info.span("scrollbars", now_ms() - scroll_start);
    xf = ViewXform{canvas, view.zoom, {view.center[0], view.center[1]}, flip};
    const std::optional<Vec2> pointer = ctx.input().pointer.pos;
    c.ui.pointer_doc =
        pointer && canvas.contains(*pointer) ? std::optional(xf.to_doc(*pointer)) : std::nullopt;
    if (rulers_on) {
      if (auto finished = rulers::draw_rulers(u, rect, xf,
                                              rulers::unit_from(text_of(p.units_and_rulers.rulers)),
                                              metrics, ppi, tokens, c.ui.guide_drag)) {
        finished->position = snap_ui::snap_guide(c, ctx, finished->orientation, finished->position);
        if (auto cmd = rulers::finish_drag(*finished, doc.size.width, doc.size.height)) {
          (void)c.shell.run_command(cmd->id, cmd->params);
          if (cmd->show_guides) c.ui.ui_state.guides = true;
        }
      }
    }
    // A new guide follows the snap lines while it is dragged.
    if (c.ui.guide_drag && c.ui.guide_drag->kind == rulers::GuideDrag::Kind::New) {
      c.ui.guide_drag->position =
          snap_ui::snap_guide(c, ctx, c.ui.guide_drag->orientation, c.ui.guide_drag->position);
    }
    if (doc_index < c.ui.ui_state.views.size()) c.ui.ui_state.views[doc_index] = view;
  }
  return view;
}

std::optional<ui::TextureId> navigator_texture(const DialogContext& c, ui::Context& ctx,
                                               std::size_t index) {
  // While an adjustment preview changes, the thumbnail follows at most every 200 ms.
  if (const auto& preview = adjust_preview::record(c.ui);
      preview && preview->live && index < c.docs.engine.documents.size() &&
      c.docs.engine.documents[index].doc &&
      preview->doc_id == c.docs.engine.documents[index].doc->id.value &&
      now_ms() - preview->updated_ms < 200.0)
    if (const CanvasCache* kept = c.canvas.cpu_canvas.entry(preview->doc_id, 0);
        kept && kept->texture)
      return kept->texture.id();
  auto texture = document_texture(c, ctx, index);
  if (!texture) return std::nullopt;
  return texture->first;
}

std::optional<Rect> transform_controls_rect(const DocumentsView& view, const ViewXform& xf) {
  const UiState& ui = view.ui.ui_state;
  if (!tools::spec(ui.tool).has(tools::kMovesLayers) || !ui.tool_options.move_show_transform ||
      ui.transform || view.ui.gestures.drag)
    return std::nullopt;
  const auto* state = view.docs.engine.active_doc();
  const auto active = state != nullptr ? state->active_layer() : std::nullopt;
  if (!active || state->doc->layer(*active) == nullptr) return std::nullopt;
  const corvanthel_doc::Document& doc = *state->doc;
  if (corvanthel_engine::extra_cmds::has_background_layer(doc) && doc.layers.begin()->id == *active)
    return std::nullopt;
  const corvanthel_geom::Rect b = corvanthel_engine::transform_cmds::transform_bounds(doc, *active);
  if (b.is_empty()) return std::nullopt;
  const Vec2 a = xf.to_screen(Vec2{float(b.x0), float(b.y0)});
  const Vec2 c = xf.to_screen(Vec2{float(b.x1), float(b.y1)});
  return Rect::from_min_max(Vec2{std::min(a.x, c.x), std::min(a.y, c.y)},
                            Vec2{std::max(a.x, c.x), std::max(a.y, c.y)});
}

void begin_transform_controls_at(const TransformContext& c, ui::Context& ctx, const ViewXform& xf,
                                 Vec2 at) {
  const auto box = transform_controls_rect(c, xf);
  if (!box) return;
  const auto handles = control_handles(*box);
  const bool on_handle = std::ranges::any_of(
      handles, [&](Vec2 h) { return std::hypot(h.x - at.x, h.y - at.y) < 12.0f; });
  const float out = outside_by(*box, at);
  if (!on_handle && !(out > 5.0f && out <= 18.0f)) return;
  if (auto begun = transform_tool::begin(c, ctx); !begun) {
    c.ui.ui_state.status = begun.error();
    c.ui.ui_state.status_error = true;
  }
}

}  // namespace corvanthel_ui::canvas
