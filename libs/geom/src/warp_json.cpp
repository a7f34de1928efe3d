/*
 * Reads and writes warps, their Bezier meshes and their styles as JSON. Two `mapping` templates
 * list the fields of a mesh and of a warp once, and `kMapping` hands that list to the reader, the
 * streaming writer and the tree builder, so the three share one set of keys. Fields whose JSON
 * shape differs from their C++ type go through small form structs with `read`, `write` and `tree`
 * functions. The style and mesh forms call the public functions at the end, so a nested value has
 * the same shape as one written alone.
 */
#include "corvanthel_geom/warp_json.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_base/json_record.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_geom::warp {

namespace {

// Position i holds the id of `kWarpStyles[i]`. The style reader casts a position found here
// straight to `WarpStyle`, so the order of `kWarpStyles` has to follow the enum's values.
const std::array<std::string_view, kWarpStyleCount> kStyleIds = [] {
  std::array<std::string_view, kWarpStyleCount> ids{};
  for (std::size_t i = 0; i < kWarpStyleCount; ++i) ids[i] = id(kWarpStyles[i]);
  return ids;
}();

// JSON has no NaN or infinity, so those become null in a tree, while 0.5 stays 0.5.
json::Value number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// The mesh's points as bare [x, y] pairs.
struct Points {
  // Fills a local list and moves it to `out` last, so a failed read leaves the caller's points as
  // they were. `[[1, 2], [3, 4]]` becomes the points (1, 2) and (3, 4).
  static json::Status read(const json::Value& v, json::Source source, std::vector<Point>& out) {
    std::vector<std::array<double, 2>> pairs;
    CORVANTHEL_TRY(json::from_json(v, source, pairs));
    std::vector<Point> points;
    points.reserve(pairs.size());
    for (const auto& p : pairs) points.push_back(Point{p[0], p[1]});
    out = std::move(points);
    return {};
  }
  static void write(json::Writer& w, const std::vector<Point>& points) {
    w.begin_array();
    for (const Point& p : points) json::write_finite(w, std::array<double, 2>{p.x, p.y});
    w.end_array();
  }
  static json::Value tree(const std::vector<Point>& points) {
    json::Array a;
    a.reserve(points.size());
    for (const Point& p : points) a.push_back(json::Array{number(p.x), number(p.y)});
    return a;
  }
};

// The bounds as [x0, y0, x1, y1].
struct BoundsForm {
  static json::Status read(const json::Value& v, json::Source source, Bounds& out) {
    std::array<double, 4> b{};
    CORVANTHEL_TRY(json::from_json(v, source, b));
    out = Bounds{b[0], b[1], b[2], b[3]};
    return {};
  }
  static void write(json::Writer& w, const Bounds& b) {
    json::write_finite(w, std::array<double, 4>{b.x0, b.y0, b.x1, b.y1});
  }
  static json::Value tree(const Bounds& b) {
    return json::Array{number(b.x0), number(b.y0), number(b.x1), number(b.y1)};
  }
};

// The style by its id.
struct Style {
  static json::Status read(const json::Value& v, json::Source source, WarpStyle& out) {
    return from_json(v, source, out);
  }
  static void write(json::Writer& w, WarpStyle v) { write_json(w, v); }
  static json::Value tree(WarpStyle v) { return to_json(v); }
};

// `IO` decides the direction: the same calls read, write or build a tree. Their order is also the
// position of each value in the array form.
template <typename IO>
void mapping(IO& io, BezierMesh& v) {
  io.field("us", v.us);
  io.field("vs", v.vs);
  io.field_with("points", v.points, Points{});
}

// A mesh, or null for none; a missing mesh (also at the end of the array form) is none.
struct MeshForm {
  static json::Status read(const json::Value& v, json::Source source,
                           std::optional<BezierMesh>& out) {
    // Null clears `out`, so a mesh it held before does not survive.
    if (v.is_null()) {
      out.reset();
      return {};
    }
    // Parsed into a local so that an error partway does not leave a half-read mesh in `out`.
    BezierMesh mesh;
    CORVANTHEL_TRY(from_json(v, source, mesh));
    out = std::move(mesh);
    return {};
  }
  static void write(json::Writer& w, const std::optional<BezierMesh>& v) {
    if (v)
      write_json(w, *v);
    else
      w.null();
  }
  static json::Value tree(const std::optional<BezierMesh>& v) {
    return v ? to_json(*v) : json::Value();
  }
};

// `style` and `bounds` must be present, while the `defaulted` fields may be left out. Inserting a
// field anywhere but at the end shifts the later positions of the array form.
template <typename IO>
void mapping(IO& io, Warp& v) {
  io.field_with("style", v.style, Style{});
  io.defaulted("bend", v.bend);
  io.defaulted("hDistort", v.h_distort);
  io.defaulted("vDistort", v.v_distort);
  io.defaulted("vertical", v.vertical);
  io.field_with("bounds", v.bounds, BoundsForm{});
  io.defaulted_with("mesh", v.mesh, MeshForm{});
}

// An overloaded template name cannot be passed as an argument, so this lambda wraps it and the
// type of `v` picks the mesh or the warp list.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, WarpStyle v) { w.string(id(v)); }
void write_json(json::Writer& w, const BezierMesh& v) { json::write_record(w, v, kMapping); }
void write_json(json::Writer& w, const Warp& v) { json::write_record(w, v, kMapping); }

json::Value to_json(WarpStyle v) { return json::Value(id(v)); }
json::Value to_json(const BezierMesh& v) { return json::tree_record(v, kMapping); }
json::Value to_json(const Warp& v) { return json::tree_record(v, kMapping); }

json::Status from_json(const json::Value& v, json::Source source, WarpStyle& out) {
  auto index =
      json::read_unit_variant(v, source, std::span<const std::string_view>(kStyleIds), json::kUnit);
  if (!index) return std::unexpected(std::move(index.error()));
  // Valid only while `kStyleIds` and the enum share one order; on an unknown id the function has
  // already returned and `out` is untouched.
  out = static_cast<WarpStyle>(*index);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, BezierMesh& out) {
  return json::read_record(v, source, "struct BezierMesh", out, kMapping);
}

json::Status from_json(const json::Value& v, json::Source source, Warp& out) {
  return json::read_record(v, source, "struct Warp", out, kMapping);
}

}  // namespace corvanthel_geom::warp
