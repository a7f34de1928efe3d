// The Vudura Zazi session: its mesh, pins and solve, pointer edits, drawing, options bar,
// automation and commit.
#include "corvanthel_ui/puppet_ui.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/records/geometric.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/layer_pixels.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/requests.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::puppet_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace records = corvanthel_engine::records;
using corvanthel_algo::puppet::PuppetSolver;
namespace pd = corvanthel_engine::params;

// An automation request to the running warp: commit or cancel it, else change its mode, its
// mesh's density or expansion (in pixels) and whether the mesh is shown.
constexpr pd::Decl kRequestDecls[] = {pd::flag("commit"),    pd::flag("cancel"),
                                      pd::text("mode"),      pd::text("density"),
                                      pd::json("expansion"), pd::flag("showMesh")};
// The optional fields tell an absent setting from a given one, so control changes only what the
// request names. The views own no text, so this must not outlive the JSON it was read from.
struct PuppetRequest {
  bool commit = false;
  bool cancel = false;
  std::optional<std::string_view> mode;
  std::optional<std::string_view> density;
  std::optional<double> expansion;
  std::optional<bool> show_mesh;
};
// Each entry pairs a member with a declaration by index, so adding or reordering declarations
// means adjusting the indices here as well.
constexpr pd::Field<PuppetRequest> kRequestFields[] = {
    pd::field<&PuppetRequest::commit>(kRequestDecls[0]),
    pd::field<&PuppetRequest::cancel>(kRequestDecls[1]),
    pd::field<&PuppetRequest::mode>(kRequestDecls[2]),
    pd::field<&PuppetRequest::density>(kRequestDecls[3]),
    pd::field<&PuppetRequest::expansion>(kRequestDecls[4]),
    pd::field<&PuppetRequest::show_mesh>(kRequestDecls[5])};

// JSON has no notation for NaN or infinity, so those are sent as null.
json::Value finite_number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// Keeps the order of the pins. The solver gets sources, targets, rotations and depths as separate
// lists that belong together by index.
std::vector<Point> pin_sources(const std::vector<PuppetPin>& pins) {
  std::vector<Point> out;
  out.reserve(pins.size());
  for (const PuppetPin& p : pins) out.push_back(p.src);
  return out;
}

// A vertical rule between groups of the bar.
void bar_rule(uik::Ui& row) {
  const Tokens t = paint_util::tokens_of(row);
  const auto [r, resp] = row.allocate_exact_size({9.0f, 22.0f}, uik::Sense::hover());
  row.painter().vline(r.center().x, r.min.y, r.max.y, {1.0f, t.divider});
}

}  // namespace

// ---- the session ----

void PuppetSession::rebuild_mesh() {
  mesh = corvanthel_algo::puppet::build_mesh(source, bounds, density, expansion);
  rebind();
}

// Needed whenever a pin is added or removed or switches between automatic and fixed rotation,
// because the solver receives the sources and rotation flags when it is built. A new target, depth
// or angle needs only solve. Ends with a full solve, so callers need none.
void PuppetSession::rebind() {
  std::vector<bool> rotated;
  rotated.reserve(pins.size());
  for (const PuppetPin& p : pins) rotated.push_back(p.rotate.has_value());
  solver.emplace(mesh, pin_sources(pins), rotated);
  solve(true);
}

// Computes the warped vertices and the order in which triangles are drawn. A full solve starts
// without earlier positions; the quick one used during a drag continues from the last result with
// the smaller setting. Does nothing before rebind has made a solver.
void PuppetSession::solve(bool full) {
  if (!solver) return;
  std::vector<Point> targets;
  std::vector<std::optional<double>> rotations;
  std::vector<std::int32_t> depths;
  for (const PuppetPin& p : pins) {
    targets.push_back(p.dst);
    rotations.push_back(p.rotate);
    depths.push_back(p.depth);
  }
  std::optional<std::vector<Point>> start;
  // The last result serves as a start only if it has one point per vertex of the present mesh.
  if (!full && solved.size() == mesh.vertices.size()) start = solved;
  solved = solver->solve(targets, rotations, mode, full ? 40 : 6, start).first;
  // Recomputed with each solve, so a change of depth alone also has to go through solve to become
  // visible.
  order = solver->draw_order(depths, pin_sources(pins));
}

json::Value PuppetSession::describe() const {
  return json::Object{
      {"density", records::kPuppetDensityNames.name(density)},
      {"expansion", finite_number(expansion)},
      {"layer", layer.value},
      {"mode", records::kPuppetModeNames.name(mode)},
      {"pins", records::to_json(pins)},
      {"selected", selected ? json::Value(std::uint64_t{*selected}) : json::Value()},
      {"triangles", std::uint64_t{mesh.triangles.size()}},
      {"vertices", std::uint64_t{mesh.vertices.size()}},
  };
}

// Finds the nearest pin within the radius, measured to where the pin is now, not to its source. A
// distance equal to the radius still counts, which is why the first hit is accepted without
// comparing it to best_d. On a tie the lower index wins.
std::optional<std::size_t> PuppetSession::pin_at(Point p, double radius) const {
  std::optional<std::size_t> best;
  double best_d = radius;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const double d = std::hypot(pins[i].dst.x - p.x, pins[i].dst.y - p.y);
    if (d <= radius && (!best || d < best_d)) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// Maps a point on the warped picture back to the unwarped mesh, which is where a new pin has to be
// anchored. Gives nothing if no triangle covers the point.
std::optional<Point> PuppetSession::rest_point(Point p) const {
  const std::size_t n = std::min(solved.size(), mesh.vertices.size());
  // Goes through the drawing order backwards, so where the mesh folds over itself the triangle on
  // top is the one hit.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (*it >= mesh.triangles.size()) continue;
    const auto& tri = mesh.triangles[*it];
    if (tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
    const Point& a = solved[tri[0]];
    const Point& b = solved[tri[1]];
    const Point& c = solved[tri[2]];
    const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    // A triangle squashed to a line has no usable weights, and the divisions below would blow up.
    if (std::abs(cross) < 1e-12) continue;
    // The weights say how much each corner contributes. For corners (0,0), (10,0), (0,10) and p =
    // (2,3), cross is 100, w1 0.2, w2 0.3 and w0 0.5. With rest corners (0,0), (20,0), (0,20) this
    // gives (4,6). A weight of zero is on an edge and counts as inside.
    const double w1 = ((p.x - a.x) * (c.y - a.y) - (p.y - a.y) * (c.x - a.x)) / cross;
    const double w2 = ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / cross;
    const double w0 = 1.0 - w1 - w2;
    if (w0 < 0.0 || w1 < 0.0 || w2 < 0.0) continue;
    const Point& ra = mesh.vertices[tri[0]];
    const Point& rb = mesh.vertices[tri[1]];
    const Point& rc = mesh.vertices[tri[2]];
    return Point{w0 * ra.x + w1 * rb.x + w2 * rc.x, w0 * ra.y + w1 * rb.y + w2 * rc.y};
  }
  return std::nullopt;
}

// ---- the workspace ----

std::optional<std::string> begin(const EditContext& c, uik::Context& ctx,
                                 std::string_view command) {
  // Each refusal returns its message, and nothing returned means that the session is open. The
  // slot is filled only in the last step, so a refusal leaves it as it was.
  if (c.ui.ui_state.transform) return std::string("finish Free Transform first");
  auto pixels = layer_pixels::active_pixels(c);
  if (!pixels) return std::move(pixels.error());
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::string("no document");
  const auto path = state->doc->path_of(pixels->layer);
  const corvanthel_doc::Layer* layer = path ? state->doc->layer_at(*path) : nullptr;
  if (layer == nullptr) return std::string("no layer");
  const corvanthel_geom::Rect bounds = pixels->surface.content_bounds();
  if (bounds.is_empty()) return std::string("Could not use Vudura Zazi: the layer is empty");
  PuppetSession s(pixels->surface);
  s.command = std::string(command);
  s.layer = pixels->layer;
  s.bounds = bounds;
  // Both opacities apply to the preview: 0.5 and 0.8 give 0.4.
  s.opacity = layer->opacity * layer->fill_opacity;
  // Comes after the bounds are set, since the mesh is built from them. Having no triangles is
  // known only now, so that check has to follow.
  s.rebuild_mesh();
  if (s.mesh.triangles.empty()) return std::string("Could not use Vudura Zazi: no opaque pixels");
  s.backdrop = layer_pixels::without_layer(*state->doc, s.layer);
  // A fresh number for each session keeps the texture names apart.
  s.stamp = c.ui.ui_state.next_id++;
  s.texture = ctx.load_texture("puppet-" + std::to_string(s.stamp),
                               layer_pixels::surface_image(s.source, bounds, 2048));
  session(c.ui) = std::move(s);
  return std::nullopt;
}

// Ends the session and sends its pins as the command it was opened with. Without pins, or with
// pins that change nothing, the session closes and no command runs.
void commit(const EditContext& c) {
  // Taken out of the slot first, so the session is already closed while the command runs.
  auto taken = std::exchange(session(c.ui), std::nullopt);
  if (!taken || taken->pins.empty() || corvanthel_algo::puppet::pins_change_nothing(taken->pins))
    return;
  // The door reports a failure itself.
  (void)c.door.run(taken->command,
                   json::Object{{"density", records::kPuppetDensityNames.name(taken->density)},
                                {"expansion", finite_number(taken->expansion)},
                                {"layer", taken->layer.value},
                                {"mode", records::kPuppetModeNames.name(taken->mode)},
                                {"pins", records::to_json(taken->pins)}});
}

// Dropping the session is enough, because the pins and the mesh live only in it until commit sends
// them.
void cancel(const EditContext& c) { session(c.ui).reset(); }

corvanthel_base::Expected<json::Value, std::string> control(const EditContext& c,
                                                            const json::Value& request) {
  // Commit is looked at before cancel, and either one ends the call without reading the other
  // settings.
  const PuppetRequest read = widgets::read_request(request, kRequestFields);
  if (read.commit) {
    commit(c);
    return json::Value(json::Object{{"committed", true}});
  }
  if (read.cancel) {
    cancel(c);
    return json::Value(json::Object{{"cancelled", true}});
  }
  auto& slot = session(c.ui);
  if (!slot) return std::unexpected(std::string(i18n::t("Vudura Zazi is not active")));
  PuppetSession& s = *slot;
  // Collected first, so a request that changes both density and expansion builds the mesh once.
  bool remesh = false;
  if (request.is_object()) {
    if (read.mode) {
      const auto mode = corvanthel_algo::puppet::parse_mode(*read.mode);
      if (!mode) return std::unexpected(std::string("mode: rigid|normal|distort"));
      s.mode = *mode;
    }
    if (read.density) {
      const auto density = corvanthel_algo::puppet::parse_density(*read.density);
      if (!density) return std::unexpected(std::string("density: fewer|normal|more"));
      s.density = *density;
      remesh = true;
    }
    if (read.expansion) {
      // A request for 500 is stored as 200. The field in the options bar has a narrower range and
      // copes with such values.
      s.expansion = std::clamp(*read.expansion, -200.0, 200.0);
      remesh = true;
    }
    if (read.show_mesh) s.show_mesh = *read.show_mesh;
  }
  // Rebuilding already ends in a full solve, so the other branch is for requests that leave the
  // mesh alone. An object without any settings thus just solves again and returns the description.
  if (remesh) {
    s.rebuild_mesh();
  } else {
    s.solve(true);
  }
  return s.describe();
}

void pointer(PuppetSession& s, PointerKind kind, Point p, bool alternate, float zoom) {
  // The reach is 8 points on screen, converted to document units: 4 at zoom 2 and 16 at zoom 0.5.
  // The lower limit on the zoom prevents a division by zero and caps the reach at 800.
  const double radius = 8.0 / std::max(static_cast<double>(zoom), 0.01);
  switch (kind) {
    case PointerKind::Press: {
      const auto hit = s.pin_at(p, radius);
      if (alternate) {
        if (!hit) return;
        // Erasing shifts the indices of later pins, so the selection and drag, which are indices,
        // are cleared rather than left on a different pin.
        s.pins.erase(s.pins.begin() + static_cast<std::ptrdiff_t>(*hit));
        s.selected.reset();
        s.drag.reset();
        s.rebind();
        return;
      }
      if (hit) {
        s.selected = hit;
        s.drag = hit;
        return;
      }
      // The new pin's source is the place in the unwarped mesh that now appears under the pointer,
      // and its target is the pointer itself, so adding it asks for no movement there. It starts
      // with automatic rotation and depth 0. A press beside the mesh adds nothing.
      const auto rest = s.rest_point(p);
      if (!rest) return;
      s.pins.push_back(PuppetPin{*rest, p, std::nullopt, 0});
      s.selected = s.pins.size() - 1;
      s.drag = s.selected;
      s.rebind();
      return;
    }
    case PointerKind::Drag:
      // An unmoved pointer is skipped, which saves a solve, and a real move uses the quick solve
      // to keep up with the drag.
      if (s.drag && *s.drag < s.pins.size() && s.pins[*s.drag].dst != p) {
        s.pins[*s.drag].dst = p;
        s.solve(false);
      }
      return;
    case PointerKind::Release:
      // Ends the drag and keeps its index in one step. The full solve then replaces the quick
      // results of the drag.
      if (const auto dragged = std::exchange(s.drag, std::nullopt);
          dragged && *dragged < s.pins.size()) {
        s.pins[*dragged].dst = p;
        s.solve(true);
      }
      return;
  }
}

// Paints the warped layer, then the optional mesh lines, then the pins, so the pins end up on top.
void draw(const PuppetSession& s, const uik::Painter& painter, const canvas::ViewXform& xf) {
  const auto screen = [&](const Point& p) {
    return xf.to_screen({static_cast<float>(p.x), static_cast<float>(p.y)});
  };
  const std::size_t n = std::min(s.mesh.vertices.size(), s.solved.size());
  // At least 1, because the texture coordinates divide by these.
  const double bw = std::max<double>(static_cast<double>(s.bounds.width()), 1.0);
  const double bh = std::max<double>(static_cast<double>(s.bounds.height()), 1.0);
  if (s.texture && n > 0) {
    auto mesh = std::make_shared<uik::Mesh>();
    mesh->texture_id = s.texture.id();
    // The opacity goes into all four channels because the tint is premultiplied; 0.5 gives 127, as
    // it is rounded down.
    const auto a =
        static_cast<std::uint8_t>(std::floor(std::clamp(s.opacity, 0.0f, 1.0f) * 255.0f));
    const uik::Color32 tint = uik::Color32::from_rgba_premultiplied(a, a, a, a);
    mesh->vertices.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Point& rest = s.mesh.vertices[i];
      // The position comes from the solved vertex but the texture coordinate from its rest
      // position, and this difference is what bends the picture. A rest point a quarter of the way
      // across the bounds has a horizontal coordinate of 0.25.
      mesh->vertices.push_back({screen(s.solved[i]),
                                {static_cast<float>((rest.x - s.bounds.x0) / bw),
                                 static_cast<float>((rest.y - s.bounds.y0) / bh)},
                                tint});
    }
    // Triangles are added in the solved order, so later ones cover earlier ones where the mesh
    // overlaps.
    for (const std::size_t t : s.order) {
      if (t >= s.mesh.triangles.size()) continue;
      const auto& tri = s.mesh.triangles[t];
      if (tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
      mesh->add_triangle(static_cast<std::uint32_t>(tri[0]), static_cast<std::uint32_t>(tri[1]),
                         static_cast<std::uint32_t>(tri[2]));
    }
    painter.mesh(std::move(mesh));
  }
  if (s.show_mesh) {
    std::set<std::pair<std::size_t, std::size_t>> edges;
    const uik::Stroke line{0.6f, uik::Color32::from_rgba_unmultiplied(24, 24, 24, 150)};
    for (const auto& tri : s.mesh.triangles)
      for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t a = tri[k];
        const std::size_t b = tri[(k + 1) % 3];
        // Ordering the two indices makes 3-7 and 7-3 the same edge, so an edge shared by two
        // triangles is drawn once and its half-transparent line does not darken.
        if (a >= n || b >= n || !edges.insert(std::minmax(a, b)).second) continue;
        painter.line_segment(screen(s.solved[a]), screen(s.solved[b]), line);
      }
  }
  for (std::size_t i = 0; i < s.pins.size(); ++i) {
    const PuppetPin& pin = s.pins[i];
    const uik::Vec2 c = screen(pin.dst);
    painter.circle_filled(c, 5.5f, uik::Color32::from_rgb(255, 214, 10));
    painter.circle_stroke(c, 5.5f, uik::Stroke{1.25f, uik::Color32::black()});
    if (s.selected != i) continue;
    painter.circle_filled(c, 2.0f, uik::Color32::black());
    if (pin.rotate) {
      // The hand shows the fixed angle in degrees: 30 points to about (15.6, 9) from the pin, on
      // the ring of radius 18.
      const double r = *pin.rotate * 3.14159265358979323846 / 180.0;
      painter.circle_stroke(c, 18.0f, uik::Stroke{1.0f, uik::Color32::white()});
      painter.line_segment(c,
                           c + uik::Vec2{static_cast<float>(18.0 * std::cos(r)),
                                         static_cast<float>(18.0 * std::sin(r))},
                           uik::Stroke{1.0f, uik::Color32::white()});
    }
  }
}

void options_bar(const ToolMenuContext& c, uik::Ui& row) {
  auto& slot = session(c.ui);
  if (!slot) return;
  PuppetSession& s = *slot;
  const Tokens t = paint_util::tokens_of(row);
  const auto label = [&](std::string_view text) { (void)row.label(std::string(i18n::t(text))); };
  static constexpr std::array<std::pair<PuppetMode, std::string_view>, 3> kModes = {
      {{PuppetMode::Rigid, "Rigid"},
       {PuppetMode::Normal, "Normal"},
       {PuppetMode::Distort, "Distort"}}};
  static constexpr std::array<std::pair<PuppetDensity, std::string_view>, 3> kDensities = {
      {{PuppetDensity::Fewer, "Fewer Points"},
       {PuppetDensity::Normal, "Normal"},
       {PuppetDensity::More, "More Points"}}};
  // Remembered before the dropdowns, which write straight into the session; comparing afterwards
  // shows what changed.
  const PuppetMode mode = s.mode;
  const PuppetDensity density = s.density;
  label("Mode:");
  (void)widgets::dropdown(row, "puppet-mode", s.mode, kModes, 90.0f);
  label("Density:");
  (void)widgets::dropdown(row, "puppet-density", s.density, kDensities, 110.0f);
  label("Expansion:");
  // An expansion that automation set beyond the field's range is shown at the nearest end and
  // kept until the field itself is edited.
  constexpr widgets::ValueRange kExpansionRange{-50.0f, 100.0f};
  const float shown =
      std::isfinite(s.expansion)
          ? std::clamp(static_cast<float>(s.expansion), kExpansionRange.start, kExpansionRange.end)
          : kExpansionRange.start;
  float expansion = shown;
  const bool expanded =
      widgets::value_field(row, expansion, kExpansionRange, "px", 56.0f).changed() &&
      expansion != shown;
  if (expanded) s.expansion = expansion;
  (void)widgets::checkbox(row, s.show_mesh, "Show Mesh");
  bar_rule(row);
  // Changes are only noted while the row is drawn and applied once after it, by the strongest step
  // needed: rebuild_mesh includes rebind, which includes solve.
  bool rotation_switched = false;
  bool resolve = s.mode != mode;
  // The pin's controls appear only with a valid selection. The reference `pin` is not used past
  // this block, since removing all pins below would invalidate it.
  if (s.selected && *s.selected < s.pins.size()) {
    PuppetPin& pin = s.pins[*s.selected];
    label("Pin Depth:");
    if (row.small_button("+")
            .on_hover_text(std::string(i18n::t("Bring the selected pin forward")))
            .clicked()) {
      ++pin.depth;
      resolve = true;
    }
    if (row.small_button("\u2212")
            .on_hover_text(std::string(i18n::t("Send the selected pin backward")))
            .clicked()) {
      --pin.depth;
      resolve = true;
    }
    label("Rotate:");
    bool fixed = pin.rotate.has_value();
    static constexpr std::array<std::pair<bool, std::string_view>, 2> kRotate = {
        {{false, "Auto"}, {true, "Fixed"}}};
    if (widgets::dropdown(row, "puppet-rotate", fixed, kRotate, 80.0f) &&
        fixed != pin.rotate.has_value()) {
      // Fixed starts at 0 degrees and Auto discards the angle. This switch needs rebind, as the
      // solver is built with the rotation flags, while a new angle needs only solve.
      pin.rotate = fixed ? std::optional<double>(0.0) : std::nullopt;
      rotation_switched = true;
    }
    if (pin.rotate) {
      float angle = static_cast<float>(*pin.rotate);
      if (widgets::value_field(row, angle, {-360.0f, 360.0f}, "\u00b0", 52.0f).changed()) {
        pin.rotate = angle;
        resolve = true;
      }
    }
    bar_rule(row);
  }
  const bool remesh = expanded || s.density != density;
  if (widgets::secondary_button(row, "Remove All Pins", 0.0f).clicked()) {
    s.pins.clear();
    s.selected.reset();
    s.drag.reset();
    // This branch returns early, so a density or expansion changed in the same call has to be
    // applied here.
    if (remesh) {
      s.rebuild_mesh();
    } else {
      s.rebind();
    }
    return;
  }
  const std::string commit_tip =
      fmt::format("{} ({})", i18n::t("Commit Vudura Zazi"), shortcuts::pretty("Enter"));
  const bool committed =
      widgets::button_impl(row, "\u2713", t.primary_bg, t.primary_text, true, 32.0f)
          .on_hover_text(commit_tip)
          .clicked();
  const bool cancelled = widgets::secondary_button(row, "\u2298", 32.0f)
                             .on_hover_text(std::string(i18n::t("Cancel (Esc)")))
                             .clicked();
  if (remesh) {
    s.rebuild_mesh();
  } else if (rotation_switched) {
    s.rebind();
  } else if (resolve) {
    s.solve(true);
  }
  // Comes last because both calls empty the slot that `s` refers to. Pending changes have been
  // applied by then, so commit sends the current settings.
  if (committed) {
    commit(c);
  } else if (cancelled) {
    cancel(c);
  }
}

bool is_open(const AppInterface& ui) { return session(ui).has_value(); }
// Both overloads must use the same type and key, or reading and writing would reach different
// slots.
std::optional<PuppetSession>& session(AppInterface& ui) {
  return ui.open_rows.slot<PuppetSession>("puppet");
}
const std::optional<PuppetSession>& session(const AppInterface& ui) {
  return ui.open_rows.slot<PuppetSession>("puppet");
}

}  // namespace corvanthel_ui::puppet_ui
