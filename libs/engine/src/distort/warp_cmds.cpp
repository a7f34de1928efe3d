#include "distort/warp_cmds.hpp"

#include <cmath>

#include "corvanthel_engine/records/warp.hpp"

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

}  // namespace

bool mesh_follows_rules(const warp::BezierMesh& mesh) {
  if (!knots_ok(mesh.us) || !knots_ok(mesh.vs)) return false;
  if (mesh.points.size() != (3 * mesh.us.size() - 2) * (3 * mesh.vs.size() - 2)) return false;
  for (const auto& p : mesh.points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

Result<WarpParams> warp_from_params(std::string_view command, const json::Value& params) {
  auto refuse = [command](std::string message) {
    return std::unexpected(EngineError::invalid_params(std::string(command), std::move(message)));
  };
  WarpParams out;
  if (const json::Value* w = params::value_of(params, kWarp); w && !w->is_null()) {
    warp::Warp read;
    if (auto ok = records::from_json(*w, json::Source::Tree, read); !ok)
      return refuse("bad `warp`: " + ok.error().message);
    if (read.mesh && !mesh_follows_rules(*read.mesh)) return refuse("malformed warp mesh");
    out.warp = std::move(read);
  }
  if (const json::Value* m = params::value_of(params, kMesh); m && !m->is_null()) {
    warp::BezierMesh read;
    if (auto ok = records::from_json(*m, json::Source::Tree, read); !ok)
      return refuse("bad `mesh`: " + ok.error().message);
    if (!mesh_follows_rules(read))
      return refuse("malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)");
    out.mesh = std::move(read);
  }
  return out;
}

}  // namespace corvanthel_engine::warp_cmds
