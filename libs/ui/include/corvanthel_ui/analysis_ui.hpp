// The analysis tools of the interface: the Ruler, Count and Note tools' state, pointer gestures
// and canvas overlay, their options bar, the floating Notes and Measurement Log panels on the
// generic panel window, and the three analysis dialogs (their menu entries are the menus').
// Nothing here changes a document itself: every change is an engine command run through the
// command door. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/analysis_state.hpp"
#include "corvanthel_ui/analysis_tools.hpp"
#include "corvanthel_ui/error.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_ui {
// A command run for the user: its answer, or why it failed (as the application object has it).
using CommandResult = corvanthel_base::Expected<corvanthel_base::json::Value, UiError>;
}  // namespace corvanthel_ui

namespace corvanthel_ui::analysis_ui {

// ---- panels and dialogs ----

// The Measurement Log panel, the Notes panel and the open dialog, each followed by its action.
void windows(const DockContext& c, corvanthel_uikit::Context& ctx);
// The generic floating window: titled `title` (translated by the caller), `width` wide, placed
// by default at the document area's right less `right_inset` and `top_offset` below its top;
// movable unless `locked`.
struct PanelPlace {
  std::string_view title;
  float width = 260.0f;
  float right_inset = 0.0f;
  float top_offset = 0.0f;
};
// Where the floating panels are placed: the canvas of the last frame, else the documents' area,
// else the screen, as {left, top, right, bottom}.
[[nodiscard]] std::array<float, 4> panels_area(const AppInterface& ui);
void panel_window(corvanthel_uikit::Context& ctx, const PanelPlace& place,
                  std::array<float, 4> area, bool locked,
                  const std::function<void(corvanthel_uikit::Ui&)>& content);
// The panel's title row; true when its close button was clicked.
bool title_row(corvanthel_uikit::Ui& ui, std::string_view title);
// Exports the log (the rows of `rows`, or all) as CSV through the save panel and the writer.
[[nodiscard]] CommandResult export_log(const DockContext& c,
                                       const std::optional<std::vector<std::uint64_t>>& rows);

// The result of a dialog frame.
enum class DialogResult : std::uint8_t { Open, Ok, Cancel };
// The dialog body: edits `params` and sets `result` on OK or Cancel.
void dialog(corvanthel_uikit::Ui& ui, std::string_view title, std::string_view kind,
            corvanthel_base::json::Object& params, DialogResult& result);
// The command a confirmed dialog sends; none for an unknown kind.
[[nodiscard]] std::optional<std::pair<std::string, corvanthel_base::json::Value>> dialog_command(
    std::string_view kind, const corvanthel_base::json::Object& params);
struct NumRange {
  float min = 0.0f;
  float max = 1.0f;
};
// One labelled numeric row over params[key].
void num_field(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params,
               std::string_view key, std::string_view label, NumRange range,
               std::string_view suffix);
// One labelled drop-down row over the string params[key].
void choice(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& params, std::string_view key,
            std::string_view label,
            std::span<const std::pair<std::string_view, std::string_view>> options);

}  // namespace corvanthel_ui::analysis_ui
