// Shape layers: the lookup, the re-render into the layer's cache, the description the shape
// commands answer, and shape creation from live shapes or paths.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/memory_budget.hpp"
#include "corvanthel_base/processors.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_vector/compiled_shape.hpp"
#include "corvanthel_vector/shapes.hpp"
#include "corvanthel_vector/stroke.hpp"
#include "layer/layer_cmds.hpp"
#include "vector/vector_cmds.hpp"
#include "vector/vector_params.hpp"

namespace corvanthel_engine::vector_cmds {
namespace {

// A shape layer holds its outline as a path and, optionally, a live description such as a
// rectangle or a star, which is kept just as long as it can still describe that path. Creation
// builds both from the parameters, adds fill and stroke, and renders before the new layer is
// inserted. Code that changes a shape afterwards has to call render itself, since neither the
// lookups nor transform_shape refresh the cache. render weighs the memory and work of a drawing
// before doing it and returns a refusal as an error. shape_info takes the bounds it reports from
// the cache, so it belongs after render.
constexpr std::string_view kCreate = "shape.create";

// JSON has no NaN or infinity, so a value that is not finite is written as null.
json::Value shapes_f64(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

template <std::size_t N>
json::Value numbers(const std::array<double, N>& v) {
  json::Array out;
  for (double x : v) out.push_back(shapes_f64(x));
  return out;
}

json::Value live_json(const vec::LiveShape& live) {
  // The last branch takes whatever the three tests before it leave over and reads `from`, `to` and
  // `weight`, so a new kind of live shape needs its own branch above it.
  return std::visit(
      [](const auto& k) -> json::Value {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, vec::LiveShape::Rect>)
          return json::Object{
              {"kind", "rect"}, {"rect", numbers(k.rect)}, {"radii", numbers(k.radii)}};
        else if constexpr (std::is_same_v<K, vec::LiveShape::Ellipse>)
          return json::Object{{"kind", "ellipse"}, {"rect", numbers(k.rect)}};
        else if constexpr (std::is_same_v<K, vec::LiveShape::Polygon>)
          return json::Object{{"kind", "polygon"},
                              {"rect", numbers(k.rect)},
                              {"sides", k.sides},
                              {"star_ratio", shapes_f64(k.star_ratio)}};
        else
          return json::Object{{"kind", "line"},
                              {"from", numbers(k.from)},
                              {"to", numbers(k.to)},
                              {"weight", shapes_f64(k.weight)}};
      },
      live.kind);
}

Color foreground(const Session& s) {
  const auto& f = s.tool.foreground;
  return Color{corvanthel_color::ColorMode::Rgb, {f[0], f[1], f[2], 0.0f}, f[3]};
}

// "rect" as an array of at least four numbers.
std::optional<std::array<double, 4>> rect_param(const json::Value& params) {
  const json::Value* r = params::value_of(params, decls::kRect);
  // Missing, too short and wrongly typed rectangles all give nullopt, which lets live_from_params
  // fall back to the current shape's rectangle. Extra entries are ignored: [10, 20, 100, 50, 9]
  // reads as 10, 20, 100, 50.
  if (r == nullptr || !r->is_array() || r->as_array().size() < 4) return std::nullopt;
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const json::Value& v = r->as_array()[i];
    if (!v.is_number()) return std::nullopt;
    out[i] = params::number_value(v);
  }
  return out;
}

std::string kind_param(const json::Value& params) {
  const json::Value* k = params::value_of(params, decls::kKind);
  return k != nullptr && k->is_string() ? k->as_string() : std::string(decls::kKind.choice_default);
}

// Both spellings of a kind give the same name, and "path" ends at the general "Shape".
std::string_view default_name(std::string_view kind) {
  if (kind == "rect" || kind == "rectangle") return "Rectangle";
  if (kind == "roundRect" || kind == "roundedRect") return "Rounded Rectangle";
  if (kind == "ellipse") return "Ellipse";
  if (kind == "polygon") return "Polygon";
  if (kind == "star") return "Star";
  if (kind == "line") return "Line";
  return "Shape";
}

// A non-negative JSON integer.
std::optional<std::uint64_t> layer_id_param(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (v == nullptr) return std::nullopt;
  // An integer may be stored under either kind, so both are read. A negative one gives nullopt, as
  // does a value of another kind.
  if (v->kind() == json::Kind::UInt) return v->as_uint();
  if (v->kind() == json::Kind::Int && v->as_int() >= 0) return std::uint64_t(v->as_int());
  return std::nullopt;
}

}  // namespace

// An id that resolves to no layer and a layer of another kind are reported as different errors.
// The pointer borrows from `doc`.
Result<const vec::ShapeLayer*> shape_layer(const Document& doc, LayerId id) {
  const auto path = doc.path_of(id);
  const corvanthel_doc::Layer* layer = path ? doc.layer_at(*path) : nullptr;
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  if (const auto* shape = std::get_if<vec::ShapeLayer>(&layer->content.kind)) return shape;
  return std::unexpected(EngineError::failed("layer " + std::to_string(id.value) + " is a " +
                                             std::string(corvanthel_engine::kind_name(*layer)) +
                                             " layer, not a shape layer"));
}

Result<vec::ShapeLayer*> shape_layer_mut(Document& doc, LayerId id) {
  // This lookup carries all the checks. Once it succeeds, the dereference of path_of and the
  // std::get below, which would throw on another kind of layer, both hold.
  CORVANTHEL_TRY(shape_layer(doc, id));
  corvanthel_doc::Layer* layer = doc.layer_at_mut(*doc.path_of(id));
  return &std::get<vec::ShapeLayer>(layer->content.kind);
}

namespace {

constexpr double kFlatness = 0.01;  // of shapes' curves when they are drawn
// Vertices a stroke outline may hold; the outliner refuses a larger one.
constexpr double kOutlineVertices = double(std::uint64_t(1) << 28);

// Vertices of the arc a round join or cap of a stroke `width` wide adds at the render flatness:
// half a turn in steps whose chords stray at most the flatness from the arc.
double arc_vertices(double width) {
  const double r = width / 2;
  // A radius no larger than the flatness needs no arc points, and a very small one would take the
  // argument of acos below -1. The negated test sends NaN this way too.
  if (!(r > kFlatness)) return 2;
  // A chord over the angle t strays r * (1 - cos(t / 2)) from its arc, and solving that for the
  // flatness gives this step. A stroke 10 wide has r = 5 and a step of about 0.1265, so half a
  // turn takes 25 steps and the result is 27.
  const double step = 2 * std::acos(1 - kFlatness / r);
  return std::min(std::ceil(std::numbers::pi / step), 65536.0) + 2;
}

// An upper bound of the bytes that the outline of the shape's stroke and its edges take while the
// shape is drawn over `canvas`: the outline's pieces (ribbons with their joins, and the dashes
// with their caps) along every segment that can reach the canvas, each segment taken at the
// length of its control polygon and flattened into the points the flatness asks for.
double stroke_bytes(const vec::ShapeLayer& shape, const corvanthel_geom::Rect& canvas) {
  if (!shape.stroke) return 0;
  const vec::ShapeStroke& s = *shape.stroke;
  // A centred outline has half its width on each side of the path, so a stroke lying wholly on one
  // side is counted at twice its width: 6 becomes 12.
  const double width = double(s.width) * (s.align == vec::StrokeAlign::Center ? 1 : 2);
  // The test is negated so that a NaN width also counts as no stroke.
  if (!(width > 0 && std::isfinite(width) && s.opacity > 0)) return 0;
  // A miter tip reaches at most half the width times the miter limit from the path, and one more
  // width is added as margin. A width of 10 with a limit of 4 gives 30.
  const double reach = width / 2 * std::max(double(s.miter_limit), 1.0) + width;
  const double x0 = canvas.x0 - reach, y0 = canvas.y0 - reach, x1 = canvas.x1 + reach,
               y1 = canvas.y1 + reach;
  double length = 0, segments = 0, points = 0;
  for (const vec::Subpath& sub : shape.path.subpaths)
    for (const vec::Segment& seg : sub.segments()) {
      // A cubic curve stays inside the box of its four control points, so a segment whose box
      // misses the widened canvas can be left out without lowering the bound.
      double lx = seg[0].x, hx = seg[0].x, ly = seg[0].y, hy = seg[0].y, l = 0;
      for (std::size_t i = 1; i < 4; ++i) {
        lx = std::min(lx, seg[i].x), hx = std::max(hx, seg[i].x);
        ly = std::min(ly, seg[i].y), hy = std::max(hy, seg[i].y);
        // The control polygon is never shorter than its curve, which keeps the summed length an
        // upper bound.
        l += std::hypot(seg[i].x - seg[i - 1].x, seg[i].y - seg[i - 1].y);
      }
      if (!std::isfinite(l) || hx < x0 || lx > x1 || hy < y0 || ly > y1) continue;
      length += l;
      segments += 1;
      // Handles that sit on their end points make a straight segment, which needs a single point.
      // A curve 100 long is counted as sqrt(100 / 0.01) = 100 points.
      const bool straight = seg[1] == seg[0] && seg[2] == seg[3];
      points += straight ? 1 : std::min(std::ceil(std::sqrt(l / kFlatness)), 65536.0);
    }
  // This second limit holds for the path as a whole: one point for each counted segment plus
  // kMaxCurvePoints, however many curves there are.
  points = std::min(points, segments + double(corvanthel_vector::flatten::kMaxCurvePoints));
  const double round = arc_vertices(width);
  // Each point is charged 4 vertices for its ribbon and 3 for its join, or a whole arc when the
  // join is round.
  double vertices = points * (4 + (s.join == vec::LineJoin::Round ? round : 3));
  corvanthel_vector::stroke::StrokeParams params;
  params.width = width;
  // Dash lengths are stored as multiples of the stroke width: 2 and 1 on a centred stroke 10 wide
  // become 20 and 10.
  for (float d : s.dashes) params.dashes.push_back(double(d) * width);
  params.cap = s.cap;
  double period = 0;
  // Lengths that are negative or not finite add nothing, so they can neither shrink the period nor
  // spoil the division below.
  for (double d : params.dashes) period += std::isfinite(d) ? std::max(d, 0.0) : 0.0;
  if (!params.dashes.empty() && !corvanthel_vector::stroke::dash_coverage(params)) {
    // A pattern of an odd count repeats twice over to pair its dashes with gaps.
    const std::size_t n = params.dashes.size();
    // An even pattern has a dash in every second entry. An odd one, repeated twice, has as many
    // dashes as entries: three entries make a period of six with three dashes.
    const double per_period = n % 2 == 1 ? double(n) : double(n / 2);
    if (n % 2 == 1) period *= 2;
    // Each segment is allowed one dash more than the division gives. Dashes of 20 with gaps of 10
    // along one segment of 300 count as 300 / 30 + 1 = 11. A period of zero is kept away from the
    // division.
    const double dashes = period > 0 ? length / period * per_period + segments : segments;
    vertices += dashes * (4 + 2 * (s.cap == vec::LineCap::Round ? round : 2));
  }
  // Each vertex is a point of the outline and one edge of the rasteriser.
  return std::min(vertices, kOutlineVertices) * (sizeof(corvanthel_geom::Point) + 48.0);
}

}  // namespace

// The cache is assigned at the very end, so a shape that is refused on the way keeps the cache it
// had. A caller that has already changed the path must therefore pass the error on instead of
// carrying on with old pixels.
Result<void> render(const Document& doc, vec::ShapeLayer& shape) {
  const auto format = commands::layer_pixel_format(doc);
  // Document sizes are unsigned, so they are held to INT32_MAX first; a larger size would turn
  // negative in the cast.
  const corvanthel_geom::Rect canvas{
      0, 0, std::int32_t(std::min<std::uint32_t>(doc.size.width, INT32_MAX)),
      std::int32_t(std::min<std::uint32_t>(doc.size.height, INT32_MAX))};
  // This check has to come before the shape is compiled, because building the outline is what
  // takes the memory.
  if (auto refused = memory::refuse_beyond(stroke_bytes(shape, canvas), "outlining the stroke"))
    return std::unexpected(std::move(*refused));
  // An optional lets the shape be built inside the try block and used after it.
  std::optional<corvanthel_vector::CompiledShape> made;
  try {
    made = corvanthel_vector::CompiledShape::new_in(shape, canvas, kFlatness, canvas);
  } catch (const std::length_error&) {
    // The outline would pass the rasteriser's limit of vertices.
    return std::unexpected(EngineError::failed("the shape's stroke is too intricate to draw"));
  }
  // Outlines piled up thousands deep (a path that retraces the same dashed curve over and over)
  // would keep the exact coverage busy for minutes: past a work far beyond any drawing's, the
  // shape is refused.
  for (auto* r : {made->fill ? &made->fill->first : nullptr,
                  made->stroke ? &made->stroke->first : nullptr,
                  made->stroke_clip ? &*made->stroke_clip : nullptr})
    if (r != nullptr) r->limit_work(corvanthel_vector::raster::kShapeWorkFloor,
                                  corvanthel_vector::raster::kShapeWorkPerPixel);
  const corvanthel_vector::CompiledShape& compiled = *made;
  // Without bounds there is no area to weigh, so the size check is skipped.
  if (compiled.bounds) {
    // The cache holds a tile for every pixel the shape can touch; rows of tiles are rendered a
    // few at a time, each with its colours, its channel values and its coverage.
    const corvanthel_geom::Rect r = canvas.intersect(*compiled.bounds);
    const double pixels = double(memory::pixel_count(r));
    // The working buffers are taken as two rows of tiles for each usable processor, but never more
    // rows than the shape is high.
    const double rows =
        std::min(double(std::max<std::int64_t>(r.height(), 0)),
                 2.0 * double(corvanthel_geom::kTileSize) * corvanthel_base::usable_processors());
    const double channels = double(format.samples_per_pixel());
    // Three costs are added: the pixels in the cache, the table entries of its tiles, and the
    // buffers for the rows in progress. With four channels a buffered pixel costs 16 + 32 + 12 =
    // 60 bytes.
    const double bytes = pixels * double(format.bytes_per_pixel()) +
                         double(r.tiles().size()) * memory::kTileEntryBytes +
                         rows * double(std::max<std::int64_t>(r.width(), 0)) * (16.0 + 8.0 * channels + 12.0);
    if (auto refused = memory::refuse_beyond(
            bytes, "drawing the shape over " + std::to_string(r.width()) + " × " +
                       std::to_string(r.height()) + " pixels"))
      return std::unexpected(std::move(*refused));
  }
  try {
    shape.cache = compiled.render(format, canvas);
  } catch (const std::length_error&) {
    return std::unexpected(EngineError::failed("the shape is too intricate to draw"));
  }
  return {};
}

std::string_view kind_name(const vec::ShapeLayer& shape) {
  // Once the live description is gone the shape is a plain path, even if its outline still looks
  // like a rectangle.
  if (!shape.live) return "path";
  return std::visit(
      [](const auto& k) -> std::string_view {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, vec::LiveShape::Rect>)
          return std::any_of(k.radii.begin(), k.radii.end(), [](double r) { return r > 0; })
                     ? "roundedRect"
                     : "rect";
        else if constexpr (std::is_same_v<K, vec::LiveShape::Ellipse>)
          return "ellipse";
        else if constexpr (std::is_same_v<K, vec::LiveShape::Polygon>)
          return k.star_ratio < 1 ? "star" : "polygon";
        else
          return "line";
      },
      shape.live->kind);
}

Result<json::Value> shape_info(const Document& doc, LayerId id) {
  CORVANTHEL_TRY_ASSIGN(const vec::ShapeLayer* shape, shape_layer(doc, id));
  json::Value bounds;
  // Bounds stay null when there is no cache or when nothing was drawn in it, for example with the
  // shape wholly off the canvas. They are given as x, y, width and height, not as two corners.
  if (shape->cache) {
    const Rect b = shape->cache->content_bounds();
    if (!b.is_empty())
      bounds =
          json::Array{json::Value(std::int64_t(b.x0)), json::Value(std::int64_t(b.y0)),
                      json::Value(std::int64_t(b.width())), json::Value(std::int64_t(b.height()))};
  }
  // shape_layer has already resolved the id, so the layer is dereferenced for its name without a
  // check.
  return json::Value(json::Object{
      {"layer", id.value},
      {"name", doc.layer(id)->name},
      {"kind", kind_name(*shape)},
      {"path", path_json(shape->path)},
      {"fill", shape->fill ? fill_json(*shape->fill) : json::Value()},
      {"stroke", shape->stroke ? stroke_json(*shape->stroke) : json::Value()},
      {"live", shape->live ? live_json(*shape->live) : json::Value()},
      {"bounds", std::move(bounds)},
  });
}

Result<json::Value> shape_info(const Session& session, LayerId id) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  return shape_info(*d->doc, id);
}

// The path is transformed in every case, while the live description is adjusted where it can still
// describe the result and dropped where it cannot. The cache is left alone, so the caller must
// render afterwards.
void transform_shape(vec::ShapeLayer& shape, const corvanthel_geom::Affine& m) {
  shape.path = shape.path.transform(m);
  // psd_raw is emptied whenever the outline changes, here and when shape_create adds to a shape,
  // so that older data does not stay beside new geometry.
  shape.psd_raw = {};
  if (!shape.live) return;
  const double a = m.m[0], b = m.m[1], c = m.m[2], d = m.m[3], e = m.m[4], f = m.m[5];
  // The tolerance absorbs rounding: the cosine computed for 90 degrees is about 6e-17, which would
  // otherwise keep a quarter turn from being recognised.
  auto zero = [](double v) { return std::abs(v) < 1e-12; };
  auto map = [&](double x, double y) {
    return std::array<double, 2>{a * x + c * y + e, b * x + d * y + f};
  };
  const bool axis = zero(b) && zero(c);
  // Translations and positive scales keep every kind of live shape. Mirrors and quarter turns go
  // on to the stricter handling below.
  if (axis && a > 0 && d > 0) {
    // A corner has a single radius, so an uneven scale uses its smaller factor: 2 by 3 turns a
    // radius of 10 into 20.
    const double s = std::min(a, d);
    std::visit(
        [&](auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, vec::LiveShape::Line>) {
            k.from = {e + a * k.from[0], f + d * k.from[1]};
            k.to = {e + a * k.to[0], f + d * k.to[1]};
          } else {
            // The origin is scaled and shifted, the size just scaled. Scaling {10, 20, 100, 50} by
            // 2 and 3 with a shift of 5, 0 gives {25, 60, 200, 150}.
            k.rect = {e + a * k.rect[0], f + d * k.rect[1], a * k.rect[2], d * k.rect[3]};
            if constexpr (std::is_same_v<K, vec::LiveShape::Rect>)
              for (double& r : k.radii) r *= s;
          }
        },
        shape.live->kind);
    return;
  }
  // Rotations by other angles and shears leave sides that a rectangle along the axes cannot
  // express, so just the path remains.
  if (!axis && !(zero(a) && zero(d))) {
    shape.live.reset();
    return;
  }
  // Mirrors and quarter turns, with the scale they apply along the shape's own axes.
  const double s = std::min(std::abs(a) + std::abs(b), std::abs(c) + std::abs(d));
  // Opposite corners are mapped and then sorted, because a mirror swaps them and the size must not
  // turn negative. With a = -1, {10, 20, 100, 50} becomes {-110, 20, 100, 50}.
  auto box = [&](std::array<double, 4>& r) {
    const auto p0 = map(r[0], r[1]), p1 = map(r[0] + r[2], r[1] + r[3]);
    r = {std::min(p0[0], p1[0]), std::min(p0[1], p1[1]), std::abs(p1[0] - p0[0]),
         std::abs(p1[1] - p0[1])};
  };
  // The visitor only records its verdict. Resetting shape.live inside it would destroy the very
  // value being visited.
  bool keep = true;
  std::visit(
      [&](auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, vec::LiveShape::Rect>) {
          // A mirror or turn moves each corner to another place, and the radii are not reordered
          // here, so the rectangle stays live only when all four are equal.
          keep = std::all_of(k.radii.begin(), k.radii.end(),
                             [&](double r) { return std::abs(r - k.radii[0]) <= 1e-9; });
          if (!keep) return;
          box(k.rect);
          for (double& r : k.radii) r *= s;
        } else if constexpr (std::is_same_v<K, vec::LiveShape::Ellipse>) {
          box(k.rect);
        } else if constexpr (std::is_same_v<K, vec::LiveShape::Polygon>) {
          // A polygon stores its rectangle, sides and ratio but no direction, so one that is
          // mirrored or turned cannot be described.
          keep = false;
        } else {
          k.from = map(k.from[0], k.from[1]);
          k.to = map(k.to[0], k.to[1]);
          k.weight *= s;
        }
      },
      shape.live->kind);
  if (!keep) shape.live.reset();
}

// Walks a layer and, for a group, everything beneath it, moving linked vector masks and shape
// paths. The first shape that fails to render ends the walk with its error.
Result<void> translate_vectors(const Document& doc, corvanthel_doc::Layer& layer, double dx,
                               double dy) {
  const auto shift = corvanthel_geom::Affine::translate(dx, dy);
  // This comes before the content is looked at, so groups and layers of other kinds have their
  // linked masks moved too. An unlinked mask stays in place.
  if (layer.vector_mask && layer.vector_mask->linked)
    layer.vector_mask->path = layer.vector_mask->path.transform(shift);
  if (auto* group = layer.content.as_group()) {
    for (corvanthel_doc::Layer& child : group->children.mut_all())
      CORVANTHEL_TRY(translate_vectors(doc, child, dx, dy));
  } else if (auto* shape = std::get_if<vec::ShapeLayer>(&layer.content.kind)) {
    transform_shape(*shape, shift);
    // The cache holds pixels drawn at the old position, so each moved shape is rendered again.
    CORVANTHEL_TRY(render(doc, *shape));
  }
  return {};
}

// `current` supplies what the parameters leave out, so an existing shape can be changed one value
// at a time or turned into another kind. Without it, the rectangle or the two ends of a line are
// required.
Result<vec::LiveShape> live_from_params(std::string_view command, std::string_view kind,
                                        const json::Value& params,
                                        const std::optional<vec::LiveShape>& current) {
  const bool rect_kind = kind == "rect" || kind == "rectangle";
  const bool round_kind = kind == "roundRect" || kind == "roundedRect";
  const bool polygon_kind = kind == "polygon" || kind == "star";
  if (rect_kind || round_kind || polygon_kind || kind == "ellipse") {
    auto r = rect_param(params);
    // The rectangle carries over between kinds, so an ellipse can become a star in the same place.
    // A line has no rectangle to hand on, so after it `rect` must be given.
    if (!r && current)
      std::visit(
          [&](const auto& k) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(k)>, vec::LiveShape::Line>)
              r = k.rect;
          },
          current->kind);
    if (!r) return std::unexpected(bad(command, "`rect`: [x, y, w, h] is required"));
    const auto* cur_rect = current ? std::get_if<vec::LiveShape::Rect>(&current->kind) : nullptr;
    if (rect_kind || round_kind) {
      std::array<double, 4> corners{};
      // A plain rectangle keeps the current radii, or zeros when there are none. A rounded one
      // keeps them if at least one is positive and otherwise starts at 10, so turning a
      // square-cornered rectangle into "roundRect" visibly rounds it. Radii in the parameters
      // override both.
      if (rect_kind && cur_rect) corners = cur_rect->radii;
      if (round_kind)
        corners = cur_rect && std::any_of(cur_rect->radii.begin(), cur_rect->radii.end(),
                                          [](double v) { return v > 0; })
                      ? cur_rect->radii
                      : std::array<double, 4>{10, 10, 10, 10};
      if (auto given = radii(params)) corners = *given;
      return vec::LiveShape{vec::LiveShape::Rect{*r, corners}};
    }
    if (kind == "ellipse") return vec::LiveShape{vec::LiveShape::Ellipse{*r}};
    const auto* cur_poly = current ? std::get_if<vec::LiveShape::Polygon>(&current->kind) : nullptr;
    std::uint32_t sides = cur_poly ? cur_poly->sides : 5;
    double ratio = cur_poly ? cur_poly->star_ratio : (kind == "star" ? 0.5 : 1.0);
    // The clamp comes before the cast, so a negative or huge number never reaches the unsigned
    // conversion.
    if (auto s = params::given_number(params, decls::kSides))
      sides = std::uint32_t(std::clamp(*s, double(decls::kSides.lo), double(decls::kSides.hi)));
    // A given ratio wins for either kind. Otherwise a star keeps a current ratio below 1 and falls
    // back to 0.5, so a polygon with ratio 1 that is turned into a star gets 0.5, while a polygon
    // goes back to 1.
    if (auto s = params::given_number(params, decls::kStarRatio)) {
      ratio = std::clamp(*s, 0.01, 1.0);
    } else if (kind == "star") {
      if (!(ratio < 1)) ratio = 0.5;
    } else {
      ratio = 1;
    }
    return vec::LiveShape{vec::LiveShape::Polygon{*r, sides, ratio}};
  }
  if (kind == "line") {
    vec::LiveShape::Line line;
    // With a current line, each end and the weight can be changed alone. If the current shape is
    // of another kind, it has no ends to offer and both must be given.
    if (const auto* cur = current ? std::get_if<vec::LiveShape::Line>(&current->kind) : nullptr) {
      line = *cur;
      if (auto from = params::read_pair(params, decls::kFrom)) line.from = *from;
      if (auto to = params::read_pair(params, decls::kTo)) line.to = *to;
      if (auto w = params::given_number(params, decls::kWeight)) line.weight = *w;
    } else {
      const auto from = params::read_pair(params, decls::kFrom);
      if (!from) return std::unexpected(bad(command, "`from`: [x, y] is required"));
      const auto to = params::read_pair(params, decls::kTo);
      if (!to) return std::unexpected(bad(command, "`to`: [x, y] is required"));
      line = {*from, *to,
              params::given_number(params, decls::kWeight).value_or(decls::kWeight.fallback)};
    }
    // A negative weight is raised to zero instead of being refused.
    line.weight = std::max(line.weight, 0.0);
    return vec::LiveShape{line};
  }
  return std::unexpected(bad(command, "unknown kind `" + std::string(kind) + "`"));
}

// Builds the outline of a live shape without touching a document. No current shape is passed, so
// the geometry has to come from the parameters in full.
Result<vec::Path> shape_path(const json::Value& params) {
  CORVANTHEL_TRY_ASSIGN(const vec::LiveShape live,
                        live_from_params(kCreate, kind_param(params), params, std::nullopt));
  return corvanthel_vector::shapes::live_path(live);
}

// Everything that can be read from the parameters is read before the edit starts. The result
// either joins an existing shape layer, when `add_to` names one, or becomes a new layer.
Result<json::Value> shape_create(Session& session, const json::Value& params, const RunCtx& run) {
  const std::string kind = kind_param(params);
  vec::Path path;
  std::optional<vec::LiveShape> live;
  // A shape made from a path gets no live description, so kind_name reports it as "path".
  if (kind == "path") {
    const json::Value* p = params::value_of(params, decls::kPathParam);
    if (p == nullptr) return std::unexpected(bad(kCreate, "kind \"path\" needs `path`"));
    auto read = parse_path(*p);
    if (!read) return std::unexpected(bad(kCreate, to_string(read.error())));
    path = std::move(*read);
  } else {
    CORVANTHEL_TRY_ASSIGN(vec::LiveShape made,
                          live_from_params(kCreate, kind, params, std::nullopt));
    // The outline is taken from `made` before the next line moves it away.
    path = corvanthel_vector::shapes::live_path(made);
    live = std::move(made);
  }

  const Color fg = foreground(session);
  // Without a `fill` parameter the shape is filled with the foreground colour, whereas without a
  // `stroke` parameter it gets no stroke.
  std::optional<Fill> fill = Fill{Fill::Solid{fg}};
  if (const json::Value* f = params::value_of(params, decls::kFillParam)) {
    auto read = parse_fill(*f);
    if (!read) return std::unexpected(bad(kCreate, to_string(read.error())));
    fill = std::move(*read);
  }
  std::optional<vec::ShapeStroke> stroke;
  if (const json::Value* s = params::value_of(params, decls::kStroke)) {
    auto read = parse_stroke(*s, std::nullopt, fg);
    if (!read) return std::unexpected(bad(kCreate, to_string(read.error())));
    stroke = std::move(*read);
  }

  // The target layer keeps its own fill, stroke and name; just the subpaths are added to it.
  if (const auto add_to = layer_id_param(params, decls::kAddTo)) {
    // Combine applies when `op` is missing or not a string. An unknown word is an error.
    vec::PathOp op = vec::PathOp::Combine;
    if (const json::Value* o = params::value_of(params, decls::kOp);
        o != nullptr && o->is_string()) {
      const auto known = op_from(o->as_string());
      if (!known) return std::unexpected(bad(kCreate, "unknown `op`"));
      op = *known;
    }
    if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
    const LayerId target{*add_to};
    return session.edit(
        run, "Add Shape", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
          CORVANTHEL_TRY_ASSIGN(vec::ShapeLayer * shape, shape_layer_mut(doc, target));
          for (vec::Subpath& sub : path.subpaths) {
            sub.op = op;
            shape->path.subpaths.push_back(std::move(sub));
          }
          // The old live description covers just the outline from before the addition. If it
          // stayed, a later change made from it would not know the added subpaths.
          shape->live.reset();
          shape->psd_raw = {};
          CORVANTHEL_TRY(render(doc, *shape));
          return shape_info(doc, target);
        });
  }

  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  const json::Value* name = params::value_of(params, decls::kShapeName);
  return session.edit(run, "New Shape Layer",
                      [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
                        // The pieces are moved out of the captured variables, so this function
                        // yields a complete shape on its first call alone.
                        vec::ShapeLayer shape;
                        shape.path = std::move(path);
                        shape.live = std::move(live);
                        shape.fill = std::move(fill);
                        shape.stroke = std::move(stroke);
                        // Rendering comes before the insertion, so a shape that cannot be drawn
                        // never becomes a layer.
                        CORVANTHEL_TRY(render(doc, shape));
                        std::string layer_name = name != nullptr && name->is_string()
                                                     ? name->as_string()
                                                     : doc.next_layer_name(default_name(kind));
                        // The new layer goes above the active one and then becomes active itself.
                        // `active` is a reference, so assigning it is what hands the new selection
                        // back to the edit.
                        const LayerId id = doc.insert_above(
                            active, corvanthel_doc::Layer(std::move(layer_name), std::move(shape)));
                        active = id;
                        return shape_info(doc, id);
                      });
}

}  // namespace corvanthel_engine::vector_cmds
