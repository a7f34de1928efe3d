// The colour swatch commands and the command list.
#include "core/own_cmds.hpp"
#include "core/own_params.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::own_cmds {

namespace {

// The swatches given: a colour left out or unreadable keeps its swatch.
struct SetColorsArgs {
  std::optional<Rgba> foreground;
  std::optional<Rgba> background;
};
const params::Field<SetColorsArgs> kSetColorsFields[] = {
    params::field<&SetColorsArgs::foreground>(decls::kForeground),
    params::field<&SetColorsArgs::background>(decls::kBackground)};

Result<json::Value> set_colors_run(Session& s, const SetColorsArgs& args, const RunCtx&) {
  // A colour that was not given is assigned to itself, so a call without parameters succeeds and
  // changes nothing.
  s.tool.foreground = args.foreground.value_or(s.tool.foreground);
  s.tool.background = args.background.value_or(s.tool.background);
  return json::Value{};
}

}  // namespace

// The wrapper reads the JSON through kSetColorsFields and returns a refused field as an error
// before set_colors_run is called, so a refused call leaves both swatches as they were.
const RunFn tools_set_colors = params::typed_run<kSetColorsFields, set_colors_run>;

Result<json::Value> tools_swap_colors(Session& s, const json::Value&, const RunCtx&) {
  std::swap(s.tool.foreground, s.tool.background);
  return json::Value{};
}

// Opaque black in front, opaque white behind, whatever the swatches held before.
Result<json::Value> tools_default_colors(Session& s, const json::Value&, const RunCtx&) {
  s.tool.foreground = {0.0f, 0.0f, 0.0f, 1.0f};
  s.tool.background = {1.0f, 1.0f, 1.0f, 1.0f};
  return json::Value{};
}

// Rows follow the command table's order. The session is needed for "enabled", which is worked out
// anew on each call and so describes the state at that moment.
Result<json::Value> command_list(Session& s, const json::Value&, const RunCtx&) {
  json::Array out;
  const auto& specs = command_specs();
  out.reserve(specs.size());
  for (const CommandSpec& spec : specs) {
    json::Array menu;
    for (std::string_view m : spec.menu) menu.emplace_back(m);
    // The enabled check returns a reason when the command can't run and nothing when it can, hence
    // the negation. A command without a shortcut gets null.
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
