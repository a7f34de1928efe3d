// Generated command forms and the generic command dialog: the fields a parameter grammar (or a
// command's parameter declarations) gives, their labels, the widgets that edit them in a
// dialog's value map, the command parameters of a map, which commands open such a dialog, the
// opening and seeding of one, and the live preview of the command on a reduced private copy of
// the document. Interface thread, except the pure functions, which are safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui {
struct AppInterface;
struct DialogContext;
struct DocumentsView;
struct DocumentsContext;
}

namespace corvanthel_ui::filter_dialog {

// The kind of one form field.
enum class Kind : std::uint8_t { Range, Choice, Bool, Int, Text, Doc, IntGrid, Json };
// "Range", "Choice", "Bool", "Int", "Text", "Doc", "IntGrid", "Json".
[[nodiscard]] std::string_view name(Kind kind);

// One form field: its key and kind with the kind's payload.
struct Param {
  std::string name;
  Kind kind = Kind::Json;
  // Range: the bounds and the default.
  float min = 0.0f;
  float max = 0.0f;
  float fallback = 0.0f;
  // Range: the decimals a value is held to, those of the bounds and default as declared (at
  // least one).
  std::uint8_t decimals = 1;
  // Choice: the words in declared order.
  std::vector<std::string> options;
  // Bool: the default.
  bool flag = false;
  // Int: the default.
  std::int64_t integer = 0;
  // IntGrid: the number of cells.
  std::uint64_t count = 0;
  friend bool operator==(const Param&, const Param&) = default;
};

// The most cells a grid field holds; a longer fixed list is a `Json` field (never drawn).
inline constexpr std::uint64_t kMaxGridCells = 1024;

// The fields of a grammar text, in the order of its keys; an unreadable text gives none.
[[nodiscard]] std::vector<Param> parse_spec(std::string_view grammar);
// The fields of a command's parameter declarations: the same fields `parse_spec` reads from the
// grammar the declarations write.
[[nodiscard]] std::vector<Param> fields_of(std::span<const corvanthel_engine::params::Decl> decls);
// The fields of a command of the table: from its declarations when it has them, else from its
// grammar text; none for an unknown id.
[[nodiscard]] std::vector<Param> command_fields(std::string_view command);
// The fields a dialog's map draws: "__spec" when it is a text, else those of "__command".
[[nodiscard]] std::vector<Param> map_fields(const corvanthel_base::json::Object& map);
// The same fields with their labels, as a form draws them every frame: kept on this thread for
// the last few forms, and valid until the thread asks for a few others.
struct FormFields {
  std::vector<Param> fields;
  std::vector<std::string> labels;  // `label` of each field's name
};
[[nodiscard]] const FormFields& map_form(const corvanthel_base::json::Object& map);

// The visible label of a key or choice word: the first character upper-cased, a space before
// every later upper-case letter ("centerX" gives "Center X").
[[nodiscard]] std::string label(std::string_view key);

// Whether `key` of `command` is a length in pixels (scaled for a reduced preview).
[[nodiscard]] bool is_pixel_param(std::string_view command, std::string_view key);
// `params` for a run on a copy reduced by `factor`: every pixel parameter that is a number
// divided by it, kept at least 0.1 (1 for "cellSize"); unchanged for a factor below 2.
[[nodiscard]] corvanthel_base::json::Value scaled_params(std::string_view command,
                                                         const corvanthel_base::json::Value& params,
                                                         std::uint32_t factor);

// The command parameters of a map: every entry but the "__" keys and a "mapDocument" of -1.
[[nodiscard]] corvanthel_base::json::Object params_of(const corvanthel_base::json::Object& map);
// Whether an entry of a map is one of its command parameters (one that `params_of` keeps).
[[nodiscard]] bool is_param(std::string_view key, const corvanthel_base::json::Value& value);

// Whether invoking `command` without parameters opens the generated dialog.
[[nodiscard]] bool has_dialog(std::string_view command);

// A value held to `decimals` places, halves away from zero; null when not finite.
[[nodiscard]] corvanthel_base::json::Value held(double value, std::uint8_t decimals);

// The seed map of a command's form (no dialog opened): the "__" keys and every field's seed.
// None for an id that names no command.
[[nodiscard]] std::optional<corvanthel_base::json::Object> seeded(const DocumentsView& v,
                                                                  std::string_view command);
// Opens the generated dialog of `command`; none (and nothing opened) for an unknown id.
std::optional<std::uint64_t> open(const DocumentsContext& c, std::string_view command);
// Whether a choice field only describes a colour text (its one option is a pattern such as
// "#rrggbb"): a value the user types, never a word to send, so the form draws it as a text field
// that starts empty and sends nothing until filled.
[[nodiscard]] bool is_colour_text(const Param& p);

// Opens a dialog over the grammar `spec` (plug-in forms) starting from `initial`.
std::uint64_t open_with_spec(const DocumentsContext& c, std::string_view command,
                             std::string_view label, std::string_view spec,
                             corvanthel_base::json::Object initial);

// Draws the form of a map for one frame and writes the edits back into it.
void body(corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& map);

// ---- the live preview ----

// The reduction factor of a preview of a document of `pixels` pixels: 1 up to 5,000,000, else
// max(2, ⌈√(pixels / 2,500,000)⌉).
[[nodiscard]] std::uint32_t preview_factor(std::uint64_t pixels);
// The key of a preview request.
[[nodiscard]] std::uint64_t preview_key(std::uint32_t factor, std::uint64_t revision,
                                        std::string_view command,
                                        const corvanthel_base::json::Value& params);
// The command's result on a copy of `document` reduced by `factor`, run by a private session
// with `layer` active; none when anything fails. The document itself is never touched.
[[nodiscard]] std::optional<corvanthel_doc::Document> preview_document(
    const corvanthel_doc::Document& document, std::optional<corvanthel_doc::LayerId> layer,
    std::string_view command, const corvanthel_base::json::Value& params, std::uint32_t factor);

// The flattened `reduced` preview enlarged back to `source`'s size as a one-layer document:
// pixel (x, y) from pixel (x / factor, y / factor), the last row and column standing for any
// beyond them; it keeps `source`'s id, under which the canvas shows it in `source`'s place.
[[nodiscard]] corvanthel_doc::Document enlarged(const corvanthel_doc::Document& source,
                                                const corvanthel_doc::Document& reduced,
                                                std::uint32_t factor);

// The application's one live preview of a command dialog.
struct FilterPreview {
  corvanthel_doc::DocId doc{};
  std::uint64_t revision = 0;
  std::uint64_t key = 0;
  // The flattened result at the document's size; none when the preview failed.
  std::shared_ptr<const corvanthel_doc::Document> shown;
  std::uint32_t factor = 1;
};

// The document the canvas shows for document `index` while a command dialog previews on it,
// with its display key; none (the document as it is) otherwise. Updates the held preview.
[[nodiscard]] std::optional<
    std::pair<std::shared_ptr<const corvanthel_doc::Document>, std::uint64_t>>
canvas_preview(const DialogContext& c, std::size_t index);
// The live preview of the open command dialog, a row of the interface's rows; none before one
// previews and after OK.
[[nodiscard]] std::optional<FilterPreview>& held_preview(AppInterface& ui);

}  // namespace corvanthel_ui::filter_dialog
