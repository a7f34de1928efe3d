// Select Sky, Transform Selection and Isolate Layers.
#include "select/select_extra_cmds.hpp"
#include "corvanthel_engine/interface_support.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/typed_run.hpp"
#include "corvanthel_algo/homography.hpp"
#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_algo/segment/sky.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/session.hpp"
#include "distort/transform_cmds.hpp"
#include "distort/warp_cmds.hpp"
#include "select/channel_cmds.hpp"
#include "select/selection_cmds.hpp"

namespace corvanthel_engine::select_extra_cmds {

namespace {

namespace sel = corvanthel_algo::selection;
using corvanthel_algo::Homography;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerId;
using corvanthel_geom::Rect;

// One degree in radians, π / 180, so 90 becomes about 1.5708.
constexpr double kDegrees = 0.017453292519943295;

constexpr params::Decl kSkyAll = params::flag("sampleAllLayers", true);
constexpr params::Decl kSkyThreshold =
    params::number("threshold", 0, 100, 50).noted("(higher = stricter)");
constexpr params::Decl kSkySoftness =
    params::number("softness", 0, 100, 50).noted("(edge softness)");
constexpr params::Decl kSkyParams[] = {selection_cmds::kModeDecl, kSkyAll, kSkyThreshold,
                                       kSkySoftness};
constexpr std::string_view kSkyResult =
    "\u2192 {selected, changed, coverage (0\u20131 of the canvas), bounds [x,y,w,h]}";

// Has no default value, so that leaving it out can be told from false; isolate_run toggles in that
// case.
constexpr params::Decl kIsolateOn = params::flag("on").opt().noted("(default: toggle)");
constexpr params::Decl kIsolateParams[] = {kIsolateOn};

// How Sky combines with the selection, whether it samples every layer, and its threshold and
// softness as written.
struct SkyArgs {
  sel::CombineMode mode = sel::CombineMode::Replace;
  bool all = true;
  float threshold = 0;
  float softness = 0;
};
const params::Field<SkyArgs> kSkyFields[] = {
    params::field<&SkyArgs::mode>(selection_cmds::kModeDecl),
    params::field<&SkyArgs::all>(kSkyAll),
    params::as_written<&SkyArgs::threshold>(kSkyThreshold),
    params::as_written<&SkyArgs::softness>(kSkySoftness),
};

// Whether the layers are isolated; a toggle when no flag is given.
struct IsolateArgs {
  // Empty when the flag was not given, which isolate_run reads as a request to toggle.
  std::optional<bool> on;
};
const params::Field<IsolateArgs> kIsolateFields[] = {params::field<&IsolateArgs::on>(kIsolateOn)};
constexpr std::string_view kIsolateResult =
    "\u2014 Layers panel lists only the selected layers \u2192 {isolated, layers}";

constexpr std::string_view kCornerKeys[] = {"corners"};
// Older names of "dx" and "dy".
constexpr std::string_view kOldDx[] = {"x"};
constexpr std::string_view kOldDy[] = {"y"};
constexpr std::string_view kInterpolations[] = {"bilinear", "bicubic", "nearest"};
constexpr std::string_view kWarpKeys[] = {"mesh", "grid", "warp"};
// The warp's keys, read as the layer warp commands read them; the grammar names them together
// under "style".
constexpr params::Decl kWarpStyle = params::typed("style", "\u2026");
// transform_selection unpacks this array by position into thirteen names. Adding, removing or
// moving an entry means changing that binding too; two swapped entries would still compile and
// read the wrong keys.
constexpr params::Decl kTransformParams[] = {
    params::typed("rect", "[x0,y0,x1,y1]").opt().noted("(frame; default = selection bounds)"),
    params::typed("quad", "[[x,y]\u00d74]")
        .also(kCornerKeys)
        .opt()
        .noted("(where the frame's corners go: distort/perspective)"),
    params::typed("matrix", "[a,b,c,d,e,f]").opt(),
    params::typed("scaleX", "%", 100),
    params::typed("scaleY", "%", 100),
    params::typed("rotate", "deg", 0),
    params::typed("skewX", "deg", 0),
    params::typed("skewY", "deg", 0),
    params::typed("dx", "px", 0).also_quietly(kOldDx),
    params::typed("dy", "px", 0).also_quietly(kOldDy),
    params::typed("reference",
                  R"("center|topLeft|top|topRight|left|right|bottomLeft|bottom|bottomRight"|[x,y])")
        .otherwise(R"("center")"),
    kWarpStyle.also(kWarpKeys).noted("(warp, as edit.transform.warp)"),
    params::choice("interpolation", kInterpolations, "bilinear")};

// Gives [x, y, width, height]. The sizes are subtracted in 64 bits, because a rectangle spanning
// the whole 32-bit range is wider than an int32 holds, and an inverted rectangle gets size 0.
json::Value rect_json(const Rect& r) {
  return json::Value(json::Array{
      json::Value(static_cast<std::int64_t>(r.x0)), json::Value(static_cast<std::int64_t>(r.y0)),
      json::Value(std::max<std::int64_t>(static_cast<std::int64_t>(r.x1) - r.x0, 0)),
      json::Value(std::max<std::int64_t>(static_cast<std::int64_t>(r.y1) - r.y0, 0))});
}

// Reads anything that is not a number as 0, so a bad entry in "rect" does not fail the command.
double num(const json::Value& v) { return v.is_number() ? commands::number_of(v) : 0.0; }

// The number under d's key when it is a number.
std::optional<double> number(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (!v || !v->is_number()) return std::nullopt;
  return commands::number_of(*v);
}

// The nine values are the matrix row by row, so the shift sits in the third column.
Homography translate(double u, double v) { return Homography{{1, 0, u, 0, 1, v, 0, 0, 1}}; }

// Four corners [[x, y] × 4], each starting with two numbers.
namespace gw = corvanthel_geom::warp;

constexpr std::string_view kTransformId = "select.transformSelection";

// The warp the parameters describe over the frame, read as the layer warp commands read it.
Result<gw::Warp> warp_of(const json::Value& params, const Rect& frame) {
  return warp_cmds::warp_from_params(
      kTransformId, params,
      gw::Bounds{double(frame.x0), double(frame.y0), double(frame.x1), double(frame.y1)});
}

// Skips the layer's own id, so only some other layer inside it counts.
bool holds_isolated(const Layer& layer, const std::vector<LayerId>& isolated) {
  for (const LayerId id : isolated)
    if (id != layer.id && commands::contains_layer(layer, id)) return true;
  return false;
}

}  // namespace

params::Form sky_form() { return {kSkyParams, kSkyResult}; }
params::Form isolate_form() { return {kIsolateParams, kIsolateResult}; }
params::Form transform_form() { return {kTransformParams, {}}; }

EngineError bad(std::string text) {
  return channel_cmds::bad("select.transformSelection", std::move(text));
}

// Gives a null value when there is no document or no selection. It reads the session's current
// state, so commit calls it after its edit.
json::Value bounds_json(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d || !d->doc->selection) return json::Value();
  return rect_json(d->doc->selection->content_bounds());
}

// An empty list means no isolation, and everything shows. Otherwise a layer shows when it is
// listed, or when it is a group with a listed layer inside, which keeps the path to that layer
// visible. Being inside a listed group is not enough by itself.
bool isolation_shows(const Document& document, const std::vector<LayerId>& isolated,
                     LayerId layer) {
  if (isolated.empty()) return true;
  if (std::find(isolated.begin(), isolated.end(), layer) != isolated.end()) return true;
  const Layer* l = document.layer(layer);
  return l && l->is_group() && holds_isolated(*l, isolated);
}

namespace {

Result<json::Value> sky_run(Session& session, const SkyArgs& args, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const float threshold = args.threshold;
  const float softness = args.softness;
  const bool all = args.all;
  const Document& doc = *d->doc;
  const Rect image = channel_cmds::canvas(doc);
  // Stays empty when no sky is found, which is a normal result and not an error.
  std::optional<sel::MaskRegion> region;
  {
    // The sampler lives only in this block, so it is gone before the edit changes the document.
    const auto source = smartselect_cmds::sampler_for(doc, d->active_layer(), all);
    region = corvanthel_algo::segment::sky::select_sky(*source, image, threshold, softness);
  }
  const sel::CombineMode mode = args.mode;
  // Returns without an edit, so the present selection stays as it is even in Replace mode, and
  // "selected" tells whether there is one.
  if (!region)
    return json::Value(json::Object{{"changed", json::Value(false)},
                                    {"coverage", json::Value(std::uint64_t{0})},
                                    {"message", json::Value("No sky was detected")},
                                    {"selected", json::Value(doc.selection.has_value())}});
  double sum = 0;
  for (const std::uint8_t v : region->data) sum += v;
  const double area = static_cast<double>(image.width()) * static_cast<double>(image.height());
  // Partly selected pixels count in proportion: on a 100 × 100 canvas, 2500 pixels at 255 and 1000
  // at 51 make 2500 + 200 = 2700 full pixels, a coverage of 0.27. The floor of 1 avoids dividing
  // by zero on an empty canvas.
  const double coverage = sum / 255.0 / std::max(area, 1.0);
  bool selected = false;
  CORVANTHEL_TRY(session.edit(run, "Select Sky",
                              [&](Document& next, std::optional<LayerId>&) -> Result<json::Value> {
                                // The mode can leave nothing selected, for instance by
                                // intersecting with a selection elsewhere, so the flag is taken
                                // from the combined result.
                                next.selection = sel::combine_region(next.selection, region, mode);
                                selected = next.selection.has_value();
                                return json::Value();
                              }));
  // Bounds and coverage describe the sky that was found, not the selection after combining.
  return json::Value(json::Object{{"bounds", rect_json(region->rect)},
                                  {"changed", json::Value(true)},
                                  {"coverage", json::Value(coverage)},
                                  {"selected", json::Value(selected)}});
}

// Isolation is kept in the document's state in the session, not in the document, so this writes it
// directly without session.edit.
Result<json::Value> isolate_run(Session& session, const IsolateArgs& args, const RunCtx&) {
  DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // Without a flag, isolation turns on if the list is empty and off if it is not.
  const bool want = args.on.value_or(d->isolated.empty());
  // Turning it on again while layers are isolated replaces the list with the layers selected now.
  // If none are selected the list stays empty and the reply says "isolated": false.
  d->isolated = want ? d->selected_layer_ids() : std::vector<LayerId>{};
  // Raised by hand because no edit runs here.
  d->revision += 1;
  json::Array ids;
  for (const LayerId id : d->isolated) ids.push_back(json::Value(id.value));
  return json::Value(json::Object{{"isolated", json::Value(!d->isolated.empty())},
                                  {"layers", json::Value(std::move(ids))}});
}

}  // namespace

const RunFn select_sky = params::typed_run<kSkyFields, sky_run>;
const RunFn isolate_layers = params::typed_run<kIsolateFields, isolate_run>;

namespace {

// Installs the transformed selection, none when it covers nothing, as one step.
Result<json::Value> commit(Session& session, const RunCtx& run, corvanthel_raster::Surface moved) {
  // Worked out before the edit, since the mask is moved into the document there and the reply
  // still needs the answer.
  const bool empty = moved.content_bounds().is_empty();
  CORVANTHEL_TRY(session.edit(run, "Transform Selection",
                              [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                                if (empty)
                                  doc.selection.reset();
                                else
                                  doc.selection = std::move(moved);
                                return json::Value();
                              }));
  // The bounds come from the installed selection, so this must follow the edit.
  return json::Value(json::Object{{"bounds", bounds_json(session)},
                                  {"changed", json::Value(true)},
                                  {"selected", json::Value(!empty)}});
}

}  // namespace

// Works out a frame, then takes the first description that applies: a warp, a quad, a matrix, or
// else the separate scale, rotation, skew and shift values. The new mask is made in full before
// commit installs it, so an error on the way leaves the selection alone.
Result<json::Value> transform_selection(Session& session, const json::Value& params,
                                        const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  if (!d->doc->selection) return std::unexpected(EngineError::failed("no selection"));
  // A reference into the document. It is read only until commit replaces the selection.
  const corvanthel_raster::Surface& selection = *d->doc->selection;
  // Bound by position, in the order of kTransformParams.
  const auto& [rect_d, quad_d, matrix_d, scale_x_d, scale_y_d, rotate_d, skew_x_d, skew_y_d, dx_d,
               dy_d, reference_d, warp_d, interpolation_d] = kTransformParams;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (const json::Value* r = params::value_of(params, rect_d);
      r && r->is_array() && r->as_array().size() == 4) {
    const auto& a = r->as_array();
    // The frame is given as two corners, not as a corner and a size. An array that does not have
    // exactly four entries is passed over for the selection's bounds.
    x0 = num(a[0]), y0 = num(a[1]), x1 = num(a[2]), y1 = num(a[3]);
  } else {
    const Rect b = selection.content_bounds();
    x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
  }
  int interpolation = 1;
  if (const json::Value* i = params::value_of(params, interpolation_d); i && i->is_string()) {
    const std::string& t = i->as_string();
    // 0 is nearest, 1 bilinear and 2 bicubic. Any other word also gives 2, while leaving the
    // parameter out gives 1.
    interpolation = t == "nearest" || t == "nearestNeighbor" ? 0 : t == "bilinear" ? 1 : 2;
  }
  // The presence of a warp key is enough to choose this path; quad, matrix and the separate values
  // are then not read.
  if (params::value_of(params, warp_d)) {
    // Converting a double outside the int32 range is undefined in C++, so the value is clamped
    // first, and NaN becomes 0.
    const auto sat = [](double v) {
      return static_cast<std::int32_t>(std::clamp(std::isnan(v) ? 0.0 : v, -2147483648.0, 2147483647.0));
    };
    // Rounds outward so the whole frame is covered: 10.2 to 20.7 becomes 10 to 21.
    const Rect frame{sat(std::floor(x0)), sat(std::floor(y0)), sat(std::ceil(x1)), sat(std::ceil(y1))};
    CORVANTHEL_TRY_ASSIGN(const gw::Warp w, warp_of(params, frame));
    // A warp that moves nothing ends here, before any resampling or edit.
    if (w.is_identity()) return json::Value(json::Object{{"changed", json::Value(false)}});
    // The selection lives on the canvas: only the part that lands there is made.
    const Rect canvas = channel_cmds::canvas(*d->doc);
    corvanthel_raster::Surface moved = corvanthel_algo::warp::warp_mesh_gray(
        selection, [&w](corvanthel_geom::Point p) { return w.map(p); },
        static_cast<std::uint32_t>(interpolation), canvas);
    return commit(session, run, std::move(moved));
  }
  std::optional<Homography> h;
  const json::Value* quad = params::value_of(params, quad_d);
  // A quad that cannot be read as corner points is not an error; the matrix and then the separate
  // values are tried instead.
  if (quad && transform_cmds::corner_points(*quad)) {
    h = Homography::rect_to_quad(x0, y0, x1, y1, *transform_cmds::corner_points(*quad));
    // A quad collapsed onto a segment gives a singular map.
    if (!h || !Homography::inverse(*h)) return std::unexpected(bad("degenerate quad"));
  } else if (const json::Value* m = params::value_of(params, matrix_d); m && m->is_array()) {
    // Entries that are not numbers are dropped before the count, so seven entries with one string
    // among them still pass as six.
    std::vector<double> v;
    for (const json::Value& e : m->as_array())
      if (e.is_number()) v.push_back(commands::number_of(e));
    if (v.size() != 6) return std::unexpected(bad("matrix must be [a, b, c, d, e, f]"));
    // The list goes column by column and the matrix row by row, hence the reordering: x' = a·x +
    // c·y + e and y' = b·x + d·y + f. So [1, 0, 0, 1, 5, 7] is a shift by (5, 7).
    h = Homography{{v[0], v[2], v[4], v[1], v[3], v[5], 0, 0, 1}};
  } else {
    // The point that scale, skew and rotation leave in place, the centre of the frame unless
    // "reference" says otherwise.
    double rx = (x0 + x1) / 2, ry = (y0 + y1) / 2;
    if (const json::Value* ref = params::value_of(params, reference_d)) {
      if (ref->is_array() && ref->as_array().size() >= 2) {
        // Each coordinate is replaced on its own, so a non-number in one leaves that one at the
        // centre.
        if (ref->as_array()[0].is_number()) rx = commands::number_of(ref->as_array()[0]);
        if (ref->as_array()[1].is_number()) ry = commands::number_of(ref->as_array()[1]);
      } else if (ref->is_string()) {
        const std::string& t = ref->as_string();
        // A word sets only the sides it names: "top" changes ry and leaves rx at the centre.
        // "center" and unknown words change neither.
        if (t == "left" || t == "topLeft" || t == "bottomLeft") rx = x0;
        if (t == "right" || t == "topRight" || t == "bottomRight") rx = x1;
        if (t == "top" || t == "topLeft" || t == "topRight") ry = y0;
        if (t == "bottom" || t == "bottomLeft" || t == "bottomRight") ry = y1;
      }
    }
    // The numbers are read in double precision.
    const auto value = [&](const params::Decl& d) {
      // The fallback is the declared default, 100 for the two scales and 0 for the rest, so an
      // empty request gives the identity.
      return number(params, d).value_or(d.fallback);
    };
    const double sx = value(scale_x_d) / 100.0;
    const double sy = value(scale_y_d) / 100.0;
    const double theta = value(rotate_d) * kDegrees;
    const double kx = std::tan(value(skew_x_d) * kDegrees);
    const double ky = std::tan(value(skew_y_d) * kDegrees);
    const double tx = value(dx_d);
    const double ty = value(dy_d);
    // With y growing downward, a positive angle turns clockwise on the canvas.
    const Homography rotate{
        {std::cos(theta), -std::sin(theta), 0, std::sin(theta), std::cos(theta), 0, 0, 0, 1}};
    // Both skews share one matrix, with determinant 1 - kx·ky. At 45 degrees each it is 0, which
    // the inverse check below turns into an error.
    const Homography skew{{1, kx, 0, ky, 1, 0, 0, 0, 1}};
    const Homography scale{{sx, 0, 0, 0, sy, 0, 0, 0, 1}};
    // Applied from right to left: pivot to the origin, scale, skew, rotate, then back to the pivot
    // plus the shift. With pivot 50, scale 200 % and dx 10, x = 60 goes to 10, 20 and then 80.
    // Another order would scale or turn the shift as well.
    h = Homography::mul(
        Homography::mul(Homography::mul(translate(rx + tx, ry + ty), rotate),
                        Homography::mul(skew, Homography::mul(scale, translate(-rx, -ry)))),
        Homography{});
  }
  // Covers all three ways of building the map; a scale of 0 or a flat matrix ends here, before the
  // resampling.
  if (!Homography::inverse(*h))
    return std::unexpected(bad("the transform collapses the selection"));
  const Homography identity;
  bool same = true;
  // Compared with a tolerance, since a rotation by 360 degrees leaves a sine of about 2.4e-16
  // instead of 0.
  for (std::size_t i = 0; i < 9; ++i) same = same && std::abs(h->h[i] - identity.h[i]) < 1e-12;
  // An unchanged selection is not resampled and makes no edit.
  if (same)
    return json::Value(
        json::Object{{"changed", json::Value(false)}, {"selected", json::Value(true)}});
  // The selection lives on the canvas: what the transform takes past it is not kept.
  corvanthel_raster::Surface moved =
      transform_cmds::warp_gray(selection, *h, interpolation, channel_cmds::canvas(*d->doc));
  // A selection moved wholly off the canvas comes back empty, and commit then removes it.
  return commit(session, run, std::move(moved));
}

}  // namespace corvanthel_engine::select_extra_cmds
