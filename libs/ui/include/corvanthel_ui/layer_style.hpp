// The Layer Style dialog: its form (one JSON object of rows, parameter sets, record snapshots and
// blending options), the effect parameter sets, opening on the active layer, validation, the
// commands OK sends, the live preview, the style presets it loads and its three columns.
// Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_uikit/fn_ref.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit
namespace corvanthel_doc {
struct Document;
struct Layer;
struct Pattern;
}  // namespace corvanthel_doc
namespace corvanthel_ui {
struct AppInterface;
struct DialogContext;
struct DocumentsContext;
struct DocumentsView;
}  // namespace corvanthel_ui

namespace corvanthel_ui::layer_style {

namespace json = corvanthel_base::json;

// One entry of the kind table: the Blending Options page first, then the ten effect kinds.
struct KindRow {
  std::string_view id;
  std::string_view label;  // English
  bool stackable;
};
// The eleven rows in the dialog's order ("blendingOptions", then "bevelEmboss" … "dropShadow").
[[nodiscard]] std::span<const KindRow> kind_table();
// The ten effect kinds alone, in the dialog's order.
[[nodiscard]] std::span<const KindRow> effect_kinds();
// The row of a kind id; null for any other text.
[[nodiscard]] const KindRow* kind_row(std::string_view id);
// The kind id of an effect record.
[[nodiscard]] std::string_view kind_id(const corvanthel_doc::effects::Effect& effect);
// The kind of a row id: the text before its first "#", or the whole id.
[[nodiscard]] std::string_view kind_of_row(std::string_view row);
// The decimal number after the first "#" of a row id; none without one or when it overflows.
[[nodiscard]] std::optional<std::uint64_t> instance_number(std::string_view row);

// The form key of the blending options: "p:blendingOptions".
inline constexpr std::string_view kBlendingKey = "p:blendingOptions";

// ---- parameter sets ----

// The factory parameter set of a kind; an empty object for any other text.
[[nodiscard]] json::Value defaults(std::string_view kind);
// The parameter set that shows `effect`: the factory set with the record's values over it.
[[nodiscard]] json::Value values_of(const corvanthel_doc::effects::Effect& effect,
                                    float global_angle);
// Rewrites the effect rows of `form` from `effects`; the first kind, in the dialog's order, that
// has an effect.
std::optional<std::string_view> set_effects(
    json::Object& form, std::span<const corvanthel_doc::effects::Effect> effects,
    float global_angle);

// ---- the form ----

// The dialog's first form for `layer` in a document of `mode`.
[[nodiscard]] json::Object initial_fields(const corvanthel_doc::Layer& layer,
                                          corvanthel_color::ColorMode mode,
                                          std::optional<std::string_view> kind, float global_angle);
// Opens the dialog on the active layer of the active document; its id, or none when there is no
// such layer.
std::optional<std::uint64_t> open(const DocumentsContext& c, std::optional<std::string_view> kind);
// The row ids of a kind in list order (the kind id alone when "rows:" + kind gives none).
[[nodiscard]] std::vector<std::string> rows(const json::Object& form, std::string_view kind);
// The first "p:" key whose value is no object, as an error text.
[[nodiscard]] std::optional<std::string> validate_params(const json::Object& form);
// The entries of `params` that differ from what the snapshot `fx` stands for.
[[nodiscard]] json::Value changed_params(float global_angle, const json::Value& fx,
                                         const json::Value& params);

// One command OK sends, in order.
struct Step {
  std::string id;
  json::Value params;
  friend bool operator==(const Step&, const Step&) = default;
};
// The commands the form stands for: Blending Options, Edit Layer Style and, when an enabled row
// that follows the global light has another angle, Global Light; or the validation text.
[[nodiscard]] corvanthel_base::Expected<std::vector<Step>, std::string> steps(
    const json::Object& form);
// Runs the steps through the application, each its own undo step; on a failure the steps
// already run are taken back (document and history as before) and the failing text returned.
[[nodiscard]] corvanthel_base::Expected<json::Value, std::string> confirm(const DialogContext& c,
                                                                          const json::Object& form);

// ---- preview ----

// The 64-bit FNV-1a key over the form entries that change the picture.
[[nodiscard]] std::uint64_t preview_hash(const json::Object& form);
// The entries `preview_hash` last read and the key it gave for them.
struct KeptHash {
  std::vector<std::pair<std::string, json::Value>> entries;
  std::uint64_t hash = 0;
  bool valid = false;
};
// `preview_hash(form)`, taken from `kept` when the form's entries that change the picture are
// those it holds, key for key and value for value (a frame without an edit writes nothing out).
[[nodiscard]] std::uint64_t preview_hash(const json::Object& form, KeptHash& kept);
// `document` after the form's commands, run in a private session; or the error text.
[[nodiscard]] corvanthel_base::Expected<corvanthel_doc::Document, std::string> preview_document(
    const corvanthel_doc::Document& document, std::span<const corvanthel_doc::Pattern> patterns,
    const json::Object& form);
// The cache key of the canvas preview: the form's key mixed with the document revision.
[[nodiscard]] std::uint64_t cache_key(std::uint64_t hash, std::uint64_t revision);

// The canvas's Layer Style slot, with the area each preview of the same document revision
// differs from the document in (the styled layer's bounds grown by its effects' reach).
struct PreviewSlot {
  std::uint64_t key = 0;
  std::shared_ptr<const corvanthel_doc::Document> document;  // null: the build failed
  std::string error;
  std::uint64_t revision = 0;
  std::vector<std::pair<std::uint64_t, corvanthel_geom::Rect>> areas;
  // The form entries the key was made from.
  KeptHash form_hash;
};
// What the canvas shows instead of the document: the preview, its display key and, for the key
// of another preview of the same revision, the area where that one differs from the document.
struct Shown {
  std::shared_ptr<const corvanthel_doc::Document> document;
  std::uint64_t key = 0;
  std::function<std::optional<corvanthel_geom::Rect>(std::uint64_t)> changed;
};
// The preview the canvas shows for document `index` while a Layer Style dialog previews; none to
// draw the document itself.
[[nodiscard]] std::optional<Shown> display_doc(const DocumentsContext& c, std::size_t index);

// ---- styles ----

struct StyleChoice {
  std::string group;
  std::string name;
  corvanthel_uikit::TextureId thumbnail{};
  std::vector<corvanthel_doc::effects::Effect> effects;
  std::optional<float> fill_opacity;
  std::optional<corvanthel_color::blend::BlendMode> blend;
};
// One choice per style preset of the session, groups and presets in order.
[[nodiscard]] std::vector<StyleChoice> style_choices(const DocumentsView& c,
                                                     corvanthel_uikit::Context ctx);
// Loads a choice into the form.
void load_style(json::Object& form, const StyleChoice& choice);
// [id, display name] of the document's patterns, then of the library's, each id once.
[[nodiscard]] json::Value pattern_list(const DocumentsView& c);

// ---- the columns ----

// What the list does once it has been drawn.
struct RowAction {
  enum class Kind : std::uint8_t { Add, Up, Down, Delete };
  Kind kind = Kind::Add;
  std::string row;  // the row of `Add`
};
void row_action(json::Object& form, std::string_view selected, const RowAction& action);
// The left column: the effect rows and the list buttons.
void effect_list(corvanthel_uikit::Ui& ui, json::Object& form, std::string_view selected);

// One field of a settings panel.
enum class FieldType : std::uint8_t { Slider, Swatch, BlendList, Choice, Toggle, PatternPick };
struct ChoiceOption {
  std::string_view token, label;
};
struct FieldSpec {
  std::string_view key;
  std::string_view label;
  FieldType type;
  float min = 0.0f, max = 0.0f;
  std::string_view unit;
  std::span<const ChoiceOption> options;
};
// The fields of a kind's settings (or of "blendingOptions"), in drawing order; empty for any
// other text.
[[nodiscard]] std::span<const FieldSpec> fields_of(std::string_view kind);
// The 27 blend-mode labels a blend field offers ("Normal" … "Luminosity").
[[nodiscard]] std::span<const std::string_view> blend_labels();
// Reads "#rrggbb" as the settings' colour buttons do.
[[nodiscard]] std::array<std::uint8_t, 3> read_hex(std::string_view text);
// The middle column: the selected row's settings.
void settings_column(corvanthel_uikit::Ui& ui, json::Object& form, std::string_view selected,
                     const std::optional<std::string>& message);

// The Blend If channel choices and check boxes of a "__mode".
struct BlendIfChoice {
  std::uint32_t value;
  std::string_view label;
};
[[nodiscard]] std::span<const BlendIfChoice> blend_if_choices(std::string_view mode);
[[nodiscard]] std::span<const std::string_view> channel_boxes(std::string_view mode);
// The drag of one Blend If slider.
struct BlendIfDrag {
  bool split = false;
  std::uint8_t part = 0;  // 0 the low value, 1 the high value, 2 undecided
  bool white = false;
  std::array<std::uint32_t, 4> start{};
  float start_x = 0.0f;
};
// The drag's start at pointer `px` over a track from `left`, `width` wide.
[[nodiscard]] BlendIfDrag blend_if_start(const std::array<std::uint32_t, 4>& values, float px,
                                         float left, float width, bool alt);
// The values after the pointer moved to `px`.
[[nodiscard]] std::array<std::uint32_t, 4> blend_if_moved(const BlendIfDrag& drag, float px,
                                                          float width);
// The value text of a pair: "lo/hi", or the single number when they are equal.
[[nodiscard]] std::string pair_text(std::uint32_t lo, std::uint32_t hi);
// The Advanced Blending block of the Blending Options page.
void advanced_blending(corvanthel_uikit::Ui& ui, json::Object& form, json::Object& options);

// The styles the styles popup offers, asked for only while it is open (each choice carries its
// effects and thumbnail, more than a frame of the closed popup needs).
using StyleChoices = corvanthel_uikit::FnRef<std::vector<StyleChoice>()>;
// The right column: Preview, the swatch and the styles popup.
void style_column(corvanthel_uikit::Ui& ui, json::Object& form,
                  std::span<const corvanthel_doc::Pattern> patterns, StyleChoices choices);
// The texture the swatch shows; none before it is first made or when its build failed.
[[nodiscard]] std::optional<corvanthel_uikit::TextureId> swatch_texture(
    corvanthel_uikit::Context ctx);
// The dialog's body: the three columns.
void body(corvanthel_uikit::Ui& ui, json::Object& form,
          std::span<const corvanthel_doc::Pattern> patterns, StyleChoices choices);

// The Layer Style dialog's row of the application's registry: its canvas preview, none while
// no such dialog is open.
[[nodiscard]] std::optional<PreviewSlot>& preview_slot(AppInterface& ui);
[[nodiscard]] const std::optional<PreviewSlot>& preview_slot(const AppInterface& ui);

}  // namespace corvanthel_ui::layer_style
