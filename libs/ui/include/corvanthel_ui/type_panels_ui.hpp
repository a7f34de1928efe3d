// The floating type windows: the Type Styles window (the character and paragraph style sheet
// lists with the Style Options editor of one sheet), the Glyphs panel and the Check Spelling
// dialog (whose body and actions are the type tool's), the menu ids that open them and the family
// picker the editor and the Glyphs panel share. The windows keep no copy of the document: each
// frame they read it, the open text edit and the engine's style list afresh, and every change is
// an engine command.
// Rendered glyphs stay in the toolkit's per-context memory. Interface thread only; the text
// engine's lock is taken around one character map or one preview, never across drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_ui/type_panels_state.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {
struct EditContext;
}

namespace corvanthel_ui::type_panels_ui {

// True for the six menu ids of the Glyphs panel and the Type Styles window.
[[nodiscard]] bool handles(std::string_view id);
// The answer to a menu id of the type windows: {"visible": ...} for the six panel ids, the
// opened dialog or the engine's refusal for "edit.checkSpelling" without "action" (or "ui":
// false); none for every other id.
[[nodiscard]] std::optional<corvanthel_base::Expected<corvanthel_base::json::Value, std::string>>
menu(const EditContext& c, std::string_view id, const corvanthel_base::json::Value& params);
// Draws the open windows once per frame and applies what the user did in them.
void windows(const EditContext& c, corvanthel_uikit::Context& ctx);

// ---- the Glyphs panel ----
void glyphs_panel(const EditContext& c, corvanthel_uikit::Ui& ui);
// The characters the panel shows for a face and a category, from the context's cached map.
[[nodiscard]] std::vector<char32_t> glyph_cells(corvanthel_uikit::Context& ctx,
                                                std::string_view family, std::string_view face,
                                                std::string_view category);
// The character's coverage as a white texture named "glyph-{c}-{size}", cached per family,
// face, character and size in the context's memory and never dropped by the panel.
corvanthel_uikit::TextureHandle glyph_texture(corvanthel_uikit::Context& ctx,
                                              std::string_view family, std::string_view face,
                                              char32_t c, std::uint32_t size);
// The grid's texture side in pixels for a cell size in points at a display scale.
[[nodiscard]] std::uint32_t grid_texture_size(float cell, float pixels_per_point);
// Inserts a glyph into the open edit (over its selection) or at the end of the active type
// layer; true on success, when it also heads the recent strip.
bool insert_glyph(const EditContext& c, const std::string& glyph);

// ---- the style sheet panels ----
void styles_panel(const EditContext& c, corvanthel_uikit::Ui& ui, bool paragraph);
// The Style Options editor of one sheet's list entry.
void options_editor(const EditContext& c, corvanthel_uikit::Ui& ui, bool paragraph,
                    const corvanthel_base::json::Value& entry);
// A drop-down of the installed families with a search field; true in the frame one is chosen.
bool family_picker(corvanthel_uikit::Ui& ui, std::string_view salt, std::string& family);
// The default character style in `family` with the face named `face`.
[[nodiscard]] corvanthel_doc::text::CharStyle char_style_for(std::string_view family,
                                                             std::string_view face);

}  // namespace corvanthel_ui::type_panels_ui
