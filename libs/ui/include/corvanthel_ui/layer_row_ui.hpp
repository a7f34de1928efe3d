// The parts of one Layers-panel row beside the row frame: the indicator badges at the row's
// right end, the elided name, the in-place rename with its commit and cancel rules, the frame's
// record of drawn rows, and the "Collapse All Groups" entry of the panel's tab menu. Nothing
// here changes a document: changes are commands, queued or returned. Interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/panel_actions.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
class Painter;
struct Galley;
struct FontId;
}  // namespace corvanthel_uikit

namespace corvanthel_doc {
struct Layer;
}

namespace corvanthel_ui::layer_row_ui {

// A command: its id and parameters.
using Command = std::pair<std::string, corvanthel_base::json::Value>;

// The kind of one badge.
enum class Indicator : std::uint8_t { Lock, EffectsDisclosure, FxLabel, Link, BlendMode };

struct PlacedIndicator {
  Indicator kind = Indicator::Lock;
  corvanthel_uikit::Rect rect;
  friend bool operator==(const PlacedIndicator&, const PlacedIndicator&) = default;
};

// The placed badges right to left, and where the name area must end.
struct Layout {
  std::vector<PlacedIndicator> placed;
  float name_right = 0.0f;
};

// Lays the badges out from the row's right edge leftwards; a blend-mode badge that would leave
// the name less than 64 points is left out.
[[nodiscard]] Layout layout(corvanthel_uikit::Rect row,
                            std::span<const std::pair<Indicator, float>> indicators,
                            float name_left);

// The badges a layer shows with their widths, in placement order (right to left); the texts'
// widths come from `painter`'s fonts.
[[nodiscard]] std::vector<std::pair<Indicator, float>> indicator_list(
    const corvanthel_uikit::Painter& painter, const corvanthel_doc::Layer& layer);

struct Indicators {
  Layout layout;
  bool disclosure_clicked = false;
};
// Builds, lays out and paints the badges of `layer`'s row; a click on the effects disclosure
// queues "layer.setEffectsExpanded".
Indicators indicators(corvanthel_uikit::Ui& ui, corvanthel_uikit::Rect row,
                      const corvanthel_doc::Layer& layer, bool effects_expanded,
                      panels::PanelActions& pending, float name_left);

// The text on one line at most `max_width` wide, ended with "…" when cut; none under 8 points.
[[nodiscard]] std::shared_ptr<const corvanthel_uikit::Galley> truncated(
    const corvanthel_uikit::Ui& ui, std::string_view text, const corvanthel_uikit::FontId& font,
    corvanthel_uikit::Color32 colour, float max_width);

// An in-place rename: at most one per context.
struct Rename {
  std::string before;
  std::string text;
  corvanthel_doc::LayerId layer;
  std::uint64_t frame = 0;  // when the field was last drawn or the rename began
  bool focused = false;
  friend bool operator==(const Rename&, const Rename&) = default;

  // "layer.setProps" with the trimmed name; none for an empty or unchanged one.
  [[nodiscard]] std::optional<Command> commit_action() const;
};

[[nodiscard]] std::optional<Rename> rename(corvanthel_uikit::Context& ctx);
void store(corvanthel_uikit::Context& ctx, std::optional<Rename> rename);
// While a rename is going on (until one frame after its field was last drawn): the shortcut
// handler leaves keys to the field.
[[nodiscard]] bool rename_active(corvanthel_uikit::Context& ctx);
// Starts renaming `layer`; gives the commit of a rename of another layer that was going on.
[[nodiscard]] std::optional<Command> start_rename(corvanthel_uikit::Context& ctx,
                                                  corvanthel_doc::LayerId layer,
                                                  std::string_view name);
// The field of a rename of `layer` over `rect`, if one is going on: Escape cancels; Enter, Tab
// or the focus leaving commits.
[[nodiscard]] std::optional<Command> rename_field(corvanthel_uikit::Ui& ui,
                                                  corvanthel_doc::LayerId layer,
                                                  corvanthel_uikit::Rect rect);
// Removes the rename; gives its commit when `commit`.
[[nodiscard]] std::optional<Command> end_rename(corvanthel_uikit::Context& ctx, bool commit);

// One drawn row, for hit tests later in the frame.
struct RowRects {
  Layout indicators;
  corvanthel_doc::LayerId layer;
  corvanthel_uikit::Rect row;
  corvanthel_uikit::Rect name;
};
void begin(corvanthel_uikit::Context& ctx);
// Starts the frame's record with `rows`, as `begin` and a `record` of each in turn would.
void begin_with(corvanthel_uikit::Context& ctx, std::vector<RowRects> rows);
void record(corvanthel_uikit::Context& ctx, RowRects rects);
[[nodiscard]] std::vector<RowRects> recorded(corvanthel_uikit::Context& ctx);
// The commit of a rename whose row no frame record carries (scrolled away, in a collapsed group,
// deleted), ending it; none otherwise.
[[nodiscard]] std::optional<Command> end_undrawn_rename(corvanthel_uikit::Context& ctx);

// The "Collapse All Groups" entry of the Layers tab menu.
void panel_menu(const EditContext& c, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::layer_row_ui
