// The Actions panel: the recorded actions with their steps, and the buttons that record, stop,
// play and delete them through the "actions." commands; and the JSON step form of an action
// that droplets and batches take. Recording and playing happen in the engine; the panel mirrors
// its list. Interface thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::actions {

struct Step {
  std::string id;
  corvanthel_base::json::Value params;
  friend bool operator==(const Step&, const Step&) = default;
};
struct Action {
  std::string name;
  std::vector<Step> steps;
  friend bool operator==(const Action&, const Action&) = default;
};

// [[id, params], ...], the params unchanged.
[[nodiscard]] corvanthel_base::json::Value action_steps(const Action& action);

// The steps recorded since journal position `start`: the document-changing commands other than
// the "actions." ones.
[[nodiscard]] std::size_t live_steps(
    std::span<const std::pair<std::string, corvanthel_base::json::Value>> journal,
    std::size_t start);

// What the list rows read and write.
struct ListState {
  std::span<const Action> actions;
  std::optional<std::size_t>& selected;
  std::vector<bool>& expanded;
  std::optional<std::size_t> recording_into;  // the action being recorded, if any
  std::size_t recorded = 0;                   // steps recorded so far in this recording
  std::optional<std::size_t> play_request;
};
struct ListColors {
  corvanthel_uikit::Color32 hover, selection, triangle, name, secondary, icon;
};
inline constexpr float kActionRowHeight = 26.0f;
inline constexpr float kStepRowHeight = 20.0f;
// The rows: one per action and, under an expanded one, one per step; the empty-state text
// without actions.
void list(corvanthel_uikit::Ui& ui, ListState& state, const ListColors& colors);

// The name a row shows: "Action {n}" translated with the rest of the name, else the name
// translated whole.
[[nodiscard]] std::string shown_name(std::string_view name);
// A step row's text: the command's label without its trailing "…", else the id.
[[nodiscard]] std::string step_label(std::string_view id);

// The panel's copy of the engine's actions, and while one is being recorded where the engine's
// journal stood when it began and the action it records into: a row of the interface's rows.
struct Recording {
  std::size_t journal_start = 0;
  std::optional<std::size_t> action;
};
struct PanelState {
  std::vector<Action> actions;
  std::optional<Recording> recording;
};
[[nodiscard]] PanelState& panel_state(AppInterface& ui);
[[nodiscard]] const PanelState& panel_state(const AppInterface& ui);

// Starts recording a new action unless one is being recorded; the new action is selected and
// expanded.
void begin_recording(const EditContext& c);
// The application's copy of the engine's actions brought up to date.
void sync(const DocumentsContext& c);
// The status text of a play's result.
[[nodiscard]] std::string play_message(const corvanthel_base::json::Value& result, bool& error);
// The Actions tab.
void panel(const EditContext& c, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::actions
