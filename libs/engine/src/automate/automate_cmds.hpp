// The File menu's automation: contact sheets, droplets, running scripts (Browse), statistics
// stacks and script events, with the shared reading, checking and running of step lists.
//
// Everything runs synchronously on the thread that owns the session; steps are dispatched one at
// a time and a step's background job is waited for before the next.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "file/batch.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_engine::automate_cmds {

using file_cmds::Step;

// The module's records in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

// The invalid-parameters error of `command`.
[[nodiscard]] EngineError bad(std::string_view command, std::string message);

// The steps of a JSON array: each element an id, [id, params?] or {"command"|"id", "params"?};
// errors name `command`. Ids are not checked.
[[nodiscard]] Result<std::vector<Step>> parse_steps(const json::Value& value,
                                                    std::string_view command);
// The same, the refusal as its message alone.
[[nodiscard]] std::expected<std::vector<Step>, std::string> read_steps(const json::Value& value);
// An action given as an array of steps, an object with "steps", or an object with "action" (whose
// own "steps" is read when it has one, else the "action" value itself).
[[nodiscard]] Result<std::vector<Step>> parse_action(const json::Value& value,
                                                     std::string_view command);
// A script text: one JSON action, or one `command.id {json}` per line ("#" and "//" lines and
// blank lines skipped); errors name "file.scripts.browse".
[[nodiscard]] Result<std::vector<Step>> parse_script(std::string_view text);
// The refusal of the first step whose id is not a command of the table: "unknown command `id` in
// the script".
[[nodiscard]] std::optional<std::string> unknown_step(const std::vector<Step>& steps);
// The same as the invalid-parameters error of `command`.
[[nodiscard]] Result<void> check_known(const std::vector<Step>& steps, std::string_view command);
// Dispatches the steps in order, waiting for their jobs, and stops after the first failure; one
// outcome {"command", "result"|"error"} per step that ran.
[[nodiscard]] json::Array run_steps(Session& session, const std::vector<Step>& steps);

// Runs, in order, every binding whose event is `event` or "everything" when the switch is on
// and no event is already firing; each binding's steps stop at the first failure, which never
// reaches the caller. Logs each run (32 newest kept). Returns the number of bindings run.
std::size_t fire_event(Session& session, std::string_view event);
// Fires "saveDocument" after a completed save of document `index`, then regenerates its image
// assets when they are on: the regeneration's summary, or none.
std::optional<json::Value> document_saved(Session& session, std::size_t index);

}  // namespace corvanthel_engine::automate_cmds
