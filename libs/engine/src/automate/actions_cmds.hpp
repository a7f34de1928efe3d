// Recorded actions: named step lists recorded from the session's command journal and played back
// through the dispatch, with the actions file that keeps them across runs.
//
// Everything runs on the thread that owns the session. One action plays at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/batch.hpp"

namespace corvanthel_engine::actions_cmds {

using file_cmds::Step;

struct Action {
  std::string name;
  std::vector<Step> steps;
  friend bool operator==(const Action&, const Action&) = default;
};

// A recording: the journal length when it began and the action it appends to.
struct Recording {
  std::size_t journal_start = 0;
  std::size_t action = 0;
};

// The session's actions: the list (shared, replaced whole on change), its change counter, the
// recording state and the play depth.
struct ActionState {
  std::shared_ptr<const std::vector<Action>> actions =
      std::make_shared<const std::vector<Action>>();
  std::uint64_t changes = 0;
  std::optional<Recording> recording;
  std::uint8_t play_depth = 0;
};

// The six records in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

// The session's action state (an empty one when nothing was recorded).
[[nodiscard]] const ActionState& state_of(const Session& session);
void set_state(Session& session, ActionState state);
// Replaces the action list and raises the change counter.
void set_actions(Session& session, std::vector<Action> actions);

// The invalid-parameters error of `command`.
[[nodiscard]] EngineError bad(std::string_view command, std::string message);
// The index of the action that "action" names (an index, rounded, or a name, first match).
[[nodiscard]] Result<std::size_t> resolve(const std::vector<Action>& actions,
                                          const json::Value& params, std::string_view command);

[[nodiscard]] json::Value to_json(const Action& action);

// The actions file's text: {"version": 1, "actions": [...]} with two-space indentation, "version"
// first.
[[nodiscard]] std::string actions_file_text(const std::vector<Action>& actions);
// The actions of an actions file's text; failed with the reader's message for a file that cannot
// be read, "unsupported version {}" for a version other than 1.
[[nodiscard]] Result<std::vector<Action>> read_actions_file(std::string_view text);
// Takes stored actions into the session: all of them when it has none, else those whose names
// are not in the list yet (raising the change counter).
void merge_stored(Session& session, std::vector<Action> stored);

}  // namespace corvanthel_engine::actions_cmds
