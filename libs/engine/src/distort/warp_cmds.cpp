#include "distort/warp_cmds.hpp"

#include <cmath>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/records/warp.hpp"
#include "corvanthel_engine/session.hpp"
#include "distort/transform_cmds.hpp"

namespace corvanthel_engine::warp_cmds {

namespace json = corvanthel_base::json;
namespace warp = corvanthel_geom::warp;

namespace {

bool knots_ok(const std::vector<double>& knots) {
  if (knots.size() < 2 || knots.front() != 0.0 || knots.back() != 1.0) return false;
  for (std::size_t i = 1; i < knots.size(); ++i)
    if (!(knots[i - 1] < knots[i])) return false;
  return true;
}

constexpr params::Decl kStyle = params::typed("style", "");
constexpr params::Decl kGrid = params::typed("grid", "[cols,rows]");
constexpr params::Decl kBend = params::typed("bend", "%", 50);
constexpr params::Decl kHDistort = params::typed("hDistort", "%", 0);
constexpr params::Decl kVDistort = params::typed("vDistort", "%", 0);
constexpr params::Decl kVertical = params::flag("vertical", false);
constexpr params::Decl kRect = params::typed("rect", "[x0,y0,x1,y1]").opt();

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
        .noted("(square patches, 1..=64; 1 and \"default\" are the single-patch grid)")};
constexpr std::string_view kGridNote =
    "\u2014 without `warp`/`style`/`mesh`, edits the active smart object's warp. The surface is "
    "kept and the new lines are real splits at i/n.";

std::optional<double> number(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (!v || !v->is_number()) return std::nullopt;
  return commands::number_of(*v);
}

// A non-negative JSON integer, saturated to 32 bits.
std::optional<std::uint32_t> count_of(const json::Value& v) {
  if (v.kind() == json::Kind::UInt)
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v.as_uint(), UINT32_MAX));
  if (v.kind() == json::Kind::Int && v.as_int() >= 0)
    return static_cast<std::uint32_t>(std::min<std::int64_t>(v.as_int(), UINT32_MAX));
  return std::nullopt;
}

// The warp's mesh with one patch for a preset (a custom warp keeps its own).
warp::BezierMesh mesh_form(const warp::Warp& w) { return w.to_mesh(1, 1); }

warp::Warp custom(warp::BezierMesh mesh, const warp::Bounds& bounds) {
  warp::Warp out;
  out.style = warp::WarpStyle::Custom;
  out.bounds = bounds;
  out.mesh = std::move(mesh);
  return out;
}

// The middle of the first knot interval whose upper knot is at least 0.5.
double middle(const std::vector<double>& knots) {
  for (std::size_t t = 0; t + 1 < knots.size(); ++t)
    if (knots[t + 1] >= 0.5) return (knots[t] + knots[t + 1]) / 2;
  return 0.5;
}

// The interior knot nearest `at`, ties to the lower index.
std::optional<std::size_t> nearest_interior(const std::vector<double>& knots, double at) {
  std::optional<std::size_t> best;
  for (std::size_t k = 1; k + 1 < knots.size(); ++k)
    if (!best || std::abs(knots[k] - at) < std::abs(knots[*best] - at)) best = k;
  return best;
}

Result<json::Value> warp_result(const warp::Warp& w) {
  return json::Value(json::Object{{"warp", records::to_json(w)}});
}

// Without an inline warp the commands would edit the active smart object's stored warp.
EngineError no_inline(std::string_view command, const Session& session, bool grid) {
  (void)session;
  return bad(command, grid
                          ? "pass the warp being edited (`warp`), or select a smart object"
                          : "pass the warp being edited (`warp`), or select a warped smart object");
}

template <SplitMode kMode>
Result<json::Value> run_split(Session& session, const json::Value& params, const RunCtx& run) {
  std::optional<corvanthel_geom::Point> at;
  if (const json::Value* v = params::value_of(params, kSplitParams[2]);
      v && v->is_array() && v->as_array().size() >= 2 && v->as_array()[0].is_number() &&
      v->as_array()[1].is_number())
    at = corvanthel_geom::Point{commands::number_of(v->as_array()[0]),
                                commands::number_of(v->as_array()[1])};
  CORVANTHEL_TRY_ASSIGN(const auto edited, inline_warp(run.id, params));
  if (!edited) return std::unexpected(no_inline(run.id, session, false));
  const auto result = split_warp(*edited, at, kMode);
  if (!result) return std::unexpected(bad(run.id, "nothing to split or remove there"));
  return warp_result(*result);
}

Result<std::uint32_t> grid_size(std::string_view command, const json::Value& params) {
  const json::Value* v = params.is_object() ? params.find("size") : nullptr;
  if (!v && params.is_object()) v = params.find("grid");
  if (!v) return std::unexpected(bad(command, "pass `size` (1, 3, 4, 5 or \"default\")"));
  if (v->is_number()) {
    const double n = commands::number_of(*v);
    if (n < 0 || n != std::floor(n))
      return std::unexpected(bad(command, "grid size must be a whole number from 1 to 64"));
    if (n < 1 || n > 64) return std::unexpected(bad(command, "grid size must be from 1 to 64"));
    return static_cast<std::uint32_t>(n);
  }
  if (v->is_string()) {
    const std::string& s = v->as_string();
    if (s == "default") return 1u;
    for (const std::uint32_t n : {3u, 4u, 5u})
      if (s == std::to_string(n) || s == fmt::format("{0}x{0}", n)) return n;
    return std::unexpected(bad(command, "grid size must be default, 3, 4 or 5"));
  }
  if (v->is_array())
    return std::unexpected(
        bad(command, "pass `size` as a number or \"default\", \"3\", \"4\" or \"5\""));
  return std::unexpected(bad(command, "grid size must be a number or default, 3, 4 or 5"));
}

Result<json::Value> run_grid(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t n, grid_size(run.id, params));
  CORVANTHEL_TRY_ASSIGN(const auto edited, inline_warp(run.id, params));
  if (!edited) return std::unexpected(no_inline(run.id, session, true));
  return warp_result(resize_warp(*edited, n));
}

constexpr std::string_view kTransformMenu[] = {"Edit", "Transform"};

}  // namespace

bool mesh_follows_rules(const warp::BezierMesh& mesh) {
  if (!knots_ok(mesh.us) || !knots_ok(mesh.vs)) return false;
  if (mesh.points.size() != (3 * mesh.us.size() - 2) * (3 * mesh.vs.size() - 2)) return false;
  for (const auto& p : mesh.points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

Result<warp::Warp> warp_from_params(std::string_view command, const json::Value& params,
                                    const warp::Bounds& box) {
  const auto refuse = [command](std::string message) {
    return std::unexpected(bad(command, std::move(message)));
  };
  if (const json::Value* w = params::value_of(params, kWarp); w && !w->is_null()) {
    warp::Warp read;
    if (auto ok = records::from_json(*w, json::Source::Tree, read); !ok)
      return refuse("bad `warp`: " + ok.error().message);
    if (read.mesh && !mesh_follows_rules(*read.mesh)) return refuse("malformed warp mesh");
    return read;
  }
  warp::Warp out;
  if (const json::Value* style = params::value_of(params, kStyle); style && style->is_string()) {
    const auto parsed = warp::parse_warp_style(style->as_string());
    if (!parsed) return refuse(fmt::format("unknown warp style \"{}\"", style->as_string()));
    out.style = *parsed;
  } else if (params::value_of(params, kMesh) || params::value_of(params, kGrid)) {
    out.style = warp::WarpStyle::Custom;
  } else {
    return refuse("pass `style` (arc, flag, \u2026, custom), `mesh` or `warp`");
  }
  out.bend = number(params, kBend).value_or(kBend.fallback);
  out.h_distort = number(params, kHDistort).value_or(kHDistort.fallback);
  out.v_distort = number(params, kVDistort).value_or(kVDistort.fallback);
  out.vertical = params::read_flag(params, kVertical);
  out.bounds = box;
  if (out.style != warp::WarpStyle::Custom) return out;
  if (const json::Value* m = params::value_of(params, kMesh); m && !m->is_null()) {
    warp::BezierMesh read;
    if (auto ok = records::from_json(*m, json::Source::Tree, read); !ok)
      return refuse("bad `mesh`: " + ok.error().message);
    if (!mesh_follows_rules(read))
      return refuse("malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)");
    out.mesh = std::move(read);
    return out;
  }
  std::uint32_t cols = 1, rows = 1;
  if (const json::Value* g = params::value_of(params, kGrid);
      g && g->is_array() && !g->as_array().empty()) {
    const auto& a = g->as_array();
    cols = count_of(a[0]).value_or(1);
    rows = a.size() > 1 ? count_of(a[1]).value_or(1) : 1;
  }
  out.mesh = warp::BezierMesh::identity(box.x0, box.y0, box.x1, box.y1, cols, rows);
  return out;
}

Result<std::optional<warp::Warp>> inline_warp(std::string_view command, const json::Value& params) {
  if (!params.is_object() || !(params.find("warp") || params.find("mesh") || params.find("style")))
    return std::optional<warp::Warp>{};
  warp::Bounds box{0, 0, 1, 1};
  if (const json::Value* r = params::value_of(params, kRect); r && r->is_array()) {
    const auto& a = r->as_array();
    const auto at = [&](std::size_t i, double fallback) {
      return i < a.size() && a[i].is_number() ? commands::number_of(a[i]) : fallback;
    };
    box = {at(0, 0), at(1, 0), at(2, 1), at(3, 1)};
  }
  CORVANTHEL_TRY_ASSIGN(warp::Warp w, warp_from_params(command, params, box));
  return std::optional<warp::Warp>(std::move(w));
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
  if (w.style == warp::WarpStyle::Custom && mode != SplitMode::Remove && m.us.size() == 2 &&
      m.vs.size() == 2) {
    // The guides of the default grid: a one-patch mesh is divided at its thirds first.
    m.split_u(1.0 / 3);
    m.split_u(2.0 / 3);
    m.transpose();
    m.split_u(1.0 / 3);
    m.split_u(2.0 / 3);
    m.transpose();
  }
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
      const bool across = m.split_u(u);
      const bool down = split_v();
      changed = across || down;
      break;
    }
    case SplitMode::Horizontally: changed = split_v(); break;
    case SplitMode::Vertically: changed = m.split_u(u); break;
    case SplitMode::Remove: {
      const auto ku = nearest_interior(m.us, u), kv = nearest_interior(m.vs, v);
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
  if (!changed) return std::nullopt;
  return custom(std::move(m), w.bounds);
}

std::vector<CommandSpec> specs() {
  return {
      {"edit.transform.splitWarpCrosswise", "Split Warp Crosswise", kTransformMenu, kDeclared,
       transform_cmds::has_layer, run_split<SplitMode::Crosswise>, std::nullopt, true, kSplitParams,
       kSplitNote},
      {"edit.transform.splitWarpHorizontally", "Split Warp Horizontally", kTransformMenu, kDeclared,
       transform_cmds::has_layer, run_split<SplitMode::Horizontally>, std::nullopt, true,
       kSplitParams, kSplitNote},
      {"edit.transform.splitWarpVertically", "Split Warp Vertically", kTransformMenu, kDeclared,
       transform_cmds::has_layer, run_split<SplitMode::Vertically>, std::nullopt, true,
       kSplitParams, kSplitNote},
      {"edit.transform.removeWarpSplit", "Remove Warp Split", kTransformMenu, kDeclared,
       transform_cmds::has_layer, run_split<SplitMode::Remove>, std::nullopt, true, kSplitParams,
       kSplitNote},
      {"edit.transform.warpGrid",
       "Warp Grid",
       {},
       kDeclared,
       transform_cmds::has_layer,
       run_grid,
       std::nullopt,
       true,
       kGridParams,
       kGridNote},
  };
}

}  // namespace corvanthel_engine::warp_cmds
