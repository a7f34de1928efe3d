/*
 * Gives the preset commands their common ground: errors, change counters, a way to run one command
 * from within another, and the joined list of every kind's commands. Handlers report failure by
 * returning an error in a Result, not by throwing.
 */
#include "presets/frame.hpp"

#include <algorithm>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine::presets {

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

// The explicit std::string picks the other overload; passing the view on would call this function
// again without end.
EngineError bad(std::string_view command, std::string_view message) {
  return bad(command, std::string(message));
}

void changed(Session& session) {
  session.preset_state->revision += 1;
  session.prefs_revision += 1;
}

namespace detail {

// No fitting layer is a success holding none. `takes` is asked before the lock, so a locked layer
// it declines raises no error.
Result<std::optional<corvanthel_doc::LayerId>> selected_fill(
    const Session& session, bool (*takes)(const corvanthel_doc::Layer&)) {
  const DocState* d = session.active_doc();
  if (!d || !d->active_layer()) return std::nullopt;
  const corvanthel_doc::LayerId id = *d->active_layer();
  const corvanthel_doc::Layer* layer = d->doc->layer(id);
  if (!layer || !takes(*layer)) return std::nullopt;
  if (d->doc->effective_locks(id).all)
    return std::unexpected(EngineError::failed(fmt::format("layer \"{}\" is locked", layer->name)));
  return id;
}

}  // namespace detail

Result<json::Value> call(Session& session, std::string_view id, const json::Value& params) {
  const CommandSpec* spec = commands::find(id);
  if (!spec) return std::unexpected(EngineError::unknown_command(std::string(id)));
  // A missing rule lets the command run; a returned text is the reason for refusing it.
  if (spec->enabled)
    if (auto reason = spec->enabled(session))
      return std::unexpected(EngineError::unavailable(std::string(id), std::move(*reason)));
  RunCtx run;
  run.id = spec->id;
  return spec->run(session, params, run);
}

std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out = gradients::specs();
  for (CommandSpec& spec : patterns::specs()) out.push_back(spec);
  for (CommandSpec& spec : styles::specs()) out.push_back(spec);
  for (CommandSpec& spec : shapes::specs()) out.push_back(spec);
  for (CommandSpec& spec : tools::specs()) out.push_back(spec);
  for (CommandSpec& spec : clone_source::specs()) out.push_back(spec);
  return out;
}

namespace detail {

std::string unused_name(std::string_view base, const std::vector<std::string_view>& taken) {
  const auto used = [&](std::string_view name) {
    return std::find(taken.begin(), taken.end(), name) != taken.end();
  };
  if (!used(base)) return std::string(base);
  // Ends because `taken` is finite. With "Group" and "Group 1" taken, "Group" yields "Group 2".
  for (std::size_t n = 1;; ++n) {
    std::string name = fmt::format("{} {}", base, n);
    if (!used(name)) return name;
  }
}

}  // namespace detail

}  // namespace corvanthel_engine::presets
