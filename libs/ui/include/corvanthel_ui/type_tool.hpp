// The Horizontal and Vertical Type Tools on the canvas: the one open text edit (which layer, the
// caret and the selection in characters, the input method's composed span, the coalesce key all
// its commands share), the cached layout every measurement goes through, the hit tests against
// type layers, the pointer's press, drag and release, the keyboard and input-method handling,
// commit and cancel, and the overlay that shows the box or line guides, the selection and the
// caret. The edit holds no text: every change is a type command sent through the command door at
// once under the edit's key, so that an edit is one undo step. Interface thread only; the text
// engine's lock is taken around one layout (or one layout and rendering) and released before
// any command is sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/state.hpp"

namespace corvanthel_text::layout {
struct TextLayout;
}
namespace corvanthel_uikit {
class Context;
class Painter;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::canvas {
struct ViewXform;
}

namespace corvanthel_ui::type_tool {

// The default text of a new layer, selected whole so that typing replaces it.
inline constexpr std::string_view kDefaultText = "Lorvenith";

// The layer's layout (shared from the one-entry cache while the document is unchanged), its
// transform and its text; none without an active document or when the layer is not text.
struct Laid {
  std::shared_ptr<const corvanthel_text::layout::TextLayout> layout;
  corvanthel_geom::Affine transform;
  std::string text;
};
[[nodiscard]] std::optional<Laid> layout(const DocumentsContext& c, std::uint64_t layer);

// The topmost visible type layer under a document point (6 screen pixels of tolerance).
[[nodiscard]] std::optional<std::uint64_t> hit_layer(const DocumentsContext& c, double x, double y);
// The character index under a document point; 0 when the layer has no layout.
[[nodiscard]] std::size_t hit_offset(const DocumentsContext& c, std::uint64_t layer, double x,
                                     double y);
// Brings the layer's rendered pixels up to date before it is edited; "no document open", or the
// message of the refused render.
[[nodiscard]] std::optional<std::string> begin_edit(const EditContext& c, std::uint64_t layer,
                                                    const std::string& key);
// A new coalesce key, "type-" and the counter's number.
[[nodiscard]] std::string make_key(UiState& state);

// A press on the canvas: true when the press is consumed, false when the canvas starts a
// new-text gesture.
bool pointer_down(const EditContext& c, bool shift, double x, double y);
// A drag step with the pointer at (x, y).
void pointer_move(const EditContext& c, double x, double y);
// The release of a canvas gesture that started at `start` and ended at `end`.
void pointer_up(const EditContext& c, std::array<double, 2> start, std::array<double, 2> end);
// Opens an edit on the active type layer with all its text selected; the error text otherwise.
[[nodiscard]] std::optional<std::string> edit_active(const EditContext& c);
// Closes the open edit: a new layer is named after its text, or deleted when it stayed blank.
void commit(const EditContext& c);
// Closes the open edit and undoes its one step when it is still the latest.
void cancel(const EditContext& c);
// Sends character or paragraph attributes (the keys of "type.setStyle") to the edited text, or
// to the active type layer; `drag_key` is the key of the control being dragged, if any.
void apply(const EditContext& c, corvanthel_base::json::Object patch,
           const std::optional<std::string>& drag_key = std::nullopt);

// The frame's keys, text and input-method events while an edit is open; true while one is.
bool handle_keys(const EditContext& c, corvanthel_uikit::Context& ctx);
// Selects the word around the caret (a double-click).
void select_word(const DocumentsContext& c);
// The character index of the start or end of the line of `caret`; `caret` without a layout.
[[nodiscard]] std::size_t line_edge(const DocumentsContext& c, std::uint64_t layer,
                                    std::size_t caret, bool end);
// Changes the manual kerning of the pair before `caret` by `amount` thousandths of an em.
void kern_pair(const EditContext& c, std::uint64_t layer, std::size_t caret, double amount);

// Kerning text as the type commands take it: "metrics", "optical" (any letter case, white space
// around), or a whole number of thousandths of an em in -1000..10000; nothing otherwise.
[[nodiscard]] std::optional<corvanthel_base::json::Value> parse_kerning(std::string_view text);
// The kerning entry: a text field showing `current` and a list of presets; the value committed
// this frame, if any (the caller applies it).
std::optional<corvanthel_base::json::Value> kerning_field(corvanthel_uikit::Ui& ui,
                                                          const std::string& current, float width);
// A labelled numeric row: a short glyph label with its tooltip, then a value field; the new
// value in the frame it changed.
std::optional<float> num_field(corvanthel_uikit::Ui& ui, std::string_view glyph,
                               std::string_view tooltip, float value, std::array<float, 2> range,
                               std::string_view suffix, float width);

// The Character section and then the Paragraph section of the target type layer, as asked;
// nothing without one.
void type_sections(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, bool character,
                   bool paragraph);
// A tab of the dock's character group: the Character section, or the Paragraph section for the
// second tab; a hint without a type layer.
void character_panel(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, bool paragraph_tab);
// The Type Options group: the anti-aliasing methods the engine has and the two orientations,
// run without a layer (the engine's own target).
void type_options(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, std::string_view antialias,
                  bool vertical);
// The type part of the Properties panel: both sections, then the Type Options group.
void type_properties(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);
// After the foreground colour changed: the open edit's selected text takes it.
void foreground_changed(const EditContext& c);
// The command key of an anti-aliasing method ("none", "smooth", "windowsLcd", ...).
[[nodiscard]] std::string antialias_key(corvanthel_doc::text::AntiAlias a);

// The overlay of the open edit on the canvas, and where the input method's window goes.
void draw_overlay(const DocumentsContext& c, corvanthel_uikit::Context& ctx,
                  const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf);
// The factor between stored type sizes and the sizes shown.
[[nodiscard]] float shown_scale(const DocumentsView& view);

// The text layer the type controls work on: the open edit's layer, else the active type layer;
// its id into `id` when given.
[[nodiscard]] const corvanthel_doc::text::TextLayer* target_text(const DocumentsView& view,
                                                                 std::uint64_t* id = nullptr);
// The face names of a family's faces (weight, italic): by weight band, sorted, neighbours
// that repeat a name dropped.
[[nodiscard]] std::vector<std::string> face_names(std::vector<std::pair<float, bool>> faces);
// The face names of an installed family; "Regular" alone when it has none.
[[nodiscard]] std::vector<std::string> styles(std::string_view family);
// The installed font families, built once for the process (names starting with "." left out).
[[nodiscard]] const std::vector<std::string>& families();
// The character and paragraph style the type controls show: those at the start of the open
// edit's selection, else of the target layer's first runs; none without a type layer.
[[nodiscard]] std::optional<
    std::pair<corvanthel_doc::text::CharStyle, corvanthel_doc::text::ParagraphStyle>>
styles_at(const DocumentsView& view);
// A drop-down of the font families with a search field; true in the frame a family is chosen.
bool font_picker(corvanthel_uikit::Ui& ui, std::string& family, float width);

// "#rrggbb" of straight sRGB components, each clamped to 0..1 (not finite: 0).
[[nodiscard]] std::string srgb_hex(float r, float g, float b);
// "#rrggbb" of the interface's foreground colour.
[[nodiscard]] std::string foreground_hex(const DocumentsView& view);

}  // namespace corvanthel_ui::type_tool
