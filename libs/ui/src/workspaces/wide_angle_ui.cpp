// The Adaptive Wide Angle workspace: the proxy and its corrected preview, the window with its
// image area, constraint drawing and deletion, side panel and bottom bar, automation and commit.
#include "corvanthel_ui/wide_angle_ui.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/records/geometric.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/layer_pixels.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_ui/zuruvov_ui.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::wide_angle_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace wide = corvanthel_algo::wideangle;
namespace records = corvanthel_engine::records;
using WRect = corvanthel_geom::Rect;

// The same string names the engine command, is the id `menu` answers to, and is the key of the
// slot in which `dialog` keeps the open workspace, so the three change together.
constexpr std::string_view kCommand = "filter.adaptiveWideAngle";
const uik::Id kWideWindow = uik::Id::from("awa-window");
// Key under which `show` keeps the dragged window position between frames, as a distance from the
// centre of the placement area.
const uik::Id kWideOffset = uik::Id::from("awa-window-offset");

// JSON has no spelling for infinity or NaN, so such a measurement is reported as null.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

json::Value settings_json(const WideAngle& s) { return records::to_json(s); }

// A point of a JSON array whose first two elements are numbers.
std::optional<Point> point_of(const json::Value* v) {
  if (v == nullptr || !v->is_array() || v->as_array().size() < 2) return std::nullopt;
  const auto x = widgets::json_number(&v->as_array()[0]);
  const auto y = widgets::json_number(&v->as_array()[1]);
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

// The proxy's own coordinate space, starting at 0,0. The mesh is solved, warped and later queried
// by `body` over this one rectangle, and the three must agree or the overlay lines part from the
// picture.
WRect proxy_rect(const WideAngleDialog& d) {
  return WRect::from_size(0, 0, static_cast<std::uint32_t>(d.proxy_width),
                          static_cast<std::uint32_t>(d.proxy_height));
}

// What the user asked for during a frame. `body` merely reports it and `show` acts once the window
// has been drawn, since both outcomes destroy the dialog that `body` is still using.
enum class WideAction : std::uint8_t { None, Ok, Cancel };

}  // namespace

// ---- pieces ----

std::uint64_t reduction(std::int64_t width, std::int64_t height) {
  // A negative size counts as 0, which keeps the unsigned cast below meaningful.
  const std::int64_t longer = std::max<std::int64_t>(std::max(width, height), 0);
  // Rounds up, so that dividing by the result brings the longer side to 800 or less: 800 gives 1,
  // 801 gives 2 and 4000 gives 5. The outer maximum turns the 0 of an empty image into 1, because
  // callers divide by this value.
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>((longer + 799) / 800));
}

// Turns straight-alpha pixels of the surface, read from its origin, into the premultiplied colours
// the texture takes. An empty size returns before any read.
uik::ColorImage tex_image(const corvanthel_raster::Surface& surface, std::uint64_t width,
                          std::uint64_t height) {
  uik::ColorImage image(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
  if (width == 0 || height == 0) return image;
  std::vector<std::array<std::uint8_t, 4>> px(static_cast<std::size_t>(width * height));
  surface.read_rgba8_into(
      WRect::from_size(0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)),
      px);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const auto& p = px[i];
    const unsigned a = p[3];
    // A fully transparent pixel keeps the value the image was constructed with.
    if (a == 0) continue;
    // Integer form of c * a / 255 rounded to nearest, without a division. For c = 200 and a = 128,
    // t is 25728, t >> 8 is 100, and 25828 >> 8 gives 100, matching 100.39 rounded.
    const auto pre = [a](std::uint8_t c) {
      const unsigned t = unsigned{c} * a + 128;
      return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
    };
    // At full alpha the product would equal the channel itself, so opaque pixels skip the
    // arithmetic.
    image.pixels[i] = a == 255 ? uik::Color32::from_rgba_premultiplied(p[0], p[1], p[2], 255)
                               : uik::Color32::from_rgba_premultiplied(
                                     pre(p[0]), pre(p[1]), pre(p[2]), static_cast<std::uint8_t>(a));
  }
  return image;
}

// Matches exact lower-case words. Other text, misspellings included, becomes Free and raises no
// error.
Orientation parse_orientation(std::string_view text) {
  if (text == "vertical") return Orientation::Vertical;
  if (text == "horizontal") return Orientation::Horizontal;
  return Orientation::Free;
}

// With Shift held, the longer extent of the stroke picks the axis: from (0,0) to (30,10) is
// Horizontal. Equal extents also give Horizontal.
Orientation drawn_orientation(Point a, Point b, bool shift) {
  if (!shift) return Orientation::Free;
  return std::abs(b.x - a.x) >= std::abs(b.y - a.y) ? Orientation::Horizontal
                                                    : Orientation::Vertical;
}

// Hit test in screen units. Each constraint is sampled along its curved arc, since that is how it
// is drawn, and the distance is taken to the sample points, not to the segments between them.
// `to_screen` converts document points into the space of `pointer`.
std::optional<std::size_t> nearest_constraint(const WideAngleDialog& d, uik::Vec2 pointer,
                                              const std::function<uik::Vec2(Point)>& to_screen) {
  const wide::Camera camera = wide::Camera::for_settings(d.settings, d.bounds);
  std::optional<std::size_t> best;
  double best_d = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < d.settings.constraints.size(); ++i) {
    const auto& c = d.settings.constraints[i];
    for (const Point& q : camera.arc(c.a, c.b, 24)) {
      const uik::Vec2 s = to_screen(q);
      const double dist = std::hypot(double(s.x) - pointer.x, double(s.y) - pointer.y);
      // The strict comparison leaves a tie with the lower index.
      if (dist < best_d) {
        best_d = dist;
        best = i;
      }
    }
  }
  // A hit has to be closer than 10 screen units; exactly 10 is a miss, and so is an empty list.
  if (!best || !(best_d < 10.0)) return std::nullopt;
  return best;
}

// ---- the dialog ----

WideAngle WideAngleDialog::proxy_params() const {
  // Works on a copy, because `settings` stays in document pixels, the form that is reported and
  // committed. Only the constraint end points depend on image scale here: with a scale of 0.2 and
  // bounds at the origin, (1000, 500) becomes (200, 100). The remaining parameters pass through
  // unchanged.
  WideAngle p = settings;
  for (wide::Constraint& c : p.constraints) {
    c.a = {(c.a.x - bounds.x0) * proxy_scale, (c.a.y - bounds.y0) * proxy_scale};
    c.b = {(c.b.x - bounds.x0) * proxy_scale, (c.b.y - bounds.y0) * proxy_scale};
  }
  return p;
}

// Brings the mesh, the residual, the corrected texture and the timing up to date with `settings`,
// then clears `dirty`. The mesh is kept after the warp because `body` maps the overlay lines
// through it.
void WideAngleDialog::render(uik::Context& ctx) {
  const auto started = std::chrono::steady_clock::now();
  const WRect rect = proxy_rect(*this);
  mesh = wide::solve(proxy_params(), rect);
  // The deviation comes out in proxy pixels; dividing by the scale expresses it in document
  // pixels, so 0.5 at a scale of 0.2 is reported as 2.5.
  residual = mesh->max_deviation / proxy_scale;
  const corvanthel_raster::Surface warped =
      corvanthel_algo::warp::warp_triangles(proxy, rect, mesh->nodes, mesh->triangles(), 1);
  uik::ColorImage image = tex_image(warped, proxy_width, proxy_height);
  // Later renders replace the contents of the existing texture, so its handle stays valid for
  // drawing.
  if (out_texture) {
    out_texture.set(std::move(image));
  } else {
    out_texture = ctx.load_texture("awa-out", std::move(image));
  }
  // The uncorrected picture is uploaded once, as the proxy's pixels do not change with the
  // settings.
  if (!src_texture)
    src_texture = ctx.load_texture("awa-src", tex_image(proxy, proxy_width, proxy_height));
  // The measured time covers solving, warping and handing over the textures, which on the first
  // render includes the source one.
  render_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  dirty = false;
}

// The reply that automation gets for an open workspace. Constraint points inside `params` and the
// `residual` are in document pixels, while `proxy` is the width and height of the reduced image.
json::Value WideAngleDialog::describe() const {
  return json::Object{{"layer", layer.value},
                      {"params", settings_json(settings)},
                      {"preview", preview},
                      {"proxy", json::Array{json::Value(proxy_width), json::Value(proxy_height)}},
                      {"renderMs", finite_or_null(render_ms)},
                      {"residual", finite_or_null(residual)}};
}

// ---- the workspace ----

std::optional<std::string> open(const EditContext& c, uik::Context& ctx) {
  const auto* spec = corvanthel_engine::commands::find(kCommand);
  if (spec == nullptr) return std::string("unknown command");
  // The command's own availability test is applied on opening, so the user is refused now and not
  // after the work of setting constraints.
  if (spec->enabled != nullptr) {
    if (auto refused = spec->enabled(c.docs.engine)) return refused;
  }
  auto pixels = layer_pixels::active_pixels(c);
  if (!pixels) return std::move(pixels.error());
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::string("no document");
  const corvanthel_doc::Document& doc = *state->doc;
  const corvanthel_doc::Layer* layer = doc.layer(pixels->layer);
  const std::int64_t w = doc.size.width;
  const std::int64_t h = doc.size.height;
  const std::uint64_t k = reduction(w, h);
  // Rounds up so that a partial last column or row is kept and a non-empty side cannot shrink to
  // 0. A 4000 by 3001 document has k = 5 and a proxy of 800 by 601.
  const std::uint64_t pw = (static_cast<std::uint64_t>(w) + k - 1) / k;
  const std::uint64_t ph = (static_cast<std::uint64_t>(h) + k - 1) / k;
  const corvanthel_color::PixelFormat rgba8{corvanthel_color::ColorMode::Rgb,
                                            corvanthel_color::SampleType::U8, true};
  // The preview works in 8-bit RGBA whatever the document's format. The proxy serves the screen
  // alone; `commit` sends settings, not these pixels.
  const corvanthel_raster::Surface converted = pixels->surface.convert(rgba8);
  const double factor = 1.0 / static_cast<double>(k);
  // A document that already fits is used at full size, without resampling.
  const corvanthel_raster::Surface resized =
      k == 1 ? converted
             : corvanthel_algo::resample::resize(converted,
                                                 corvanthel_algo::resample::ResizeFilter::Bilinear,
                                                 std::nullopt, factor, factor);
  // Copies into a fresh surface over exactly the proxy rectangle, so the proxy has the size that
  // the mesh and the textures are built for.
  corvanthel_raster::Surface proxy(rgba8);
  const WRect rect =
      WRect::from_size(0, 0, static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph));
  if (!rect.is_empty()) proxy.write_region(rect, resized.read_region(rect));
  WideAngleDialog d(std::move(proxy));
  // The layer lookup may yield null, in which case the heading gets an empty name.
  d.title = layer != nullptr ? layer->name : std::string();
  // The camera of the image's own data is not read here: an unknown focal length stays 0, which
  // the camera model resolves.
  (void)records::from_json(json::Value(json::Object{}), json::Source::Tree, d.settings);
  d.layer = pixels->layer;
  // Bounds span the whole document, not the layer's extent, matching the proxy, which was also cut
  // from 0,0.
  d.bounds = WRect::from_size(0, 0, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  d.proxy_scale = factor;
  d.proxy_width = pw;
  d.proxy_height = ph;
  // Rendered before it is stored, so a `describe` straight after opening already has a time and a
  // residual. The emplace that follows replaces a workspace still in the slot, along with its
  // edits.
  d.render(ctx);
  wide_angle_ui::dialog(c.ui).emplace(std::move(d));
  return std::nullopt;
}

corvanthel_base::Expected<json::Value, std::string> commit(const EditContext& c) {
  // Takes the dialog out of the slot before running the command. The workspace is therefore closed
  // whether the command succeeds or fails, and references into the slot held by callers are dead
  // from here on.
  auto taken = std::exchange(wide_angle_ui::dialog(c.ui), std::nullopt);
  if (!taken) return std::unexpected(std::string(i18n::t("Adaptive Wide Angle isn't open")));
  json::Value params = settings_json(taken->settings);
  // Names the layer the workspace was opened on, so the command is told its target explicitly and
  // doesn't rest on which layer is active at commit time.
  params.as_object().insert_or_assign("layer", json::Value(taken->layer.value));
  auto result = c.door.run(kCommand, params);
  if (!result) return std::unexpected(std::move(result.error().message));
  return std::move(*result);
}

namespace {

namespace pd = corvanthel_engine::params;

// An automation request to the open dialog, the "ui" object of its command: settings to merge, a
// constraint to add ({"a", "b", "orientation"}) or the index of one to remove, then cancel or
// commit.
constexpr pd::Decl kAddDecls[] = {pd::typed("a", "[x,y]"), pd::typed("b", "[x,y]"),
                                  pd::text("orientation")};
// The order matters: `kRequestFields` refers to these entries by index, so a new or moved entry
// has to be changed in both tables.
constexpr pd::Decl kRequestDecls[] = {pd::json("set"), pd::record("add", kAddDecls),
                                      pd::typed("remove", "index"), pd::flag("cancel"),
                                      pd::flag("commit")};
// One parsed request. The pointers borrow from the caller's JSON, which must outlive this struct,
// and null or an empty optional means the key was absent.
struct WideAngleRequest {
  const json::Value* set = nullptr;
  const json::Value* add = nullptr;
  std::optional<std::uint64_t> remove;
  bool cancel = false;
  bool commit = false;
};
constexpr pd::Field<WideAngleRequest> kRequestFields[] = {
    pd::field<&WideAngleRequest::set>(kRequestDecls[0]),
    pd::field<&WideAngleRequest::add>(kRequestDecls[1]),
    pd::field<&WideAngleRequest::remove>(kRequestDecls[2]),
    pd::field<&WideAngleRequest::cancel>(kRequestDecls[3]),
    pd::field<&WideAngleRequest::commit>(kRequestDecls[4])};
// The parts of `add`, borrowed from the request in the same way. Both points are checked later by
// `point_of`; a missing orientation is taken as Free.
struct AddRequest {
  const json::Value* a = nullptr;
  const json::Value* b = nullptr;
  std::optional<std::string_view> orientation;
};
constexpr pd::Field<AddRequest> kAddFields[] = {pd::field<&AddRequest::a>(kAddDecls[0]),
                                                pd::field<&AddRequest::b>(kAddDecls[1]),
                                                pd::field<&AddRequest::orientation>(kAddDecls[2])};

}  // namespace

// An empty optional means the call is not for the workspace and is left to the caller. Otherwise
// the result is a reply or an error text.
std::optional<corvanthel_base::Expected<json::Value, std::string>> menu(const EditContext& c,
                                                                        uik::Context& ctx,
                                                                        std::string_view id,
                                                                        const json::Value& params) {
  if (id != kCommand) return std::nullopt;
  const bool given = params.is_object() && !params.as_object().empty();
  // Without parameters the command means opening the workspace, and it starts afresh even when one
  // is open already.
  if (!given) {
    if (auto refused = open(c, ctx)) return std::unexpected(std::move(*refused));
    return wide_angle_ui::dialog(c.ui) ? wide_angle_ui::dialog(c.ui)->describe() : json::Value();
  }
  const json::Value* request = widgets::read_request(params, widgets::kUiFields).ui;
  // Parameters without a `ui` entry are not a request to the dialog, so they are declined here.
  if (request == nullptr) return std::nullopt;
  // A request can arrive with no workspace open; it opens one first, so a script can open, edit
  // and commit in a single call.
  if (!wide_angle_ui::dialog(c.ui)) {
    if (auto refused = open(c, ctx)) return std::unexpected(std::move(*refused));
    if (!wide_angle_ui::dialog(c.ui)) return std::nullopt;
  }
  WideAngleDialog& d = *wide_angle_ui::dialog(c.ui);
  // A `ui` value that is not an object, such as true, simply asks for the current state.
  if (!request->is_object()) return d.describe();
  const WideAngleRequest r = widgets::read_request(*request, kRequestFields);
  if (const json::Value* set = r.set) {
    if (set->is_object()) {
      // The merge is by top-level key over the current settings: omitted keys keep their values,
      // and a given key replaces its whole value, so a list of constraints is replaced and not
      // extended.
      json::Value merged = settings_json(d.settings);
      for (const auto& [key, value] : set->as_object())
        merged.as_object().insert_or_assign(key, value);
      // Parsed into a separate value, so a bad setting returns an error with the dialog's settings
      // untouched.
      WideAngle read;
      if (auto status = records::from_json(merged, json::Source::Tree, read); !status)
        return std::unexpected("bad Adaptive Wide Angle settings: " +
                               json::to_string(status.error()));
      d.settings = std::move(read);
    }
    d.dirty = true;
  }
  if (r.add != nullptr && r.add->is_object()) {
    const AddRequest added = widgets::read_request(*r.add, kAddFields);
    const auto a = point_of(added.a);
    const auto b = point_of(added.b);
    // A `set` in the same request has been applied by this point and stays; `dirty` is still true,
    // so the next `body` renders it.
    if (!a || !b) return std::unexpected(std::string("`add` needs a and b points"));
    d.settings.constraints.push_back(
        {*a, *b, added.orientation ? parse_orientation(*added.orientation) : Orientation::Free});
    d.dirty = true;
  }
  // Runs after `set` and `add`, so the index counts the updated list: with two constraints, one
  // request that adds a third and removes index 2 drops the new one. An index past the end is
  // ignored.
  if (r.remove && *r.remove < d.settings.constraints.size()) {
    d.settings.constraints.erase(d.settings.constraints.begin() +
                                 static_cast<std::ptrdiff_t>(*r.remove));
    d.dirty = true;
  }
  // Rendering now, without waiting for the next frame, lets the reply below carry the residual of
  // the new settings.
  if (d.dirty) d.render(ctx);
  // Cancel is tested first and wins if both flags are given. Each branch returns at once, because
  // `d` no longer refers to a live dialog after either of them.
  if (r.cancel) {
    wide_angle_ui::dialog(c.ui).reset();
    return json::Value(json::Object{{"cancelled", true}});
  }
  if (r.commit) return commit(c);
  return d.describe();
}

namespace {

void side_panel(uik::Ui& ui, WideAngleDialog& d, const Tokens& t) {
  ui.spacing_mut().item_spacing.y = 5.0f;
  widgets::section_label(ui, i18n::t("Correction"));
  static constexpr std::array<std::pair<wide::WideModel, std::string_view>, 4> kModels = {
      {{wide::WideModel::Auto, "Auto"},
       {wide::WideModel::Fisheye, "Fisheye"},
       {wide::WideModel::Perspective, "Perspective"},
       {wide::WideModel::FullSpherical, "Full Spherical"}}};
  if (widgets::dropdown(ui, "awa-model", d.settings.model, kModels, 200.0f)) d.dirty = true;
  const auto slider = [&](std::string_view label, double& value, widgets::ValueRange range,
                          std::string_view suffix) {
    // The slider edits a float copy, and the double is written back only on a change. Merely
    // showing the panel thus doesn't round a stored value or pull one set by automation into the
    // slider's range.
    float v = static_cast<float>(value);
    if (widgets::slider_row(ui, i18n::t(label), v, range, suffix).changed()) {
      value = v;
      d.dirty = true;
    }
  };
  slider("Scale", d.settings.scale, {50.0f, 150.0f}, "%");
  slider("Focal Length", d.settings.focal_length, {0.0f, 200.0f}, "mm");
  slider("Crop Factor", d.settings.crop_factor, {0.1f, 10.0f}, "");
  widgets::hairline(ui);
  widgets::section_label(
      ui, fmt::format("{} ({})", i18n::t("Constraints"), d.settings.constraints.size()));
  static constexpr std::array<std::pair<Orientation, std::string_view>, 3> kOrientations = {
      {{Orientation::Free, "Free"},
       {Orientation::Horizontal, "Horizontal"},
       {Orientation::Vertical, "Vertical"}}};
  // The row to delete is remembered and erased after the loop, since erasing inside it would shift
  // the rows still to be drawn and leave the current index pointing at another constraint.
  std::optional<std::size_t> deleted;
  for (std::size_t i = 0; i < d.settings.constraints.size(); ++i) {
    ui.horizontal([&](uik::Ui& row) {
      (void)row.label(std::to_string(i + 1));
      // The row number is part of the id, which keeps the dropdowns of different constraints
      // apart.
      if (widgets::dropdown(row, "awa-o-" + std::to_string(i),
                            d.settings.constraints[i].orientation, kOrientations, 120.0f))
        d.dirty = true;
      if (widgets::secondary_button(row, "Delete", 60.0f).clicked()) deleted = i;
    });
  }
  if (deleted) {
    d.settings.constraints.erase(d.settings.constraints.begin() +
                                 static_cast<std::ptrdiff_t>(*deleted));
    d.dirty = true;
  }
  // The checkbox below doesn't set `dirty`: the source and corrected textures both exist already,
  // and `preview` just chooses between them.
  widgets::hairline(ui);
  (void)widgets::checkbox(ui, d.preview, "Preview");
  const std::string hint(
      i18n::t("Drag on the image to add a constraint; Shift for horizontal/vertical; right-click "
              "to delete."));
  // Keeps the wrap width positive in a very narrow panel. The text is laid out first so that
  // exactly its wrapped height can be reserved.
  const float wrap = std::max(ui.available_width(), 1.0f);
  auto galley = ui.ctx().layout(hint, {11.0f, uik::FontFamily::proportional()}, t.text_muted, wrap);
  const auto [at, shown] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)shown;
  ui.painter().galley(at.min, std::move(galley), t.text_muted);
}

void body(const EditContext&, uik::Ui& ui, WideAngleDialog& d, WideAction& action) {
  uik::Context ctx = ui.ctx();
  // Comes before anything reads the textures or the mesh. Edits made further down, by mouse or in
  // the side panel, set `dirty` again and are rendered at the start of the next frame.
  if (d.dirty) d.render(ctx);
  const Tokens t = paint_util::tokens_of(ui);
  const uik::Rect r = ui.available_rect_before_wrap();
  (void)ui.allocate_rect(r, uik::Sense::hover());
  // Leaves 16 units around the image area: 316 is the 300-wide side panel plus the margin, and 64
  // is the 48-high bottom bar plus the margin.
  const uik::Rect area = uik::Rect::from_min_max({r.min.x + 16.0f, r.min.y + 16.0f},
                                                 {r.max.x - 316.0f, r.max.y - 64.0f});
  ui.painter().rect_filled(area, {}, t.backdrop);
  // Screen units per proxy pixel, the smaller ratio so the whole image fits. An area of 1000 by
  // 600 with an 800 by 400 proxy gives min(1.25, 1.5) = 1.25, shown as 1000 by 500. The lower
  // limit of 1 avoids dividing by zero for an empty proxy.
  const double s = std::min(double(area.width()) / std::max<double>(double(d.proxy_width), 1.0),
                            double(area.height()) / std::max<double>(double(d.proxy_height), 1.0));
  const uik::Vec2 size{static_cast<float>(double(d.proxy_width) * s),
                       static_cast<float>(double(d.proxy_height) * s)};
  const uik::Rect image = uik::Rect::from_center_size(area.center(), size);
  // Document to screen without the correction: first to proxy pixels, then to screen units. With a
  // proxy scale of 0.2 and s = 1.25, document x = 1000 lies 250 units right of the image's left
  // edge.
  const auto plain = [&](Point p) {
    return uik::Vec2{static_cast<float>(image.min.x + (p.x - d.bounds.x0) * d.proxy_scale * s),
                     static_cast<float>(image.min.y + (p.y - d.bounds.y0) * d.proxy_scale * s)};
  };
  // Inverse of `plain`. It doesn't clamp, so a pointer in the margin beside the image yields a
  // point outside the document bounds.
  const auto to_doc = [&](uik::Vec2 p) {
    return Point{d.bounds.x0 + (p.x - image.min.x) / (d.proxy_scale * s),
                 d.bounds.y0 + (p.y - image.min.y) / (d.proxy_scale * s)};
  };
  const uik::Painter painter = ui.painter().with_clip_rect(area);
  widgets::checker(painter, image.intersect(area), 8.0f);
  // While a line is being dragged the source picture is shown, because its end points are taken in
  // uncorrected coordinates and should lie on the features under the pointer.
  const bool corrected = d.preview && !d.drag;
  const uik::TextureHandle& shown = corrected ? d.out_texture : d.src_texture;
  if (shown)
    painter.image(shown.id(), image, uik::Rect::from_min_max({0.0f, 0.0f}, {1.0f, 1.0f}),
                  uik::Color32::white());

  // Constraints drawn and deleted.
  const uik::Response resp =
      ui.interact(area, kWideWindow.with("image"), uik::Sense::click_and_drag());
  const auto pointer = ctx.input().pointer.pos;
  // Both ends start at the same point; later frames move the second. A frame with no pointer
  // position keeps the last one.
  if (resp.drag_started() && pointer) {
    const Point p = to_doc(*pointer);
    d.drag = std::pair{p, p};
  } else if (resp.dragged() && d.drag && pointer) {
    d.drag->second = to_doc(*pointer);
  }
  if (resp.drag_stopped() && d.drag) {
    // Clears the drag whether or not the line is accepted, which also brings the corrected preview
    // back.
    const auto [a, b] = *std::exchange(d.drag, std::nullopt);
    // The length is compared on screen, so a click with a slight slip adds nothing at whatever
    // zoom. At a combined factor of 0.25 a line has to exceed 24 document pixels. Shift counts as
    // it is held on release.
    if (std::hypot(a.x - b.x, a.y - b.y) * d.proxy_scale * s > 6.0) {
      d.settings.constraints.push_back(
          {a, b, drawn_orientation(a, b, ctx.input().modifiers.shift)});
      d.dirty = true;
    }
  }
  if (resp.secondary_clicked() && pointer) {
    if (const auto hit = nearest_constraint(d, *pointer, plain)) {
      d.settings.constraints.erase(d.settings.constraints.begin() +
                                   static_cast<std::ptrdiff_t>(*hit));
      d.dirty = true;
    }
  }

  // The overlay.
  const wide::Camera camera = wide::Camera::for_settings(d.settings, d.bounds);
  // The render's mesh is the one these settings solve to: the body renders first when dirty.
  const wide::WideMesh* mesh =
      corrected && !d.settings.constraints.empty() && d.mesh && !d.dirty ? &*d.mesh : nullptr;
  // Sends a document point through the solved mesh so that the line lies on the corrected picture.
  // The mesh takes and returns proxy pixels, hence the scaling before the call and the factor s
  // after it. Without a usable mesh the point is placed uncorrected.
  const auto mapped = [&](Point q) {
    if (mesh == nullptr) return plain(q);
    const Point m = mesh->map(
        proxy_rect(d), {(q.x - d.bounds.x0) * d.proxy_scale, (q.y - d.bounds.y0) * d.proxy_scale});
    return uik::Vec2{static_cast<float>(image.min.x + m.x * s),
                     static_cast<float>(image.min.y + m.y * s)};
  };
  for (const wide::Constraint& c : d.settings.constraints) {
    const uik::Color32 color = c.orientation == Orientation::Horizontal ? t.warning
                               : c.orientation == Orientation::Vertical ? t.danger
                                                                        : t.accent;
    std::vector<uik::Vec2> pts;
    for (const Point& q : camera.arc(c.a, c.b, 24)) pts.push_back(mapped(q));
    // Guards the `front` and `back` calls below, which need at least one point. The end dots are
    // drawn before the path because the path takes the points away by move.
    if (pts.empty()) continue;
    painter.circle_filled(pts.front(), 3.5f, color);
    painter.circle_filled(pts.back(), 3.5f, color);
    painter.path(std::move(pts), false, uik::Color32::transparent(), uik::Stroke{2.0f, color});
  }
  if (d.drag) {
    std::vector<uik::Vec2> pts;
    // The line in progress uses `plain`, matching the uncorrected picture shown during a drag.
    for (const Point& q : camera.arc(d.drag->first, d.drag->second, 24)) pts.push_back(plain(q));
    painter.path(std::move(pts), false, uik::Color32::transparent(),
                 uik::Stroke{2.0f, t.accent_soft});
  }

  ui.painter().vline(r.max.x - 300.0f, r.min.y, r.max.y - 48.0f, uik::Stroke{1.0f, t.divider});
  uik::Ui panel = ui.child_ui(uik::Rect::from_min_max({r.max.x - 300.0f + 14.0f, r.min.y + 10.0f},
                                                      {r.max.x - 14.0f, r.max.y - 58.0f}),
                              uik::Layout::top_down(uik::Align::Min));
  // The list of constraints has no fixed length, so the panel scrolls within its area above the
  // bottom bar.
  uik::ScrollArea(kWideWindow.with("panel"))
      .with_auto_shrink(false)
      .show(panel, [&](uik::Ui& inner) { side_panel(inner, d, t); });
  const uik::Rect bar = uik::Rect::from_min_max({r.min.x, r.max.y - 48.0f}, r.max);
  ui.painter().rect_filled(bar, {}, t.backdrop_raised);
  uik::Ui row = ui.child_ui(uik::Rect::from_min_max({r.min.x + 16.0f, bar.min.y + 9.0f},
                                                    {r.max.x - 16.0f, r.max.y - 9.0f}),
                            uik::Layout::left_to_right(uik::Align::Center));
  const widgets::DialogButton kButtons[] = {{"OK", 90.0f, widgets::ButtonRole::Primary, true},
                                            {"Cancel", 90.0f, widgets::ButtonRole::Cancel, true}};
  if (const auto clicked = widgets::dialog_buttons(row, kButtons))
    action = *clicked == widgets::ButtonRole::Primary ? WideAction::Ok : WideAction::Cancel;
  (void)row.label(fmt::format("{:.0f}{}{:.1f}{}", d.render_ms, i18n::t(" ms · straightness "),
                              d.residual, i18n::t(" px")));
}

}  // namespace

void show(const EditContext& c, uik::Context& ctx) {
  auto& slot = wide_angle_ui::dialog(c.ui);
  if (!slot) return;
  WideAngleDialog& d = *slot;
  const std::string heading = fmt::format("{} ({})", i18n::t("Adaptive Wide Angle"), d.title);
  const uik::Rect area = dialogs::placement_area(ctx.screen_rect());
  const uik::Vec2 size = zuruvov_ui::window_size(area.size());
  // Keeping the offset from the centre, not a screen position, lets the window follow when the
  // application window is resized.
  const uik::Vec2 offset = ctx.data().get_temp<uik::Vec2>(kWideOffset).value_or(uik::Vec2{});
  const uik::Vec2 centre = area.center() + offset;
  WideAction action = WideAction::None;
  uik::Vec2 drag;
  uik::Modal modal(kWideWindow);
  modal.with_pos(dialogs::keep_inside(area, centre, size).min, uik::Align2::left_top());
  (void)modal.show(ctx, [&](uik::Ui& window) {
    (void)dialogs::frame(window, kWideWindow, heading, dialogs::Fixed{size.x, size.y}, drag,
                         [&](uik::Ui& inner) { body(c, inner, d, action); });
  });
  // The drag is known only after the window has been drawn, so it takes effect next frame. The
  // stored offset comes from the clamped rectangle; storing the raw sum would let it grow past the
  // edge, and the window would lag when dragged back.
  if (drag != uik::Vec2{}) {
    const uik::Rect moved = dialogs::keep_inside(area, centre + drag, size);
    ctx.data().insert_temp(kWideOffset, moved.center() - area.center());
  }
  // Checked after the window has run, so a control inside that consumes Escape gets it first, and
  // a button clicked in this frame takes precedence.
  if (action == WideAction::None && ctx.input_mut().consume_key({}, uik::Key::Escape))
    action = WideAction::Cancel;
  if (action == WideAction::Cancel) {
    slot.reset();
  } else if (action == WideAction::Ok) {
    // By now the slot is empty even on failure, so the error goes to the application's status
    // text, not to the dialog.
    if (auto done = commit(c); !done) {
      c.ui.ui_state.status = std::move(done.error());
      c.ui.ui_state.status_error = true;
    }
  }
}

// The dialog's state lives in the interface object, not in a global. Both overloads have to use
// the same type and key to reach the same slot.
std::optional<WideAngleDialog>& dialog(AppInterface& ui) {
  return ui.open_rows.slot<WideAngleDialog>(kCommand);
}
const std::optional<WideAngleDialog>& dialog(const AppInterface& ui) {
  return ui.open_rows.slot<WideAngleDialog>(kCommand);
}

}  // namespace corvanthel_ui::wide_angle_ui
