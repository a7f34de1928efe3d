// The preset browser and what the panels and the tools' pickers build on it: the browser's
// events and view model, the browser itself over the interface's preset state, its edits as preset
// commands, the kept view models and thumbnails, the gradient swatches and browser the dock's
// Gradients tab and the Gradient tool's picker show, the custom shape picker of the Custom Shape
// tool with the placing of the chosen shape, and the retouch tools' clone sample point. Interface
// thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_ui/error.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/preset_ui.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_engine::presets::gradients {
struct Resolved;
}
namespace corvanthel_engine::presets::shapes {
struct ShapePreset;
}

namespace corvanthel_ui {
using CommandResult = corvanthel_base::Expected<corvanthel_base::json::Value, UiError>;
}  // namespace corvanthel_ui

namespace corvanthel_ui::preset_panels {

// What the browser hands back, in the order it arose within a frame.
namespace ev {
struct Select {
  std::string id;
  friend bool operator==(const Select&, const Select&) = default;
};
struct Activate {
  std::string id;
  friend bool operator==(const Activate&, const Activate&) = default;
};
struct Drop {
  std::array<float, 2> at{};
  std::string id;
  friend bool operator==(const Drop&, const Drop&) = default;
};
struct Rename {
  std::string id, name;
  friend bool operator==(const Rename&, const Rename&) = default;
};
struct Delete {
  std::string id;
  friend bool operator==(const Delete&, const Delete&) = default;
};
struct Move {
  std::string id, group;
  friend bool operator==(const Move&, const Move&) = default;
};
struct RenameGroup {
  std::string group, name;
  friend bool operator==(const RenameGroup&, const RenameGroup&) = default;
};
struct DeleteGroup {
  std::string group;
  friend bool operator==(const DeleteGroup&, const DeleteGroup&) = default;
};
struct NewGroup {
  friend bool operator==(const NewGroup&, const NewGroup&) = default;
};
struct New {
  friend bool operator==(const New&, const New&) = default;
};
struct Import {
  friend bool operator==(const Import&, const Import&) = default;
};
}  // namespace ev

using Ev = std::variant<ev::Select, ev::Activate, ev::Drop, ev::Rename, ev::Delete, ev::Move,
                        ev::RenameGroup, ev::DeleteGroup, ev::NewGroup, ev::New, ev::Import>;

// What a panel shows in its browser: groups of items in display order.
struct ItemView {
  std::string id;     // the preset's name (a pattern's id): its identity in events
  std::string label;  // tooltip in grid mode, row text in list mode, a rename's first text
};
struct GroupView {
  std::string name;
  std::vector<ItemView> items;
};
struct BrowserOptions {
  std::string new_tip;                     // tooltip of the footer's plus button
  corvanthel_uikit::Rect drop_rect;        // where a dropped item gives `ev::Drop`
  std::optional<std::string> import_tip;   // present: the footer has an import button
  float max_height = 300.0f;               // the scroll area's largest height
};
// Paints the thumbnail of item `k` of group `g` into the rectangle.
using PaintItem = std::function<void(corvanthel_uikit::Ui&, corvanthel_uikit::Rect, std::size_t g,
                                     std::size_t k)>;

// The preset browser: the rename row, the groups with their items as a grid of thumbnails (a
// list at sizes of 20.5 points or less), and the footer. It keeps its view state in `state` and
// reports what the user did; only the rows in view are laid out and painted.
std::vector<Ev> browser(corvanthel_uikit::Ui& ui, PresetUi& state, std::string_view kind,
                        const std::vector<GroupView>& groups, const BrowserOptions& options,
                        const PaintItem& paint_item);
// The grid of a group's items in `width` points at thumbnail `size`: columns, cell edge, gap,
// left inset and the area's height for `n` items.
struct GridLayout {
  std::size_t columns = 1;
  float cell_w = 0.0f, cell_h = 0.0f, gap = 0.0f, inset = 0.0f;
  float height = 0.0f;
};
[[nodiscard]] GridLayout grid_layout(float width, float size, std::size_t n);

// The browser of one panel over the interface's `PresetUi`, which it borrows meanwhile.
std::vector<Ev> browse(UiState& s, corvanthel_uikit::Ui& ui, std::string_view kind,
                       const std::vector<GroupView>& groups, BrowserOptions options,
                       const PaintItem& paint);
// Runs the ".edit" or ".new" command an edit event of the browser stands for; a refusal goes
// to the status line. The other events are dropped.
void generic(const EditContext& c, std::string_view kind, std::string_view prefix, Ev event,
             corvanthel_base::json::Value params);
// Red, green, blue, alpha in 0..1 (display values) as the toolkit's premultiplied colour.
[[nodiscard]] corvanthel_uikit::Color32 c32(const std::array<float, 4>& rgba);
// A refusal goes to the status line.
void report(UiState& s, const CommandResult& result);
// Where a preset dropped on the canvas lands: the canvas of the last frame, else the documents'
// area, else the screen.
[[nodiscard]] corvanthel_uikit::Rect canvas_area(const AppInterface& ui);

// The browser's view of preset groups: every item under its name.
template <typename T>
std::vector<GroupView> views_of(const std::vector<corvanthel_engine::presets::Group<T>>& groups) {
  std::vector<GroupView> out;
  out.reserve(groups.size());
  for (const corvanthel_engine::presets::Group<T>& g : groups) {
    GroupView view{g.name, {}};
    view.items.reserve(g.items.size());
    for (const T& item : g.items) view.items.push_back({item.name, item.name});
    out.push_back(std::move(view));
  }
  return out;
}

// The view model of one kind's groups, kept in the context's temporary memory and built again
// only when the preset lists change (a new revision, or another session's lists): a panel of
// thousands of presets then copies no names in a frame that changes nothing.
struct KeptViews {
  const void* lists = nullptr;
  std::uint64_t revision = 0;
  std::vector<std::size_t> counts;  // the groups' sizes, which the item painters index by
  std::shared_ptr<const std::vector<GroupView>> views;
};
template <typename T>
std::shared_ptr<const std::vector<GroupView>> kept_views(
    const corvanthel_uikit::Ui& ui, std::string_view kind,
    const std::vector<corvanthel_engine::presets::Group<T>>& groups, std::uint64_t revision) {
  corvanthel_uikit::Context ctx = ui.ctx();
  const corvanthel_uikit::Id key = corvanthel_uikit::Id::from("preset-views").with(kind);
  const auto same_counts = [&groups](const std::vector<std::size_t>& counts) {
    if (counts.size() != groups.size()) return false;
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (counts[g] != groups[g].items.size()) return false;
    return true;
  };
  if (auto* kept = ctx.data().get_mut<KeptViews>(key); kept && kept->lists == &groups &&
                                                       kept->revision == revision &&
                                                       same_counts(kept->counts))
    return kept->views;
  auto views = std::make_shared<const std::vector<GroupView>>(views_of(groups));
  std::vector<std::size_t> counts;
  counts.reserve(groups.size());
  for (const auto& g : groups) counts.push_back(g.items.size());
  ctx.data().insert_temp(key, KeptViews{&groups, revision, std::move(counts), views});
  return views;
}

// A thumbnail in the context's temporary memory with the preset revision and the theme it was
// made under; an entry of another revision or theme is made again.
struct KeptThumb {
  std::uint64_t revision = 0;
  ThemeKind theme = ThemeKind::Ondrel;
  corvanthel_uikit::TextureHandle texture;
};
template <typename Render>
corvanthel_uikit::TextureId kept_thumb(corvanthel_uikit::Context& ctx, corvanthel_uikit::Id key,
                                       std::uint64_t revision, ThemeKind theme,
                                       const Render& render) {
  if (auto* kept = ctx.data().get_mut<KeptThumb>(key);
      kept && kept->revision == revision && kept->theme == theme)
    return kept->texture.id();
  corvanthel_uikit::TextureHandle texture =
      ctx.load_texture(fmt::format("preset-{:016x}", key.value()), render());
  const corvanthel_uikit::TextureId id = texture.id();
  ctx.data().insert_temp(key, KeptThumb{revision, theme, std::move(texture)});
  return id;
}

// The edge of a preset thumbnail in pixels.
constexpr std::uint32_t kThumbEdge = 64;

// The 64 × 64 thumbnail of a custom shape (white, its coverage as alpha, painted with a tint),
// kept in the context's temporary memory: made once and reused until the preset, the preset
// revision or the theme changes.
[[nodiscard]] corvanthel_uikit::TextureId shape_texture(
    corvanthel_uikit::Context ctx, const corvanthel_engine::presets::shapes::ShapePreset& shape,
    std::uint64_t revision);
// A shape's thumbnail under a theme the caller looked up once for all its cells.
[[nodiscard]] corvanthel_uikit::TextureId shape_texture_in(
    corvanthel_uikit::Context& ctx, const corvanthel_engine::presets::shapes::ShapePreset& shape,
    std::uint64_t revision, ThemeKind theme);
// The gradient presets by group as swatches of the current colours, their list at most
// `max_height` points high; a click selects the tool's gradient, a double click or a drop
// applies it. The dock's Gradients tab and the Gradient tool's picker show it.
void gradients_browser(const EditContext& c, corvanthel_uikit::Ui& ui, float max_height);
// A gradient's swatch across `r`: every column the stops interpolated at its centre.
void gradient_swatch(corvanthel_uikit::Ui& ui, corvanthel_uikit::Rect r,
                     const std::vector<corvanthel_engine::presets::gradients::Resolved>& stops);
// The source point under the brush at `cursor` (document pixels) for the retouch tools' marker:
// the active slot's source moved by the brush's offset from its reference (the anchor when
// aligned, else where the gesture started), turned and scaled by the slot's transform. None when
// the active slot has no source.
[[nodiscard]] std::optional<std::array<double, 2>> clone_sample_point(
    const DocumentsView& app, std::optional<std::array<double, 2>> cursor);
// The name of the custom shape a drag places: the chosen one, else "Heart".
[[nodiscard]] std::string chosen_shape(const DocumentsView& view);
// The custom shape picker of the Custom Shape tool's options bar.
void shape_picker(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);
// Places the chosen custom shape into `rect` ({x, y, width, height}), keeping its aspect when
// asked, with the fill and stroke of a new shape; an error goes to the status line.
void finish_custom_shape(const EditContext& c, const std::array<double, 4>& rect, bool keep_aspect,
                         corvanthel_base::json::Value fill, corvanthel_base::json::Value stroke);

}  // namespace corvanthel_ui::preset_panels
