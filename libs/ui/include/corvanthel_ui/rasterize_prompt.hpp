// The rasterize prompt: a painting or retouching tool pressed on a type, shape, smart-object or
// fill layer does not paint; it opens a command dialog asking to rasterize the layer, and its
// confirmation rasterizes the layer and replays the press and release where they were made.
// Interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/tool.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::rasterize_prompt {

enum class Kind : std::uint8_t { Type, Shape, SmartObject, Fill };

// Each kind's form name, the command that rasterizes it and its message in English.
struct KindRow {
  Kind kind;
  std::string_view name;
  std::string_view command;
  std::string_view message;
};
inline constexpr std::array<KindRow, 4> KINDS = {{
    {Kind::Type, "type", "layer.rasterize.type",
     "This type layer must be rasterized before proceeding. Its text will no longer be editable. "
     "Rasterize the type?"},
    {Kind::Shape, "shape", "layer.rasterize.shape",
     "This shape layer must be rasterized before proceeding. It will no longer be editable as a "
     "shape. Rasterize the shape?"},
    {Kind::SmartObject, "smartObject", "layer.rasterize.smartObject",
     "This Smart Object must be rasterized before proceeding. Its contents will no longer be "
     "editable. Rasterize the Smart Object?"},
    {Kind::Fill, "fill", "layer.rasterize.fillContent",
     "This fill layer must be rasterized before proceeding. Its fill content will no longer be "
     "editable. Rasterize the layer?"},
}};
[[nodiscard]] const KindRow& row(Kind kind);
// The kind's message, translated.
[[nodiscard]] std::string message(Kind kind);

// Whether a press of `tool` may need the prompt: the painting and retouching tools, and the
// Gradient Tool while its classic option is on.
[[nodiscard]] bool triggers(const UiState& ui, Tool tool);

// The active layer's kind and id when painting its pixels needs rasterizing: the paint target
// is the pixels, the layer exists, neither its pixels nor all of it is locked (its groups'
// locks included) and its content is text, a shape, a smart object or a fill.
struct Need {
  Kind kind;
  std::uint64_t layer = 0;
  friend bool operator==(const Need&, const Need&) = default;
};
[[nodiscard]] std::optional<Need> needed(const DocumentsView& view);

// Appends the prompt's dialog for `need`, pressed by `tool` at [x, y, pressure]: its id.
std::uint64_t open(UiState& ui, Need need, Tool tool, std::array<double, 3> at);

// A press of `tool` at (x, y): true when the prompt took it (opened now, or already open) and
// the tool must not see it.
bool intercept(const EditContext& c, Tool tool, double x, double y, float pressure);

// The prompt's body: a warning sign beside the form's message.
void body(corvanthel_uikit::Ui& ui, const corvanthel_base::json::Object& form);

// Rasterizes the form's layer with its kind's command, then makes the pressed tool current
// and, while that layer is still the active one, replays the press and release at the point:
// {"rasterized": the command's result, "painted": whether the replay changed the document}.
[[nodiscard]] CommandResult confirm(const GestureContext& c,
                                    const corvanthel_base::json::Object& form);

}  // namespace corvanthel_ui::rasterize_prompt
