// The Magnetic Lasso's outline: the edge image of the document, snapping, the live wire with its
// automatic anchors, double clicks and stepping back.
#include "corvanthel_ui/magnetic_ui.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "tools/endings.hpp"

namespace corvanthel_ui::magnetic_ui {

namespace lw = corvanthel_algo::livewire;

namespace {

// Builds a selection outline that clings to edges in the composited document. The first click
// snaps to an edge and stores an edge image; each hover then runs a wire from the last anchor to
// the snapped pointer and fixes long stretches as further anchors. Fixed points live in the UI
// state's polygon_points, while the Magnetic row holds anchor indices into them, the preview and
// the search map. Whenever the last anchor moves, the map must be rebuilt from it. Closing joins
// the ends and hands the points to commit_polygon.
struct Derived {
  double radius;
  float contrast;
  double spacing;
  [[nodiscard]] std::int64_t margin() const { return std::int64_t(std::ceil(radius)) + 4; }
  // How far the last anchor's map reaches: a wire longer than one and a half spacings is cut
  // into anchors, so a pointer that far off in either direction, plus the margin, is covered.
  [[nodiscard]] std::int64_t reach() const {
    // With a spacing of 96 and a radius of 10, the margin is 14 and the reach 144 + 14 = 158
    // pixels.
    return std::int64_t(std::ceil(1.5 * spacing)) + margin();
  }
};

// Clamps the options and turns frequency into spacing, where a higher value means closer anchors:
// 0 gives 210 pixels, 57 gives 96 and 100 gives 10. Contrast goes from percent to a fraction of at
// least 0.01.
Derived derived(const ToolOptions& o) {
  const double f = std::clamp(double(o.magnetic_frequency), 0.0, 100.0);
  return {std::clamp(double(o.magnetic_width), 1.0, 256.0),
          float(std::clamp(double(o.magnetic_contrast) / 100.0, 0.01, 1.0)),
          2.0 * (100.0 - f) + 10.0};
}

// Prefers the clock supplied by the interface, in milliseconds, and otherwise counts from the
// first call on a steady clock. Only differences between two results are meaningful.
double seconds(const AppInterface& ui) {
  if (ui.clock_ms) return ui.clock_ms() / 1000.0;
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::array<double, 2> centre(const Pixel& p) {
  return {double(p.first) + 0.5, double(p.second) + 0.5};
}

// Undoes centre: pixel (3, 4) is stored as (3.5, 4.5) and comes back as (3, 4). This is how stored
// points become search pixels again.
Pixel floor_of(const std::array<double, 2>& p) {
  return {std::int64_t(std::floor(p[0])), std::int64_t(std::floor(p[1]))};
}

double zoom_of(const DocumentsView& view) {
  const auto& active = view.docs.engine.active;
  const auto& views = view.ui.ui_state.views;
  if (!active || *active >= views.size()) return 1.0;
  return std::max(double(views[*active].zoom), 0.01);
}

// Gives 0 when no document is active, a value that open_state treats as having no outline.
std::uint64_t active_document(const DocumentsView& view) {
  const auto* state = view.docs.engine.active_doc();
  return state ? state->doc->id.value : 0;
}

// The open state when it belongs to the active document and has points; otherwise drops it.
Magnetic* open_state(const EditContext& c) {
  // Every entry point that changes the outline comes through here, so an outline left over from
  // another document, or one whose points were cleared elsewhere, is dropped before use.
  auto& m = magnetic_ui::magnetic(c.ui);
  if (m && (c.ui.ui_state.polygon_points.empty() || m->document != active_document(c) ||
            active_document(c) == 0))
    m.reset();
  return m ? &*m : nullptr;
}

// The map from the last anchor, for the hovers until the next one.
void map_last_anchor(Magnetic& m, const std::vector<std::array<double, 2>>& points,
                     const Derived& k) {
  // Needs at least one point and a stored edge image, as both are read without a check.
  m.map = std::make_shared<lw::WireMap>(*m.edges, floor_of(points.back()), k.reach(), k.margin(),
                                        k.contrast);
  // The old preview began at another anchor, so none of it may be reused for the next wire.
  m.whole_preview = false;
}

// The live wire to the snapped pointer, fixing stretches as anchors; `remap` builds the map from
// the last anchor when stretches were fixed.
void update_wire(const EditContext& c, double x, double y, bool remap);

}  // namespace

// Renders the whole document and reduces it to brightness weighted by alpha, so fully transparent
// pixels count as black. This is done once per outline, at its first click.
lw::EdgeImage edge_image(const corvanthel_doc::Document& doc) {
  const auto w = std::int64_t(doc.size.width), h = std::int64_t(doc.size.height);
  const corvanthel_compose::Buffer buffer = corvanthel_compose::render_tiled(
      doc, corvanthel_geom::Rect{0, 0, std::int32_t(w), std::int32_t(h)}, 256);
  lw::EdgeImage out;
  out.width = w;
  out.height = h;
  out.gray.resize(std::size_t(w * h));
  for (std::size_t i = 0; i < out.gray.size() && i < buffer.pixels.size(); ++i) {
    const auto& p = buffer.pixels[i];
    const float a = std::clamp(p[3], 0.0f, 1.0f);
    out.gray[i] = std::clamp((0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]) * a, 0.0f, 1.0f);
  }
  return out;
}

void click(const EditContext& c, canvas::Mods mods, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  auto& points = c.ui.ui_state.polygon_points;
  const double t = seconds(c.ui);
  const Derived k = derived(c.ui.ui_state.tool_options);
  Magnetic* m = open_state(c);
  // A first click clears whatever polygon was left, including its flags and mode, before the new
  // outline begins.
  if (points.empty() || m == nullptr) {
    magnetic_ui::magnetic(c.ui).reset();
    points.clear();
    c.ui.ui_state.polygon_flags.clear();
    const auto* state = c.docs.engine.active_doc();
    if (state == nullptr) return;
    auto edges = std::make_shared<const lw::EdgeImage>(edge_image(*state->doc));
    const Pixel p = edges->snap({x, y}, k.radius, k.contrast);
    points = {centre(p)};
    c.ui.ui_state.polygon_mode.clear();
    Magnetic fresh;
    // Anchors are indices into the points, and the first point is always an anchor.
    fresh.anchors = {0};
    fresh.edges = std::move(edges);
    fresh.document = state->doc->id.value;
    fresh.last_click_time = t;
    fresh.last_click = {x, y};
    map_last_anchor(fresh, points, k);
    magnetic_ui::magnetic(c.ui) = std::move(fresh);
    return;
  }
  const double z = zoom_of(c);
  const auto& first = points.front();
  // Distances are in screen pixels: at zoom 2, "near" means within 4 document units. More than two
  // points are required, so a fresh outline cannot close on its own start.
  const bool near = points.size() > 2 && std::hypot(x - first[0], y - first[1]) < 8.0 / z;
  const bool quick = t - m->last_click_time < 0.4;
  const bool same = std::hypot(x - m->last_click[0], y - m->last_click[1]) < 4.0 / z;
  // A click near the first point closes at any speed. Elsewhere it takes a second click within 0.4
  // seconds and 4 screen pixels of the previous one.
  if ((quick && (near || same)) || (!quick && near)) {
    close(c, mods);
    return;
  }
  // No map is built inside this call, because the click fixes the remaining preview as well and
  // builds the map from its end below.
  update_wire(c, x, y, false);
  // Fetched again because update_wire checks the state itself and may have dropped it.
  m = open_state(c);
  if (m == nullptr) return;
  points.insert(points.end(), m->preview.begin(), m->preview.end());
  m->preview.clear();
  m->anchors.push_back(points.size() - 1);
  // Makes the next hover compute a wire even if it snaps to the same target as before.
  m->previewing = false;
  m->last_click_time = t;
  m->last_click = {x, y};
  map_last_anchor(*m, points, k);
}

void hover(const EditContext& c, double x, double y) { update_wire(c, x, y, true); }

namespace {

void update_wire(const EditContext& c, double x, double y, bool remap) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  Magnetic* m = open_state(c);
  if (m == nullptr) return;
  auto& points = c.ui.ui_state.polygon_points;
  const Derived k = derived(c.ui.ui_state.tool_options);
  const lw::EdgeImage& edges = *m->edges;
  // An empty map stands in when none is stored, so snapping works either way.
  const lw::WireMap none;
  const lw::WireMap& map = m->map ? *m->map : none;
  const Pixel s = map.snap(edges, {x, y}, k.radius, k.contrast);
  // Pointer moves that snap to the same pixel end here, before any search.
  if (m->previewing && s == m->target) return;
  m->previewing = true;
  m->target = s;
  const Pixel from = floor_of(points.back());
  std::vector<Pixel> searched;
  std::size_t shared = 0;
  const std::vector<Pixel>* wire = &searched;
  if (m->map) {
    m->map->prepare(from, s, k.margin(), k.contrast);
    const auto h = m->map->hover_wire(edges, from, s, k.margin(), k.contrast);
    wire = &h.wire;
    // The shared count says how many leading pixels equal the last wire's. It is usable only if
    // the preview still holds that whole wire; otherwise everything is rebuilt from the start.
    shared = m->whole_preview ? h.shared : 0;
  } else {
    searched = edges.wire(from, s, k.margin(), k.contrast);
  }
  // Neighbouring pixels, as a wire's are, lie 0, 1 or hypot(1, 1) apart.
  static const double diagonal = std::hypot(1.0, 1.0);
  const auto step_of = [](const std::vector<Pixel>& w, std::size_t i) {
    const std::int64_t dx = std::abs(w[i].first - w[i - 1].first),
                       dy = std::abs(w[i].second - w[i - 1].second);
    if (dx <= 1 && dy <= 1) return dx + dy == 2 ? diagonal : double(dx + dy);
    return std::hypot(double(dx), double(dy));
  };
  // The lengths along the wire and its preview, from where they part from the last hover's.
  auto& lengths = m->lengths;
  const std::vector<Pixel>& whole = *wire;
  // Entry i is the length from the anchor to wire pixel i. The shared beginning is kept and only
  // the rest is measured, with at least the 0 for the anchor itself.
  lengths.resize(std::max<std::size_t>(shared, 1));
  lengths[0] = 0.0;
  for (std::size_t i = lengths.size(); i < whole.size(); ++i)
    lengths.push_back(lengths.back() + step_of(whole, i));
  m->whole_preview = false;
  std::vector<std::vector<std::array<double, 2>>> fixed;
  // At spacing 10, a straight wire of length 35 exceeds 15, so 10 is fixed; 25 is left and another
  // 10 is fixed; the last 15 does not exceed the limit and stays as preview.
  if (whole.size() > 1 && lengths[whole.size() - 1] > 1.5 * k.spacing) {
    std::vector<Pixel> w = whole;
    const auto step = [&w, &step_of](std::size_t i) { return step_of(w, i); };
    const auto length = [&] {
      double sum = 0.0;
      for (std::size_t i = 1; i < w.size(); ++i) sum += step(i);
      return sum;
    };
    while (w.size() > 1 && length() > 1.5 * k.spacing) {
      double run = 0.0;
      std::size_t cut = 1;
      for (; cut < w.size(); ++cut) {
        run += step(cut);
        if (run >= k.spacing) break;
      }
      // If the loop runs out without reaching the spacing, cut equals the size and must be pulled
      // back to the last pixel.
      cut = std::min(cut, w.size() - 1);
      std::vector<std::array<double, 2>> stretch;
      for (std::size_t i = 1; i <= cut; ++i) stretch.push_back(centre(w[i]));
      fixed.push_back(std::move(stretch));
      // The pixel at the cut stays as the new first element, since the next stretch starts from
      // that anchor.
      w.erase(w.begin(), w.begin() + std::ptrdiff_t(cut));
    }
    m->preview.clear();
    for (std::size_t i = 1; i < w.size(); ++i) m->preview.push_back(centre(w[i]));
  } else {
    // The preview leaves out the wire's first pixel, which is already the last fixed point. With 5
    // shared pixels, 4 preview points are therefore kept.
    m->preview.resize(std::max<std::size_t>(shared, 1) - 1);
    for (std::size_t i = m->preview.size() + 1; i < whole.size(); ++i)
      m->preview.push_back(centre(whole[i]));
    // Only a wire taken from the map can be continued by the next hover; a direct search sets no
    // shared beginning.
    m->whole_preview = wire != &searched;
  }
  for (auto& stretch : fixed) {
    points.insert(points.end(), stretch.begin(), stretch.end());
    // Recorded after the stretch is added, so the index names its last point.
    m->anchors.push_back(points.size() - 1);
  }
  // Comes after the points are added, because the map starts from the last of them.
  if (remap && !fixed.empty()) map_last_anchor(*m, points, k);
}

}  // namespace

void close(const EditContext& c, canvas::Mods mods) {
  auto& points = c.ui.ui_state.polygon_points;
  Magnetic* m = open_state(c);
  if (!points.empty() && m != nullptr) {
    const Derived k = derived(c.ui.ui_state.tool_options);
    const lw::WireMap none;
    const std::vector<Pixel> w = (m->map ? *m->map : none)
                                     .wire(*m->edges, floor_of(points.back()),
                                           floor_of(points.front()), k.margin(), k.contrast);
    // Starts at 1 because the wire's first pixel is the last point already stored.
    for (std::size_t i = 1; i < w.size(); ++i) points.push_back(centre(w[i]));
  }
  // The live state is dropped before the commit, while the points stay for commit_polygon to use.
  magnetic_ui::magnetic(c.ui).reset();
  std::string& mode = c.ui.ui_state.polygon_mode;
  // A mode that is already set wins. Otherwise the closing click's modifiers decide, with Shift
  // and Alt together tested first, since either single test would also match that pair. With
  // neither held, the bar's mode applies.
  if (mode.empty()) {
    if (mods.shift && mods.alt)
      mode = "intersect";
    else if (mods.shift)
      mode = "add";
    else if (mods.alt)
      mode = "subtract";
    else
      mode = canvas::selection_mode(c.ui.ui_state.selection_mode, canvas::Mods{});
  }
  tools::commit_polygon(c);
}

// Steps back by one anchor and discards the live wire. Removing the first anchor ends the outline
// altogether.
void remove_anchor(const EditContext& c) {
  auto& points = c.ui.ui_state.polygon_points;
  Magnetic* m = open_state(c);
  if (m == nullptr) return;
  m->preview.clear();
  m->previewing = false;
  m->anchors.pop_back();
  if (m->anchors.empty()) {
    points.clear();
    c.ui.ui_state.polygon_mode.clear();
    magnetic_ui::magnetic(c.ui).reset();
    return;
  }
  // Anchors at 0, 12 and 30 become 0 and 12, so 13 points remain, the last being the anchor at
  // index 12.
  points.resize(m->anchors.back() + 1);
  map_last_anchor(*m, points, derived(c.ui.ui_state.tool_options));
}

void draw_preview(const DocumentsView& view, const corvanthel_uikit::Painter& painter,
                  const canvas::ViewXform& xf) {
  const auto& m = magnetic_ui::magnetic(view.ui);
  const auto& points = view.ui.ui_state.polygon_points;
  if (!m || m->preview.empty() || points.empty()) return;
  std::vector<corvanthel_uikit::Vec2> line;
  // Starts at the last fixed point, which the preview does not contain, so the line joins the
  // outline without a gap.
  line.push_back(xf.to_screen({float(points.back()[0]), float(points.back()[1])}));
  for (const auto& p : m->preview) line.push_back(xf.to_screen({float(p[0]), float(p[1])}));
  // A wide, half-transparent black line goes under a thin white one, so the wire shows on light
  // and dark images. The points are moved only into the second call.
  painter.path(line, false, corvanthel_uikit::Color32{},
               corvanthel_uikit::Stroke{
                   3.0f, corvanthel_uikit::Color32::from_rgba_premultiplied(0, 0, 0, 150)});
  painter.path(std::move(line), false, corvanthel_uikit::Color32{},
               corvanthel_uikit::Stroke{1.0f, corvanthel_uikit::Color32::white()});
}

// Both overloads must use the same key and type, or reading and writing would reach different
// rows.
std::optional<Magnetic>& magnetic(AppInterface& ui) {
  return ui.rows.row<std::optional<Magnetic>>("magnetic");
}
const std::optional<Magnetic>& magnetic(const AppInterface& ui) {
  return ui.rows.row<std::optional<Magnetic>>("magnetic");
}

}  // namespace corvanthel_ui::magnetic_ui
