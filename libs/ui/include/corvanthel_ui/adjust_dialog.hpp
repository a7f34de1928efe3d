// The modal adjustment dialog of Image > Adjustments: opened with the kind's default parameters
// for the document's colour mode, its body the kind's editor panel and a Preview box; OK runs
// the adjustment command with the edited parameters. Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/adjust_editors.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui {
struct CanvasContext;
struct DocumentsContext;
struct DocumentsView;
}

namespace corvanthel_ui::adjust_dialog {

// Whether `command` is "image.adjustments." and a kind with an editor panel.
[[nodiscard]] bool has_dialog(std::string_view command);
// The map a dialog of `command` opens with: the dialog keys and the kind's default parameters;
// none when the command has no editor, no record or no defaults.
[[nodiscard]] std::optional<corvanthel_base::json::Object> seeded(const DocumentsView& c,
                                                                  std::string_view command);
// Opens the dialog; none (and nothing opened) as `seeded`.
std::optional<std::uint64_t> open(const DocumentsContext& c, std::string_view command);
// Whether a dialog's map is an adjustment dialog's ("__adjust").
[[nodiscard]] bool owns(const corvanthel_base::json::Object& map);
// The editor context of a dialog of `kind` over `params`: the identity, the active layer's
// histograms for Levels, Curves and Threshold, the swatches, whether the document is
// single-channel.
[[nodiscard]] adjust_editors::EditorContext context_for(
    const CanvasContext& c, std::string_view kind, const corvanthel_base::json::Object& params);
// Draws the dialog's editor and Preview box for one frame and writes the edits into the map.
void body(const CanvasContext& c, corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& map);

}  // namespace corvanthel_ui::adjust_dialog
