/*
 * Turns a command's JSON parameters into a WideAngle record. Parameters that cannot be read, or a
 * constraint point that is not finite, are refused under the command's name, while scale and crop
 * factor are clamped.
 */
#include "corvanthel_engine/lens_cmds.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_engine/records/geometric.hpp"

namespace corvanthel_engine::lens_cmds {

namespace json = corvanthel_base::json;
using corvanthel_algo::wideangle::WideAngle;

Result<WideAngle> wide_params(std::string_view command, const json::Value& params) {
  auto refuse = [command](std::string message) {
    return std::unexpected(EngineError::invalid_params(std::string(command), std::move(message)));
  };
  WideAngle w;
  if (auto ok = records::from_json(params, json::Source::Tree, w); !ok)
    return refuse("bad params: " + ok.error().message +
                           " (constraints: [{\"a\":[x,y],\"b\":[x,y],\"orientation\":\"free|horizontal|vertical\"}])");
  for (const auto& c : w.constraints)
    if (!std::isfinite(c.a.x) || !std::isfinite(c.a.y) || !std::isfinite(c.b.x) || !std::isfinite(c.b.y))
      return refuse("constraint points must be finite");
  // Numbers outside the range are pulled in rather than refused: a scale of 200 becomes 150, a
  // crop factor of 0 becomes 0.1.
  w.scale = std::clamp(w.scale, 50.0, 150.0);
  w.crop_factor = std::clamp(w.crop_factor, 0.1, 10.0);
  return w;
}

}  // namespace corvanthel_engine::lens_cmds
