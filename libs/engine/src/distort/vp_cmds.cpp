/*
 * Turns JSON parameters into a perspective scene, then pastes images and paints clone strokes
 * through its planes onto one pixel layer. The fill functions only collect values into `VpArgs`
 * and refuse nothing; what needs the document or an earlier entry is checked afterwards in
 * `build_scene` and `vanishing_point`. `build_scene` serves the run, the work estimate and the
 * public `scene`, so the three agree on the planes. Painting happens inside a single
 * `session.edit`, pastes before clone strokes, so that strokes can sample what was just pasted.
 * `over_in` does the compositing, and `take_changed` carries a stroke's pixels from a scratch copy
 * to the layer.
 */
#include "distort/vp_cmds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::vp_cmds {

namespace json = corvanthel_base::json;
namespace vp = corvanthel_algo::vanishing;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

namespace {

constexpr std::string_view kId = "filter.vanishingPoint";
constexpr std::string_view kLabel = "Duderozez Udude";

// ---- parameters ----

constexpr std::string_view kEdgeWords[] = {"top", "right", "bottom", "left"};
constexpr params::Decl kPlaneDecls[] = {
    params::typed("corners", "[[x,y]×4]"), params::typed("from", "plane").or_object_spaced(),
    params::choice("edge", kEdgeWords), params::typed("angle", "deg", 90),
    params::given("depth", 1)};
// The names bind to the table by position. The compiler checks how many there are but not their
// order, so a reordered declaration must be reordered here too, or a reader looks up the wrong
// key.
const auto& [kCornersDecl, kFromDecl, kEdgeDecl, kAngleDecl, kDepthDecl] = kPlaneDecls;

// `width` is declared as 0 to 1 but carries its own clamp of 0.01 to 10, and `clamped` prefers
// that one: a width of 3 stays 3, and 25 becomes 10.
constexpr params::Decl kPasteDecls[] = {
    params::given("plane", 0), params::typed("layer", "id").opt().noted("(else the clipboard)"),
    params::typed("at", "[u,v]").otherwise("[0.25,0.25]"),
    params::number("width", 0, 1, 0.5f).clamped_apart(0.01f, 10.0f)};
const auto& [kPastePlaneDecl, kPasteLayerDecl, kAtDecl, kWidthDecl] = kPasteDecls;

constexpr params::Decl kCloneDecls[] = {
    params::typed("source", "[x,y]"), params::typed("points", "[[x,y]]"),
    params::typed("size", "px", 40).clamped(1, 2000), params::number("hardness", 0, 100, 50),
    params::number("opacity", 0, 100, 100)};
const auto& [kSourceDecl, kPointsDecl, kSizeDecl, kHardnessDecl, kOpacityDecl] = kCloneDecls;

constexpr params::Decl kVpDecls[] = {
    params::records("planes", kPlaneDecls), params::typed("focalLength", "px", 0),
    params::records("paste", kPasteDecls), params::records("clone", kCloneDecls),
    params::flag("newLayer", false)};
const auto& [kPlanesDecl, kFocalDecl, kPasteListDecl, kCloneListDecl, kNewLayerDecl] = kVpDecls;

// One entry of "planes": drawn by its corners, or torn off plane `from`.
struct PlaneEntry {
  // None when the entry has fewer than four items under `corners`, or when one of the first four
  // is no pair of numbers. `build_scene` then falls back on `from`.
  std::optional<vp::Quad> corners;
  std::optional<std::uint64_t> from;
  std::string edge{"top"};  // the given text; "top" for a value of another kind
  double angle = 90;
  double depth = 1;
};

struct PasteEntry {
  std::uint64_t plane = 0;
  std::optional<LayerId> layer;  // none: the clipboard
  Point at{0.25, 0.25};
  double width = 0.5;
};

struct CloneEntry {
  std::optional<Point> source;  // none for an entry that is no non-empty object
  std::vector<Point> points;
  double size = 40;
  double hardness = 50;
  double opacity = 100;
};

// The parameters as read; the checks that name entries run in the command's order, once the
// document is known.
struct VpArgs {
  bool planes_given = false;  // a non-empty array under "planes"
  std::vector<PlaneEntry> planes;
  // None when no number is given. `build_scene` uses the value only above 1, so the declared
  // default of 0 asks for an estimate.
  std::optional<double> focal;
  std::vector<PasteEntry> pastes;
  std::vector<CloneEntry> clones;
  bool new_layer = false;
};

// The items of the array under d's key; none for another value.
const json::Array* items_of(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  return v && v->is_array() ? &v->as_array() : nullptr;
}

// The number under d's key clamped to the range it is read with; its default for another value.
double clamped(const json::Value& item, const params::Decl& d) {
  const std::optional<double> v = params::given_number(item, d);
  // NaN has to be caught before the clamp: its comparisons are all false, so `std::clamp` would
  // hand it straight back. An infinite value needs no such care and lands on the nearer bound.
  if (!v || std::isnan(*v)) return d.fallback;
  return d.own_clamp ? std::clamp(*v, double(d.clamp_lo), double(d.clamp_hi))
                     : std::clamp(*v, double(d.lo), double(d.hi));
}

// Unlike `clamped`, this keeps the number as given, so an angle of 400 or a negative depth goes on
// to `tear_off` unchanged.
double number_or_default(const json::Value& item, const params::Decl& d) {
  return params::given_number(item, d).value_or(d.fallback);
}

std::optional<vp::Quad> corners_of(const json::Value& item) {
  const json::Array* list = items_of(item, kCornersDecl);
  // Items after the fourth are ignored. One bad item among the first four drops the whole quad, as
  // a partly filled one would put corners where nobody asked for them.
  if (!list || list->size() < 4) return std::nullopt;
  vp::Quad q;
  for (std::size_t k = 0; k < 4; ++k) {
    const auto p = pt((*list)[k]);
    if (!p) return std::nullopt;
    q[k] = *p;
  }
  return q;
}

std::optional<std::string> fill_planes(VpArgs& out, const json::Value& params,
                                       const params::Decl& d) {
  const json::Array* list = items_of(params, d);
  // Remembers whether there was anything to read, so that `build_scene` can tell missing planes
  // from badly described ones. Each item adds one entry, even an unusable one, which keeps the
  // indices in the messages equal to those in the array.
  out.planes_given = list && !list->empty();
  if (!out.planes_given) return std::nullopt;
  for (const json::Value& item : *list) {
    PlaneEntry e;
    e.corners = corners_of(item);
    e.from = params::given_unsigned(item, kFromDecl);
    // An unknown word is kept as it is, because `build_scene` quotes it in its refusal. It matters
    // only for a plane that is torn off.
    if (const auto edge = params::read_text(item, kEdgeDecl)) e.edge = std::string(*edge);
    e.angle = number_or_default(item, kAngleDecl);
    e.depth = number_or_default(item, kDepthDecl);
    out.planes.push_back(std::move(e));
  }
  return std::nullopt;
}

std::optional<std::string> fill_focal(VpArgs& out, const json::Value& params,
                                      const params::Decl& d) {
  out.focal = params::given_number(params, d);
  return std::nullopt;
}

std::optional<std::string> fill_pastes(VpArgs& out, const json::Value& params,
                                       const params::Decl& d) {
  const json::Array* list = items_of(params, d);
  if (!list) return std::nullopt;
  // Stands in for an item that is no object, so that every key takes its default: `"paste": [5]`
  // becomes one paste of the clipboard onto plane 0 at (0.25, 0.25). It is declared outside the
  // loop because `item` refers to it without copying.
  const json::Value empty{json::Object{}};
  for (const json::Value& given : *list) {
    const json::Value& item = given.is_object() ? given : empty;
    PasteEntry e;
    e.plane = params::given_unsigned(item, kPastePlaneDecl).value_or(0);
    if (const auto id = params::given_unsigned(item, kPasteLayerDecl)) e.layer = LayerId{*id};
    if (const auto at = params::read_pair(item, kAtDecl)) e.at = {(*at)[0], (*at)[1]};
    e.width = clamped(item, kWidthDecl);
    out.pastes.push_back(e);
  }
  return std::nullopt;
}

std::optional<std::string> fill_clones(VpArgs& out, const json::Value& params,
                                       const params::Decl& d) {
  const json::Array* list = items_of(params, d);
  if (!list) return std::nullopt;
  for (const json::Value& item : *list) {
    CloneEntry e;
    // An empty object or another kind of value still yields an entry, only without a source.
    // `vanishing_point` refuses it by its index, which would point at the wrong item if such
    // entries were skipped here.
    if (item.is_object() && !item.as_object().empty()) {
      if (const auto s = params::read_pair(item, kSourceDecl)) e.source = Point{(*s)[0], (*s)[1]};
      for (const auto& [x, y] : params::read_points(item, kPointsDecl)) e.points.push_back({x, y});
      e.size = clamped(item, kSizeDecl);
      e.hardness = clamped(item, kHardnessDecl);
      e.opacity = clamped(item, kOpacityDecl);
    }
    out.clones.push_back(std::move(e));
  }
  return std::nullopt;
}

std::optional<std::string> fill_new_layer(VpArgs& out, const json::Value& params,
                                          const params::Decl& d) {
  out.new_layer = params::read_flag(params, d);
  return std::nullopt;
}

// The one table that the command, its work estimate and the public `scene` read through. A new
// parameter needs a row here as well as its declaration.
constexpr params::Field<VpArgs> kVpFields[] = {
    params::field(kPlanesDecl, fill_planes), params::field(kFocalDecl, fill_focal),
    params::field(kPasteListDecl, fill_pastes), params::field(kCloneListDecl, fill_clones),
    params::field(kNewLayerDecl, fill_new_layer)};

EngineError bad(std::string message) {
  return EngineError::invalid_params(std::string(kId), std::move(message));
}

// ---- the scene ----

Result<vp::Scene> build_scene(const VpArgs& args, const Rect& canvas) {
  // This check must come first: `front()` below needs a non-empty vector, and `planes_given` is
  // true only when at least one entry was pushed.
  if (!args.planes_given)
    return std::unexpected(
        bad(R"(pass `planes`: [{"corners":[[x,y]×4]}, {"from":0,"edge":"top","angle":90}])"));
  // Nothing comes before the first plane that it could be torn off from, so here `from` is no
  // substitute for corners.
  if (!args.planes.front().corners)
    return std::unexpected(bad("the first plane needs four `corners`"));
  vp::Scene scene;
  // The edges are widened to double before they are added, so that large coordinates cannot
  // overflow. A canvas from (0, 0) to (4000, 3000) gives the centre (2000, 1500).
  scene.center = {(double(canvas.x0) + double(canvas.x1)) / 2.0,
                  (double(canvas.y0) + double(canvas.y1)) / 2.0};
  const vp::Quad& first = *args.planes.front().corners;
  if (args.focal && *args.focal > 1.0) {
    scene.focal = *args.focal;
  } else {
    // Without a usable focal length the first plane's own perspective supplies one. If its shape
    // yields none, the longer canvas side is taken, 4000 for a 4000 by 3000 canvas. This has to be
    // settled before the loop, as tearing off works with the scene's focal length.
    scene.focal = vp::VpPlane::focal(first, scene.center)
                      .value_or(static_cast<double>(std::max(canvas.width(), canvas.height())));
  }
  scene.planes.push_back(first);
  for (std::size_t i = 1; i < args.planes.size(); ++i) {
    const PlaneEntry& e = args.planes[i];
    // Corners win when an entry has both `corners` and `from`.
    if (e.corners) {
      scene.planes.push_back(*e.corners);
      continue;
    }
    // Planes are added in order, so `from` can only name an earlier one: entry 2 may use 0 or 1
    // but not itself. The comparison is made on the 64-bit value, before it is narrowed to an
    // index.
    if (!e.from || *e.from >= scene.planes.size())
      return std::unexpected(
          bad(fmt::format("plane {}: `corners` or `from` (an earlier plane)", i)));
    const auto edge = std::find(std::begin(kEdgeWords), std::end(kEdgeWords), e.edge);
    if (edge == std::end(kEdgeWords))
      return std::unexpected(bad(fmt::format("plane {}: unknown edge `{}`", i, e.edge)));
    // The position in `kEdgeWords` is the edge number that `tear_off` receives: top 0, right 1,
    // bottom 2, left 3. Reordering the words would attach planes to other edges.
    const auto k = static_cast<std::uint32_t>(edge - std::begin(kEdgeWords));
    if (!scene.tear_off(static_cast<std::size_t>(*e.from), k, e.angle, e.depth))
      return std::unexpected(bad(fmt::format("plane {} would lie behind the camera", i)));
  }
  // Torn-off planes are tested along with drawn ones. A quad that the unit square cannot be mapped
  // onto stops the command here, before any pixel is touched.
  for (const vp::Quad& q : scene.planes)
    if (!corvanthel_algo::Homography::rect_to_quad(
            0, 0, 1, 1, {q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y}))
      return std::unexpected(bad("a plane is degenerate"));
  return scene;
}

// JSON has no form for infinity or NaN, so these become null. That can happen to `aspect` when a
// plane's height comes out as zero.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

json::Value planes_result(const vp::Scene& scene) {
  json::Array planes;
  for (const vp::Quad& q : scene.planes) {
    // The quad is lifted into space with the scene's centre and focal length, since side lengths
    // measured in the image are foreshortened and would give false proportions.
    const vp::VpPlane lifted = vp::VpPlane::lift(q, scene.center, scene.focal);
    const auto& x = lifted.corners;
    const auto dist = [](const vp::Vec3& a, const vp::Vec3& b) {
      return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
    };
    // Opposite sides are averaged because the lifted quad need not be an exact rectangle: widths
    // of 3.9 and 4.1 over heights of 2 and 2 give an aspect of 2. Corners 0-1 and 3-2 are the
    // widths, 0-3 and 1-2 the heights.
    const double width = (dist(x[0], x[1]) + dist(x[3], x[2])) / 2.0;
    const double height = (dist(x[0], x[3]) + dist(x[1], x[2])) / 2.0;
    json::Array corners;
    for (const Point& p : q)
      corners.push_back(json::Array{finite_or_null(p.x), finite_or_null(p.y)});
    planes.push_back(
        json::Object{{"aspect", finite_or_null(width / height)}, {"corners", std::move(corners)}});
  }
  return planes;
}

// ---- painting ----

// The floats a paste holds at most: every tile it can make, as floats until the end.
std::optional<EngineError> paste_too_big(const vp::Scene& scene, const PasteEntry& e,
                                         const Surface& source, const Rect& bounds) {
  const double tiles =
      static_cast<double>(vp::paste_tile_count(scene, e.plane, bounds, e.at, e.width));
  // A source without alpha is counted with one sample more, so RGB counts as four per pixel. The
  // product is kept in doubles, where a huge tile count cannot wrap around to a small one.
  const double samples =
      static_cast<double>(source.format().samples_per_pixel() + (source.format().alpha ? 0 : 1));
  return memory::refuse_beyond(
      tiles * double(corvanthel_raster::kTilePixels) * samples * sizeof(float),
      "pasting into the plane");
}

// The target takes the stroke copy's pixels wherever they differ from the sampling surface's in
// any component. Tiles the stroke left shared with the sampling surface cannot differ. Answers
// the pieces (tiles within the region) where the target changed.
std::vector<Rect> take_changed(Surface& target, const Surface& stroke, const Surface& sampling) {
  std::vector<Rect> changed_pieces;
  const Rect region = stroke.content_bounds().union_(sampling.content_bounds());
  if (region.is_empty()) return changed_pieces;
  // The same step is used for all three buffers, so the target, the stroke and the sampling
  // surface must share one format. In `vanishing_point` they do: the composite is flattened in the
  // new layer's format, and otherwise the sampling surface is a copy of the layer itself.
  const std::size_t spp = target.format().samples_per_pixel();
  std::vector<float> s, o, t;
  for (const corvanthel_geom::TileCoord c : region.tiles()) {
    const auto a = stroke.tiles().find(c);
    const auto b = sampling.tiles().find(c);
    const auto* ta = a == stroke.tiles().end() ? nullptr : a->second.get();
    const auto* tb = b == sampling.tiles().end() ? nullptr : b->second.get();
    // Equal pointers mean a tile still shared by both surfaces, or one absent from both. Skipping
    // these keeps a short stroke on a large layer from reading every tile.
    if (ta == tb) continue;
    const Rect r = corvanthel_geom::tile_rect(c).intersect(region);
    if (r.is_empty()) continue;
    stroke.read_region_into(r, s);
    sampling.read_region_into(r, o);
    target.read_region_into(r, t);
    bool changed = false;
    // The comparison is with the sampling surface and not the target. On a new layer the sampling
    // surface also holds the image beneath, and copying everything that differs from the target
    // would bake that image into the layer. A pixel that stays at 0.4 in both leaves the layer
    // alone; one that went from 0.4 to 0.7 is copied with its alpha.
    for (std::size_t p = 0; p < s.size(); p += spp)
      if (!std::equal(s.begin() + p, s.begin() + p + spp, o.begin() + p)) {
        std::copy_n(s.begin() + p, spp, t.begin() + p);
        changed = true;
      }
    if (!changed) continue;
    target.write_region(r, t);
    changed_pieces.push_back(r);
  }
  return changed_pieces;
}

// The most pixels the pastes may resample, and the clone dabs paint, in one run.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 31;

// The work of the clone strokes: every pixel of every dab's box (the planes' perspective sizes
// the boxes), a dab's own reading and writing of its box as that many pixels more, and each
// stroke's look over the layer's tiles for what it changed. The pastes are bounded by their
// pixel limit.
double vp_work(const Session& session, const VpArgs& args) {
  const DocState* d = session.active_doc();
  // An estimate of 0 lets the run go ahead, so that a missing document or a bad plane is reported
  // by `vanishing_point` in its own words and not as too much work.
  if (!d || args.clones.empty()) return 0.0;
  const Rect canvas = Rect::from_size(0, 0, d->doc->size.width, d->doc->size.height);
  const auto scene = build_scene(args, canvas);
  if (!scene) return 0.0;
  constexpr double kDabCost = 256.0;
  const double tiles = static_cast<double>(canvas.tiles().size());
  double work = 0.0;
  for (const CloneEntry& c : args.clones) {
    // A stroke of 50 points on a canvas of 100 tiles starts at 100 + 50 × 256 = 12900, and the
    // pixels of its dab boxes come on top.
    work += tiles + static_cast<double>(c.points.size()) * kDabCost;
    // The estimate makes its own pass over the parameters, without the check in `vanishing_point`
    // that each stroke has a source, so it must test before dereferencing.
    if (c.source)
      work += static_cast<double>(vp::clone_stroke_pixels(*scene, *c.source, c.points, c.size));
  }
  return work;
}

// Clone strokes whose work passes this hold the interface for several seconds; a person's strokes
// stay far below it.
constexpr WorkBudget kVpWork{params::typed_work<kVpFields, vp_work>, 45'000'000.0,
                             "dab pixels"};

// Resolves the scene, the paste sources and the pixel limits before `session.edit` begins, so that
// those refusals come before the document is opened for change.
Result<json::Value> vanishing_point(Session& session, const VpArgs& args, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& doc = *d->doc;
  const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  CORVANTHEL_TRY_ASSIGN(const vp::Scene scene, build_scene(args, canvas));

  struct Source {
    Surface surface;
    Rect bounds;
  };
  // Runs parallel to `args.pastes`. The surfaces are copies taken before the edit, so a paste that
  // reads from the layer being painted sees its pixels as they were, not as an earlier paste in
  // the list left them.
  std::vector<Source> sources;
  for (std::size_t k = 0; k < args.pastes.size(); ++k) {
    const PasteEntry& e = args.pastes[k];
    if (e.plane >= scene.planes.size())
      return std::unexpected(bad(fmt::format("paste {}: no plane {}", k, e.plane)));
    const Surface* pixels = nullptr;
    if (e.layer) {
      const Layer* layer = doc.layer(*e.layer);
      // A layer that exists but holds no pixels is refused in the same way as an unknown id.
      pixels = layer ? layer->content.pixels() : nullptr;
      if (!pixels) return std::unexpected(EngineError::no_such_layer(*e.layer));
    } else {
      if (!session.clipboard)
        return std::unexpected(
            bad(fmt::format("paste {}: nothing on the clipboard (or pass `layer`)", k)));
      pixels = &session.clipboard->surface;
    }
    sources.push_back({*pixels, pixels->content_bounds()});
  }
  // Beyond this loop every clone entry has a source, which the unguarded `*c.source` in the limit
  // check and in the painting relies on.
  for (std::size_t j = 0; j < args.clones.size(); ++j)
    if (!args.clones[j].source)
      return std::unexpected(bad(fmt::format("clone {}: `source` [x,y]", j)));
  // The work, bounded before anything is painted.
  std::uint64_t resampled = 0;
  for (std::size_t k = 0; k < args.pastes.size(); ++k) {
    const PasteEntry& e = args.pastes[k];
    // The tile count is widened to 64 bits before multiplying. The total is tested after each
    // addition, so a long list stops at the first entry that passes 2147483648 pixels.
    resampled +=
        std::uint64_t{vp::paste_tile_count(scene, e.plane, sources[k].bounds, e.at, e.width)} *
        corvanthel_raster::kTilePixels;
    if (resampled > kMaxPixels)
      return std::unexpected(EngineError::failed(
          fmt::format("the pastes would resample more than {} pixels at once", kMaxPixels)));
  }
  std::uint64_t painted_pixels = 0;
  for (const CloneEntry& c : args.clones) {
    painted_pixels += vp::clone_stroke_pixels(scene, *c.source, c.points, c.size);
    if (painted_pixels > kMaxPixels)
      return std::unexpected(EngineError::failed(
          fmt::format("the clone strokes would paint more than {} pixels at once", kMaxPixels)));
  }

  // Set inside the edit and read for the result after it, as the edit's own return value is left
  // empty.
  LayerId painted{};
  std::size_t dabs = 0;
  CORVANTHEL_TRY(session.edit(
      run, kLabel, [&](Document& clone, std::optional<LayerId>& active) -> Result<json::Value> {
        LayerId target{};
        std::optional<Surface> composite;  // what clone strokes into a new layer sample beneath it
        if (args.new_layer) {
          // The new layer takes the document's mode and depth but always has alpha, because
          // whatever is not pasted or painted on must stay transparent.
          const corvanthel_color::PixelFormat format{channel_cmds::native_mode(clone.mode),
                                                     clone.depth, true};
          target = clone.insert_above(
              active, Layer(clone.next_layer_name(kLabel), LayerContent::raster(Surface(format))));
          // Taken after the insertion but before the pastes. The new layer is still empty at this
          // point and adds nothing, so this is the picture beneath it. It is needed only by clone
          // strokes and is left out when there are none.
          if (!args.clones.empty())
            composite = corvanthel_compose::flatten_to_surface(clone, format, std::nullopt);
        } else {
          if (!active) return std::unexpected(EngineError::failed("no active layer"));
          target = *active;
        }
        const Layer* found = clone.layer(target);
        if (!found) return std::unexpected(EngineError::no_such_layer(target));
        // These are the effective locks, not just the layer's own flags. Only a pixel lock or a
        // full lock stops the command; a position lock does not, as nothing is moved.
        const corvanthel_doc::Locks locks = clone.effective_locks(target);
        if (locks.pixels || locks.all)
          return std::unexpected(
              EngineError::failed(fmt::format("layer \"{}\" is locked", found->name)));
        if (!found->content.as_raster())
          return std::unexpected(EngineError::failed("Duderozez Udude needs a pixel layer"));
        Surface& pixels = *clone.layer_mut(target)->content.as_raster();

        // Pastes go down in list order, so a later one covers an earlier one where they overlap.
        // The memory check is made for each paste on its own, just before its floats are
        // allocated.
        for (std::size_t k = 0; k < args.pastes.size(); ++k) {
          const PasteEntry& e = args.pastes[k];
          if (auto refused = paste_too_big(scene, e, sources[k].surface, sources[k].bounds))
            return std::unexpected(std::move(*refused));
          if (const auto pasted =
                  vp::paste(scene, e.plane, sources[k].surface, sources[k].bounds, e.at, e.width))
            over(pixels, *pasted);
        }
        // With a new layer, strokes sample the composite beneath it with the layer over it, kept
        // current where each stroke changed the layer.
        std::optional<Surface> beneath_and_layer;
        // `composite` itself stays unchanged, as the strokes below restore tiles from it. The
        // working copy gets the layer over it here, so that even the first stroke can sample the
        // pastes.
        if (composite) {
          beneath_and_layer = *composite;
          over(*beneath_and_layer, pixels);
        }
        for (const CloneEntry& c : args.clones) {
          // Taken afresh for each stroke, so a stroke can pick up what the previous one painted.
          // The second copy receives the dabs while this one keeps the state before them, which
          // `take_changed` needs for comparison.
          const Surface sampling = beneath_and_layer ? *beneath_and_layer : pixels;
          Surface stroke = sampling;
          // Hardness and opacity arrive as percentages and are passed on as fractions, 50 as 0.5.
          dabs += vp::clone_stroke(scene, stroke, *c.source, c.points, c.size, c.hardness / 100.0,
                                   static_cast<float>(c.opacity / 100.0));
          const std::vector<Rect> changed = take_changed(pixels, stroke, sampling);
          if (beneath_and_layer)
            for (const Rect& r : changed) {
              // The tile must go back to the bare composite before the layer is laid over it
              // again. Otherwise the layer would count twice: white at half alpha over black would
              // give 0.75 in place of 0.5.
              beneath_and_layer->write_region(r, composite->read_region(r));
              over_in(*beneath_and_layer, pixels, r);
            }
        }
        pixels.prune();
        // A freshly made layer becomes the active one; without `newLayer` this leaves the choice
        // as it was.
        active = target;
        painted = target;
        return json::Value();
      }));
  return json::Value(
      json::Object{{"dabs", json::Value(static_cast<std::uint64_t>(dabs))},
                   {"focal", finite_or_null(scene.focal)},
                   {"layer", json::Value(painted.value)},
                   {"pasted", json::Value(static_cast<std::uint64_t>(args.pastes.size()))},
                   {"planes", planes_result(scene)}});
}

constexpr std::string_view kFilterMenu[] = {"Filter"};

}  // namespace

std::optional<Point> pt(const json::Value& value) {
  // Items after the second are ignored, so [1, 2, 3] reads as (1, 2), while [1, "2"] gives none.
  if (!value.is_array() || value.as_array().size() < 2) return std::nullopt;
  const auto& xy = value.as_array();
  if (!xy[0].is_number() || !xy[1].is_number()) return std::nullopt;
  return Point{params::number_value(xy[0]), params::number_value(xy[1])};
}

std::optional<std::string> has_layer(const Session& session) {
  // No value means the command is enabled; a text says why it is not. The tests go from document
  // to layer to content because each needs the one before.
  const DocState* d = session.active_doc();
  if (!d) return std::string("no document open");
  const Layer* layer = d->active_layer() ? d->doc->layer(*d->active_layer()) : nullptr;
  if (!layer) return std::string("no active layer");
  if (layer->content.as_raster()) return std::nullopt;
  return fmt::format("Duderozez Udude needs a pixel layer (active layer is a {} layer)",
                     kind_name(*layer));
}

Result<vp::Scene> scene(const json::Value& params, const Rect& canvas) {
  // Reads through the same table as the command, so the answer matches the planes the command
  // would use. Pastes and clones are read too but play no part.
  CORVANTHEL_TRY_ASSIGN(const VpArgs args, params::read<VpArgs>(kId, params, kVpFields));
  return build_scene(args, canvas);
}

void over(Surface& destination, const Surface& top) {
  over_in(destination, top, top.content_bounds());
}

void over_in(Surface& destination, const Surface& top, const Rect& region) {
  if (region.is_empty()) return;
  const corvanthel_color::PixelFormat& format = destination.format();
  // A destination without alpha keeps the top's alpha beside its colours, so that what the top
  // leaves transparent (the surroundings of a paste) stays as it was.
  const bool keep_alpha = !format.alpha && top.format().alpha;
  // With an RGB destination and an RGBA top this asks for RGBA, so `spp` is 3 and `tpp` is 4. The
  // two strides must stay separate in the pixel loop, or colours would slip by one sample per
  // pixel.
  const corvanthel_color::PixelFormat wanted{format.mode, format.sample,
                                             format.alpha || keep_alpha};
  const Surface converted = top.format() == wanted ? top : top.convert(wanted);
  const std::size_t spp = format.samples_per_pixel();
  const std::size_t tpp = wanted.samples_per_pixel();
  std::vector<float> t, d;
  // Band by band, so that the floats held follow one band of rows.
  for (std::int64_t y = region.y0; y < region.y1; y += corvanthel_geom::kTileSize) {
    // The row counter is 64-bit so that adding a tile size near the end of the 32-bit range cannot
    // overflow. The last band is cut at the region's end.
    const Rect band{region.x0, static_cast<std::int32_t>(y), region.x1,
                    static_cast<std::int32_t>(
                        std::min<std::int64_t>(y + corvanthel_geom::kTileSize, region.y1))};
    converted.read_region_into(band, t);
    destination.read_region_into(band, d);
    for (std::size_t p = 0, q = 0; p < d.size(); p += spp, q += tpp) {
      if (!format.alpha) {
        const float ta = keep_alpha ? t[q + tpp - 1] : 1.0f;
        // An opaque destination moves towards the top by the top's alpha: 0.2 under 0.8 at alpha
        // 0.25 becomes 0.2 + 0.25 × 0.6 = 0.35. A top without alpha replaces it outright.
        for (std::size_t c = 0; c < spp; ++c) d[p + c] += ta * (t[q + c] - d[p + c]);
        continue;
      }
      const float ta = t[q + spp - 1];
      const float da = d[p + spp - 1];
      // The colours are straight, so the weighted sum has to be divided by the new alpha. With
      // both alphas at 0.5 the result is 0.75, and white over black becomes 0.5 / 0.75, about
      // 0.67. Where both are fully transparent the division would be 0 by 0, so the colour is set
      // to 0.
      const float oa = ta + da * (1.0f - ta);
      for (std::size_t c = 0; c + 1 < spp; ++c)
        d[p + c] = oa > 0.0f ? (ta * t[q + c] + (1.0f - ta) * da * d[p + c]) / oa : 0.0f;
      d[p + spp - 1] = oa;
    }
    destination.write_region(band, d);
  }
}

std::vector<CommandSpec> specs() {
  // `typed_run` ties the field table to `vanishing_point`, and `kVpWork` reads the same table for
  // its estimate, so the two cannot disagree about the parameters.
  return {{kId, "Duderozez Udude\u2026", kFilterMenu, kDeclared, has_layer,
           params::typed_run<kVpFields, vanishing_point>, "Cmd+Alt+V", true, kVpDecls, {},
           &kVpWork}};
}

}  // namespace corvanthel_engine::vp_cmds
