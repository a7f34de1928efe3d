// The type windows' host (menu ids, the two panel windows and the dialog's window) and the Glyphs
// panel: the character map of a face filtered by a category, the recent strip, insertion into
// the open edit or the active type layer, and the glyph textures kept in the context's memory.
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/type_panels_ui.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/glyphs.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/type_spell.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::type_panels_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

// Each panel has two ids. menu() tells the panels apart by the ending, and whatever ends in
// neither "glyphs" nor "paragraphStyles" is taken as character styles, so a new id must fit that
// scheme.
constexpr std::string_view kPanelIds[] = {
    "type.panels.glyphs",   "type.panels.characterStyles",   "type.panels.paragraphStyles",
    "window.panel.glyphs", "window.panel.characterStyles", "window.panel.paragraphStyles",
};

// These strings are at once the dropdown's entries, the stored choice and the names handed to the
// text engine's category test, "Entire Font" excepted.
constexpr std::string_view kGlyphCategories[] = {
    "Entire Font", "Basic Latin", "Latin 1",  "Latin Extended-A", "Latin Extended-B",
    "Greek",       "Cyrillic",    "Punctuation", "Numbers",       "Currency",
    "Symbols",     "Math Symbols", "Arrows",   "Ornaments",
};

using CodePoints = std::shared_ptr<const std::vector<char32_t>>;

// The first character of a UTF-8 text; none for an empty or malformed start.
std::optional<char32_t> first_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t skip = 0;
  const std::size_t n = corvanthel_base::utf8_sequence(text, 0, skip);
  if (n == 0) return std::nullopt;
  // Goes through unsigned char because a plain char may be negative, and widening it would then
  // set the high bits.
  const auto b = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(text[i])); };
  switch (n) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    // For example the bytes E2 82 AC give 0x2000 | 0x80 | 0x2C = 0x20AC, the euro sign.
    case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    default:
      return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) |
             (b(3) & 0x3Fu);
  }
}

std::string utf8_of(char32_t c) {
  std::string s;
  corvanthel_base::append_utf8(s, c);
  return s;
}

// A text of `size` points in the proportional (or semibold) face, as one allocated label.
void text_label(uik::Ui& ui, std::string_view text, float size, uik::Color32 color,
                bool strong = false) {
  const uik::FontId font{size, strong ? uik::FontFamily::named("semibold")
                                      : uik::FontFamily::proportional()};
  const auto galley = ui.painter().layout_no_wrap(std::string(text), font, color);
  const auto [rect, resp] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)resp;
  // The text is painted where the space was reserved, with the same laid-out galley that gave the
  // size, so the two cannot differ.
  ui.painter().galley(rect.min, galley, color);
}

uik::Frame panel_frame(const Tokens& t, float margin) {
  uik::Frame f;
  f.fill = t.surface_bg;
  f.stroke = {1.0f, t.border};
  // The radius is cut to a whole number between 0 and 255: 7.6 becomes 7 and a negative radius
  // becomes 0.
  f.rounding = uik::Rounding::same(std::min(std::trunc(std::max(t.radius_lg, 0.0f)), 255.0f));
  f.shadow = {{0.0f, 10.0f}, 30.0f, 0.0f, t.shadow};
  f.inner_margin = uik::Margin::same(margin);
  return f;
}

// The header row's close button at the right end, then the separator; true when clicked.
bool close_and_rule(uik::Ui& row) {
  // The button sits in a child laid out from the right over the rest of the row, so this has to be
  // the last thing added to the row. The row is then stretched to take in what the child used.
  uik::Ui end =
      row.child_ui(row.available_rect_before_wrap(), uik::Layout::right_to_left(uik::Align::Center));
  const bool clicked = icons::button(end, "x", false, i18n::t("Close"), 20.0f).clicked();
  row.expand_to_include_rect(end.min_rect());
  return clicked;
}

// The canvas rectangle the windows are placed against (left, top, right, bottom).
std::array<float, 4> canvas_area(const DocumentsView& c) {
  // Prefers the canvas rectangle, then the central one, and keeps the whole screen when neither is
  // set.
  std::array<float, 4> area = c.ui.screen_rect;
  if (const auto& r = c.ui.canvas_rect ? c.ui.canvas_rect : c.ui.central_rect)
    area = {r->min.x, r->min.y, r->max.x, r->max.y};
  return area;
}

// The family and face the Glyphs panel shows this frame.
std::pair<std::string, std::string> glyph_font(const DocumentsView& c) {
  // A family picked in the panel wins; otherwise the first character run of the targeted text
  // decides, and without such a text it is Inter. Later runs with other fonts are not looked at.
  const TypePanelsUi& p = c.ui.ui_state.type_panels;
  if (!p.glyph_family.empty())
    return {p.glyph_family,
            p.glyph_style.empty() ? std::string(i18n::t("Regular")) : p.glyph_style};
  if (const auto* t = type_tool::target_text(c); t != nullptr) {
    const auto runs = t->char_runs();
    if (!runs.empty()) {
      const auto& s = runs.front().second;
      std::string family = s.font_family.empty() ? std::string("Inter") : s.font_family;
      std::string face = s.font_style;
      // A run without a named face falls back on its italic flag.
      if (face.empty()) face = std::string(i18n::t(s.italic ? "Italic" : "Regular"));
      return {std::move(family), std::move(face)};
    }
  }
  return {"Inter", std::string(i18n::t("Regular"))};
}

// The character style of a family and face, made once per context.
corvanthel_doc::text::CharStyle glyph_style(uik::Context& ctx, std::string_view family,
                                            std::string_view face) {
  // Family and face both go into the key, so each pair has its own entry.
  const uik::Id key = uik::Id::from("glyph-char-style").with(family).with(face);
  if (auto hit = ctx.data().get_temp<corvanthel_doc::text::CharStyle>(key)) return *hit;
  corvanthel_doc::text::CharStyle style = char_style_for(family, face);
  ctx.data().insert_temp(key, style);
  return style;
}

CodePoints code_points(uik::Context& ctx, std::string_view family, std::string_view face) {
  const uik::Id key = uik::Id::from("glyph-charmap").with(family).with(face);
  if (auto hit = ctx.data().get_temp<CodePoints>(key)) return *hit;
  const corvanthel_doc::text::CharStyle style = glyph_style(ctx, family, face);
  std::vector<char32_t> map;
  try {
    // `lock` is bound for the whole try block and so outlives the charmap call made on the shared
    // engine.
    auto [lock, engine] = corvanthel_text::shared();
    map = engine.fonts.charmap(style.font_family, style.weight, style.italic);
  } catch (const std::exception&) {
    // A poisoned engine gives no answer: an empty grid.
    map.clear();
  }
  // The list is shared and constant: later calls hand out another pointer to it and do not copy
  // the characters.
  CodePoints shared = std::make_shared<const std::vector<char32_t>>(std::move(map));
  ctx.data().insert_temp(key, shared);
  return shared;
}

// Draws the whole texture into the rectangle. The glyph textures are white with the shape in their
// alpha, so the tint alone sets the colour. An empty handle draws nothing.
void glyph_image(const uik::Ui& ui, const uik::TextureHandle& tex, uik::Rect rect,
                 uik::Color32 tint) {
  if (!tex) return;
  ui.painter().image(tex.id(), rect, uik::Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, tint);
}

void glyphs_window(const EditContext& c, uik::Context& ctx, const Tokens& t) {
  const auto area = canvas_area(c);
  // Only the starting place, as the window can be moved. With a canvas from 0 to 1600 it starts at
  // 914; on one 600 wide the result would be -86, so it starts 8 points from the left edge.
  const uik::Vec2 pos{std::max(area[2] - 686.0f, area[0] + 8.0f), area[1] + 40.0f};
  bool close = false;
  uik::Area(uik::Id::from("type-glyphs-window"))
      .with_default_pos(pos)
      .with_movable(true)
      .show(ctx, [&](uik::Ui& ui) {
        (void)panel_frame(t, 8.0f).show(ui, [&](uik::Ui& body) {
          body.set_width(340.0f);
          body.horizontal([&](uik::Ui& row) {
            row.set_min_height(body.spacing().interact_size.y);
            text_label(row, i18n::t("Glyphs"), 12.0f, t.text, true);
            close = close_and_rule(row);
          });
          widgets::hairline(body);
          body.add_space(4.0f);
          glyphs_panel(c, body);
        });
      });
  // The close button only sets a local flag while the window is being drawn; the window disappears
  // in the next frame.
  if (close) c.ui.ui_state.type_panels.glyphs_open = false;
}

void styles_window(const EditContext& c, uik::Context& ctx, const Tokens& t) {
  const auto area = canvas_area(c);
  // With a right edge at 1600 this starts at 1286. The Glyphs window then runs from 914 over about
  // 356 points, so the two first appear side by side.
  const uik::Vec2 pos{std::max(area[2] - 314.0f, area[0] + 8.0f), area[1] + 40.0f};
  TypePanelsUi& p = c.ui.ui_state.type_panels;
  bool close = false;
  uik::Area(uik::Id::from("type-styles-window"))
      .with_default_pos(pos)
      .with_movable(true)
      .show(ctx, [&](uik::Ui& ui) {
        (void)panel_frame(t, 8.0f).show(ui, [&](uik::Ui& body) {
          body.set_width(290.0f);
          body.horizontal([&](uik::Ui& row) {
            row.set_min_height(body.spacing().interact_size.y);
            // Both kinds of style share this window; false stands for the character tab and true
            // for the paragraph tab.
            for (const bool paragraph : {false, true}) {
              const char* label = paragraph ? "Paragraph Styles" : "Character Styles";
              if (widgets::pill_tab(row, label, p.paragraph_styles == paragraph).clicked() &&
                  p.paragraph_styles != paragraph) {
                p.paragraph_styles = paragraph;
                // The open options belong to a style of the other kind, so they are dropped with
                // the switch. The panel below is drawn after the tabs and shows the new kind in
                // the same frame.
                p.style_options.reset();
              }
            }
            close = close_and_rule(row);
          });
          widgets::hairline(body);
          body.add_space(4.0f);
          styles_panel(c, body, p.paragraph_styles);
        });
      });
  if (close) p.styles_open = false;
}

void spell_window(const EditContext& c, uik::Context& ctx, const Tokens& t) {
  // Works on a copy while the body is drawn. The optional is read without a test, so the caller
  // must have checked that the dialog is open, as windows() does.
  SpellDialog dialog = *c.ui.ui_state.type_panels.spell;
  std::optional<std::string> action;
  const uik::Vec2 centre = ctx.screen_rect().center() - uik::Vec2{0.0f, 40.0f};
  uik::Area(uik::Id::from("type-spell-dialog"))
      .with_fixed_pos(centre)
      .with_pivot(uik::Align2::center_center())
      .with_order(uik::Order::Foreground)
      .show(ctx, [&](uik::Ui& ui) {
        (void)panel_frame(t, 14.0f).show(ui, [&](uik::Ui& body) {
          action = spell_body(body, dialog);
        });
      });
  TypePanelsUi& p = c.ui.ui_state.type_panels;
  if (!p.spell) return;
  // Only the two fields the user edits are copied back, and before the action runs, so that it
  // works with this frame's input.
  p.spell->change_to = dialog.change_to;
  p.spell->all_layers = dialog.all_layers;
  if (action) spell_action(c, *action);
}

}  // namespace

// Tells which ids belong to the panels. "edit.checkSpelling" is not among them, although menu()
// takes it too.
bool handles(std::string_view id) { return std::ranges::find(kPanelIds, id) != std::end(kPanelIds); }

// Answers a menu command that opens or hides one of these windows. An empty optional means that
// the call is not handled here; otherwise the inner value is the command's own result or error.
std::optional<corvanthel_base::Expected<json::Value, std::string>> menu(const EditContext& c,
                                                                        std::string_view id,
                                                                        const json::Value& params) {
  const json::Value* obj = params.is_object() ? &params : nullptr;
  if (id == "edit.checkSpelling") {
    if (obj != nullptr) {
      // A spelling call with an action, or with "ui" set to false, does not ask for the dialog and
      // is left to the caller.
      if (obj->find("action") != nullptr) return std::nullopt;
      if (const json::Value* u = obj->find("ui"); u != nullptr && u->is_bool() && !u->as_bool())
        return std::nullopt;
    }
    bool all = true;
    if (const json::Value* a = obj ? obj->find("allLayers") : nullptr; a != nullptr && a->is_bool())
      all = a->as_bool();
    return open_spelling(c, all);
  }
  if (!handles(id)) return std::nullopt;
  // Stays empty unless "show" is a boolean, and an empty value means toggle.
  std::optional<bool> show;
  if (const json::Value* v = obj ? obj->find("show") : nullptr; v != nullptr && v->is_bool())
    show = v->as_bool();
  TypePanelsUi& p = c.ui.ui_state.type_panels;
  if (id.ends_with("glyphs")) {
    p.glyphs_open = show.value_or(!p.glyphs_open);
    return json::Value(json::Object{{"visible", p.glyphs_open}});
  }
  const bool paragraph = id.ends_with("paragraphStyles");
  const StyleKind kind = paragraph ? StyleKind::Paragraph : StyleKind::Character;
  // An "options" number opens the window on that style, whatever "show" says. Whole non-negative
  // floats count too: 3.0 is taken as 3, while 2.5 is ignored and the call goes on as a plain show
  // or toggle. The upper bound keeps the cast within 64 bits.
  if (const json::Value* o = obj ? obj->find("options") : nullptr;
      o != nullptr && (o->kind() == json::Kind::UInt ||
                       (o->kind() == json::Kind::Float && o->as_float() >= 0.0 &&
                        std::trunc(o->as_float()) == o->as_float() && o->as_float() < 1.8e19))) {
    const std::uint64_t n =
        o->kind() == json::Kind::UInt ? o->as_uint() : static_cast<std::uint64_t>(o->as_float());
    p.style_options = std::pair{kind, static_cast<std::uint32_t>(n)};
    p.styles_open = true;
    p.paragraph_styles = paragraph;
    return json::Value(json::Object{{"visible", true}});
  }
  // The window counts as shown for a kind only when its tab is in front. With the character tab
  // open, toggling paragraph styles switches the tab, and toggling them again closes the window.
  const bool shows_kind = p.styles_open && p.paragraph_styles == paragraph;
  bool visible = false;
  if (!show) {
    visible = !shows_kind;
  } else {
    visible = *show;
  }
  if (visible) {
    p.styles_open = true;
    // Hiding a kind that is not in front changes nothing, so the other kind's tab stays open.
    p.paragraph_styles = paragraph;
  } else if (shows_kind) {
    p.styles_open = false;
  }
  return json::Value(json::Object{{"visible", visible}});
}

void windows(const EditContext& c, uik::Context& ctx) {
  const Tokens t = Tokens::get(ctx);
  if (c.ui.ui_state.type_panels.styles_open) styles_window(c, ctx, t);
  if (c.ui.ui_state.type_panels.glyphs_open) glyphs_window(c, ctx, t);
  if (c.ui.ui_state.type_panels.spell) spell_window(c, ctx, t);
}

// Gives the pixel side of a glyph texture. The 6 points are the inset of 3 on each side in the
// grid: a cell of 32 at 2 pixels per point gives 2 * 26 = 52.
std::uint32_t grid_texture_size(float cell, float pixels_per_point) {
  const float c = cell > 0.0f ? cell : 32.0f;
  const float px = std::trunc(pixels_per_point * (c - 6.0f));
  // A non-finite size is replaced before the cast, because turning NaN or infinity into an integer
  // is undefined. The clamp keeps the rest between 8 and 4096.
  return static_cast<std::uint32_t>(std::clamp(std::isfinite(px) ? px : 8.0f, 8.0f, 4096.0f));
}

std::vector<char32_t> glyph_cells(uik::Context& ctx, std::string_view family,
                                  std::string_view face, std::string_view category) {
  // The filtered list is kept beside the map, so that a frame does not test every character of
  // a large face again.
  const uik::Id key = uik::Id::from("glyph-cells").with(family).with(face).with(category);
  // The first star opens the optional and the second the shared pointer; the caller gets its own
  // copy of the list.
  if (auto hit = ctx.data().get_temp<CodePoints>(key)) return **hit;
  const CodePoints map = code_points(ctx, family, face);
  std::vector<char32_t> out;
  if (category == "Entire Font") {
    // Not a category of the text engine's: it takes every character.
    out = *map;
  } else {
    out.reserve(map->size());
    for (const char32_t c : *map)
      if (corvanthel_text::glyphs::in_category(c, category)) out.push_back(c);
  }
  ctx.data().insert_temp(key, std::make_shared<const std::vector<char32_t>>(out));
  return out;
}

uik::TextureHandle glyph_texture(uik::Context& ctx, std::string_view family, std::string_view face,
                                 char32_t c, std::uint32_t size) {
  // Size is part of the key, so another zoom or pixel density makes a new texture, and going back
  // finds the earlier entry.
  const uik::Id key = uik::Id::from("glyph-texture")
                          .with(family)
                          .with(face)
                          .with(std::uint64_t{c})
                          .with(std::uint64_t{size});
  if (auto hit = ctx.data().get_temp<uik::TextureHandle>(key)) return *hit;
  const corvanthel_doc::text::CharStyle style = glyph_style(ctx, family, face);
  corvanthel_text::glyphs::GlyphPreview preview;
  try {
    auto [lock, engine] = corvanthel_text::shared();
    preview = corvanthel_text::glyphs::preview(engine, style, c, size);
  } catch (const std::exception&) {
    preview = {};
  }
  const std::size_t side = preview.side;
  uik::ColorImage image(side, side);
  // Bounded by both the side and the alpha data, so a short buffer is never read past its end;
  // pixels without data keep the image's initial value.
  for (std::size_t i = 0; i < side * side && i < preview.alpha.size(); ++i)
    image.pixels[i] = uik::Color32::from_rgba_unmultiplied(255, 255, 255, preview.alpha[i]);
  uik::TextureHandle tex =
      ctx.load_texture(fmt::format("glyph-{}-{}", utf8_of(c), size), std::move(image));
  ctx.data().insert_temp(key, tex);
  return tex;
}

// Inserts through the "type.insertText" command, into the open edit if there is one. Returns false
// with the error in the status line when the command fails, and then leaves the recent list alone.
bool insert_glyph(const EditContext& c, const std::string& glyph) {
  UiState& ui = c.ui.ui_state;
  json::Object params{{"text", glyph}};
  if (const auto& edit = ui.text_edit) {
    params.insert_or_assign("layer", edit->layer);
    // The caret may stand before or after the anchor, so the ends are sorted: caret 7 and anchor 3
    // give [3, 7]. Without a selection both are equal and nothing is replaced.
    params.insert_or_assign("range", json::Array{std::uint64_t{std::min(edit->caret, edit->anchor)},
                                                 std::uint64_t{std::max(edit->caret, edit->anchor)}});
    params.insert_or_assign("coalesce", edit->key);
  }
  CommandResult ran = c.door.run("type.insertText", params);
  if (!ran) {
    ui.status = ran.error().message;
    ui.status_error = true;
    return false;
  }
  // The edit is tested again because running the command may have changed the UI state. Setting
  // the anchor to the caret leaves no selection after the insertion.
  if (const json::Value* caret = ran->is_object() ? ran->find("caret") : nullptr;
      caret != nullptr && caret->kind() == json::Kind::UInt && ui.text_edit) {
    ui.text_edit->caret = static_cast<std::size_t>(caret->as_uint());
    ui.text_edit->anchor = ui.text_edit->caret;
  }
  auto& recent = ui.type_panels.recent_glyphs;
  // Removing the glyph before adding it in front keeps the list free of repeats: inserting B into
  // A, B, C gives B, A, C.
  std::erase(recent, glyph);
  recent.insert(recent.begin(), glyph);
  if (recent.size() > kRecentGlyphs) recent.resize(kRecentGlyphs);
  return true;
}

void glyphs_panel(const EditContext& c, uik::Ui& ui) {
  uik::Context ctx = ui.ctx();
  const Tokens t = Tokens::get(ctx);
  TypePanelsUi& p = c.ui.ui_state.type_panels;
  const auto [family, face] = glyph_font(c);
  const std::string category =
      p.glyph_category.empty() ? std::string(i18n::t("Entire Font")) : p.glyph_category;
  const float cell = p.glyph_cell > 0.0f ? p.glyph_cell : 32.0f;
  const float ppp = ctx.pixels_per_point();
  const float control = ui.spacing().interact_size.y;
  // Clicks are only noted while drawing and acted on at the end, so the font, the cells and the
  // selection stay the same throughout one frame.
  std::optional<std::string> insert;

  // 1. Family and face.
  ui.horizontal([&](uik::Ui& row) {
    row.set_min_height(control);
    std::string picked = family;
    if (family_picker(row, "glyph-family", picked)) {
      p.glyph_family = picked;
      // A face of the old family may not exist in the new one, so the choice starts over.
      p.glyph_style = std::string(i18n::t("Regular"));
    }
    std::vector<std::pair<std::string, std::string>> faces;
    for (const std::string& name : type_tool::styles(family)) faces.emplace_back(name, name);
    std::string chosen = face;
    if (widgets::dropdown(row, "glyph-style", chosen, faces, 110.0f)) {
      // The family has to be stored along with the face, because glyph_font ignores a stored face
      // while no family is stored.
      p.glyph_family = family;
      p.glyph_style = chosen;
    }
  });
  // 2. Category.
  ui.horizontal([&](uik::Ui& row) {
    row.set_min_height(control);
    text_label(row, i18n::t("Show:"), 11.5f, t.text_muted);
    std::vector<std::pair<std::string, std::string_view>> entries;
    for (std::string_view c : kGlyphCategories) entries.emplace_back(std::string(c), c);
    std::string chosen = category;
    if (widgets::dropdown(row, "glyph-category", chosen, entries, 160.0f))
      p.glyph_category = chosen;
  });
  // 3. and 4. The recent strip.
  ui.add_space(2.0f);
  text_label(ui, i18n::t("Recently Used"), 10.5f, t.text_muted);
  {
    const auto [strip, resp] =
        ui.allocate_exact_size({ui.available_width(), 26.0f}, uik::Sense::hover());
    (void)resp;
    ui.painter().rect_filled(strip, uik::Rounding::same(2.0f), t.field_bg);
    const std::uint32_t px = grid_texture_size(26.0f, ppp);
    for (std::size_t i = 0; i < p.recent_glyphs.size(); ++i) {
      // Entries stand 26 points apart and the first that does not fit ends the strip; one 340 wide
      // has room for 13, the last ending at 338.
      const float left = strip.min.x + 2.0f + 26.0f * float(i);
      if (left + 24.0f > strip.max.x) break;
      const uik::Rect r = uik::Rect::from_min_size({left, strip.min.y + 1.0f}, {24.0f, 24.0f});
      const uik::Response c =
          ui.interact(r, uik::Id::from("glyph-recent").with(std::uint64_t{i}), uik::Sense::click_());
      if (c.hovered()) ui.painter().rect_filled(r, uik::Rounding::same(2.0f), t.control_hover);
      // Drawn in the face now shown, not the one the glyph was inserted with. The size for 26
      // points matches the 24 point square with its inset of 2 on each side.
      if (const auto ch = first_char(p.recent_glyphs[i]))
        glyph_image(ui, glyph_texture(ctx, family, face, *ch, px), r.shrink(2.0f), t.text);
      // One click is enough to insert from the strip, while the grid asks for a double click.
      if (c.clicked() || c.double_clicked()) insert = p.recent_glyphs[i];
    }
  }
  // 5. The grid.
  ui.add_space(4.0f);
  const std::vector<char32_t> cells = glyph_cells(ctx, family, face, category);
  const float width = ui.available_width() - 12.0f;
  // Negative widths are raised to 0 before the cast to an unsigned type, and at least one column
  // remains, since the row count divides by it. With 340 points available, 328 / 32 gives 10
  // columns, and 95 characters then fill 10 rows.
  const std::size_t columns =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::max(0.0f, std::floor(width / cell))));
  const std::size_t rows = (cells.size() + columns - 1) / columns;
  const std::uint32_t px = grid_texture_size(cell, ppp);
  const std::optional<char32_t> selected =
      p.selected_glyph ? first_char(*p.selected_glyph) : std::nullopt;
  std::optional<std::string> select;
  const uik::Id grid_id = uik::Id::from("glyph-grid");
  (void)uik::ScrollArea::vertical_(grid_id)
      .with_max_height(260.0f)
      .show_rows(ui, cell, rows, [&](uik::Ui& body, std::size_t first, std::size_t last) {
        // Only the rows from `first` up to `last` are built, so textures are made just for these
        // characters and not for the whole face.
        for (std::size_t r = first; r < last; ++r) {
          const auto [row, resp] =
              body.allocate_exact_size({std::max(width, cell), cell}, uik::Sense::hover());
          (void)resp;
          for (std::size_t j = 0; j < columns; ++j) {
            const std::size_t at = r * columns + j;
            // The last row may be only partly filled.
            if (at >= cells.size()) break;
            const char32_t c = cells[at];
            const uik::Rect rect =
                uik::Rect::from_min_size({row.min.x + float(j) * cell, row.min.y}, {cell, cell});
            // The id comes from the character and not from its place, so it stays the same when
            // zooming changes the number of columns.
            uik::Response hit =
                body.interact(rect, grid_id.with(std::uint64_t{c}), uik::Sense::click_());
            body.painter().rect_stroke(rect.shrink(0.5f), uik::Rounding::same(0.0f),
                                       {1.0f, t.border});
            const bool is_selected = selected == c;
            if (is_selected) {
              body.painter().rect_filled(rect.shrink(1.0f), uik::Rounding::same(0.0f), t.accent);
            } else if (hit.hovered()) {
              body.painter().rect_filled(rect.shrink(1.0f), uik::Rounding::same(0.0f),
                                         t.control_hover);
            }
            glyph_image(body, glyph_texture(ctx, family, face, c, px), rect.shrink(3.0f),
                        is_selected ? uik::Color32::white() : t.text);
            hit = hit.on_hover_text(fmt::format("U+{:04X}", std::uint32_t{c}));
            // The double click is tested first, so a frame that reports both inserts the glyph and
            // does not merely select it.
            if (hit.double_clicked()) {
              insert = utf8_of(c);
            } else if (hit.clicked()) {
              select = utf8_of(c);
            }
          }
        }
      });
  // 6. The footer.
  ui.add_space(4.0f);
  ui.horizontal([&](uik::Ui& row) {
    row.set_min_height(control);
    // Uses the selection read before the grid was drawn, so a click shows up here in the next
    // frame.
    const std::string count = selected
                                  ? fmt::format("U+{:04X}  \u00b7  {} glyphs",
                                                std::uint32_t{*selected}, cells.size())
                                  : fmt::format("{} glyphs", cells.size());
    text_label(row, count, 10.5f, t.text_muted);
    uik::Ui end = row.child_ui(row.available_rect_before_wrap(),
                               uik::Layout::right_to_left(uik::Align::Center));
    // The layout runs from the right, so the slider, added first, stands at the far end with the
    // icon to its left.
    const auto [slot, sresp] = end.allocate_exact_size({90.0f, 16.0f}, uik::Sense::hover());
    (void)sresp;
    uik::Ui slider = end.child_ui(slot, uik::Layout::left_to_right(uik::Align::Center));
    float edited = cell;
    (void)widgets::slider(slider, edited, {24.0f, 64.0f});
    // Tiny differences are ignored, so merely drawing the slider does not store a size, and an
    // unset one keeps meaning 32.
    if (std::fabs(edited - cell) > 0.1f) p.glyph_cell = edited;
    const auto [icon, iresp] = end.allocate_exact_size({14.0f, 14.0f}, uik::Sense::hover());
    (void)iresp;
    icons::image(end, "zoom-in", t.text_muted,
                 uik::Rect::from_center_size(icon.center(), {12.0f, 12.0f}));
    row.expand_to_include_rect(end.min_rect());
  });
  // 7. and 8.
  if (select) p.selected_glyph = select;
  // Comes after the plain selection and selects the glyph even if the insertion fails. On failure
  // insert_glyph has already raised the error flag, and only its message is replaced with a hint
  // on what to select.
  if (insert) {
    p.selected_glyph = insert;
    if (!insert_glyph(c, *insert))
      c.ui.ui_state.status =
          std::string(i18n::t("Select a type layer or click into text to insert glyphs"));
  }
}

}  // namespace corvanthel_ui::type_panels_ui
