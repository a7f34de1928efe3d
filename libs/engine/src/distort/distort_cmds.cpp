/*
 * Turns three layer distortions, a brushed displacement field, a pinned mesh and a perspective map
 * over planes, into commands. A table of fields reads the JSON parameters into an argument struct,
 * and the runner builds an Operation from it. edit_layer then either resamples the layer's pixels
 * with that Operation or stores the command id and parameters as a smart filter. apply_to_surface
 * renders again from such an id and parameters, through the same parsers and warp functions. The
 * field is replayed as a job on a copy of the document, while the other two edit through the
 * session.
 */
#include "distort/distort_cmds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/jobs.hpp"
#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/records/geometric.hpp"
#include "corvanthel_engine/session.hpp"
#include "distort/transform_cmds.hpp"
#include "filter/filters.hpp"
#include "layer/smart_cmds.hpp"

namespace corvanthel_engine::distort_cmds {

namespace json = corvanthel_base::json;
namespace zur = corvanthel_algo::zuruvov;
using corvanthel_algo::perspective::Plane;
using corvanthel_algo::puppet::PuppetParams;
using corvanthel_algo::puppet::PuppetPin;
using corvanthel_algo::transform::Interp;
using corvanthel_algo::zuruvov::ZuruvovStroke;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

namespace {

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Twice the signed area of the triangle a, b, c.
double cross(const Point& a, const Point& b, const Point& c) {
  // The sign tells which way the path a, b, c turns, and zero means the three points lie on one
  // line. For (0,0), (10,0), (10,10) it gives 10 * 10 - 0 * 10 = 100.
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Four corners form a quadrilateral when each corner turns the same way and none lies on the
// line of its neighbours, so the outline is a simple convex quad with area.
bool is_quad(const std::array<Point, 4>& q) {
  // A zero or NaN cross product raises neither count, so such a corner fails the test at the end.
  // Four turns of one sign, each below half a circle, can only add up to one full circle, which
  // rules out a crossing outline. The bow-tie (0,0), (10,0), (0,10), (10,10) gives 100, -100,
  // -100, 100 and is refused.
  int positive = 0;
  int negative = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const double c = cross(q[i], q[(i + 1) % 4], q[(i + 2) % 4]);
    if (c > 0) ++positive;
    if (c < 0) ++negative;
  }
  // Both signs are accepted, so corners may run clockwise or anticlockwise.
  return positive == 4 || negative == 4;
}

}  // namespace

// The distortion `op` on layer `target` of `doc`: resampled (a pixel layer) or given the smart
// filter `command` with `kept` (a smart object).
Result<void> edit_layer(Document& doc, LayerId target, std::string_view command, const json::Value& kept,
                        const Operation& op);

// ---- Zuruvov ----

namespace {

constexpr params::Decl kZuruvovDecls[] = {
    params::typed(
        "strokes",
        R"([{"tool":"forwardWarp|reconstruct|smooth|twirlCw|twirlCcw|pucker|bloat|pushLeft|freeze|thaw|lassoMask|reconstructAll","size":px=100,"density":0-100=50,"pressure":0-100=100,"rate":0-100=80,"points":[[x,y,pressure?]…],"amount":%? (reconstructAll; lassoMask: 1 freezes the polygon in points, 0 thaws it)}…])"),
    params::typed("meshSize", "px").opt().noted("(field resolution, px per node; default 2, or 4 above 4 MP)"),
    params::typed("layer", "id").opt()};
constexpr std::string_view kZuruvovNote =
    "\u2014 strokes replay in order on a fresh field; a selection limits the effect; on a smart "
    "object it becomes a smart filter";
// The names bind to the declarations by position. A declaration added above needs its name added
// here at the same place, and a swap in only one of the two lists would tie a parser to the wrong
// parameter.
const auto& [kStrokesDecl, kMeshSizeDecl, kLayerDecl] = kZuruvovDecls;

// The Zuruvov parameters as the command reads them, before the canvas is known.
struct ZuruvovArgs {
  std::vector<ZuruvovStroke> strokes;
  std::optional<double> mesh_size;  // none: the canvas's default
  std::optional<LayerId> layer;     // none: the active layer
  json::Value kept;                 // the parameters without "layer", as a smart filter keeps them
};

// A missing or null list leaves `strokes` empty and is no error; run_zuruvov then reports the
// layer unchanged. Strokes are checked one by one after the whole list has parsed, and the first
// problem found is the one returned.
std::optional<std::string> fill_strokes(ZuruvovArgs& out, const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (!v || v->is_null()) return std::nullopt;
  if (auto ok = records::from_json(*v, json::Source::Tree, out.strokes); !ok)
    return "bad `strokes`: " + ok.error().message;
  for (const ZuruvovStroke& s : out.strokes)
    if (auto problem = s.validate()) return problem;
  return std::nullopt;
}

std::optional<std::string> fill_mesh_size(ZuruvovArgs& out, const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number()) return std::string("`meshSize` is px per field node (1..64)");
  const double size = params::number_value(*v);
  // The range is tested inside the negation so that NaN, which fails both comparisons, is refused
  // too. The work estimate and the field both divide the canvas by this number, so zero must not
  // get through.
  if (!(size >= 1.0 && size <= 64.0)) return std::string("`meshSize` must be 1..64");
  out.mesh_size = size;
  return std::nullopt;
}

// The target as `brush_cmds::layer_id` reads it (a JSON integer of 0 or more), and the kept copy.
std::optional<std::string> fill_target(ZuruvovArgs& out, const json::Value& params, const params::Decl& d) {
  if (const json::Value* v = params::value_of(params, d)) {
    // A non-negative integer may arrive as either kind, so both are looked at. A negative or
    // non-integer value leaves `layer` unset, which later means the active layer.
    if (v->kind() == json::Kind::UInt) out.layer = LayerId{v->as_uint()};
    if (v->kind() == json::Kind::Int && v->as_int() >= 0) out.layer = LayerId{std::uint64_t(v->as_int())};
  }
  out.kept = params;
  // This runs whether or not a layer was given, so `kept` is filled on every read. The layer id is
  // taken out because a smart filter is stored on its own layer and its parameters need not name
  // one.
  if (out.kept.is_object()) out.kept.as_object().erase("layer");
  return std::nullopt;
}

// zuruvov_params reads through this same table, so a stored smart filter passes the same checks as
// a fresh command.
constexpr params::Field<ZuruvovArgs> kZuruvovFields[] = {params::field(kStrokesDecl, fill_strokes),
                                                         params::field(kMeshSizeDecl, fill_mesh_size),
                                                         params::field(kLayerDecl, fill_target)};

// The sides are subtracted in 64 bits and multiplied in 64 bits, so extreme coordinates cannot
// overflow, and an inverted rectangle counts as zero. A canvas of 2100 x 2000 has 4,200,000 pixels
// and gets 2 px per node; 2101 x 2000 has 4,202,000 and gets 4.
double default_mesh_size(const Rect& canvas) {
  const auto w = static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t(canvas.x1) - canvas.x0));
  const auto h = static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t(canvas.y1) - canvas.y0));
  return std::uint64_t{w} * std::uint64_t{h} < 4200001 ? 2.0 : 4.0;
}

// The field's memory, refused beyond the machine's before it is made: each node holds its
// offset and its freeze value (12 bytes).
std::optional<EngineError> field_too_big(const Rect& canvas, double mesh_size) {
  const double nodes = static_cast<double>(zur::ZuruvovField::node_count(canvas, mesh_size));
  return memory::refuse_beyond(nodes * 12.0, "the Zuruvov field");
}

// The memory of a warp's result, refused beyond the machine's before it is made: the 256-pixel
// pieces its destination reaches, each held as floats until the end.
Result<void> refuse_pieces(const Surface& s, double pieces) {
  // samples_per_pixel already counts alpha, so one sample is added only for a surface without it,
  // as the warps may add that channel. RGB and RGBA both count as 4 samples, which makes a piece
  // 256 * 256 * 4 * 4 = 1,048,576 bytes.
  const double samples = static_cast<double>(s.format().samples_per_pixel() + (s.format().alpha ? 0 : 1));
  if (auto refused = memory::refuse_beyond(pieces * 256.0 * 256.0 * samples * sizeof(float), "warping the layer"))
    return std::unexpected(std::move(*refused));
  return {};
}

// The map is run over the rectangle's mesh to count the pieces, so this must be given the same map
// and rectangle as the warp that follows, or the figure is for another result.
Result<void> fits_in_memory(const Surface& s, const Rect& rect, const corvanthel_algo::warp::PointMap& map) {
  return refuse_pieces(s, static_cast<double>(corvanthel_algo::warp::mesh_piece_count(rect, map)));
}

// JSON has no notation for NaN or infinity, so a figure that is not finite is reported as null.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

json::Value unchanged(LayerId id) {
  return json::Value(json::Object{{"changed", json::Value(false)}, {"layer", json::Value(id.value)}});
}

// A given id is returned without looking it up; edit_layer is where an id that names no layer is
// refused. Without one, the active document must have an active layer.
Result<LayerId> target_of(const Session& session, std::optional<LayerId> given) {
  if (given) return *given;
  if (const DocState* d = session.active_doc(); d && d->active_layer()) return *d->active_layer();
  return std::unexpected(EngineError::failed("no active layer"));
}

// Answers false when there is no document or no such layer, so callers may ask before they know
// that the id exists.
bool is_smart(const Session& session, LayerId id) {
  const DocState* d = session.active_doc();
  const Layer* layer = d ? d->doc->layer(id) : nullptr;
  return layer && std::holds_alternative<LayerContent::Smart>(layer->content.kind);
}

// The length of the part of the segment a → b that lies inside `box` (Liang–Barsky clipping).
double length_inside(double ax, double ay, double bx, double by, double x0, double y0, double x1,
                     double y1) {
  // t0 and t1 bound the kept part as fractions of the segment, and each side of the box can only
  // narrow them. From (-10,5) to (30,5) against a box of 0..20 by 0..10, the left side raises t0
  // to 0.25, the right side lowers t1 to 0.75, and the length inside is 0.5 * 40 = 20.
  const double dx = bx - ax, dy = by - ay;
  double t0 = 0.0, t1 = 1.0;
  const auto clip = [&](double p, double q) {
    // The segment runs parallel to this side, so there is no crossing to divide for: it is wholly
    // on the inner side or wholly out. This also covers a segment of zero length.
    if (p == 0.0) return q >= 0.0;
    const double t = q / p;
    if (p < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  if (!clip(-dx, ax - x0) || !clip(dx, x1 - ax) || !clip(-dy, ay - y0) || !clip(dy, y1 - ay))
    return 0.0;
  return std::max(t1 - t0, 0.0) * std::hypot(dx, dy);
}

// The work of replaying `args`' strokes on the field over the canvas, in node updates: each dab
// its square of nodes where it can reach the grid and one update where it cannot, the whole grid
// for each whole-field tool, and the polygon's edges on every row of the grid for lassoMask.
// Reckoned per segment from its length, never dab by dab, so that a segment of endless dabs is
// reckoned at once; it never falls below what the replay does.
double zuruvov_work(const Session& session, const ZuruvovArgs& args) {
  const DocState* d = session.active_doc();
  // Without a document there is nothing to estimate; run_zuruvov itself reports that no document
  // is open.
  if (!d) return 0.0;
  const Rect canvas = Rect::from_size(0, 0, d->doc->size.width, d->doc->size.height);
  const double scale = std::clamp(args.mesh_size.value_or(default_mesh_size(canvas)), 1.0, 64.0);
  const double w = std::max(0.0, double(canvas.x1) - double(canvas.x0));
  const double h = std::max(0.0, double(canvas.y1) - double(canvas.y0));
  const double cols = std::ceil(w / scale) + 2.0, rows = std::ceil(h / scale) + 2.0;
  const double nodes = cols * rows;
  double work = 0.0;
  for (const ZuruvovStroke& s : args.strokes) {
    const zur::ToolKind kind = zur::tool_kind(s.tool);
    work += static_cast<double>(s.points.size());
    // These tools pass over the grid once however the stroke was drawn, so neither size nor length
    // enters the count.
    if (kind == zur::ToolKind::WholeField) {
      work += nodes;
      continue;
    }
    if (kind == zur::ToolKind::WholeStroke) {
      work += rows * (static_cast<double>(s.points.size()) + 1.0) + nodes;
      continue;
    }
    // Radius and spacing both have a floor of half a pixel. A zero size therefore cannot make the
    // spacing zero and the division below infinite.
    const double r = std::max(s.size * 0.5, 0.5);
    const double spacing = std::max(r * 0.05, 0.5);
    const double side = 2.0 * r / scale + 2.0;
    // A dab's square is cut to the grid, so a brush far larger than the canvas costs no more than
    // the whole grid. With size 100 and 2 px per node, r is 50, the side is 100 / 2 + 2 = 52
    // nodes, and a dab costs at most 52 * 52 = 2704 updates.
    const double per_dab = std::min(side, cols) * std::min(side, rows);
    // Where a dab's centre must lie for its square to meet the grid.
    const double x0 = double(canvas.x0) - r - scale, y0 = double(canvas.y0) - r - scale;
    const double x1 = double(canvas.x0) + cols * scale + r, y1 = double(canvas.y0) + rows * scale + r;
    // The dabs fall a spacing apart along the whole stroke: at most its length over the spacing,
    // and inside the reach of the grid at most a segment's part there over the spacing, and one.
    double length = 0.0, reaching = 0.0;
    for (std::size_t i = 1; i < s.points.size(); ++i) {
      const auto& a = s.points[i - 1];
      const auto& b = s.points[i];
      if (a.size() < 2 || b.size() < 2) continue;
      length += std::hypot(b[0] - a[0], b[1] - a[1]);
      const double inside = length_inside(a[0], a[1], b[0], b[1], x0, y0, x1, y1);
      // The extra one covers the dab that an uneven start can add within a segment, and segments
      // that miss the reach add nothing. Many short segments could push this sum above the true
      // number, which is why it is capped by `dabs` afterwards.
      if (inside > 0.0) reaching += inside / spacing + 1.0;
    }
    const double dabs = length / spacing + 1.0;
    // Each dab costs one update for being placed, and those that can reach the grid cost their
    // square as well. With size 100 and 2 px per node, a two-point stroke 1000 px long inside a
    // large canvas has 1000 / 2.5 + 1 = 401 dabs, so it adds 401 + 401 * 2704 = 1,084,705, beside
    // 2 for its points.
    work += dabs + std::min(reaching + 1.0, dabs) * per_dab;
  }
  return work;
}

// A replay whose node updates pass this keeps its job busy for more than ten seconds; a person's
// strokes, even a long session's in the workspace, stay below it.
constexpr WorkBudget kZuruvovWork{params::typed_work<kZuruvovFields, zuruvov_work>, 1'000'000'000.0,
                                  "field node updates"};

// Replays `stroke` on `field` as `ZuruvovField::apply_stroke` does, asking the job before each
// segment whether it was cancelled; false when it was.
bool replay_stroke(zur::ZuruvovField& field, const ZuruvovStroke& stroke, const JobCtx& job) {
  const zur::ToolKind kind = zur::tool_kind(stroke.tool);
  // These tools are applied in a single call, so a cancel that arrives meanwhile is only noticed
  // once the call returns.
  if (kind == zur::ToolKind::WholeField || kind == zur::ToolKind::WholeStroke) {
    (void)field.apply_stroke(stroke);
    return !job.cancelled();
  }
  std::vector<zur::StrokePoint> pts;
  // Points with fewer than two numbers are skipped, and a point without a third number counts as
  // full pressure. If nothing is left, the stroke does nothing and is not an error.
  for (const std::vector<double>& p : stroke.points)
    if (p.size() >= 2) pts.push_back({p[0], p[1], p.size() >= 3 ? p[2] : 1.0});
  if (pts.empty()) return !job.cancelled();
  // The field carries the last position and the distance travelled from one segment to the next.
  // Both must be reset for each stroke, or its dabs would be spaced from where the previous stroke
  // ended.
  field.last = Point{pts[0].x, pts[0].y};
  field.travelled = 0.0;
  // A drag needs a movement to push along, so it lays no dab on its first point, and a drag of a
  // single point leaves the field as it was. The other brush tools act at once, with no direction
  // and the pressure held to 0..1.
  if (kind != zur::ToolKind::Drag)
    (void)field.dab(stroke, pts[0].x, pts[0].y, 0.0, 0.0, std::clamp(pts[0].pressure, 0.0, 1.0));
  for (std::size_t k = 1; k < pts.size(); ++k) {
    if (job.cancelled()) return false;
    (void)field.stroke_segment(stroke, pts[k - 1], pts[k]);
  }
  return !job.cancelled();
}

// What the Zuruvov job hands its apply step: the edited document (none when the field moves
// nothing and the layer is no smart object), the active layer, and the figures of the result.
struct ZuruvovDone {
  std::optional<Document> document;
  std::optional<LayerId> active;
  double ms = 0.0;
  float max_displacement = 0.0f;
};

// The strokes are replayed and the layer resampled as a job off the interface thread: a replay
// within the budget still takes seconds on a large canvas, and a cancel stops it between
// segments.
Result<json::Value> run_zuruvov(Session& session, const ZuruvovArgs& args, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Rect canvas = Rect::from_size(0, 0, d->doc->size.width, d->doc->size.height);
  const double mesh = args.mesh_size.value_or(default_mesh_size(canvas));
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target_of(session, args.layer));
  // With no strokes the command ends here even for a smart object, so no empty filter is stored
  // and no job starts.
  if (args.strokes.empty()) return unchanged(id);
  // The size is refused here, before any job is queued, because the job's first act is to allocate
  // the field.
  if (auto refused = field_too_big(canvas, mesh)) return std::unexpected(std::move(*refused));
  auto [snapshot, active] = jobs::detail::active_snapshot(session);
  const bool smart = is_smart(session, id);
  // The job owns copies of the strokes, the kept parameters and the command id. `args` and `run`
  // are only references in this call, and the work must not depend on them living as long as the
  // job does.
  auto work = [snapshot = std::move(snapshot), active = active, strokes = args.strokes, kept = args.kept,
               command = std::string(run.id), canvas, mesh, id, smart](JobCtx job) mutable -> Result<ZuruvovDone> {
    const auto start = std::chrono::steady_clock::now();
    zur::ZuruvovField field(canvas, mesh);
    for (std::size_t k = 0; k < strokes.size(); ++k) {
      if (!replay_stroke(field, strokes[k], job)) return std::unexpected(EngineError::failed("cancelled"));
      // The replay fills the first half of the progress bar and the resampling the rest. With 4
      // strokes the first one brings it to 0.125 and the last to 0.5.
      job.progress({}, 0.5f * static_cast<float>(k + 1) / static_cast<float>(strokes.size()));
    }
    ZuruvovDone done;
    done.active = active;
    done.max_displacement = field.max_displacement();
    // A smart object gets its filter even when the strokes cancel out to a zero field, since the
    // filter records the strokes. A pixel layer is then left alone, and `document` stays empty to
    // tell the apply step so.
    if (!field.is_zero() || smart) {
      Operation op;
      op.label = "Zuruvov";
      // The lambda holds the field by reference, which works because edit_layer calls it while the
      // field is still in scope. It must not be kept beyond this block.
      op.surface = [&field](const Surface& surface, const Surface* selection, const Rect&) -> Result<Surface> {
        // Every piece of the field's rectangle may move, each held as floats until the end.
        CORVANTHEL_TRY(refuse_pieces(surface, static_cast<double>(field.rect.tiles().size())));
        return zuruvov_blend(surface, zur::apply_zuruvov(surface, field), selection);
      };
      // The edit goes into a clone, so a refusal from edit_layer drops the clone and nothing
      // reaches the session. The clone has to be made before the reset, since it reads through the
      // snapshot.
      Document clone = *snapshot;
      snapshot.reset();
      CORVANTHEL_TRY(edit_layer(clone, id, command, kept, op));
      done.document = std::move(clone);
    }
    job.progress({}, 1.0f);
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    done.ms = ms.count();
    return done;
  };
  // Takes the finished document into the session. When the job left none, it answers `unchanged`
  // and never calls apply_document.
  auto apply = [id](Session& s, const RunCtx& ctx, ZuruvovDone done) -> Result<json::Value> {
    if (!done.document) return unchanged(id);
    CORVANTHEL_TRY(jobs::detail::apply_document(s, ctx, "Zuruvov", std::move(*done.document), done.active));
    return json::Value(json::Object{{"changed", json::Value(true)},
                                    {"layer", json::Value(id.value)},
                                    {"maxDisplacement", finite_or_null(done.max_displacement)},
                                    {"ms", finite_or_null(done.ms)}});
  };
  return jobs::run(session, run, "Zuruvov", true, std::move(work), std::move(apply));
}

constexpr std::string_view kFilterMenu[] = {"Filter"};

// The warps with their memory checked first (the public forms keep the surface on a refusal).
Result<Surface> puppet_checked(const Surface& surface, const PuppetParams& params, Interp interpolation);
Result<Surface> perspective_checked(const Surface& surface, const std::vector<Plane>& planes, Interp interpolation);

// ---- Vudura Zazi ----

constexpr std::string_view kModeWords[] = {"rigid", "normal", "distort"};
constexpr std::string_view kDensityWords[] = {"fewer", "normal", "more"};
constexpr std::string_view kInterpolationWords[] = {"bicubic", "bilinear", "nearest"};
constexpr params::Decl kPuppetDecls[] = {
    params::typed("pins", R"([{"src":[x,y],"dst":[x,y],"rotate":deg?,"depth":n?}…])"),
    params::choice("mode", kModeWords, "normal"),
    params::choice("density", kDensityWords, "normal"),
    params::typed("expansion", "px", 2),
    params::choice("interpolation", kInterpolationWords),
    params::typed("layer", "id").opt()};
constexpr std::string_view kPuppetNote =
    "\u2014 mesh over the opaque region, as-rigid-as-possible; on a smart object it becomes a smart filter";
const auto& [kPinsDecl, kModeDecl, kDensityDecl, kExpansionDecl, kInterpolationDecl, kPuppetLayerDecl] = kPuppetDecls;

// `kept` holds the request as sent apart from the layer, while the other members hold the parsed
// values. Only `kept` goes into a smart filter, so anything a render needs must be readable from
// it again.
struct PuppetArgs {
  PuppetParams puppet;
  Interp interpolation = Interp::Bicubic;
  std::optional<LayerId> layer;
  json::Value kept;
};

std::optional<std::string> fill_pins(PuppetArgs& out, const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (!v || v->is_null()) return std::nullopt;
  if (auto ok = records::from_json(*v, json::Source::Tree, out.puppet.pins); !ok)
    return R"(bad `pins` (each {"src":[x,y],"dst":[x,y],"rotate":deg?,"depth":n?}): )" + ok.error().message;
  // A number that is not finite would spread through the mesh solution, so it is stopped here,
  // before any pin is used. The rotation is checked only when the pin has one.
  for (const PuppetPin& p : out.puppet.pins)
    if (!finite(p.src) || !finite(p.dst) || (p.rotate && !std::isfinite(*p.rotate)))
      return std::string("pin coordinates must be finite");
  return std::nullopt;
}

// When no word is read, PuppetParams keeps its own initial mode. An unknown word is refused with
// the accepted ones listed; fill_density works the same way.
std::optional<std::string> fill_mode(PuppetArgs& out, const json::Value& params, const params::Decl& d) {
  const auto text = params::read_text(params, d);
  if (!text) return std::nullopt;
  const auto mode = corvanthel_algo::puppet::parse_mode(*text);
  if (!mode) return fmt::format("unknown mode \"{}\" (rigid|normal|distort)", *text);
  out.puppet.mode = *mode;
  return std::nullopt;
}

std::optional<std::string> fill_density(PuppetArgs& out, const json::Value& params, const params::Decl& d) {
  const auto text = params::read_text(params, d);
  if (!text) return std::nullopt;
  const auto density = corvanthel_algo::puppet::parse_density(*text);
  if (!density) return fmt::format("unknown density \"{}\" (fewer|normal|more)", *text);
  out.puppet.density = *density;
  return std::nullopt;
}

std::optional<std::string> fill_expansion(PuppetArgs& out, const json::Value& params, const params::Decl& d) {
  const auto e = params::given_number(params, d);
  if (!e) return std::nullopt;
  // Writing the test as a negated `<=` also refuses NaN. Both ends are allowed: -200 passes and
  // 200.5 does not.
  if (!(std::abs(*e) <= 200.0)) return std::string("`expansion` must be -200..200 px");
  out.puppet.expansion = *e;
  return std::nullopt;
}

// This reader never refuses. parse_interp gives a value for whatever text it gets, and no text
// means bicubic.
std::optional<std::string> fill_interpolation(PuppetArgs& out, const json::Value& params, const params::Decl& d) {
  const auto text = params::read_text(params, d);
  out.interpolation = text ? corvanthel_algo::transform::parse_interp(*text) : Interp::Bicubic;
  return std::nullopt;
}

// Reads the target through a temporary ZuruvovArgs, so that all the commands here accept a layer
// id by the same rules. It fits any argument struct with `layer` and `kept` members.
template <typename Args>
std::optional<std::string> fill_kept_target(Args& out, const json::Value& params, const params::Decl& d) {
  ZuruvovArgs target;
  fill_target(target, params, d);
  out.layer = target.layer;
  out.kept = std::move(target.kept);
  return std::nullopt;
}

constexpr params::Field<PuppetArgs> kPuppetFields[] = {
    params::field(kPinsDecl, fill_pins),         params::field(kModeDecl, fill_mode),
    params::field(kDensityDecl, fill_density),   params::field(kExpansionDecl, fill_expansion),
    params::field(kInterpolationDecl, fill_interpolation), params::field(kPuppetLayerDecl, fill_kept_target<PuppetArgs>)};

Result<json::Value> run_puppet(Session& session, const PuppetArgs& args, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target_of(session, args.layer));
  // Pins that move nothing end the command before any edit is opened, except on a smart object,
  // which still stores them as a filter.
  if (corvanthel_algo::puppet::pins_change_nothing(args.puppet.pins) && !is_smart(session, id)) return unchanged(id);
  Operation op;
  op.label = "Vudura Zazi";
  // Has two effects in edit_layer: a background layer is made ordinary before the warp, and a
  // position lock refuses the edit just as a pixel lock does.
  op.position_sensitive = true;
  // `args` is captured by reference, so the operation is valid only within this call. No mask
  // function is set, so edit_layer leaves the layer's mask as it is.
  op.surface = [&args](const Surface& surface, const Surface* selection, const Rect&) {
    return split_and_warp(surface, selection, [&](const Surface& part) {
      return puppet_checked(part, args.puppet, args.interpolation);
    });
  };
  return run_on_layer(session, run, id, args.kept, op);
}

// ---- Perspective Warp ----

namespace pw = corvanthel_algo::perspective;

constexpr std::string_view kStraightenWords[] = {"horizontal", "vertical", "auto"};
constexpr params::Decl kPerspectiveDecls[] = {
    params::typed("planes", R"([{"src":[[x,y]×4],"dst":[[x,y]×4]}…])")
        .noted("(corners clockwise from top-left; corners that coincide in src are linked)"),
    params::choice("straighten", kStraightenWords).opt(),
    params::choice("interpolation", kInterpolationWords),
    params::typed("layer", "id").opt()};
const auto& [kPlanesDecl, kStraightenDecl, kPerspectiveInterpolationDecl, kPerspectiveLayerDecl] = kPerspectiveDecls;

struct PerspectiveArgs {
  std::vector<Plane> planes;
  Interp interpolation = Interp::Bicubic;
  std::optional<LayerId> layer;
  json::Value kept;
};

std::optional<std::string> fill_planes(PerspectiveArgs& out, const json::Value& params, const params::Decl& d) {
  // Unlike strokes and pins, planes are required: a missing or empty list is an error and not a
  // command that changes nothing. The object check comes first because a lookup by name only makes
  // sense in an object.
  const json::Value* v = params.is_object() ? params::value_of(params, d) : nullptr;
  if (!v) return std::string(R"(pass `planes`: [{"src":[[x,y]×4],"dst":[[x,y]×4]}])");
  if (auto ok = records::from_json(*v, json::Source::Tree, out.planes); !ok)
    return R"(bad `planes` (each {"src":[4×[x,y]],"dst":[4×[x,y]]}): )" + ok.error().message;
  if (out.planes.empty()) return std::string("`planes` is empty");
  for (const Plane& p : out.planes)
    for (std::size_t i = 0; i < 4; ++i)
      if (!finite(p.src[i]) || !finite(p.dst[i])) return std::string("plane corners must be finite");
  return std::nullopt;
}

// Straightening, then the check that the map can be built from the planes it leaves.
std::optional<std::string> fill_straighten(PerspectiveArgs& out, const json::Value& params, const params::Decl& d) {
  if (const auto text = params::read_text(params, d)) {
    const auto mode = pw::parse_straighten(*text);
    if (!mode) return fmt::format("unknown straighten \"{}\" (horizontal|vertical|auto)", *text);
    // Moves the corners in place, so the tests below judge the planes that will really be used. A
    // plane that was sound as sent can still be refused for what straightening made of it.
    pw::straighten(out.planes, *mode);
  }
  // Quads that cross themselves or fold are refused with those without a homography.
  for (const Plane& p : out.planes)
    if (!is_quad(p.src) || !is_quad(p.dst)) return std::string("a plane is degenerate (its corners must form a quad)");
  // The map is built only to learn whether it can be and is then discarded; the runner and the
  // warp build their own from the same planes.
  if (!pw::PerspectiveMap::create(out.planes)) return std::string("a plane is degenerate (its corners must form a quad)");
  return std::nullopt;
}

std::optional<std::string> fill_perspective_interpolation(PerspectiveArgs& out, const json::Value& params,
                                                          const params::Decl& d) {
  const auto text = params::read_text(params, d);
  out.interpolation = text ? corvanthel_algo::transform::parse_interp(*text) : Interp::Bicubic;
  return std::nullopt;
}

// The planes must be read before `straighten`, which changes and tests what fill_planes stored.
// The kept parameters hold the planes as sent together with the straighten word, so a later render
// reads and straightens them again and arrives at the same corners.
constexpr params::Field<PerspectiveArgs> kPerspectiveFields[] = {
    params::field(kPlanesDecl, fill_planes), params::field(kStraightenDecl, fill_straighten),
    params::field(kPerspectiveInterpolationDecl, fill_perspective_interpolation),
    params::field(kPerspectiveLayerDecl, fill_kept_target<PerspectiveArgs>)};

// The planes' corners are linked by comparing each with every group found before it (when the
// planes are read, straightened and mapped), and every point the warp's mesh samples (at most
// 513 × 513, about three times over) looks through the planes for its own: the work grows with
// the square of the corners and with the planes times the samples. Counted from the list alone,
// before the planes are read.
double perspective_work(const Session&, const json::Value& params) {
  // Ten planes have 40 corners and cost 2 * 40 * 40 + 10 * 3 * 513 * 513 = 7,898,270. Against the
  // budget below, 970 planes still fit with 795,930,590, while 980 pass it with 804,449,660.
  const double planes = commands::list_length(params, kPlanesDecl);
  const double corners = 4.0 * planes;
  return 2.0 * corners * corners + planes * 3.0 * 513.0 * 513.0;
}

// Planes whose work passes this hold the interface for several seconds; a person's planes stay
// far below it.
constexpr WorkBudget kPerspectiveWork{perspective_work, 800'000'000.0, "corner and sample visits"};

Result<json::Value> run_perspective(Session& session, const PerspectiveArgs& args, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target_of(session, args.layer));
  // The corners after straightening are returned in both outcomes, so a caller can see what was
  // applied even when nothing changed.
  const json::Value planes = planes_result(args.planes);
  if (pw::planes_change_nothing(args.planes) && !is_smart(session, id)) {
    json::Value result = unchanged(id);
    result.as_object().insert_or_assign("planes", planes);
    return result;
  }
  const std::optional<pw::PerspectiveMap> map = pw::PerspectiveMap::create(args.planes);
  Operation op;
  op.label = "Perspective Warp";
  op.position_sensitive = true;
  op.surface = [&args](const Surface& surface, const Surface* selection, const Rect&) {
    return split_and_warp(surface, selection, [&](const Surface& part) {
      return perspective_checked(part, args.planes, args.interpolation);
    });
  };
  // A linked mask is bent through the same map as the pixels so that the two stay aligned. It has
  // its own memory check because its content bounds may differ from the layer's. Without a map it
  // comes back as it was.
  op.mask = [&map](const Surface& mask) -> Result<Surface> {
    if (!map) return mask;
    const corvanthel_algo::warp::PointMap through = [&](Point p) { return map->map(p); };
    CORVANTHEL_TRY(fits_in_memory(mask, mask.content_bounds(), through));
    return corvanthel_algo::warp::warp_mesh_gray(mask, through, 1);
  };
  CORVANTHEL_TRY_ASSIGN(json::Value result, run_on_layer(session, run, id, args.kept, op));
  result.as_object().insert_or_assign("planes", planes);
  return result;
}

constexpr std::string_view kEditMenu[] = {"Edit"};
constexpr std::string_view kSmartObjectsMenu[] = {"Layer", "Smart Objects"};

}  // namespace

namespace {

Result<Surface> puppet_checked(const Surface& surface, const PuppetParams& params, Interp interpolation) {
  const Rect bounds = surface.content_bounds();
  // An empty surface or pins that move nothing give the input back and skip the mesh altogether.
  // The smart filter path relies on this, since it may hold such pins.
  if (bounds.is_empty() || corvanthel_algo::puppet::pins_change_nothing(params.pins)) return surface;
  const corvanthel_algo::puppet::Deformed d = corvanthel_algo::puppet::deform(surface, bounds, params, 40);
  if (d.positions.empty()) return surface;  // nothing opaque for the pins to hold
  // The deformed mesh's extent in tiles bounds the pieces the render can make.
  double x0 = d.positions[0].x, y0 = d.positions[0].y, x1 = x0, y1 = y0;
  for (const Point& p : d.positions) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  // floor, unlike a cast, rounds towards minus infinity, so tiles left of or above the origin are
  // counted properly. An extent of x from -10 to 300 spans columns -1 to 1, which is 3; with y
  // from 0 to 255 the total is 3 tiles.
  const double tiles = (std::floor(x1 / 256.0) - std::floor(x0 / 256.0) + 1) * (std::floor(y1 / 256.0) - std::floor(y0 / 256.0) + 1);
  // NaN compares false with every limit and could pass as small, so an extent that is not finite
  // is handed on as infinity.
  CORVANTHEL_TRY(refuse_pieces(surface, std::isfinite(tiles) ? tiles : std::numeric_limits<double>::infinity()));
  // The render reuses the solver, positions and order from the solve above, so the mesh that was
  // measured is the mesh that is drawn.
  return corvanthel_algo::puppet::render(surface, bounds, d.solver, d.positions, d.order, interpolation);
}

Result<Surface> perspective_checked(const Surface& surface, const std::vector<Plane>& planes, Interp interpolation) {
  const Rect bounds = surface.content_bounds();
  if (bounds.is_empty() || pw::planes_change_nothing(planes)) return surface;
  const auto map = pw::PerspectiveMap::create(planes);
  // fill_straighten has already refused planes without a map, but callers that pass planes
  // directly may still bring some; they get the surface back unchanged.
  if (!map) return surface;
  const corvanthel_algo::warp::PointMap through = [&](Point p) { return map->map(p); };
  CORVANTHEL_TRY(fits_in_memory(surface, bounds, through));
  return corvanthel_algo::warp::warp_mesh_surface(surface, bounds, through, static_cast<std::uint32_t>(interpolation));
}

}  // namespace

// Gives only the pins and mesh settings; the layer and interpolation read along with them are
// dropped. Callers that need the interpolation take it from the same JSON through
// interpolation_of.
Result<PuppetParams> puppet_params(std::string_view command, const json::Value& params) {
  CORVANTHEL_TRY_ASSIGN(PuppetArgs args, params::read<PuppetArgs>(command, params, kPuppetFields));
  return std::move(args.puppet);
}

Result<std::vector<Plane>> perspective_params(std::string_view command, const json::Value& params) {
  CORVANTHEL_TRY_ASSIGN(PerspectiveArgs args, params::read<PerspectiveArgs>(command, params, kPerspectiveFields));
  return std::move(args.planes);
}

// For callers that cannot take an error: a refusal for lack of memory looks like a warp that
// changed nothing. Where the difference matters, perspective_checked is the one to call.
Surface perspective_surface(const Surface& surface, const std::vector<Plane>& planes, Interp interpolation) {
  auto out = perspective_checked(surface, planes, interpolation);
  return out ? std::move(*out) : surface;
}

// Serves both warps, as each declares `interpolation` under the same name with the same words. If
// one of the declarations changes, this must follow.
Interp interpolation_of(const json::Value& params) {
  PuppetArgs args;
  fill_interpolation(args, params, kInterpolationDecl);
  return args.interpolation;
}

Surface puppet_surface(const Surface& surface, const PuppetParams& params, Interp interpolation) {
  auto out = puppet_checked(surface, params, interpolation);
  return out ? std::move(*out) : surface;
}

Result<Surface> split_and_warp(const Surface& surface, const Surface* selection,
                               const std::function<Result<Surface>(const Surface&)>& warp) {
  if (selection) {
    // Only the selected part is warped, then laid over what stayed behind. Warped pixels can
    // therefore land outside the selection and cover the rest of the layer there.
    auto [moving, remaining] = transform_cmds::split_selected(surface, *selection);
    CORVANTHEL_TRY_ASSIGN(const Surface moved, warp(moving));
    transform_cmds::composite_over(remaining, moved);
    remaining.prune();
    return remaining;
  }
  if (surface.format().alpha) return warp(surface);
  // A surface without alpha is given one first. The warp can pull content away from places, and
  // those could not become transparent otherwise.
  return warp(surface.convert({surface.format().mode, surface.format().sample, true}));
}

Result<ZuruvovSetup> zuruvov_params(std::string_view command, const json::Value& params, const Rect& canvas) {
  CORVANTHEL_TRY_ASSIGN(ZuruvovArgs args, params::read<ZuruvovArgs>(command, params, kZuruvovFields));
  // The default mesh size is worked out from the rectangle given here and is not stored in the
  // kept parameters. A smart filter sent without `meshSize` may therefore get another resolution
  // if its rectangle changes size.
  return ZuruvovSetup{std::move(args.strokes), args.mesh_size.value_or(default_mesh_size(canvas))};
}

Surface zuruvov_blend(const Surface& surface, const Surface& warped, const Surface* selection) {
  if (!selection) return warped;
  // The union is needed because a warp both leaves and enters pixels: an unselected pixel whose
  // content moved away must get its original back, and one that content moved onto must lose it.
  const Rect region = surface.content_bounds().union_(warped.content_bounds());
  if (region.is_empty()) return warped;
  Surface result = warped;
  const std::size_t spp = surface.format().samples_per_pixel();
  const std::size_t sel_spp = selection->format().samples_per_pixel();
  const bool alpha = surface.format().alpha;
  // Band by band of 256 rows, so that the floats held follow the band, not the whole region.
  for (std::int64_t top = region.y0; top < region.y1; top += 256) {
    const Rect band{region.x0, static_cast<std::int32_t>(top), region.x1,
                    static_cast<std::int32_t>(std::min<std::int64_t>(top + 256, region.y1))};
    const std::vector<float> o = surface.read_region(band);
    std::vector<float> w = warped.read_region(band);
    const std::vector<float> sel = selection->read_region(band);
    const std::size_t n = static_cast<std::size_t>(band.area());
    for (std::size_t k = 0; k < n; ++k) {
      const float raw = sel[k * sel_spp];
      // NaN counts as unselected. It is tested separately because std::clamp would hand it
      // straight back, and it would then spoil the pixel.
      const float s = std::isnan(raw) ? 0.0f : std::clamp(raw, 0.0f, 1.0f);
      const float* op = &o[k * spp];
      float* wp = &w[k * spp];
      if (!alpha) {
        for (std::size_t c = 0; c < spp; ++c) wp[c] = op[c] + s * (wp[c] - op[c]);
        continue;
      }
      // Both alphas are read before anything is written, as `wp` is input and output at once.
      // Colours are weighted by alpha, blended and divided by the new alpha, so transparent pixels
      // add no tint. With original colour 0.8 at alpha 1, warped alpha 0 and s = 0.25, the alpha
      // becomes 0.75 and the colour 0.6 / 0.75 = 0.8, fading without darkening. A zero alpha gives
      // colour 0 and avoids the division.
      const float oa = op[spp - 1];
      const float wa = wp[spp - 1];
      const float a = oa + s * (wa - oa);
      for (std::size_t c = 0; c + 1 < spp; ++c)
        wp[c] = a > 0.0f ? std::clamp((oa * op[c] + s * (wa * wp[c] - oa * op[c])) / a, 0.0f, 1.0f) : 0.0f;
      wp[spp - 1] = a;
    }
    result.write_region(band, w);
  }
  result.prune();
  return result;
}

json::Value planes_result(const std::vector<Plane>& planes) { return records::to_json(planes); }

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

// ---- the runner ----

std::optional<std::string> pixel_layer(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return std::string("no document open");
  const Layer* layer = d->active_layer() ? d->doc->layer(*d->active_layer()) : nullptr;
  if (!layer) return std::string("no active layer");
  if (layer->content.as_raster()) return std::nullopt;
  // A smart object qualifies only when it has pixels to show. Other kinds of layer are refused by
  // name.
  if (std::holds_alternative<LayerContent::Smart>(layer->content.kind) && layer->content.pixels())
    return std::nullopt;
  return fmt::format("needs a pixel layer or smart object (active layer is a {} layer)", kind_name(*layer));
}

std::optional<std::string> smart_layer(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return std::string("no document open");
  const Layer* layer = d->active_layer() ? d->doc->layer(*d->active_layer()) : nullptr;
  if (!layer || !std::holds_alternative<LayerContent::Smart>(layer->content.kind))
    return std::string("the active layer is not a smart object");
  return std::nullopt;
}

Result<void> edit_layer(Document& doc, LayerId target, std::string_view command, const json::Value& kept,
                        const Operation& op) {
  // The selection is copied because the document is changed further down, and `mask` points into
  // this copy. It is null when nothing is selected, which the operations read as the whole layer.
  const std::optional<Surface> selection = doc.selection;
  const Surface* mask = selection ? &*selection : nullptr;
  const corvanthel_doc::Locks inherited = transform_cmds::group_locks(doc, target);
  const Layer* found = doc.layer(target);
  if (!found) return std::unexpected(EngineError::no_such_layer(target));
  // For a smart object no operation function is called here. The filter gets the command id, the
  // kept parameters and the selection as its mask, and apply_to_surface does the warp from those.
  if (std::holds_alternative<LayerContent::Smart>(found->content.kind)) {
    // A smart object keeps the distortion live: it joins the smart filters and is applied again
    // on every render.
    corvanthel_doc::SmartFilter entry;
    entry.command = std::string(command);
    entry.params = kept;
    CORVANTHEL_TRY(smart_cmds::add_smart_filter(doc, target, std::move(entry), mask));
    return {};
  }
  // This may change the target layer, so the mutable pointer and the locks are fetched only
  // afterwards. `found` must not be used past this point.
  if (op.position_sensitive) transform_cmds::ordinary_background(doc, target);
  Layer* layer = doc.layer_mut(target);
  const corvanthel_doc::Locks locks = layer->locks | inherited;
  // Locks on the enclosing groups count like the layer's own. A position lock alone stops only the
  // operations marked as position sensitive.
  if (locks.pixels || locks.all || (op.position_sensitive && locks.position))
    return std::unexpected(EngineError::failed(fmt::format("layer \"{}\" is locked", layer->name)));
  Surface* pixels = layer->content.as_raster();
  if (!pixels)
    return std::unexpected(EngineError::failed(fmt::format("{} needs a pixel layer (rasterize it first)", op.label)));
  const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  CORVANTHEL_TRY_ASSIGN(*pixels, op.surface(*pixels, mask, canvas));
  // Only a linked mask follows the pixels, and only for an operation that supplies a mask
  // function; any other mask keeps its place over the changed layer.
  if (op.mask && layer->mask && layer->mask->linked) {
    CORVANTHEL_TRY_ASSIGN(layer->mask->surface, op.mask(layer->mask->surface));
  }
  return {};
}

Result<json::Value> run_on_layer(Session& session, const RunCtx& run, std::optional<LayerId> given,
                                 const json::Value& kept, const Operation& op) {
  CORVANTHEL_TRY_ASSIGN(const LayerId target, target_of(session, given));
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY(session.edit(run, op.label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    // The id of the running command is what a smart filter stores, and apply_to_surface compares
    // against it. A renamed command must be changed in both places, or its stored filters no
    // longer render.
    CORVANTHEL_TRY(edit_layer(doc, target, run.id, kept, op));
    return json::Value();
  }));
  return json::Value(json::Object{{"changed", json::Value(true)}, {"layer", json::Value(target.value)}});
}

// Gives nullopt for an unknown command, for parameters that no longer parse and for a result too
// large for memory, without saying which. No selection enters here, so the warp covers the whole
// surface and any masking is left to the caller.
std::optional<Surface> apply_to_surface(std::string_view command, const json::Value& params,
                                        const Surface& surface, const Rect& bounds) {
  if (command == "filter.zuruvov") {
    auto setup = zuruvov_params(command, params, bounds);
    // `bounds` stands in for the canvas, both for the default mesh size and for the field's
    // extent. The size is tested before from_strokes allocates the field and replays every stroke
    // from the start.
    if (!setup || field_too_big(bounds, setup->mesh_size)) return std::nullopt;
    return zur::apply_zuruvov(surface, zur::ZuruvovField::from_strokes(bounds, setup->strokes, setup->mesh_size));
  }
  if (command == "edit.puppetWarp" || command == "layer.smartObjects.puppetWarp") {
    auto puppet = puppet_params(command, params);
    if (!puppet) return std::nullopt;
    auto out = puppet_checked(surface, *puppet, interpolation_of(params));
    if (!out) return std::nullopt;
    return std::move(*out);
  }
  if (command == "edit.perspectiveWarp" || command == "layer.smartObjects.perspectiveWarp") {
    auto planes = perspective_params(command, params);
    if (!planes) return std::nullopt;
    auto out = perspective_checked(surface, *planes, interpolation_of(params));
    if (!out) return std::nullopt;
    return std::move(*out);
  }
  return std::nullopt;
}

// The two entries of each warp share runner, fields and declarations; they differ in id, menu and
// the test that makes them available. The Edit entries take pixel layers or smart objects, the
// Smart Objects entries only the latter. Only the field and perspective commands carry a work
// budget.
std::vector<CommandSpec> specs() {
  return {{"filter.zuruvov", "Zuruvov\u2026", kFilterMenu, kDeclared, filters::has_filterable_layer,
           params::typed_run<kZuruvovFields, run_zuruvov>, "Cmd+Shift+X", true, kZuruvovDecls, kZuruvovNote,
           &kZuruvovWork},
          {"edit.puppetWarp", "Vudura Zazi", kEditMenu, kDeclared, pixel_layer,
           params::typed_run<kPuppetFields, run_puppet>, std::nullopt, true, kPuppetDecls, kPuppetNote},
          {"layer.smartObjects.puppetWarp", "Vudura Zazi", kSmartObjectsMenu, kDeclared, smart_layer,
           params::typed_run<kPuppetFields, run_puppet>, std::nullopt, true, kPuppetDecls, kPuppetNote},
          {"edit.perspectiveWarp", "Perspective Warp", kEditMenu, kDeclared, pixel_layer,
           params::typed_run<kPerspectiveFields, run_perspective>, std::nullopt, true, kPerspectiveDecls, {},
           &kPerspectiveWork},
          {"layer.smartObjects.perspectiveWarp", "Perspective Warp", kSmartObjectsMenu, kDeclared, smart_layer,
           params::typed_run<kPerspectiveFields, run_perspective>, std::nullopt, true, kPerspectiveDecls, {},
           &kPerspectiveWork}};
}

}  // namespace corvanthel_engine::distort_cmds
