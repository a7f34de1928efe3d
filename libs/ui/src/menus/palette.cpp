// The command palette: the fuzzy score, the ranked rows of menu commands and tools, the keys,
// the drawing and the running of the chosen row.
#include "corvanthel_ui/palette.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/lang.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/painters.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::palette {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

// Draws a search box over the window and runs the row the user picks. While the palette is open,
// each call of show draws one frame: it lets the field edit the query, hands the query to entries,
// and moves the selection over the rows that come back. Menu items and tools are ranked together
// by fuzzy_score, and a row carries just a string id, so show tells the two apart by the id's
// prefix. The query and the selected index live in the context's temporary data between frames, so
// show loads them first and stores them after the modal.
constexpr std::size_t kShownRows = 12;
constexpr float kPaletteWidth = 560.0f;
constexpr std::string_view kPathJoin = " \u203a ";
const uik::Id kQueryKey = uik::Id::from("palette-query");
const uik::Id kIndexKey = uik::Id::from("palette-index");
const uik::Id kPaletteId = uik::Id::from("command-palette");

// The characters of `text` after full lower-casing. Code point by code point the simple
// mapping is the full one except for U+0130 (which becomes two characters) and the capital sigma
// (whose final form depends on its neighbours): texts holding either go through ICU whole.
void lowered_chars(std::string_view text, std::u32string& out) {
  out.clear();
  // The byte count is never below the number of code points, so one reservation covers the loop.
  out.reserve(text.size());
  bool special = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      ++i;
      continue;
    }
    std::size_t skip = 0;
    const std::size_t n = corvanthel_base::utf8_sequence(text, i, skip);
    if (n == 0) {
      // Malformed bytes become one replacement character, and the step is at least 1 even when
      // skip is 0, so the loop cannot stall.
      out.push_back(U'\uFFFD');
      i += std::max<std::size_t>(skip, 1);
      continue;
    }
    // The mask keeps the payload bits of the lead byte, and each continuation byte adds six more.
    // For "é" (C3 A9) n is 2: C3 & 1F gives 3, then 3 << 6 | 29 gives E9.
    char32_t cp = c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (cp == 0x130 || cp == 0x3A3) special = true;
    out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
    i += n;
  }
  if (!special) return;
  // The simple mappings gathered so far are dropped, since the whole text is lowered again in
  // context.
  out.clear();
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language; under Turkish rules "I"
  // would become a dotless "ı" and stop matching "i".
  u.toLower(icu::Locale::getRoot());
  for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
    out.push_back(static_cast<char32_t>(u.char32At(i)));
}

// An empty list gives an empty string, and {"File", "Open Recent"} gives "File › Open Recent".
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kPathJoin;
    out += parts[i];
  }
  return out;
}

// A row shows its label without the "…" of the menu; the loop removes repeated ones too.
std::string without_trailing_ellipses(std::string_view text) {
  constexpr std::string_view kEllipsis = "\u2026";
  while (text.ends_with(kEllipsis)) text.remove_suffix(kEllipsis.size());
  return std::string(text);
}

// The stored row index, and the query text.
std::size_t stored_index(uik::Context& ctx) {
  return ctx.data().get_temp<std::size_t>(kIndexKey).value_or(0);
}

}  // namespace

// Matches the query as a subsequence of the text, ignoring case, and takes the leftmost place for
// each character, so a better run further on is not looked for. Spaces in the query must match as
// well. Only nullopt means no match: an empty query scores 0, and a long text can push a real
// match below zero.
std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view text) {
  if (query.empty()) return 0;
  // The buffers keep their capacity between calls, as one query is scored against many texts;
  // lowered_chars clears them first.
  thread_local std::u32string q, t;
  lowered_chars(query, q);
  lowered_chars(text, t);
  std::int32_t score = 0;
  std::size_t from = 0;
  std::optional<std::size_t> previous;
  for (const char32_t c : q) {
    std::size_t i = from;
    while (i < t.size() && t[i] != c) ++i;
    if (i >= t.size()) return std::nullopt;
    // A character right after the previous match earns 8, any other 1, and the start of a word
    // adds 5. "op" in "Open" scores 1 + 5 for the "o" and 8 for the "p", 14 in all.
    score += previous && *previous + 1 == i ? 8 : 1;
    if (i == 0 || t[i - 1] == U' ') score += 5;
    previous = i;
    from = i + 1;
  }
  // Longer texts lose one point per eight characters, rounded down, which favours short entries
  // among equal matches.
  return score - static_cast<std::int32_t>(t.size() / 8);
}

// Builds the rows afresh from the current menus and tools. Disabled menu items stay in the list
// with their state, so that show can dim them and refuse to run them.
std::vector<PaletteEntry> entries(const MenusView& view, std::string_view query) {
  const i18n::Lang lang = i18n::Lang::from_pref(view.docs.engine.prefs.interface.language);
  std::vector<PaletteEntry> out;
  for (const menus::MenuItem& item : menus::visible_menu_items(view)) {
    const std::string english_path = joined(item.path);
    std::vector<std::string> translated;
    translated.reserve(item.path.size());
    for (const std::string& segment : item.path)
      translated.emplace_back(i18n::tr(lang, segment));
    const std::string path = joined(translated);
    const std::string label(i18n::tr_id(lang, item.id, item.label));
    // Both the translated and the English wording are searched, so either finds the entry. The
    // label comes first because the leftmost match wins. In English the text simply doubles: "Fill
    // Edit Fill Edit" has 19 characters and loses 2 points.
    const std::string searched = label + " " + path + " " + item.label + " " + english_path;
    const auto score = fuzzy_score(query, searched);
    if (!score) continue;
    std::string detail = path;
    if (item.shortcut) detail += "   " + shortcuts::pretty(*item.shortcut);
    out.push_back({*score, item.id, without_trailing_ellipses(label), std::move(detail),
                   item.enabled});
  }
  for (const Tool tool : all_tools()) {
    const std::string_view english = corvanthel_ui::label(tool);
    const std::string label(i18n::tr(lang, english));
    const auto score = fuzzy_score(query, label + " " + std::string(english));
    if (!score) continue;
    std::string detail = "Tool   ";
    if (const char k = key(tool); k != 0) detail += k;
    // The 2 extra points put a tool ahead of a menu item that matches equally well. With an empty
    // query menu items score 0 and tools 2, so the tools lead.
    out.push_back({*score + 2, "tool:" + std::string(name(tool)), label, std::move(detail), true});
  }
  // Equal scores go by label in byte order, and rows equal in both keep their build order, menu
  // items before tools.
  std::ranges::stable_sort(out, [](const PaletteEntry& a, const PaletteEntry& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.label < b.label;
  });
  // Cutting must follow the sort, or better matches found late would be lost.
  if (out.size() > kShownRows) out.resize(kShownRows);
  return out;
}

// The body of the modal changes query, index and chosen by reference during its show call. The
// choice is acted on only after the modal has ended and the state is stored.
void show(const menus::MenuRunContext& c, uik::Context& ctx) {
  UiState& ui = c.ui.ui_state;
  if (!ui.palette_open) return;
  std::string query = ctx.data().get_temp<std::string>(kQueryKey).value_or(std::string());
  std::size_t index = stored_index(ctx);
  const Tokens t = Tokens::get(ctx);
  const uik::Rect screen = ctx.screen_rect();
  std::optional<std::string> chosen;
  // The keys as this frame pressed them, before the search field takes its own.
  const uik::InputState& keys = ctx.input();
  const bool down = keys.key_pressed(uik::Key::ArrowDown);
  const bool up = keys.key_pressed(uik::Key::ArrowUp);
  const bool enter = keys.key_pressed(uik::Key::Enter);
  const bool escape = keys.key_pressed(uik::Key::Escape);

  uik::Frame frame;
  frame.fill = t.surface_bg;
  frame.stroke = {1.0f, t.border};
  // The radius is held within 0 to 255 and loses its fraction, so 8.7 becomes 8; the row radius
  // below rounds instead, to 9.
  frame.rounding = uik::Rounding::same(std::min(std::trunc(std::max(t.radius_lg, 0.0f)), 255.0f));
  frame.shadow = {{0.0f, 18.0f}, 48.0f, 0.0f, t.shadow};
  frame.inner_margin = uik::Margin::same(10.0f);
  const uik::Color32 dim = theme::mix(t.text_muted, t.surface_bg, 0.4f);
  const float row_radius = std::min(std::round(std::max(t.radius_sm, 0.0f)), 255.0f);

  const uik::ModalResponse shown =
      uik::Modal(kPaletteId)
          .with_backdrop(uik::Color32::from_rgba_premultiplied(0, 0, 0, 110))
          .with_frame(frame)
          .with_pos({screen.center().x, screen.min.y + 110.0f}, uik::Align2{uik::Align::Center, uik::Align::Min})
          .show(ctx, [&](uik::Ui& box) {
            box.set_width(kPaletteWidth);
            box.horizontal([&](uik::Ui& row) {
              const auto [square, resp] =
                  row.allocate_exact_size({22.0f, 22.0f}, uik::Sense::hover());
              (void)resp;
              icons::image(row, "search", t.text_muted,
                           uik::Rect::from_center_size(square.center(), {16.0f, 16.0f}));
              row.scope([&](uik::Ui& field_ui) {
                field_ui.style_mut().text_styles[uik::TextStyle::Body] = {
                    15.0f, uik::FontFamily::proportional()};
                const uik::Response field =
                    field_ui.add(uik::TextEdit::singleline(query)
                                     .with_hint_text(std::string(
                                         i18n::t("Search commands, tools and panels\u2026")))
                                     .with_font(uik::TextStyle::Body)
                                     .with_desired_width(520.0f)
                                     .with_id(kPaletteId.with("query")));
                // Focus is asked for again whenever the field lacks it, so typing keeps reaching
                // the query while the palette is open.
                if (!field.has_focus()) field.request_focus();
              });
            });
            box.add_space(6.0f);
            widgets::hairline(box);
            box.add_space(6.0f);

            // This comes after the field so that the rows answer the text typed in this very
            // frame.
            const std::vector<PaletteEntry> list = entries(c.menus, query);
            const std::size_t last = list.empty() ? 0 : list.size() - 1;
            // The selection stops at both ends instead of wrapping. The last clamp serves a list
            // that has shrunk: index 7 with three rows left becomes 2, and an empty list gives 0.
            if (down) index = std::min(last, index + 1);
            if (up) index = index == 0 ? 0 : index - 1;
            index = std::min(last, index);
            if (list.empty()) {
              box.add(uik::Label(std::string(i18n::t("No matching commands"))).text_color(dim));
            }
            for (std::size_t i = 0; i < list.size(); ++i) {
              const PaletteEntry& e = list[i];
              const auto [cell, resp] =
                  box.allocate_exact_size({kPaletteWidth, 32.0f}, uik::Sense::click_unfocused());
              const uik::Painter& p = box.painter();
              if (i == index)
                p.rect_filled(cell, uik::Rounding::same(row_radius), t.accent_soft);
              else if (resp.hovered())
                p.rect_filled(cell, uik::Rounding::same(row_radius), t.control_hover);
              p.text(uik::Vec2{cell.min.x + 12.0f, cell.center().y}, uik::Align2::left_center(), e.label,
                     {13.0f, uik::FontFamily::named("medium")}, e.enabled ? t.text : dim);
              if (e.detail)
                p.text(uik::Vec2{cell.max.x - 12.0f, cell.center().y}, uik::Align2::right_center(),
                       *e.detail, {11.5f, uik::FontFamily::proportional()}, dim);
              // A click on a disabled row chooses nothing, so the palette stays open.
              if (resp.clicked() && e.enabled) chosen = e.id;
            }
            // The size test matters for an empty list, where index is 0 but there is no row. Enter
            // is consumed only when it runs something, so that later readers of the input do not
            // act on it again.
            if (enter && index < list.size() && list[index].enabled) {
              chosen = list[index].id;
              (void)ctx.input_mut().consume_key({}, uik::Key::Enter);
            }
            if (escape) ui.palette_open = false;
            box.add_space(4.0f);
            const std::string enter = shortcuts::pretty("Enter");
            box.add(uik::Label(i18n::fmt(i18n::t("\u2191\u2193 navigate   {key} run   esc close"),
                                         {{"key", enter}}))
                        .text_color(dim));
          });
  if (shown.backdrop.clicked()) ui.palette_open = false;
  ctx.data().insert_temp(kQueryKey, query);
  ctx.data().insert_temp(kIndexKey, index);
  if (!chosen) return;
  ui.palette_open = false;
  // This has to follow the store above, which would otherwise bring the typed text back at the
  // next opening.
  ctx.data().insert_temp(kQueryKey, std::string());
  // The five characters of the prefix are cut off to get the tool's name; a name that
  // tool_from_name does not know leaves the current tool as it is.
  if (chosen->size() >= 5 && chosen->starts_with("tool:")) {
    if (const auto tool = tool_from_name(std::string_view(*chosen).substr(5))) ui.tool = *tool;
    return;
  }
  // The palette is already closed here, so a failure is reported through the status text.
  CommandResult ran = c.invoke(ctx, *chosen);
  if (!ran) ui.status = ran.error().message;
}

}  // namespace corvanthel_ui::palette
