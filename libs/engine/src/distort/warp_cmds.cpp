/*
 * Bends layers through warps and edits the warps themselves by splitting, removing or resizing
 * their mesh lines. Parameters are read into `WarpKeys`, and `warp_of` turns these into a warp
 * once the box is known. `run_apply` then sends the layer, its children and its linked masks
 * through `warp_layer`. The split, remove and grid commands either return a changed copy of a warp
 * passed in the parameters, leaving the document alone, or change the one stored on the active
 * smart object through `edit_smart_warp`. Stored warps live in the smart object's own coordinates,
 * so they pass through its placement or the inverse on the way out or in.
 */
#include "distort/warp_cmds.hpp"

#include <cmath>
#include <functional>

#include "core/memory_budget.hpp"
#include "core/pixels.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_algo/warp.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/records/warp.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/snap.hpp"
#include "distort/transform_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::warp_cmds {

namespace json = corvanthel_base::json;
namespace warp = corvanthel_geom::warp;
using corvanthel_algo::Homography;

namespace {

bool knots_ok(const std::vector<double>& knots) {
  // The end knots must be exactly 0 and 1. The test below is written as a negated "less than" so
  // that NaN fails it as well as equal or falling knots: 0, 0.5, 0.5, 1 is refused.
  if (knots.size() < 2 || knots.front() != 0.0 || knots.back() != 1.0) return false;
  for (std::size_t i = 1; i < knots.size(); ++i)
    if (!(knots[i - 1] < knots[i])) return false;
  return true;
}

constexpr std::string_view kStyleWords[] = {
    "custom", "none",       "arc",        "arcLower", "arcUpper", "arch",
    "bulge",  "shellLower", "shellUpper", "flag",     "wave",     "fish",
    "rise",   "fisheye",    "inflate",    "squeeze",  "twist"};
constexpr std::string_view kInterpolations[] = {"bicubic", "bilinear", "nearest"};
// The parameters of the two warp commands; the warp reader reads its keys through them.
constexpr params::Decl kApplyParams[] = {
    params::typed("layer", "id").opt(),
    params::typed("rect", "[x0,y0,x1,y1]")
        .opt()
        .noted("(warp box; default = layer content \u2229 selection)"),
    params::choice("style", kStyleWords),
    params::typed("bend", "%", 50),
    params::typed("hDistort", "%"),
    params::typed("vDistort", "%"),
    params::typed("vertical", "bool"),
    params::typed("mesh", R"({"us":[0,…,1],"vs":[0,…,1],"points":[[x,y]…]})")
        .noted("((3c+1)\u00d7(3r+1) control points, row-major, document px)"),
    params::typed("grid", "[cols,rows]").opt(),
    params::typed("warp", "{full warp object}").opt(),
    params::choice("interpolation", kInterpolations)};
// Bound by position, so the order must follow `kApplyParams`; a swap of two names would compile
// and read the wrong keys.
const auto& [kLayer, kApplyRect, kStyle, kBend, kHDistort, kVDistort, kVertical, kMeshKey, kGrid,
             kWarpKey, kInterpolation] = kApplyParams;
// Has the same key as `kApplyRect` but is read by other rules: `fill_inline_box` keeps fractions
// and fills gaps from the unit square, while `fill_warp_box` rounds and wants exactly four items.
constexpr params::Decl kRect = params::typed("rect", "[x0,y0,x1,y1]").opt();

// "grid" is an older name of the grid command's "size".
constexpr std::string_view kOlderGridSize[] = {"grid"};

// The parameters of the split and remove commands, and of the grid command.
constexpr params::Decl kSplitParams[] = {
    params::typed("warp", "{\u2026}").opt().noted("(the warp being edited; returned split)"), kRect,
    params::typed("at", "[x,y]").opt().noted("(document point; default = middle of the patch)")};
constexpr std::string_view kSplitNote =
    "\u2014 without `warp`, edits the active smart object's warp. A 1\u00d71 custom mesh is "
    "divided at the thirds first (the guides drawn on the default grid), so splitWarpCrosswise "
    "on an identity custom warp returns a 4\u00d74 mesh (knots at 0, 1/3, 1/2, 2/3 and 1), not a "
    "2\u00d72. A preset is fitted as one patch and split without that step.";
constexpr params::Decl kGridParams[] = {
    params::typed("warp", "{\u2026}")
        .opt()
        .noted("(the warp being edited; returned with the new mesh)"),
    kRect,
    params::typed("size", R"(n|"default"|"3"|"4"|"5")")
        .also_quietly(kOlderGridSize)
        .noted("(square patches, 1..=64; 1 and \"default\" are the single-patch grid)")};
constexpr std::string_view kGridNote =
    "\u2014 without `warp`/`style`/`mesh`, edits the active smart object's warp. The surface is "
    "kept and the new lines are real splits at i/n.";

// A non-negative JSON integer, saturated to 32 bits.
std::optional<std::uint32_t> count_of(const json::Value& v) {
  // Values past 32 bits are held at 4294967295 and do not wrap to a small count. A negative
  // integer, or a value of any kind but the two integer ones, gives none, and the caller decides
  // what that means.
  if (v.kind() == json::Kind::UInt)
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v.as_uint(), UINT32_MAX));
  if (v.kind() == json::Kind::Int && v.as_int() >= 0)
    return static_cast<std::uint32_t>(std::min<std::int64_t>(v.as_int(), UINT32_MAX));
  return std::nullopt;
}

using WarpRefusal = std::optional<std::string>;

// The keys a warp is built from, read before the box it is fitted to is known.
struct WarpKeys {
  std::optional<warp::Warp> whole;  // "warp": a whole warp record, which wins over every other key
  std::optional<warp::WarpStyle> style;
  // Lets `mesh` or `grid` alone stand for a custom warp, so that `fill_some_warp` does not ask for
  // a style.
  bool shaped = false;  // "mesh" or "grid" given: a custom warp without a style
  std::optional<double> bend, h_distort, v_distort;
  bool vertical = false;
  std::optional<warp::BezierMesh> mesh;  // read for a custom warp only
  std::uint32_t cols = 1, rows = 1;      // the identity mesh of a custom warp without one
};

WarpRefusal fill_whole_warp(WarpKeys& out, const json::Value& params, const params::Decl& d) {
  const json::Value* w = params::value_of(params, d);
  if (w == nullptr || w->is_null()) return std::nullopt;
  // Read into a local first, so that `out.whole` is set only by a record that parsed and whose
  // mesh, if it has one, keeps the rules.
  warp::Warp read;
  if (auto ok = records::from_json(*w, json::Source::Tree, read); !ok)
    return "bad `warp`: " + ok.error().message;
  if (read.mesh && !mesh_follows_rules(*read.mesh)) return "malformed warp mesh";
  out.whole = std::move(read);
  return std::nullopt;
}

WarpRefusal fill_warp_style(WarpKeys& out, const json::Value& params, const params::Decl& d) {
  const json::Value* style = params::value_of(params, d);
  // A whole warp wins, so a style beside it is not even checked for spelling. A style that is no
  // text counts as not given, and `fill_some_warp` then decides whether enough is left.
  if (out.whole || style == nullptr || !style->is_string()) return std::nullopt;
  out.style = warp::parse_warp_style(style->as_string());
  if (!out.style) return fmt::format("unknown warp style \"{}\"", style->as_string());
  return std::nullopt;
}

// Refuses parameters that name no warp at all: neither a whole one, nor a style, nor a shape.
WarpRefusal fill_some_warp(WarpKeys& out, const json::Value&, const params::Decl&) {
  // Depends on the rows before it in `kWarpFields` having filled these three; placed earlier it
  // would refuse every input.
  if (out.whole || out.style || out.shaped) return std::nullopt;
  return "pass `style` (arc, flag, \u2026, custom), `mesh` or `warp`";
}

// A missing style counts as custom, so `mesh` on its own is enough. A whole warp answers false
// even when its own style is custom, since none of the other keys apply to it.
bool is_custom(const WarpKeys& keys) {
  return !keys.whole && keys.style.value_or(warp::WarpStyle::Custom) == warp::WarpStyle::Custom;
}

WarpRefusal fill_warp_mesh(WarpKeys& out, const json::Value& params, const params::Decl& d) {
  const json::Value* m = params::value_of(params, d);
  // A preset ignores `mesh`, even a malformed one: with `style` "arc" the key is not looked at.
  if (!is_custom(out) || m == nullptr || m->is_null()) return std::nullopt;
  warp::BezierMesh read;
  if (auto ok = records::from_json(*m, json::Source::Tree, read); !ok)
    return "bad `mesh`: " + ok.error().message;
  if (!mesh_follows_rules(read))
    return "malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)";
  out.mesh = std::move(read);
  return std::nullopt;
}

WarpRefusal fill_warp_grid(WarpKeys& out, const json::Value& params, const params::Decl& d) {
  const json::Value* g = params::value_of(params, d);
  if (g == nullptr || !g->is_array() || g->as_array().empty()) return std::nullopt;
  const auto& a = g->as_array();
  // [4, 2] gives four columns and two rows, and [4] gives four columns and one row. An item that
  // is no non-negative integer counts as 1. The numbers are used only when a custom warp comes
  // without a mesh.
  out.cols = count_of(a[0]).value_or(1);
  out.rows = a.size() > 1 ? count_of(a[1]).value_or(1) : 1;
  return std::nullopt;
}

// In the order the refusals are reported: the whole warp, the style, whether any warp is named,
// then the mesh.
constexpr params::Field<WarpKeys> kWarpFields[] = {params::field(kWarpKey, fill_whole_warp),
                                                   params::field(kStyle, fill_warp_style),
                                                   params::present<&WarpKeys::shaped>(kMeshKey),
                                                   params::present<&WarpKeys::shaped>(kGrid),
                                                   params::field(kStyle, fill_some_warp),
                                                   params::field<&WarpKeys::bend>(kBend),
                                                   params::field<&WarpKeys::h_distort>(kHDistort),
                                                   params::field<&WarpKeys::v_distort>(kVDistort),
                                                   params::field<&WarpKeys::vertical>(kVertical),
                                                   params::field(kMeshKey, fill_warp_mesh),
                                                   params::field(kGrid, fill_warp_grid)};

// The warp the keys describe over `box`.
warp::Warp warp_of(const WarpKeys& keys, const warp::Bounds& box) {
  // A whole warp brings its own bounds, so `box` has no effect on it.
  if (keys.whole) return *keys.whole;
  warp::Warp out;
  out.style = keys.style.value_or(warp::WarpStyle::Custom);
  // Defaults are taken from the declarations, so the documented value and the one used are the
  // same: a preset without `bend` gets 50.
  out.bend = keys.bend.value_or(kBend.fallback);
  out.h_distort = keys.h_distort.value_or(kHDistort.fallback);
  out.v_distort = keys.v_distort.value_or(kVDistort.fallback);
  out.vertical = keys.vertical;
  out.bounds = box;
  // A preset is described by its style and numbers alone. Only a custom warp needs a mesh, and
  // without one it starts as an undistorted grid over the box.
  if (!is_custom(keys)) return out;
  out.mesh = keys.mesh
                 ? *keys.mesh
                 : warp::BezierMesh::identity(box.x0, box.y0, box.x1, box.y1, keys.cols, keys.rows);
  return out;
}

// The warp being edited that the split, remove and grid commands may carry ("warp", "mesh" or
// "style"), over "rect" (the unit square without it, an item that is no number reading as the
// unit square's).
struct InlineWarp {
  // True when `warp`, `mesh` or `style` is present. This decides whether a command works on the
  // passed warp or on the active smart object.
  bool given = false;
  warp::Bounds box{0, 0, 1, 1};
  std::optional<WarpKeys> keys;
};

template <typename P>
WarpRefusal fill_inline_given(P& out, const json::Value& params, const params::Decl& d) {
  // Only sets the flag and never clears it, so several rows can share this reader in any order
  // among themselves.
  if (params::value_of(params, d) != nullptr) out.edited.given = true;
  return std::nullopt;
}

template <typename P>
WarpRefusal fill_inline_box(P& out, const json::Value& params, const params::Decl& d) {
  const json::Value* r = params::value_of(params, d);
  if (r == nullptr || !r->is_array()) return std::nullopt;
  const auto& a = r->as_array();
  const auto at = [&](std::size_t i, double fallback) {
    return i < a.size() && a[i].is_number() ? commands::number_of(a[i]) : fallback;
  };
  // Missing or non-numeric items come from the unit square one by one: [10, 20] gives the box 10,
  // 20, 1, 1.
  out.edited.box = {at(0, 0), at(1, 0), at(2, 1), at(3, 1)};
  return std::nullopt;
}

template <typename P>
WarpRefusal fill_inline_keys(P& out, const json::Value& params, const params::Decl&) {
  // Needs the rows that set `given` to have run. Without this early return, a call that means the
  // smart object would be refused for naming no warp.
  if (!out.edited.given) return std::nullopt;
  auto keys = params::read_record<WarpKeys>(params, kWarpFields);
  if (!keys) return std::move(keys.error());
  out.edited.keys = std::move(*keys);
  return std::nullopt;
}

// The warp being edited, when the parameters carry one.
std::optional<warp::Warp> edited_warp(const InlineWarp& edited) {
  // None here is what sends the split and grid commands to the active smart object.
  if (!edited.keys) return std::nullopt;
  return warp_of(*edited.keys, edited.box);
}

// The warp's mesh with one patch for a preset (a custom warp keeps its own).
warp::BezierMesh mesh_form(const warp::Warp& w) { return w.to_mesh(1, 1); }

// Bend and the distortions are not carried over. The mesh already contains their effect, and
// keeping them would record it twice.
warp::Warp custom(warp::BezierMesh mesh, const warp::Bounds& bounds) {
  warp::Warp out;
  out.style = warp::WarpStyle::Custom;
  out.bounds = bounds;
  out.mesh = std::move(mesh);
  return out;
}

// The middle of the first knot interval whose upper knot is at least 0.5.
double middle(const std::vector<double>& knots) {
  // Knots 0 and 1 give 0.5, and so do thirds, whose middle patch is 1/3 to 2/3. With 0, 0.5, 1 the
  // first interval already reaches 0.5, so the answer is 0.25 and not the existing knot, where
  // there would be nothing to split.
  for (std::size_t t = 0; t + 1 < knots.size(); ++t)
    if (knots[t + 1] >= 0.5) return (knots[t] + knots[t + 1]) / 2;
  return 0.5;
}

// The interior knot nearest `at`, ties to the lower index.
std::optional<std::size_t> nearest_interior(const std::vector<double>& knots, double at) {
  std::optional<std::size_t> best;
  // The loop leaves out the first and last knots, which are the mesh's outer edges and cannot be
  // removed. A one-patch mesh therefore gives none.
  for (std::size_t k = 1; k + 1 < knots.size(); ++k)
    if (!best || std::abs(knots[k] - at) < std::abs(knots[*best] - at)) best = k;
  return best;
}

Result<json::Value> warp_result(const warp::Warp& w) {
  return json::Value(json::Object{{"warp", records::to_json(w)}});
}

using SmartWarpEdit =
    std::function<Result<warp::Warp>(const warp::Warp&, const corvanthel_algo::Homography&, bool)>;
// Edits the warp stored on the active smart object (or its default) as one undo step, rendering
// the object again.
Result<json::Value> edit_smart_warp(Session& session, const RunCtx& run, bool grid,
                                    std::string_view label, const SmartWarpEdit& edit);

struct SplitArgs {
  std::optional<std::array<double, 2>> at;
  InlineWarp edited;
};
// The indices into `kSplitParams` rely on its order: 0 is `warp`, 2 is `at`. The three "given"
// rows must stay ahead of the last one, which reads the warp only if one of them found something.
constexpr params::Field<SplitArgs> kSplitFields[] = {
    params::field<&SplitArgs::at>(kSplitParams[2]),
    params::field(kSplitParams[0], fill_inline_given<SplitArgs>),
    params::field(kMeshKey, fill_inline_given<SplitArgs>),
    params::field(kStyle, fill_inline_given<SplitArgs>),
    params::field(kRect, fill_inline_box<SplitArgs>),
    params::field(kSplitParams[0], fill_inline_keys<SplitArgs>)};

template <SplitMode kMode>
Result<json::Value> run_split(Session& session, const SplitArgs& args, const RunCtx& run) {
  std::optional<corvanthel_geom::Point> at;
  if (args.at) at = corvanthel_geom::Point{(*args.at)[0], (*args.at)[1]};
  // A passed warp is split and handed back without touching the document. Here `at` is taken in
  // the same coordinates as that warp.
  if (const auto edited = edited_warp(args.edited)) {
    const auto result = split_warp(*edited, at, kMode);
    if (!result) return std::unexpected(bad(run.id, "nothing to split or remove there"));
    return warp_result(*result);
  }
  const auto edit = [&](const warp::Warp& stored, const Homography& inverse,
                        bool invertible) -> Result<warp::Warp> {
    std::optional<corvanthel_geom::Point> source_at;
    // The stored mesh lies in the object's own coordinates, so the document point has to go back
    // through the placement first. When the placement has no inverse the point is dropped, and the
    // edit falls to the middle patch.
    if (at && invertible) source_at = inverse.map(*at);
    auto result = split_warp(stored, source_at, kMode);
    if (!result) return std::unexpected(bad(run.id, "nothing to split or remove there"));
    return std::move(*result);
  };
  return edit_smart_warp(session, run, false,
                         kMode == SplitMode::Remove ? "Remove Warp Split" : "Split Warp", edit);
}

struct GridArgs {
  std::uint32_t size = 1;
  InlineWarp edited;
};

WarpRefusal fill_grid_size(GridArgs& out, const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (!v) return R"(pass `size` (1, 3, 4, 5 or "default"))";
  if (v->is_number()) {
    const double n = commands::number_of(*v);
    // Comparing with the floor also catches NaN, which would be undefined in the cast below.
    // Infinity equals its own floor and is stopped by the range test. So 4.0 passes, 2.5 is not
    // whole, and 0 and 65 are out of range.
    if (n < 0 || n != std::floor(n)) return "grid size must be a whole number from 1 to 64";
    if (n < 1 || n > 64) return "grid size must be from 1 to 64";
    out.size = static_cast<std::uint32_t>(n);
    return std::nullopt;
  }
  if (v->is_string()) {
    const std::string& s = v->as_string();
    // Leaves `size` at its initial 1, the single-patch grid.
    if (s == "default") return std::nullopt;
    // As text only these three sizes are taken, written "4" or "4x4". Other sizes, such as 6, have
    // to be given as a number.
    for (const std::uint32_t n : {3u, 4u, 5u})
      if (s == std::to_string(n) || s == fmt::format("{0}x{0}", n)) {
        out.size = n;
        return std::nullopt;
      }
    return "grid size must be default, 3, 4 or 5";
  }
  if (v->is_array()) return R"(pass `size` as a number or "default", "3", "4" or "5")";
  return "grid size must be a number or default, 3, 4 or 5";
}

// The size comes first, so a bad size is reported before a bad warp. As in `kSplitFields`, the
// "given" rows must come before the one that reads the keys.
constexpr params::Field<GridArgs> kGridFields[] = {
    params::field(kGridParams[2], fill_grid_size),
    params::field(kGridParams[0], fill_inline_given<GridArgs>),
    params::field(kMeshKey, fill_inline_given<GridArgs>),
    params::field(kStyle, fill_inline_given<GridArgs>),
    params::field(kRect, fill_inline_box<GridArgs>),
    params::field(kGridParams[0], fill_inline_keys<GridArgs>)};

Result<json::Value> run_grid(Session& session, const GridArgs& args, const RunCtx& run) {
  const std::uint32_t n = args.size;
  if (const auto edited = edited_warp(args.edited)) return warp_result(resize_warp(*edited, n));
  // The grid applies to the whole surface, so the inverse placement and its flag are not needed.
  return edit_smart_warp(session, run, true, "Warp Grid",
                         [&](const warp::Warp& stored, const Homography&,
                             bool) -> Result<warp::Warp> { return resize_warp(stored, n); });
}

constexpr std::string_view kTransformMenu[] = {"Edit", "Transform"};

using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerId;
using corvanthel_doc::Locks;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

constexpr double kMaxSide = 100000;
constexpr auto kBilinear = 1u;

// A smart object's placement as a 3 × 3 matrix.
Homography placement_of(const LayerContent::Smart& smart) {
  // The six numbers are stored column by column and the matrix is filled row by row. Scaling by 2
  // and moving by (10, 20) is stored as 2, 0, 0, 2, 10, 20 and becomes 2, 0, 10 / 0, 2, 20 / 0, 0,
  // 1. A perspective matrix, when present, replaces the transform and is not combined with it.
  const auto& m = smart.transform.m;
  return Homography{smart.perspective.value_or(
      std::array<double, 9>{m[0], m[2], m[4], m[1], m[3], m[5], 0, 0, 1})};
}

// The rectangle around the images of the box's corners.
warp::Bounds mapped_box(const warp::Bounds& b, const Homography& h) {
  // Starting from infinities lets the first corner set every side. All four corners are needed, as
  // a turn or mirror can make any of them the outermost: a 10 by 10 square turned by 45° needs a
  // box about 14.1 wide.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const corvanthel_geom::Point p :
       {corvanthel_geom::Point{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}}) {
    const auto q = h.map(p);
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1, y1};
}

// The layer's default warp box: a smart object's stored warp bounds through its placement,
// rounded, else the layer's transform frame.
Rect warp_bounds(const Document& doc, const Layer& layer) {
  if (const auto* smart = std::get_if<LayerContent::Smart>(&layer.content.kind);
      smart && smart->warp) {
    const warp::Bounds b = mapped_box(smart->warp->bounds, placement_of(*smart));
    const auto round = [](double v) {
      // A strong perspective can throw a corner beyond the 32-bit range, where a plain cast would
      // be undefined; this one stops at the limit.
      return corvanthel_base::saturating_cast<std::int32_t>(std::round(v));
    };
    return Rect{round(b.x0), round(b.y0), round(b.x1), round(b.y1)};
  }
  return transform_cmds::transform_bounds(doc, layer.id);
}

// Refuses warping the pixels of `s` inside `rect` through `map` when the pieces the warp holds,
// every pixel as floats, cannot fit the machine; `what` names the work in the error. With a
// `limit` only the pieces inside it count, as only they are made.
Result<void> fits_warped(const Surface& s, const Rect& rect,
                         const corvanthel_algo::warp::PointMap& map,
                         std::string_view what = "warping the layer",
                         const std::optional<Rect>& limit = std::nullopt) {
  const double samples =
      static_cast<double>(s.format().samples_per_pixel() + (s.format().alpha ? 0 : 1));
  // One piece of 256 by 256 pixels with four samples of four bytes is 1 MiB, so 3000 pieces count
  // as 3000 MiB. A format without alpha is counted with one sample more. Doubles keep the product
  // from wrapping.
  const double bytes =
      static_cast<double>(corvanthel_algo::warp::mesh_piece_count(rect, map, limit)) * 256.0 *
      256.0 * samples * sizeof(float);
  if (auto refused = memory::refuse_beyond(bytes, what))
    return std::unexpected(std::move(*refused));
  return {};
}

// `warp_mesh_surface` and `warp_mesh_gray` after that estimate.
Result<Surface> mesh_warped(const Surface& s, const Rect& rect,
                            const corvanthel_algo::warp::PointMap& map, std::uint32_t interp) {
  // The estimate must come first, as the warp allocates its pieces straight away.
  CORVANTHEL_TRY(fits_warped(s, rect, map));
  return corvanthel_algo::warp::warp_mesh_surface(s, rect, map, interp);
}
Result<Surface> mesh_warped_gray(const Surface& s, const corvanthel_algo::warp::PointMap& map,
                                 std::uint32_t interp,
                                 std::string_view what = "warping the layer",
                                 const std::optional<Rect>& limit = std::nullopt) {
  // A mask or selection has no warp box of its own to fill, so its content bounds are what is
  // warped.
  CORVANTHEL_TRY(fits_warped(s, s.content_bounds(), map, what, limit));
  return corvanthel_algo::warp::warp_mesh_gray(s, map, interp, limit);
}

Result<void> warp_layer(Layer& layer, const std::optional<Surface>& selection,
                        const Locks& inherited, const warp::Warp& w, const Rect& box,
                        std::uint32_t interp) {
  // Warping counts as moving: position locks and full locks stop it, on the layer or on a group
  // above it, while a pixel lock alone does not.
  if (layer.locks.position || layer.locks.all || inherited.position || inherited.all)
    return std::unexpected(EngineError::failed(fmt::format("layer \"{}\" is locked", layer.name)));
  const corvanthel_algo::warp::PointMap map = corvanthel_algo::warp::point_map(w);
  if (auto* raster = std::get_if<Surface>(&layer.content.kind)) {
    if (selection) {
      // Only the selected pixels are bent. The rest is set apart first and receives the bent part
      // on top, so unselected pixels stay where they are, even inside the box.
      auto [moving, remaining] = transform_cmds::split_selected(*raster, *selection);
      CORVANTHEL_TRY_ASSIGN(const Surface moved, mesh_warped(moving, box, map, interp));
      transform_cmds::composite_over(remaining, moved);
      remaining.prune();
      *raster = std::move(remaining);
    } else {
      CORVANTHEL_TRY_ASSIGN(const Surface moved, mesh_warped(*raster, box, map, interp));
      // The box is about to be emptied, and empty needs an alpha channel to show as transparent,
      // so a raster without one is converted first.
      Surface kept = raster->format().alpha
                         ? *raster
                         : raster->convert({raster->format().mode, raster->format().sample, true});
      // Clears the old pixels from the box before the bent ones go on top; otherwise the unbent
      // image would show wherever the warp pulls inwards. Pixels outside the box are kept.
      pixels::clear_surface(kept, box, std::nullopt);
      transform_cmds::composite_over(kept, moved);
      kept.prune();
      *raster = std::move(kept);
    }
  } else if (auto* children = layer.children()) {
    // The group's own locks are added for everything below it, so a child of a position-locked
    // group is refused even if the child itself is free. One locked layer anywhere in the group
    // fails the whole command.
    const Locks binding = inherited | layer.locks;
    for (std::size_t i = 0; i < children->size(); ++i)
      CORVANTHEL_TRY(warp_layer(children->mut(i), std::nullopt, binding, w, box, interp));
  } else if (std::holds_alternative<corvanthel_doc::text::TextLayer>(layer.content.kind)) {
    return std::unexpected(
        EngineError::failed("Warp needs rasterized type (or use Type \u203a Warp Text)"));
  } else if (std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(layer.content.kind)) {
    return std::unexpected(
        EngineError::failed("Warp needs a rasterized shape (Layer \u203a Rasterize \u203a Shape)"));
  } else if (auto* smart = std::get_if<LayerContent::Smart>(&layer.content.kind)) {
    // The warp arrives in document coordinates but is stored in the object's own, so it has to be
    // taken back through the placement. A placement that flattens the object to a line has no
    // inverse and is refused.
    const auto inverse = Homography::inverse(placement_of(*smart));
    if (!inverse)
      return std::unexpected(EngineError::failed("the smart object's transform is degenerate"));
    if (w.style == warp::WarpStyle::None) {
      smart->warp.reset();
    } else {
      warp::Warp stored = w;
      // For a preset, moving the bounds is enough, and style and bend remain editable. A custom
      // warp must have each control point moved too, which the branch below does.
      stored.bounds = mapped_box(w.bounds, *inverse);
      if (w.style == warp::WarpStyle::Custom) {
        stored = custom(
            mesh_form(w).map_points([&](corvanthel_geom::Point p) { return inverse->map(p); }),
            stored.bounds);
      }
      // An identity is stored as no warp at all, so "has a warp" keeps meaning that something is
      // bent.
      if (stored.is_identity()) {
        smart->warp.reset();
      } else {
        smart->warp = std::move(stored);
      }
    }
    if (smart->cache) {
      // The cached picture is already in document space, so it is bent with the original map and
      // box, not with `stored`.
      CORVANTHEL_TRY_ASSIGN(*smart->cache, mesh_warped(*smart->cache, box, map, interp));
    }
    if (smart->filter_mask) {
      CORVANTHEL_TRY_ASSIGN(smart->filter_mask->surface,
                            mesh_warped_gray(smart->filter_mask->surface, map, interp));
    }
  }
  // Runs for whichever kind of layer got this far, including a group after its children. An
  // unlinked mask stays in place while the layer bends beneath it.
  if (layer.mask && layer.mask->linked) {
    CORVANTHEL_TRY_ASSIGN(layer.mask->surface, mesh_warped_gray(layer.mask->surface, map, interp));
  }
  return {};
}

// What the warp commands read: the layer and the box, checked before the warp's keys are
// refused, the warp's keys with their refusal, and the interpolation.
struct ApplyArgs {
  std::optional<LayerId> layer;
  std::optional<Rect> box;  // an array of exactly four items, each rounded (0 for no number)
  // Holds the refusal as a value and does not stop the reading, so that `run_apply` can first
  // report a missing document, a missing layer or an empty box.
  std::expected<WarpKeys, std::string> keys;
  std::uint32_t interpolation = 0;
};

WarpRefusal fill_warp_layer(ApplyArgs& out, const json::Value& params, const params::Decl& d) {
  if (const json::Value* v = params::value_of(params, d)) {
    // JSON keeps unsigned and signed integers as separate kinds, so both are tested. A negative or
    // non-integer id leaves the field empty, and the active layer is used.
    if (v->kind() == json::Kind::UInt) out.layer = LayerId{v->as_uint()};
    if (v->kind() == json::Kind::Int && v->as_int() >= 0)
      out.layer = LayerId{static_cast<std::uint64_t>(v->as_int())};
  }
  return std::nullopt;
}

WarpRefusal fill_warp_box(ApplyArgs& out, const json::Value& params, const params::Decl& d) {
  const json::Value* r = params::value_of(params, d);
  // An array of any other length is ignored as a whole, and the default box applies; gaps are not
  // filled in as `fill_inline_box` does.
  if (r == nullptr || !r->is_array() || r->as_array().size() != 4) return std::nullopt;
  const auto& a = r->as_array();
  const auto at = [&](std::size_t i) {
    // Rounds to whole pixels, 10.6 to 11, and reads a non-number as 0. Values outside the 32-bit
    // range stop at its limits.
    return corvanthel_base::saturating_cast<std::int32_t>(
        a[i].is_number() ? std::round(commands::number_of(a[i])) : 0.0);
  };
  out.box = Rect{at(0), at(1), at(2), at(3)};
  return std::nullopt;
}

WarpRefusal fill_warp_keys(ApplyArgs& out, const json::Value& params, const params::Decl&) {
  out.keys = params::read_record<WarpKeys>(params, kWarpFields);
  return std::nullopt;
}

// A text naming an interpolation ("bicubic" for anything else).
WarpRefusal fill_warp_interpolation(ApplyArgs& out, const json::Value& params,
                                    const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  const std::string_view name = v && v->is_string() ? std::string_view(v->as_string()) : "bicubic";
  out.interpolation = static_cast<std::uint32_t>(corvanthel_algo::transform::parse_interp(name));
  return std::nullopt;
}

constexpr params::Field<ApplyArgs> kApplyFields[] = {
    params::field(kLayer, fill_warp_layer), params::field(kApplyRect, fill_warp_box),
    params::field(kWarpKey, fill_warp_keys),
    params::field(kInterpolation, fill_warp_interpolation)};

Result<json::Value> run_apply(Session& session, const ApplyArgs& args, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::optional<LayerId> id = args.layer ? args.layer : d->active_layer();
  if (!id) return std::unexpected(EngineError::failed("no active layer"));
  const Layer* layer = d->doc->layer(*id);
  if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
  const Rect box = args.box ? *args.box : warp_bounds(*d->doc, *layer);
  // Also catches a rectangle given with its corners swapped.
  if (box.x1 <= box.x0 || box.y1 <= box.y0) return std::unexpected(bad(run.id, "nothing to warp"));
  if (box.width() > kMaxSide || box.height() > kMaxSide)
    return std::unexpected(
        bad(run.id, fmt::format("rect too large for warp: {} x {} (max {} per side)", box.width(),
                                box.height(), kMaxSide)));
  // The kept refusal comes out only now, with the layer and the box known to be usable.
  if (!args.keys) return std::unexpected(bad(run.id, args.keys.error()));
  const warp::Warp w = warp_of(
      *args.keys, warp::Bounds{double(box.x0), double(box.y0), double(box.x1), double(box.y1)});
  const bool smart = std::holds_alternative<LayerContent::Smart>(layer->content.kind);
  // An identity would change no pixels, so it ends here without an undo step. A smart object goes
  // on, because an identity or the style "none" is how its stored warp is removed.
  if (!smart && w.is_identity())
    return json::Value(
        json::Object{{"changed", json::Value(false)}, {"layer", json::Value(id->value)}});
  const std::uint32_t interp = args.interpolation;
  CORVANTHEL_TRY(session.edit(
      run, "Warp", [&](Document& next, std::optional<LayerId>&) -> Result<json::Value> {
        // A copy of the selection as it stood, so the layer is cut by its original outline. The
        // selection itself is warped only after the layer is done.
        const std::optional<Surface> selection = next.selection;
        const Layer* found = next.layer(*id);
        if (!found) return std::unexpected(EngineError::no_such_layer(*id));
        const bool group = found->is_group();
        const Locks inherited = transform_cmds::group_locks(next, *id);
        transform_cmds::ordinary_background(next, *id);
        // Looked up again because the call above works on the whole document; `found` is not used
        // past this point.
        Layer* target = next.layer_mut(*id);
        if (!target) return std::unexpected(EngineError::no_such_layer(*id));
        CORVANTHEL_TRY(
            warp_layer(*target, group ? std::nullopt : selection, inherited, w, box, interp));
        // `refresh_text` reads a document while it changes a layer of `next`, so it is given a
        // separate copy to read from.
        const Document snapshot = next;
        if (Layer* again = next.layer_mut(*id)) transform_cmds::refresh_text(snapshot, *again);
        if (next.selection) {
          // The selection lives on the canvas: only the part that lands there is made. A preset
          // bends points outside its box without bound (a selection larger than the box reaches
          // far beyond the canvas), and what lands out there selects nothing of the document.
          CORVANTHEL_TRY_ASSIGN(
              Surface moved,
              mesh_warped_gray(*next.selection, corvanthel_algo::warp::point_map(w), kBilinear,
                               "warping the selection", channel_cmds::canvas(next)));
          // If nothing of the selection lands on the canvas, it is cleared, leaving no selection
          // in place of an empty one.
          if (moved.content_bounds().is_empty()) {
            next.selection.reset();
          } else {
            next.selection = std::move(moved);
          }
        }
        return json::Value();
      }));
  // `rect` reports the box in use, which tells the caller what the default came to when none was
  // passed.
  return json::Value(json::Object{
      {"changed", json::Value(true)},
      {"layer", json::Value(id->value)},
      {"rect", json::Value(json::Array{
                   json::Value(std::int64_t{box.x0}), json::Value(std::int64_t{box.y0}),
                   json::Value(std::int64_t{box.x1}), json::Value(std::int64_t{box.y1})})}});
}

Result<json::Value> edit_smart_warp(Session& session, const RunCtx& run, bool grid,
                                    std::string_view label, const SmartWarpEdit& edit) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::optional<LayerId> id = d->active_layer();
  if (!id) return std::unexpected(EngineError::failed("no active layer"));
  const Layer* layer = d->doc->layer(*id);
  if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
  const auto* smart = std::get_if<LayerContent::Smart>(&layer->content.kind);
  if (!smart)
    return std::unexpected(
        bad(run.id, grid ? "pass the warp being edited (`warp`), or select a smart object"
                         : "pass the warp being edited (`warp`), or select a warped smart object"));
  const auto inverse = Homography::inverse(placement_of(*smart));
  // The default matrix only fills the argument when there is no inverse. The flag passed to `edit`
  // tells it not to map points through it.
  const Homography back = inverse.value_or(Homography{});
  warp::Warp stored;
  if (smart->warp) {
    stored = *smart->warp;
  } else {
    // With no warp stored yet, the bounds come from the rendered picture, taken back to the
    // object's own coordinates. Without a cached picture they start from an empty rectangle.
    const Rect c = smart->cache ? smart->cache->content_bounds() : Rect{};
    stored.bounds = mapped_box({double(c.x0), double(c.y0), double(c.x1), double(c.y1)}, back);
  }
  // The new warp is worked out before the edit is opened, so "nothing to split or remove there" is
  // answered without an undo step.
  CORVANTHEL_TRY_ASSIGN(const warp::Warp next_warp, edit(stored, back, inverse.has_value()));
  CORVANTHEL_TRY(
      session.edit(run, label, [&](Document& next, std::optional<LayerId>&) -> Result<json::Value> {
        Layer* target = next.layer_mut(*id);
        if (!target) return std::unexpected(EngineError::no_such_layer(*id));
        std::get<LayerContent::Smart>(target->content.kind).warp = next_warp;
        // Has to follow the assignment, as the object is rendered from the warp stored on it.
        // `warp_layer` bends the cached picture directly; here the picture must be made anew,
        // because it already carries the old warp.
        CORVANTHEL_TRY(smart_cmds::refresh(next, *id));
        return json::Value();
      }));
  return json::Value(
      json::Object{{"layer", json::Value(id->value)}, {"warp", records::to_json(next_warp)}});
}

// The enabled rule of "layer.smartObjects.warp".
std::optional<std::string> active_smart(const Session& session) {
  // No value means enabled. A missing active layer gives the same text as a layer of another kind.
  const DocState* d = session.active_doc();
  if (!d) return "no document";
  const Layer* layer = d->active_layer() ? d->doc->layer(*d->active_layer()) : nullptr;
  if (!layer || !std::holds_alternative<LayerContent::Smart>(layer->content.kind))
    return "the active layer is not a smart object";
  return std::nullopt;
}

constexpr std::string_view kSmartMenu[] = {"Layer", "Smart Objects"};

}  // namespace

bool mesh_follows_rules(const warp::BezierMesh& mesh) {
  if (!knots_ok(mesh.us) || !knots_ok(mesh.vs)) return false;
  // Each patch has three steps between its control points and shares its edge with the next, so k
  // knots make 3k - 2 points: 3 knots across and 2 down need 7 × 4 = 28. The knot check above
  // ensures at least two knots, so the unsigned subtraction cannot wrap.
  if (mesh.points.size() != (3 * mesh.us.size() - 2) * (3 * mesh.vs.size() - 2)) return false;
  for (const auto& p : mesh.points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

// Takes the command's id because several commands share this code and each error must name the one
// that was run.
EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

Result<warp::Warp> warp_from_params(std::string_view command, const json::Value& params,
                                    const warp::Bounds& box) {
  // For callers that already have a box. `run_apply` reads the same keys but keeps the refusal
  // until its own checks are done.
  auto keys = params::read_record<WarpKeys>(params, kWarpFields);
  if (!keys) return std::unexpected(bad(command, std::move(keys.error())));
  return warp_of(*keys, box);
}

warp::Warp resize_warp(const warp::Warp& w, std::uint32_t n) {
  const warp::BezierMesh m = mesh_form(w);
  const std::vector<double> knots = warp::BezierMesh::even_splits(n);
  return custom(
      warp::BezierMesh::fit([&](double u, double v) { return m.eval(u, v); }, knots, knots),
      w.bounds);
}

std::optional<warp::Warp> split_warp(const warp::Warp& w,
                                     const std::optional<corvanthel_geom::Point>& point,
                                     SplitMode mode) {
  warp::BezierMesh m = mesh_form(w);
  // Removing is left out, since it would otherwise take away a line added a moment before. Presets
  // are left out because their mesh is a fit and not a grid the user sees.
  if (w.style == warp::WarpStyle::Custom && mode != SplitMode::Remove && m.us.size() == 2 &&
      m.vs.size() == 2) {
    // The guides of the default grid: a one-patch mesh is divided at its thirds first.
    m.split_u(1.0 / 3);
    m.split_u(2.0 / 3);
    // Lines in the other direction are split by swapping the axes, splitting in u and swapping
    // back. Each first transpose needs its second, or the mesh would stay mirrored along its
    // diagonal.
    m.transpose();
    m.split_u(1.0 / 3);
    m.split_u(2.0 / 3);
    m.transpose();
  }
  // Worked out after the division into thirds, so it refers to the new knots. Without a point a
  // one-patch custom mesh is split at 0.5, giving 0, 1/3, 1/2, 2/3 and 1.
  double u = middle(m.us), v = middle(m.vs);
  if (point) {
    const warp::MeshParam p = m.param_at(*point);
    u = p.u;
    v = p.v;
  }
  bool changed = false;
  const auto split_v = [&] {
    m.transpose();
    const bool done = m.split_u(v);
    m.transpose();
    return done;
  };
  switch (mode) {
    case SplitMode::Crosswise: {
      // Both results are stored before they are combined; writing the calls on either side of `||`
      // would skip the second split whenever the first succeeds.
      const bool across = m.split_u(u);
      const bool down = split_v();
      changed = across || down;
      break;
    }
    case SplitMode::Horizontally: changed = split_v(); break;
    case SplitMode::Vertically: changed = m.split_u(u); break;
    case SplitMode::Remove: {
      const auto ku = nearest_interior(m.us, u), kv = nearest_interior(m.vs, v);
      // Of the nearest line in each direction the closer one goes, measured in mesh parameters and
      // not pixels. At u = 0.4 and v = 0.3, with lines at u = 0.5 and v = 0.25, the distances are
      // 0.1 and 0.05, so the v line is removed. A tie takes the u line.
      if (ku && (!kv || std::abs(m.us[*ku] - u) <= std::abs(m.vs[*kv] - v))) {
        changed = m.remove_split_u(*ku);
      } else if (kv) {
        m.transpose();
        changed = m.remove_split_u(*kv);
        m.transpose();
      }
      break;
    }
  }
  // Nothing is returned when no line was split or removed. Any division into thirds is dropped
  // with the local mesh, and `w` itself is not altered.
  if (!changed) return std::nullopt;
  return custom(std::move(m), w.bounds);
}

std::optional<warp::Warp> smart_warp_doc_space(const Layer& layer) {
  const auto* smart = std::get_if<LayerContent::Smart>(&layer.content.kind);
  if (!smart || !smart->warp) return std::nullopt;
  const Homography placement = placement_of(*smart);
  // With the default placement the stored warp is already in document coordinates and is returned
  // as it is, so a preset keeps its style. Any other placement moves the control points and turns
  // the warp into a custom one.
  if (placement == Homography{}) return *smart->warp;
  warp::Warp out = custom(mesh_form(*smart->warp).map_points([&](const corvanthel_geom::Point& p) {
    return placement.map(p);
  }), mapped_box(smart->warp->bounds, placement));
  return out;
}

std::vector<CommandSpec> specs() {
  // The first two commands share `run_apply` and its parameters and differ in menu and enabled
  // rule. The split commands are one template with the mode fixed at compile time; errors still
  // name the right command, since the id comes from `run`.
  return {
      {"edit.transform.warp", "Warp", kTransformMenu, kDeclared, transform_cmds::has_layer,
       params::typed_run<kApplyFields, run_apply>, std::nullopt, true, kApplyParams},
      {"layer.smartObjects.warp", "Warp", kSmartMenu, kDeclared, active_smart,
       params::typed_run<kApplyFields, run_apply>, std::nullopt, true, kApplyParams},
      {"edit.transform.splitWarpCrosswise", "Split Warp Crosswise", kTransformMenu, kDeclared,
       transform_cmds::has_layer, params::typed_run<kSplitFields, run_split<SplitMode::Crosswise>>,
       std::nullopt, true, kSplitParams, kSplitNote},
      {"edit.transform.splitWarpHorizontally", "Split Warp Horizontally", kTransformMenu, kDeclared,
       transform_cmds::has_layer,
       params::typed_run<kSplitFields, run_split<SplitMode::Horizontally>>, std::nullopt, true,
       kSplitParams, kSplitNote},
      {"edit.transform.splitWarpVertically", "Split Warp Vertically", kTransformMenu, kDeclared,
       transform_cmds::has_layer, params::typed_run<kSplitFields, run_split<SplitMode::Vertically>>,
       std::nullopt, true, kSplitParams, kSplitNote},
      {"edit.transform.removeWarpSplit", "Remove Warp Split", kTransformMenu, kDeclared,
       transform_cmds::has_layer, params::typed_run<kSplitFields, run_split<SplitMode::Remove>>,
       std::nullopt, true, kSplitParams, kSplitNote},
      {"edit.transform.warpGrid",
       "Warp Grid",
       {},
       kDeclared,
       transform_cmds::has_layer,
       params::typed_run<kGridFields, run_grid>,
       std::nullopt,
       true,
       kGridParams,
       kGridNote},
  };
}

}  // namespace corvanthel_engine::warp_cmds
