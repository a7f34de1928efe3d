/*
 * Reads and writes warps and their Bezier meshes from one field list per type. read_record and
 * tree_record both run kMapping, which picks the mapping overload by the record's type, so a key
 * changed there changes in both directions. Fields whose JSON form differs from their C++ type go
 * through small structs with a `read` and a `tree` function.
 */
#include "corvanthel_engine/records/warp.hpp"

#include <array>

#include "common.hpp"
#include "corvanthel_base/json_mapping.hpp"

namespace corvanthel_engine::records {

namespace warp = corvanthel_geom::warp;
using detail::number;

namespace {

// Built from warp::id, which to_json also writes, so a written style name can be read back.
const auto kWarpStyleNames = detail::names_from<warp::WarpStyle, warp::kWarpStyleCount>(
    [](warp::WarpStyle s) { return warp::id(s); });

// The style by its name.
struct Style {
  // Forwards to the overload further down; the struct exists to give field_with its pair of
  // functions.
  static json::Status read(const json::Value& v, json::Source source, warp::WarpStyle& out) {
    return from_json(v, source, out);
  }
  static json::Value tree(warp::WarpStyle v) { return to_json(v); }
};

// The bounds as [x0, y0, x1, y1].
struct BoundsForm {
  static json::Status read(const json::Value& v, json::Source source, warp::Bounds& out) {
    // Read into a local array first, so a failed read leaves the bounds alone.
    std::array<double, 4> b{};
    CORVANTHEL_TRY(json::from_json(v, source, b));
    out = {b[0], b[1], b[2], b[3]};
    return {};
  }
  static json::Value tree(const warp::Bounds& r) {
    return json::Array{number(r.x0), number(r.y0), number(r.x1), number(r.y1)};
  }
};

// A mesh, or null for none.
struct Mesh {
  static json::Status read(const json::Value& v, json::Source source,
                           std::optional<warp::BezierMesh>& out) {
    if (v.is_null()) {
      // Null is a valid value and clears a mesh that `out` may already hold.
      out.reset();
      return {};
    }
    warp::BezierMesh m;
    CORVANTHEL_TRY(from_json(v, source, m));
    out = std::move(m);
    return {};
  }
  static json::Value tree(const std::optional<warp::BezierMesh>& v) {
    return v ? to_json(*v) : json::Value();
  }
};

template <typename IO>
void mapping(IO& io, warp::BezierMesh& v) {
  io.field("us", v.us);
  io.field("vs", v.vs);
  io.field_with("points", v.points, detail::XyList{});
}

template <typename IO>
void mapping(IO& io, warp::Warp& v) {
  // Style and bounds are plain fields, while the others are declared as defaulted, so an object
  // may leave those out.
  io.field_with("style", v.style, Style{});
  io.defaulted("bend", v.bend);
  io.defaulted("hDistort", v.h_distort);
  io.defaulted("vDistort", v.v_distort);
  io.defaulted("vertical", v.vertical);
  io.field_with("bounds", v.bounds, BoundsForm{});
  io.defaulted_with("mesh", v.mesh, Mesh{});
}

// An overloaded template can't be passed by name as an argument; this lambda can, and resolves the
// overload when it is called.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

json::Status from_json(const json::Value& v, json::Source, warp::WarpStyle& out) {
  return detail::read_enum(v, kWarpStyleNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, warp::BezierMesh& out) {
  return json::read_record(v, source, "struct BezierMesh", out, kMapping);
}

json::Status from_json(const json::Value& v, json::Source source, warp::Warp& out) {
  return json::read_record(v, source, "struct Warp", out, kMapping);
}

json::Value to_json(warp::WarpStyle style) { return json::Value(warp::id(style)); }

json::Value to_json(const warp::BezierMesh& mesh) { return json::tree_record(mesh, kMapping); }

json::Value to_json(const warp::Warp& w) { return json::tree_record(w, kMapping); }

}  // namespace corvanthel_engine::records
