// The colour swatch commands and the command list.
#include "core/own_cmds.hpp"
#include "core/own_params.hpp"

namespace corvanthel_engine::own_cmds {

Result<json::Value> tools_set_colors(Session& s, const json::Value& p, const RunCtx&) {
  s.tool.foreground = commands::color_param(p, decls::kForeground.key, s.tool.foreground);
  s.tool.background = commands::color_param(p, decls::kBackground.key, s.tool.background);
  return json::Value{};
}

Result<json::Value> tools_swap_colors(Session& s, const json::Value&, const RunCtx&) {
  std::swap(s.tool.foreground, s.tool.background);
  return json::Value{};
}

Result<json::Value> tools_default_colors(Session& s, const json::Value&, const RunCtx&) {
  s.tool.foreground = {0.0f, 0.0f, 0.0f, 1.0f};
  s.tool.background = {1.0f, 1.0f, 1.0f, 1.0f};
  return json::Value{};
}

Result<json::Value> command_list(Session& s, const json::Value&, const RunCtx&) {
  json::Array out;
  const auto& specs = command_specs();
  out.reserve(specs.size());
  for (const CommandSpec& spec : specs) {
    json::Array menu;
    for (std::string_view m : spec.menu) menu.emplace_back(m);
    out.push_back(json::Object{
        {"id", spec.id},
        {"label", spec.label},
        {"menu", std::move(menu)},
        {"shortcut", spec.shortcut ? json::Value(*spec.shortcut) : json::Value{}},
        {"params", spec.params},
        {"enabled", !spec.enabled(s).has_value()},
    });
  }
  return json::Value(std::move(out));
}

}  // namespace corvanthel_engine::own_cmds
