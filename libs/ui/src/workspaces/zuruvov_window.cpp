// The Zuruvov window: the tool column, the preview with its view, overlays and pointer events,
// the options panel and OK and Cancel, drawn as a modal window over the application.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_base/float_text.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/layer_pixels.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_ui/zuruvov_ui.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::zuruvov_ui {

namespace {

namespace uik = corvanthel_uikit;
namespace zur = corvanthel_algo::zuruvov;
using corvanthel_geom::Point;
using uik::Rect;
using uik::Vec2;

// One entry of the tool column. An empty name makes tooltip() use the lasso text instead, and
// gap_after puts extra space below the button to set groups apart.
struct ToolButton {
  ZuruvovTool tool;
  std::string_view icon;
  std::string_view name;
  char key;  // 0: none
  bool gap_after;
};
// The order here is the order on screen, top to bottom. The array size is fixed, so adding a tool
// means raising the 11 as well. The whole-field operations such as ReconstructAll have no entry,
// because the options panel starts them.
constexpr std::array<ToolButton, 11> kToolButtons = {{
    {ZuruvovTool::ForwardWarp, "liq-smudge", "Forward Warp", 'W', false},
    {ZuruvovTool::Reconstruct, "liq-reconstruct", "Reconstruct", 'R', false},
    {ZuruvovTool::Smooth, "liq-smooth", "Smooth", 'E', true},
    {ZuruvovTool::TwirlCw, "liq-twirl", "Twirl Clockwise", 'C', false},
    {ZuruvovTool::TwirlCcw, "undo-2", "Twirl Counterclockwise", 0, false},
    {ZuruvovTool::Pucker, "liq-shrink", "Pucker", 'S', false},
    {ZuruvovTool::Bloat, "liq-blow", "Bloat", 'B', false},
    {ZuruvovTool::PushLeft, "liq-pleft", "Push Left", 'O', true},
    {ZuruvovTool::Freeze, "lock", "Freeze Mask", 'F', false},
    {ZuruvovTool::Thaw, "lock-open", "Thaw Mask", 'D', true},
    {ZuruvovTool::LassoMask, "lasso", "", 'L', false},
}};

constexpr std::string_view kLassoTip =
    "Freeze Lasso: drag to freeze an area, Alt-drag to thaw it (L)";

const uik::Id kWindow = uik::Id::from("zuruvov-window");
const uik::Id kOffset = uik::Id::from("zuruvov-window-offset");

// What the buttons asked for in this frame. body() only records it; show() acts on it once the
// window is drawn and the queued pointer events are handled.
enum class Action : std::uint8_t { None, Ok, Cancel };

// The tools that keep working while the pointer rests.
bool repeats(ZuruvovTool tool) {
  // Preview() sends these tools a Move at an unchanged position once enough time has passed. The
  // three excluded here get a new sample only when the pointer moves.
  return tool != ZuruvovTool::ForwardWarp && tool != ZuruvovTool::PushLeft &&
         tool != ZuruvovTool::LassoMask;
}

// Draws the tool buttons and stores a clicked one in d.opts.tool. The child area is 36 points
// wide, inset by 6 on both sides of the 48-point column, which leaves room for the 34-point
// buttons.
void tool_column(uik::Ui& ui, Rect column, ZuruvovDialog& d) {
  uik::Ui col = ui.child_ui(Rect::from_min_max({column.min.x + 6.0f, column.min.y + 8.0f},
                                               {column.min.x + 42.0f, column.max.y - 8.0f}),
                            uik::Layout::top_down(uik::Align::Center));
  for (const ToolButton& b : kToolButtons) {
    const std::string tip = tooltip(b.tool);
    if (icons::button(col, b.icon, d.opts.tool == b.tool, tip, 34.0f).clicked())
      d.opts.tool = b.tool;
    if (b.gap_after) col.add_space(6.0f);
  }
}

// The settings are edited in place in d.opts, so a change to the mesh, mask or backdrop shows from
// the next preview() that draws. The buttons act on the dialog at once instead of going through
// the pointer queue.
void options_panel(uik::Ui& ui, ZuruvovDialog& d, uik::Color32 status_color) {
  ui.spacing_mut().item_spacing.y = 6.0f;
  widgets::section_label(ui, i18n::t("Brush Tool Options"));
  (void)widgets::slider_row(ui, i18n::t("Size"), d.opts.size, {1.0f, 3000.0f}, "");
  (void)widgets::slider_row(ui, i18n::t("Density"), d.opts.density, {0.0f, 100.0f}, "");
  (void)widgets::slider_row(ui, i18n::t("Pressure"), d.opts.pressure, {0.0f, 100.0f}, "");
  (void)widgets::slider_row(ui, i18n::t("Rate"), d.opts.rate, {0.0f, 100.0f}, "");
  widgets::hairline(ui);
  widgets::section_label(ui, i18n::t("Brush Reconstruct Options"));
  (void)widgets::slider_row(ui, i18n::t("Amount"), d.opts.reconstruct_amount, {0.0f, 100.0f}, "%");
  ui.horizontal([&](uik::Ui& row) {
    if (widgets::secondary_button(row, "Reconstruct", 110.0f).clicked())
      d.global(ZuruvovTool::ReconstructAll, static_cast<double>(d.opts.reconstruct_amount));
    if (widgets::secondary_button(row, "Restore All", 110.0f).clicked()) d.restore_all();
  });
  widgets::hairline(ui);
  widgets::section_label(ui, i18n::t("Mask Options"));
  ui.horizontal([&](uik::Ui& row) {
    // The mask buttons pass no amount, unlike Reconstruct above, which hands over the percentage
    // from its slider.
    if (widgets::secondary_button(row, "None", 70.0f).clicked())
      d.global(ZuruvovTool::ThawAll, std::nullopt);
    if (widgets::secondary_button(row, "Mask All", 80.0f).clicked())
      d.global(ZuruvovTool::FreezeAll, std::nullopt);
    if (widgets::secondary_button(row, "Invert All", 80.0f).clicked())
      d.global(ZuruvovTool::InvertFreeze, std::nullopt);
  });
  widgets::hairline(ui);
  widgets::section_label(ui, i18n::t("View Options"));
  (void)widgets::checkbox(ui, d.opts.show_mesh, "Show Mesh");
  ui.horizontal([&](uik::Ui& row) {
    (void)row.label(std::string(i18n::t("Mesh Size")));
    // The numbers are indexes into kDivisions in mesh_lines(), so both tables must keep the same
    // order: 0 gives 64 divisions and the closest lines, 2 gives 24.
    static constexpr std::array<std::pair<std::uint8_t, std::string_view>, 3> kSizes = {
        {{0, "Small"}, {1, "Medium"}, {2, "Large"}}};
    (void)widgets::dropdown(row, "zuruvov-mesh-size", d.opts.mesh_size, kSizes, 110.0f);
  });
  (void)widgets::checkbox(ui, d.opts.show_mask, "Show Mask");
  (void)widgets::checkbox(ui, d.opts.show_backdrop, "Show Backdrop");
  if (d.opts.show_backdrop)
    (void)widgets::slider_row(ui, i18n::t("Opacity"), d.opts.backdrop_opacity, {0.0f, 100.0f}, "");
  widgets::hairline(ui);
  const std::string status =
      fmt::format("{}{}{}{}{:.2f}{}", d.strokes.size(), i18n::t(" stroke(s) · field "),
                  corvanthel_base::float_text(d.field.scale), i18n::t(" px/node · dab "), d.dab_ms,
                  i18n::t(" ms"));
  // The text is painted directly, which takes up no room in the layout, so a 14-point strip is
  // reserved for it first.
  const Rect at = ui.allocate_space({ui.available_width(), 14.0f});
  ui.painter().text({at.min.x, at.center().y}, uik::Align2::left_center(), status,
                    uik::FontId{11.0f, uik::FontFamily::proportional()}, status_color);
}

// The preview: view, drawing and the events of this frame.
void preview(const EditContext& c, uik::Ui& ui, Rect area, ZuruvovDialog& d) {
  uik::Context ctx = ui.ctx();
  const Tokens t = paint_util::tokens_of(ui);
  const double w = static_cast<double>(d.bounds.width());
  const double h = static_cast<double>(d.bounds.height());
  d.preview_rect = area;
  // A zoom of zero or less means the view was never fitted. This has to wait until here because
  // the size of the area is known only while drawing.
  if (d.view.zoom <= 0.0f) d.view.fit(area.size(), w, h);
  const uik::Response r = ui.interact(area, kWindow.with("preview"), uik::Sense::click_and_drag());
  const auto& input = ctx.input();
  const Vec2 mid = area.center();
  const std::optional<Vec2> pointer = input.pointer.pos;
  // Being inside the rectangle is not enough: hovered() also has to agree, so that the wheel and
  // the brush circle don't react when the pointer belongs to another widget.
  const bool over = pointer && area.contains(*pointer) && r.hovered();
  // Zooming comes before any coordinate is converted, so the drawing and the events of this frame
  // share one view.
  if (over && input.scroll_delta.y != 0.0f) d.view.wheel(*pointer - mid, input.scroll_delta.y);

  // Drawing.
  const uik::Painter painter = ui.painter().with_clip_rect(area);
  const Vec2 o = d.view.to_screen(mid, 0.0, 0.0);
  const Vec2 e = d.view.to_screen(mid, w, h);
  const Rect doc_rect = Rect::from_min_max(o, e);
  widgets::checker(painter, doc_rect.intersect(area), 8.0f);
  const Rect full_uv = Rect::from_min_max({0.0f, 0.0f}, {1.0f, 1.0f});
  if (d.opts.show_backdrop && d.backdrop_texture) {
    // Turns the percentage into an alpha byte, rounded down: 50 gives 127.5 and so 127, 100 gives
    // 255. The tint is premultiplied, so the same value goes into the colour channels to fade the
    // image without changing its hue.
    const auto a = static_cast<std::uint8_t>(
        std::min(std::floor(d.opts.backdrop_opacity / 100.0f * 255.0f), 255.0f));
    painter.image(d.backdrop_texture.id(), doc_rect, full_uv,
                  uik::Color32::from_rgba_premultiplied(a, a, a, a));
  }
  if (d.preview_texture) {
    // The proxy is a scaled copy, so its size in document units is its pixel count times its
    // scale: 500 pixels at scale 4 cover 2000. Using that extent rather than w and h keeps the
    // proxy's pixels at their true scale.
    const double pw = static_cast<double>(d.proxy.width) * d.proxy.scale;
    const double ph = static_cast<double>(d.proxy.height) * d.proxy.scale;
    painter.image(d.preview_texture.id(), Rect::from_min_max(o, d.view.to_screen(mid, pw, ph)),
                  full_uv, uik::Color32::white());
  }
  if (d.opts.show_mask && d.mask_texture) {
    const double cell = d.field.scale;
    // Field nodes sit on pixel centres, the first at 0.5, and each mask texel is centred on its
    // node. The image therefore starts half a cell before it: with a cell of 4 it starts at -1.5,
    // and the first texel spans -1.5 to 2.5 around 0.5.
    const double x0 = 0.5 - cell / 2.0;
    const double span_x = static_cast<double>(d.field.cols) * cell;
    const double span_y = static_cast<double>(d.field.rows) * cell;
    painter.image(d.mask_texture.id(),
                  Rect::from_min_max(d.view.to_screen(mid, x0, x0),
                                     d.view.to_screen(mid, x0 + span_x, x0 + span_y)),
                  full_uv, uik::Color32::white());
  }
  if (d.opts.show_mesh) {
    const uik::Stroke line{0.75f, uik::Color32::from_rgba_unmultiplied(74, 74, 74, 210)};
    for (const auto& [a, b] : mesh_lines(d.field, w, h, d.opts.mesh_size).segments)
      painter.line_segment(d.view.to_screen(mid, a.x, a.y), d.view.to_screen(mid, b.x, b.y), line);
  }
  // A single point makes no line yet. The path is left open while dragging, and its colour tells
  // thawing with Alt from freezing.
  if (d.lasso && d.lasso->points.size() >= 2) {
    std::vector<Vec2> pts;
    pts.reserve(d.lasso->points.size());
    for (const Point& p : d.lasso->points) pts.push_back(d.view.to_screen(mid, p.x, p.y));
    painter.path(std::move(pts), false, uik::Color32::transparent(),
                 uik::Stroke{1.0f, d.lasso->modifiers.alt ? t.warning : t.accent});
  }
  if (over) {
    const auto at = d.view.to_doc(mid, *pointer);
    d.hover = at;
    if (d.opts.tool != ZuruvovTool::LassoMask) {
      // The size is a diameter in document pixels, so the circle grows with the zoom: size 100 at
      // zoom 0.5 has a radius of 25 points.
      const float radius = d.opts.size / 2.0f * d.view.zoom;
      // A thinner white ring over a black one keeps the outline visible on both dark and light
      // pixels.
      painter.circle_stroke(*pointer, radius, uik::Stroke{1.5f, uik::Color32::black()});
      painter.circle_stroke(*pointer, radius, uik::Stroke{0.75f, uik::Color32::white()});
    }
  }
  painter.rect_stroke(doc_rect, {}, uik::Stroke{1.0f, t.border});

  // Events.
  d.queued_modifiers = input.modifiers;
  // The release of the middle button still counts as panning, so the last frame of such a drag is
  // not taken for a brush stroke.
  const bool panning =
      input.key_down(uik::Key::Space) || input.pointer.down[2] || input.pointer.released[2];
  // Without a pointer this is just a zero placeholder; the branches below that send p as a Press
  // or Move check pointer first.
  const std::array<double, 2> p = pointer ? d.view.to_doc(mid, *pointer) : std::array<double, 2>{};
  const double now = clock_ms(c.ui);
  bool queued = false;
  // Strokes already queued this frame count as current for what follows.
  const bool current = d.current.has_value();
  // Dragging moves the content along with the pointer, so the centre goes the other way, scaled to
  // document units: 30 points to the right at zoom 2 lowers centre[0] by 15. No Move is queued
  // meanwhile, but the end of a stroke is still detected below.
  if (panning && (r.dragged() || r.is_pointer_button_down_on())) {
    const Vec2 delta = r.drag_delta();
    d.view.centre[0] -= static_cast<double>(delta.x) / d.view.zoom;
    d.view.centre[1] -= static_cast<double>(delta.y) / d.view.zoom;
  } else if (!d.lasso) {
    // Checking the held button as well as the drag start begins the stroke at the press itself,
    // without waiting for the pointer to travel. A lasso starts through this Press too, since
    // d.lasso is not set yet.
    if ((r.drag_started() || r.is_pointer_button_down_on()) && !current && pointer) {
      d.queued.push_back({PointerEvent::Kind::Press, 1.0f, p[0], p[1]});
      queued = true;
    } else if (current && pointer && (r.is_pointer_button_down_on() || r.dragged())) {
      const bool moved = p[0] != d.current->last[0] || p[1] != d.current->last[1];
      // A resting pointer repeats at most about 30 times a second: 20 ms after the last sample
      // nothing is queued, 34 ms after it a Move is. A moved pointer is sampled without this wait.
      if (moved || (repeats(d.current->stroke.tool) && now - d.last_sample_ms > 33.0)) {
        d.queued.push_back({PointerEvent::Kind::Move, 1.0f, p[0], p[1]});
        queued = true;
      }
    }
  } else if (r.dragged() && pointer) {
    d.queued.push_back({PointerEvent::Kind::Move, 1.0f, p[0], p[1]});
    queued = true;
  }
  // The end of a stroke, also after the pointer left the preview.
  const bool stopped = r.drag_stopped() || !input.pointer.primary_down();
  if (!d.lasso) {
    // A click can begin and end within one frame. The stroke is then not current yet, and the
    // Press queued above is the only sign that a Release is due.
    const bool pressed_now =
        !d.queued.empty() && d.queued.front().kind == PointerEvent::Kind::Press;
    if ((r.drag_stopped() || (current && !input.pointer.primary_down())) &&
        (current || pressed_now)) {
      // A running stroke ends at its last sample rather than at the pointer, which may be outside
      // the preview or gone. For a click within one frame, the press position serves.
      const std::array<double, 2> at =
          current ? std::array<double, 2>{d.current->last[0], d.current->last[1]} : p;
      d.queued.push_back({PointerEvent::Kind::Release, 1.0f, at[0], at[1]});
    }
  } else if (stopped) {
    // This relies on a lasso holding at least one point from the moment it exists.
    const Point last = d.lasso->points.back();
    d.queued.push_back({PointerEvent::Kind::Release, 1.0f, last.x, last.y});
  }
  // The events are applied in show() after this drawing, so their effect needs another frame to
  // appear.
  if (queued) ctx.request_repaint();
}

// Lays out and draws the inside of the window: 48 points for the tools on the left, 292 for the
// options on the right, and the rest for the preview. The tool column runs before the preview, so
// a newly picked tool already applies in the same frame.
void body(const EditContext& c, uik::Ui& ui, ZuruvovDialog& d, Action& action) {
  uik::Context ctx = ui.ctx();
  // The textures must be brought up to date before preview() paints them.
  d.upload(ctx);
  const Tokens t = paint_util::tokens_of(ui);
  const Rect r = ui.available_rect_before_wrap();
  (void)ui.allocate_rect(r, uik::Sense::hover());
  const Rect column = Rect::from_min_max(r.min, {r.min.x + 48.0f, r.max.y});
  const Rect panel = Rect::from_min_max({r.max.x - 292.0f, r.min.y}, r.max);
  const Rect view = Rect::from_min_max({column.max.x, r.min.y}, {panel.min.x, r.max.y});
  ui.painter().rect_filled(column, {}, t.surface_bg);
  ui.painter().rect_filled(panel, {}, t.surface_bg);
  ui.painter().rect_filled(view, {}, t.backdrop);
  ui.painter().vline(column.max.x, r.min.y, r.max.y, uik::Stroke{1.0f, t.hairline});
  ui.painter().vline(panel.min.x, r.min.y, r.max.y, uik::Stroke{1.0f, t.hairline});
  tool_column(ui, column, d);
  preview(c, ui, view, d);
  // The buttons stay fixed at the bottom of the panel. The options end 8 points above them and
  // scroll, so a low window never pushes OK and Cancel out of reach.
  const Rect buttons = Rect::from_min_max({panel.min.x + 14.0f, panel.max.y - 48.0f},
                                          {panel.max.x - 14.0f, panel.max.y - 16.0f});
  uik::Ui options = ui.child_ui(Rect::from_min_max({panel.min.x + 14.0f, panel.min.y + 12.0f},
                                                   {panel.max.x - 14.0f, buttons.min.y - 8.0f}),
                                uik::Layout::top_down(uik::Align::Min));
  uik::ScrollArea(kWindow.with("options"))
      .with_auto_shrink(false)
      .show(options, [&](uik::Ui& inner) { options_panel(inner, d, t.text_muted); });
  uik::Ui row = ui.child_ui(buttons, uik::Layout::right_to_left(uik::Align::Center));
  const widgets::DialogButton kButtons[] = {{"OK", 84.0f, widgets::ButtonRole::Primary, true},
                                            {"Cancel", 84.0f, widgets::ButtonRole::Cancel, true}};
  if (const auto clicked = widgets::dialog_buttons(row, kButtons))
    action = *clicked == widgets::ButtonRole::Primary ? Action::Ok : Action::Cancel;
}

// Composites the document without the edited layer once, for the backdrop.
void make_backdrop(const EditContext& c, uik::Context& ctx, ZuruvovDialog& d) {
  // Without an active document no texture is set. The preview then skips the backdrop, and show()
  // tries again on the next frame.
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return;
  // The edited layer is left out because the preview draws its distorted version on top; otherwise
  // the undistorted layer would show through beneath it.
  const auto hidden = layer_pixels::without_layer(*state->doc, d.layer);
  const auto buffer = corvanthel_compose::render_tiled(*hidden, d.bounds, 256);
  corvanthel_raster::Surface surface(corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
  std::vector<float> values;
  values.reserve(buffer.pixels.size() * 4);
  // Flattens the four-channel pixels into one run of floats, the form in which the region is
  // passed to write_region.
  for (const auto& p : buffer.pixels) values.insert(values.end(), {p[0], p[1], p[2], p[3]});
  surface.write_region(buffer.rect, values);
  d.backdrop_texture =
      ctx.load_texture("zuruvov-backdrop", layer_pixels::surface_image(surface, d.bounds, 1600));
}

}  // namespace

// ---- the view ----

Vec2 PreviewView::to_screen(Vec2 mid, double x, double y) const {
  // The centre is the document point shown at mid, the middle of the preview. With centre 100 and
  // zoom 2, document x 110 lands 20 points right of mid.
  return {static_cast<float>(mid.x + (x - centre[0]) * zoom),
          static_cast<float>(mid.y + (y - centre[1]) * zoom)};
}

// The exact inverse of to_screen(). It divides by zoom, so the view must have been fitted before.
std::array<double, 2> PreviewView::to_doc(Vec2 mid, Vec2 p) const {
  return {centre[0] + (p.x - mid.x) / zoom, centre[1] + (p.y - mid.y) / zoom};
}

void PreviewView::fit(Vec2 size, double width, double height) {
  // The tighter side decides, after taking 40 points off each dimension for a margin. An area of
  // 940 by 640 with a document of 1800 by 1000 gives min(0.5, 0.6), so zoom 0.5. The lower bound
  // of 1 avoids dividing by zero for an empty document, and the clamp keeps the zoom positive even
  // when the area is smaller than the margin.
  const double z =
      std::min((size.x - 40.0) / std::max(width, 1.0), (size.y - 40.0) / std::max(height, 1.0));
  zoom = static_cast<float>(std::clamp(z, 0.01, 4.0));
  centre = {width / 2.0, height / 2.0};
}

void PreviewView::wheel(Vec2 q, float d) {
  const float before = zoom;
  // The exponential makes equal scroll steps multiply the zoom by equal factors, so scrolling back
  // by the same amount restores it, unless a limit was reached.
  const float after = std::clamp(before * std::exp(d / 200.0f), 0.01f, 32.0f);
  // Keeps the document point under the pointer in place. With q.x 100 and zoom going from 1 to 2,
  // the centre moves by 100 - 50 = 50, and the point is still centre + 100 / 2. At a zoom limit
  // before equals after, and nothing shifts.
  centre[0] += q.x / before - q.x / after;
  centre[1] += q.y / before - q.y / after;
  zoom = after;
}

// ---- the pieces ----

std::string tooltip(ZuruvovTool tool) {
  for (const ToolButton& b : kToolButtons) {
    if (b.tool != tool) continue;
    if (b.name.empty()) return std::string(i18n::t(kLassoTip));
    std::string out(i18n::t(b.name));
    if (b.key != 0) out += fmt::format(" ({})", b.key);
    return out;
  }
  // Reached for tools that have no button, such as FreezeAll.
  return {};
}

// Finds the mesh as contour lines. Each lattice point gets its displaced x and y, and the segments
// join the places where that coordinate equals a multiple of the spacing. The segments are in
// undisplaced document coordinates, so a field of zeros gives straight lines and a distorted one
// gives bent lines.
MeshLines mesh_lines(const zur::ZuruvovField& field, double width, double height,
                     std::uint8_t mesh_size) {
  static constexpr std::array<double, 3> kDivisions = {64.0, 40.0, 24.0};
  MeshLines out;
  // The longer side sets the spacing, which keeps the mesh cells square. A width of 1280 with size
  // 0 gives 20, and a step of 5. Sizes above 2 are treated as Large instead of reading past the
  // table.
  out.spacing = std::max(width, height) / kDivisions[std::min<std::uint8_t>(mesh_size, 2)];
  out.step = out.spacing / 4.0;
  // Written as a negation so that NaN is caught along with zero. Going on would divide by the
  // step.
  if (!(out.step > 0.0)) return out;
  // The extra one turns a count of cells into a count of points, and ceil lets the lattice reach
  // the far edge: 1280 / 5 gives 257 points.
  const auto nx = static_cast<std::size_t>(std::ceil(width / out.step)) + 1;
  const auto ny = static_cast<std::size_t>(std::ceil(height / out.step)) + 1;
  // The displaced positions of the lattice.
  std::vector<std::array<double, 2>> moved(nx * ny);
  const double ox = field.rect.x0;
  const double oy = field.rect.y0;
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      const double x = static_cast<double>(i) * out.step;
      const double y = static_cast<double>(j) * out.step;
      const auto [dx, dy] =
          zur::bilinear(field.offsets, field.cols, field.rows, (x - ox - 0.5) / field.scale,
                        (y - oy - 0.5) / field.scale);
      moved[j * nx + i] = {x + dx, y + dy};
    }
  const double s = out.spacing;
  // Axis 0 follows the displaced x and gives the upright lines; axis 1 follows the displaced y and
  // gives the level ones.
  for (int axis = 0; axis < 2; ++axis) {
    for (std::size_t j = 0; j + 1 < ny; ++j)
      for (std::size_t i = 0; i + 1 < nx; ++i) {
        // Corners in order round the cell, with their undisplaced positions.
        const std::array<std::pair<std::size_t, std::size_t>, 4> corners = {
            {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
        std::array<double, 4> v{};
        std::array<Point, 4> at{};
        for (std::size_t k = 0; k < 4; ++k) {
          const auto [ci, cj] = corners[k];
          v[k] = moved[cj * nx + ci][static_cast<std::size_t>(axis)];
          at[k] = {static_cast<double>(ci) * out.step, static_cast<double>(cj) * out.step};
        }
        const double lo = *std::min_element(v.begin(), v.end());
        const double hi = *std::max_element(v.begin(), v.end());
        // Visits the multiples of the spacing that fall within this cell. Corner values from 18 to
        // 23 with a spacing of 20 start at ceil(0.9) = 1, so level 20 is drawn, and 40 ends the
        // loop. A strongly stretched cell can hold several levels.
        for (double k = std::ceil(lo / s); k * s <= hi; k += 1.0) {
          // A corner on the line counts as past it, so that a line through corners is drawn
          // once, by the cells before it.
          const double level = k * s;
          std::array<Point, 4> crossings{};
          std::size_t n = 0;
          for (std::size_t e = 0; e < 4; ++e) {
            const double a = v[e];
            const double b = v[(e + 1) % 4];
            // An edge counts when its ends lie on different sides of the level. For level 20, an
            // edge from 15 to 20 is crossed, and one from 20 to 25 is not. Crossed ends always
            // differ, so the division below cannot be by zero.
            if ((a >= level) == (b >= level)) continue;
            // Linear interpolation along the edge: from 18 to 23, level 20 lies at 2 / 5 = 0.4 of
            // the way.
            const double f = (level - a) / (b - a);
            const Point& pa = at[e];
            const Point& pb = at[(e + 1) % 4];
            crossings[n++] = {pa.x + (pb.x - pa.x) * f, pa.y + (pb.y - pa.y) * f};
          }
          // Going once round a closed cell changes sides an even number of times, so n is 0, 2 or
          // 4 and the crossings pair up with none left over. Pairs that meet in one point would
          // have no length and are dropped.
          for (std::size_t q = 0; q + 1 < n; q += 2)
            if (crossings[q] != crossings[q + 1])
              out.segments.emplace_back(crossings[q], crossings[q + 1]);
        }
      }
  }
  return out;
}

// Takes the available area less a margin, within a largest and a smallest size, but never more
// than the area itself. For the width, 2000 gives 1280, 1000 gives 936, 500 gives 480 and 400
// gives 400. The final min comes last so that the smallest size yields to a tiny screen.
Vec2 window_size(Vec2 area) {
  const auto side = [](float a, float margin, float most, float least) {
    return std::min(std::max(std::min(a - margin, most), least), a);
  };
  return {side(area.x, 64.0f, 1280.0f, 480.0f), side(area.y, 48.0f, 860.0f, 360.0f)};
}

std::string title(const ZuruvovDialog& d) {
  // Before the first fit the zoom is not usable yet, so the title shows 100%.
  const double percent = d.view.zoom <= 0.0f ? 100.0 : static_cast<double>(d.view.zoom) * 100.0;
  return fmt::format("{} ({}, {:.0f}%)", i18n::t("Zuruvov"), d.layer_name, percent);
}

void show(const EditContext& c, uik::Context& ctx) {
  // An empty slot means the window is closed, and then nothing is drawn.
  auto& slot = distort_ui::distort(c.ui).zuruvov;
  if (!slot) return;
  ZuruvovDialog& d = *slot;
  const std::string heading = title(d);
  // Made on first need and then reused, since compositing the document in each frame would be
  // costly.
  if (d.opts.show_backdrop && !d.backdrop_texture) make_backdrop(c, ctx, d);
  const Rect area = dialogs::placement_area(ctx.screen_rect());
  const Vec2 size = window_size(area.size());
  // The position is kept as an offset from the middle of the area, so the window stays centred
  // until it is dragged and follows when the screen size changes.
  const Vec2 offset = ctx.data().get_temp<Vec2>(kOffset).value_or(Vec2{});
  const Vec2 centre = area.center() + offset;
  Action action = Action::None;
  Vec2 drag;
  uik::Modal modal(kWindow);
  modal.with_pos(dialogs::keep_inside(area, centre, size).min, uik::Align2::left_top());
  (void)modal.show(ctx, [&](uik::Ui& window) {
    (void)dialogs::frame(window, kWindow, heading, dialogs::Fixed{size.x, size.y}, drag,
                         [&](uik::Ui& inner) { body(c, inner, d, action); });
  });
  if (drag != Vec2{}) {
    // Stores the offset of the position after it was limited to the area. Otherwise dragging past
    // an edge would pile up distance that has to be dragged back before the window moves again.
    const Rect moved = dialogs::keep_inside(area, centre + drag, size);
    ctx.data().insert_temp(kOffset, moved.center() - area.center());
  }
  // The body may have been drawn over a state that a key closed since: look again.
  if (!distort_ui::distort(c.ui).zuruvov) return;
  // Takes the events out of the dialog before handling them, so none is handled twice, and the
  // loop does not depend on a list that pointer() could reach through the dialog.
  const std::vector<PointerEvent> events = std::exchange(d.queued, {});
  for (const PointerEvent& e : events) pointer(c, e, d.queued_modifiers);
  // OK and Cancel come after the events, so a stroke whose Release was queued in this frame is
  // finished before the result is committed.
  if (action == Action::Ok) {
    commit(c);
  } else if (action == Action::Cancel) {
    cancel(c);
  }
}

}  // namespace corvanthel_ui::zuruvov_ui
