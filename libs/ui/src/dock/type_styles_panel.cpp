// The Character Styles and Paragraph Styles panels (the engine's list each frame, apply, new,
// duplicate, redefine, delete and clear override), the Style Options editor of one sheet and
// the family picker it shares with the Glyphs panel.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/records/basic.hpp"
#include "corvanthel_engine/type_support.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/type_panels_ui.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::type_panels_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

// Callers append a verb to this prefix to get the command name, so the paragraph panel's `.apply`
// becomes `type.paragraphStyle.apply`.
std::string_view family_of(bool paragraph) {
  return paragraph ? "type.paragraphStyle" : "type.characterStyle";
}

// The kind is stored beside the sheet id in `style_options`. The character and paragraph panels
// share that one slot, so each compares the kind before treating the open editor as its own.
StyleKind kind_of(bool paragraph) {
  return paragraph ? StyleKind::Paragraph : StyleKind::Character;
}

// A non-negative integer of a JSON value.
std::optional<std::uint64_t> sheet_id(const json::Value* v) {
  // A null pointer and every kind except UInt give no id, even an Int that happens to be positive.
  // Callers that add `value_or(0)` therefore read a malformed id as sheet 0.
  if (v == nullptr) return std::nullopt;
  if (v->kind() == json::Kind::UInt) return v->as_uint();
  return std::nullopt;
}

// Returns a shared static null when `v` is not an object or lacks the key, so lookups can be
// chained without checks. Otherwise the reference points into `v` and is valid only as long as `v`
// is.
const json::Value& member_or_null(const json::Value& v, std::string_view key) {
  static const json::Value kNull;
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m != nullptr ? *m : kNull;
}

// Only A to Z change. Bytes of multi-byte UTF-8 characters pass through untouched, so accented
// letters still compare by case.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Null, strings and other non-numeric kinds read as 0, so a missing attribute shows as 0 in its
// number field.
float number_of(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::UInt: return static_cast<float>(v.as_uint());
    case json::Kind::Int: return static_cast<float>(v.as_int());
    case json::Kind::Float: return static_cast<float>(v.as_float());
    default: return 0.0f;
  }
}

// JSON has no form for NaN or infinity, so those become null.
json::Value finite_number(float v) { return std::isfinite(v) ? json::Value(double(v)) : json::Value(); }

// Takes at least `width` by 18 points, with the text at the left and centred vertically. A fixed
// width lines up the widgets that follow in a column; a longer text still widens the cell.
void small_text(uik::Ui& ui, std::string_view text, uik::Color32 color, float width = 0.0f) {
  const auto galley = ui.painter().layout_no_wrap(std::string(text),
                                                  {11.5f, uik::FontFamily::proportional()}, color);
  const uik::Vec2 size{std::max(galley->size().x, width), std::max(galley->size().y, 18.0f)};
  const auto [rect, resp] = ui.allocate_exact_size(size, uik::Sense::hover());
  (void)resp;
  ui.painter().galley({rect.min.x, rect.center().y - galley->size().y * 0.5f}, galley, color);
}

// The targeting parameters: the open edit's layer, range and key, else none.
json::Object targeting(const UiState& ui) {
  // The range is sent in ascending order whichever way the user selected: anchor 9 and caret 4
  // give [4, 9]. A bare caret gives two equal ends, which `styles_panel` tests for before applying
  // a character style.
  if (const auto& edit = ui.text_edit)
    return json::Object{{"layer", edit->layer},
                        {"range", json::Array{std::uint64_t{std::min(edit->caret, edit->anchor)},
                                              std::uint64_t{std::max(edit->caret, edit->anchor)}}},
                        {"coalesce", edit->key}};
  return json::Object{};
}

// Success leaves the status line as it was, so an earlier message is not wiped by a command that
// worked.
void report(const EditContext& c, const CommandResult& r) {
  if (r) return;
  c.ui.ui_state.status = r.error().message;
  c.ui.ui_state.status_error = true;
}

// One attribute row of the Style Options editor.
enum class RowKind : std::uint8_t { Font, Pt, Num, Leading, Color, Bool, Align };
// `key` is where the value is read and what the row's checkbox sets or clears, while `sent` is
// used when the value widget changes. They differ for the font row, which reads `font_family` but
// sends `font`.
struct AttrRow {
  std::string_view label;
  std::string_view key;
  RowKind kind;
  std::string_view sent;  // the key sent when the widget changes
};

constexpr AttrRow kCharRows[] = {
    {"Font", "font_family", RowKind::Font, "font"},
    {"Size", "size_pt", RowKind::Pt, "size_pt"},
    {"Leading", "leading_pt", RowKind::Leading, "leading_pt"},
    {"Tracking", "tracking", RowKind::Num, "tracking"},
    {"Baseline", "baseline_shift_pt", RowKind::Pt, "baseline_shift_pt"},
    {"Color", "color", RowKind::Color, "color"},
    {"Faux Bold", "faux_bold", RowKind::Bool, "faux_bold"},
    {"Faux Italic", "faux_italic", RowKind::Bool, "faux_italic"},
    {"Underline", "underline", RowKind::Bool, "underline"},
    {"Strikethrough", "strikethrough", RowKind::Bool, "strikethrough"},
};
constexpr AttrRow kParaRows[] = {
    {"Align", "align", RowKind::Align, "align"},
    {"Indent First", "first_line_indent_pt", RowKind::Pt, "first_line_indent_pt"},
    {"Indent Left", "start_indent_pt", RowKind::Pt, "start_indent_pt"},
    {"Indent Right", "end_indent_pt", RowKind::Pt, "end_indent_pt"},
    {"Space Before", "space_before_pt", RowKind::Pt, "space_before_pt"},
    {"Space After", "space_after_pt", RowKind::Pt, "space_after_pt"},
    {"Hyphenate", "hyphenate", RowKind::Bool, "hyphenate"},
};

constexpr std::pair<std::string_view, std::string_view> kAligns[] = {
    {"Left", "Left"},
    {"Center", "Center"},
    {"Right", "Right"},
    {"JustifyLeft", "JustifyLeft"},
    {"JustifyCenter", "JustifyCenter"},
    {"JustifyRight", "JustifyRight"},
    {"JustifyAll", "JustifyAll"},
};

// A null or unreadable colour falls back to black, so the colour button has something to show even
// when the sheet resolves to no colour.
std::string hex_of(const json::Value& v) {
  corvanthel_color::Color c;
  if (!v.is_null() && corvanthel_engine::records::from_json(v, json::Source::Tree, c)) {
    const auto rgb = c.to_rgb();
    return type_tool::srgb_hex(rgb[0], rgb[1], rgb[2]);
  }
  return "#000000";
}

// Expects `#rrggbb` with lower-case digits and checks neither length nor characters. For
// `#ff8000`, channel(1) is 15*16+15 = 255, giving 1.0, channel(3) is 8*16+0 = 128, giving about
// 0.5, and channel(5) is 0.
uik::Rgba rgba_of_hex(std::string_view hex) {
  const auto digit = [&](std::size_t i) {
    const char c = hex[i];
    return c >= 'a' ? c - 'a' + 10 : c - '0';
  };
  const auto channel = [&](std::size_t i) { return float(digit(i) * 16 + digit(i + 1)) / 255.0f; };
  return {channel(1), channel(3), channel(5), 1.0f};
}

// The value widget of one row; the new value in the frame it changed.
std::optional<json::Value> value_widget(uik::Ui& ui, const AttrRow& row, const json::Value& value,
                                        bool paragraph, std::uint64_t id) {
  // Each case edits a local copy and returns it only on a change, so an untouched row sends no
  // command.
  switch (row.kind) {
    case RowKind::Font: {
      std::string family = value.is_string() ? value.as_string() : std::string();
      // The salt carries the panel kind and the sheet id, so the search text typed in one sheet's
      // picker does not turn up in another's.
      const std::string salt =
          fmt::format("style-font-{}-{}", paragraph ? "true" : "false", id);
      if (family_picker(ui, salt, family)) return json::Value(family);
      return std::nullopt;
    }
    case RowKind::Leading:
      // A null leading means automatic, which has no number to edit, so it is shown as a word. Any
      // other leading falls through to the point field.
      if (value.is_null()) {
        const Tokens t = paint_util::tokens_of(ui);
        small_text(ui, i18n::t("Auto"), t.text_muted);
        return std::nullopt;
      }
      [[fallthrough]];
    case RowKind::Pt:
    case RowKind::Num: {
      float v = number_of(value);
      // Leading arrives here through the fallthrough and so gets the point limits of -1296 to
      // 1296; only Num rows get the wider, unitless range.
      const widgets::ValueRange range =
          row.kind == RowKind::Num ? widgets::ValueRange{-1000.0f, 10000.0f}
                                   : widgets::ValueRange{-1296.0f, 1296.0f};
      if (widgets::value_field(ui, v, range, row.kind == RowKind::Num ? "" : " pt", 70.0f)
              .changed())
        return finite_number(v);
      return std::nullopt;
    }
    case RowKind::Color: {
      // The stored colour goes through hex first, and `before` is taken from that rounded value.
      // The comparison thus sees only what the button changed, not the rounding.
      uik::Rgba c = rgba_of_hex(hex_of(value));
      const uik::Rgba before = c;
      (void)uik::color_edit_button(ui, c, false);
      if (c != before) return json::Value(type_tool::srgb_hex(c.r, c.g, c.b));
      return std::nullopt;
    }
    case RowKind::Bool: {
      // An attribute that is missing or not a boolean shows as unticked.
      bool b = value.is_bool() && value.as_bool();
      if (widgets::checkbox(ui, b, "").changed()) return json::Value(b);
      return std::nullopt;
    }
    case RowKind::Align: {
      std::string a = value.is_string() ? value.as_string() : std::string("Left");
      if (widgets::dropdown(ui, fmt::format("style-align-{}", id), a, kAligns, 110.0f))
        return json::Value(a);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace pd = corvanthel_engine::params;

// The range of the text a style applies to ([start, end]): a collapsed range (the caret alone)
// takes a paragraph style but no character style.
constexpr pd::Decl kTargetDecls[] = {pd::json("range")};
// Holds a pointer and owns nothing; it stays null when the request has no range.
struct StyleTarget {
  const json::Value* range = nullptr;
};
constexpr pd::Field<StyleTarget> kTargetFields[] = {
    pd::field<&StyleTarget::range>(kTargetDecls[0])};

}  // namespace

// The family is set before the face, so the engine call already sees it when it handles
// `fontStyle`. The call's result is dropped, so a face it does not accept is not reported to the
// caller.
corvanthel_doc::text::CharStyle char_style_for(std::string_view family, std::string_view face) {
  corvanthel_doc::text::CharStyle style;
  style.font_family = std::string(family);
  (void)corvanthel_engine::type_cmds::apply_char_props(
      style, json::Object{{"fontStyle", std::string(face)}});
  return style;
}

// Returns true only in the frame a name is clicked, including the name already shown; in other
// frames `family` is left alone. An empty family is displayed as Inter, but that name is not
// written back unless the user picks it.
bool family_picker(uik::Ui& ui, std::string_view salt, std::string& family) {
  const std::string shown = family.empty() ? std::string("Inter") : family;
  const uik::Id search = uik::Id::from("family-search").with(salt);
  bool chose = false;
  uik::ComboBox(uik::Id::from(salt), shown)
      .with_width(140.0f)
      .with_height(360.0f)
      .show_ui(ui, [&](uik::Ui& popup) {
        uik::Context ctx = popup.ctx();
        // The popup is rebuilt each frame, so the query is read from the context's temporary data
        // here and stored again after the field has run.
        std::string query = ctx.data().get_temp<std::string>(search).value_or(std::string());
        const uik::Response field =
            popup.add(uik::TextEdit::singleline(query)
                          .with_desired_width(180.0f)
                          .with_hint_text(std::string(i18n::t("Search fonts"))));
        // Gives the field focus as the popup opens, so typing filters at once. Once there is a
        // query, focus is no longer pulled back.
        if (!field.has_focus() && query.empty()) field.request_focus();
        ctx.data().insert_temp(search, query);
        const std::string wanted = lower_ascii(query);
        // Matches anywhere in the name and ignores ASCII case, so `TER` finds `Inter`. An empty
        // query keeps the whole list.
        for (const std::string& name : type_tool::families()) {
          if (!wanted.empty() && lower_ascii(name).find(wanted) == std::string::npos) continue;
          if (popup.selectable_label(name == shown, name).clicked()) {
            family = name;
            chose = true;
            // Dropping the query makes the next opening start from the full list.
            ctx.data().remove<std::string>(search);
            popup.close_menu();
          }
        }
      });
  return chose;
}

// Clicks on rows and buttons only fill `pending`, and at most one command runs after they are
// drawn; a later click in the same frame replaces an earlier one. The rows come from the list
// fetched before that command, so its effect appears in the next frame's list.
void styles_panel(const EditContext& c, uik::Ui& ui, bool paragraph) {
  const Tokens t = paint_util::tokens_of(ui);
  UiState& state = c.ui.ui_state;
  TypePanelsUi& p = state.type_panels;
  const StyleKind kind = kind_of(paragraph);
  const std::string family(family_of(paragraph));
  // 2.
  if (c.docs.engine.active_doc() == nullptr) {
    small_text(ui, i18n::t("No document"), t.text_muted);
    return;
  }
  // 3.
  const json::Object target = targeting(state);
  json::Value listed;
  {
    // The list comes back either finished or as a job, and a job is waited for here, holding up
    // the frame until it ends. A failure leaves the panel blank for this frame without touching
    // the status line.
    auto dispatched = c.docs.engine.dispatch(family + ".list", json::Value(target), false);
    if (!dispatched) return;
    if (const auto* job = std::get_if<corvanthel_engine::Job>(&*dispatched)) {
      auto waited = c.docs.engine.wait_job(job->id);
      if (!waited) return;
      listed = std::move(*waited);
    } else {
      listed = std::move(std::get<corvanthel_engine::Done>(*dispatched).value);
    }
  }
  // 4.
  const json::Value& styles_v = member_or_null(listed, "styles");
  // `styles` is a reference, so the fallback array needs a name and must live as long as the
  // function uses it.
  const json::Array empty;
  const json::Array& styles = styles_v.is_array() ? styles_v.as_array() : empty;
  const json::Value& current = member_or_null(listed, "current");
  // A non-null `current` is what counts as having text to act on. Apply, clear override and
  // redefine depend on it; new, duplicate and delete do not.
  const bool targeted = !current.is_null();
  const std::optional<std::uint64_t> current_id =
      sheet_id(current.is_object() ? current.find(paragraph ? "paragraph" : "character") : nullptr);
  const json::Value& override_v =
      member_or_null(current, paragraph ? "paragraphOverride" : "characterOverride");
  const bool overridden = override_v.is_bool() && override_v.as_bool();
  // The sheet open in the editor takes precedence over the one used by the text. With sheet 5 open
  // and the text on sheet 3, duplicate and delete act on 5, while redefine still goes by 3.
  const std::optional<std::uint64_t> highlighted =
      p.style_options && p.style_options->first == kind
          ? std::optional<std::uint64_t>(p.style_options->second)
          : current_id;
  // Sheet 0 counts as editable for paragraphs only; in the character panel it is the "No character
  // style" entry.
  const bool editable = highlighted && (*highlighted != 0 || paragraph);
  std::optional<std::pair<std::string, json::Value>> pending;
  const bool alt = ui.ctx().input().modifiers.alt || state.held_alt;

  // 5. The rows.
  (void)uik::ScrollArea::vertical_(uik::Id::from("type-styles").with(std::uint64_t{paragraph}))
      .with_max_height(220.0f)
      .show(ui, [&](uik::Ui& body) {
        body.set_min_size({64.0f, 64.0f});
        for (const json::Value& entry : styles) {
          const std::uint64_t id = sheet_id(entry.is_object() ? entry.find("id") : nullptr).value_or(0);
          const json::Value& name_v = member_or_null(entry, "name");
          std::string name = name_v.is_string() ? name_v.as_string() : std::string();
          const bool is_current = current_id == id;
          // The plus sign marks the current sheet when the text has overrides on top of it. It is
          // added to the displayed copy, not to the sheet's name.
          if (is_current && targeted && overridden) name += "+";
          auto [rect, resp] =
              body.allocate_exact_size({body.available_width(), 22.0f}, uik::Sense::click_());
          // The order sets which fill wins: the text's own sheet, then the sheet open in the
          // editor, then the hovered row.
          if (targeted && is_current) {
            body.painter().rect_filled(rect, uik::Rounding::same(0.0f), t.accent_soft);
          } else if (highlighted == id) {
            body.painter().rect_filled(rect, uik::Rounding::same(0.0f), t.control_hover);
          } else if (resp.hovered()) {
            body.painter().rect_filled(rect, uik::Rounding::same(0.0f),
                                       t.control_hover.gamma_multiply(0.5f));
          }
          const uik::Color32 ink = id == 0 ? t.text_muted : t.text;
          body.painter().text({rect.min.x + 8.0f, rect.center().y}, uik::Align2::left_center(),
                              name, {12.0f, uik::FontFamily::proportional()}, ink);
          const std::string tip =
              !paragraph && id == 0
                  ? std::string(i18n::t("No character style"))
                  : i18n::fmt(i18n::t("Click to apply, {key}-click to clear overrides, "
                                      "double-click for Style Options"),
                              {{"key", shortcuts::pretty("Alt")}});
          resp = resp.on_hover_text(tip);
          bool click = resp.clicked();
          // A double-click opens the editor and cancels the click, so the same frame does not
          // apply the sheet as well. Character sheet 0 has no options to open, so there it counts
          // as a plain click.
          if (resp.double_clicked()) {
            if (paragraph || id != 0) {
              p.style_options = std::pair{kind, static_cast<std::uint32_t>(id)};
              click = false;
            } else {
              click = true;
            }
          }
          if (click) {
            if (targeted) {
              // A copy is extended because `target` is used again by the buttons below.
              json::Object object = target;
              object.insert_or_assign("id", id);
              object.insert_or_assign("clearOverrides", alt);
              json::Value params(std::move(object));
              const json::Value* range = widgets::read_request(params, kTargetFields).range;
              // Two equal ends, such as [4, 4], mean a caret without selected text. This must be
              // worked out before `params` is moved into `pending`.
              const bool collapsed = range != nullptr && range->is_array() &&
                                     range->as_array().size() == 2 &&
                                     range->as_array()[0] == range->as_array()[1];
              // This is a hint and not a failure, so the status is set without the error flag and
              // no command is sent.
              if (!paragraph && collapsed) {
                state.status = std::string(i18n::t("Select text to apply a character style"));
                state.status_error = false;
              } else {
                pending = std::pair{family + ".apply", std::move(params)};
              }
            }
            // While the editor is open for this panel, a click also moves it to the clicked sheet,
            // even when there is no text to apply it to.
            if (p.style_options && p.style_options->first == kind)
              p.style_options->second = static_cast<std::uint32_t>(id);
          }
        }
      });
  // 6.
  ui.add_space(4.0f);
  widgets::hairline(ui);
  ui.add_space(2.0f);
  // 7. The buttons.
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 2.0f;
    // The conditions are tested after the click, so the button is drawn in every case and a click
    // that does not qualify does nothing.
    if (icons::button(row, "ban", false, i18n::t("Clear Override"), 22.0f).clicked() && targeted &&
        overridden)
      pending = std::pair{family + ".clearOverride", json::Value(target)};
    if (icons::button(row, "check", false, i18n::t("Redefine style by current selection"), 22.0f)
            .clicked() &&
        targeted && current_id && (*current_id != 0 || paragraph))
      pending = std::pair{family + ".redefine", json::Value(target)};
    // This child lays out from the right edge, so the buttons appear in reverse of the code:
    // settings, copy, plus, trash.
    uik::Ui end = row.child_ui(row.available_rect_before_wrap(),
                               uik::Layout::right_to_left(uik::Align::Center));
    end.spacing_mut().item_spacing.x = 2.0f;
    const uik::Response trash = icons::button(end, "trash", false, i18n::t("Delete style"), 22.0f);
    // `editable` lets paragraph sheet 0 through, so the extra test is what keeps it from being
    // deleted.
    if (trash.clicked() && editable && *highlighted != 0) {
      pending = std::pair{family + ".delete", json::Value(json::Object{{"id", *highlighted}})};
      p.style_options.reset();
    }
    if (icons::button(end, "plus", false, i18n::t("Create new style (from the selected type)"),
                      22.0f)
            .clicked()) {
      json::Object params = target;
      // With no targeted text, the new sheet is requested without taking attributes from a
      // selection.
      params.insert_or_assign("fromSelection", targeted);
      pending = std::pair{family + ".new", json::Value(std::move(params))};
    }
    if (icons::button(end, "copy", false, i18n::t("Duplicate style"), 22.0f).clicked() && editable)
      pending = std::pair{family + ".duplicate", json::Value(json::Object{{"id", *highlighted}})};
    if (icons::button(end, "settings", false, i18n::t("Style Options\u2026"), 22.0f).clicked() &&
        editable)
      p.style_options = std::pair{kind, static_cast<std::uint32_t>(*highlighted)};
    // The child was placed in the row's free space, so the row is told to grow around it;
    // otherwise what follows could overlap the buttons.
    row.expand_to_include_rect(end.min_rect());
  });
  // 8.
  bool opened_now = false;
  if (pending) {
    CommandResult ran = c.door.run(pending->first, pending->second);
    report(c, ran);
    if (ran && pending->first.ends_with(".new")) {
      // A new sheet opens in the editor straight away, provided the reply carries its id.
      if (const auto id = sheet_id(ran->is_object() ? ran->find("id") : nullptr)) {
        p.style_options = std::pair{kind, static_cast<std::uint32_t>(*id)};
        opened_now = true;
      }
    }
  }
  // 9.
  if (p.style_options && p.style_options->first == kind) {
    // The sheet is looked up again each frame, so an editor whose sheet has gone from the list
    // closes itself. A sheet made in this frame is not in `styles` yet, and `opened_now` keeps its
    // editor from being closed before the next list.
    const json::Value* found = nullptr;
    for (const json::Value& entry : styles)
      if (sheet_id(entry.is_object() ? entry.find("id") : nullptr).value_or(0) ==
          p.style_options->second)
        found = &entry;
    if (found != nullptr && !opened_now) {
      ui.add_space(4.0f);
      widgets::hairline(ui);
      options_editor(c, ui, paragraph, *found);
    } else if (!opened_now) {
      p.style_options.reset();
    }
  }
}

// `entry` points into the list the caller fetched this frame. Attributes the sheet sets itself are
// shown apart from those it only resolves to, and changes are sent as commands after the grid is
// drawn.
void options_editor(const EditContext& c, uik::Ui& ui, bool paragraph, const json::Value& entry) {
  // 1.
  const Tokens t = paint_util::tokens_of(ui);
  TypePanelsUi& p = c.ui.ui_state.type_panels;
  const std::string family(family_of(paragraph));
  const std::uint64_t id = sheet_id(entry.is_object() ? entry.find("id") : nullptr).value_or(0);
  const json::Value& resolved = member_or_null(entry, "resolved");
  // A paragraph sheet keeps its character attributes under their own key and nests its resolved
  // values by group. A character sheet has one flat set of each.
  const json::Value& char_own = member_or_null(entry, paragraph ? "characterAttrs" : "attrs");
  const json::Value& char_resolved = paragraph ? member_or_null(resolved, "character") : resolved;
  const json::Value& para_own = member_or_null(entry, "paragraphAttrs");
  const json::Value& para_resolved = member_or_null(resolved, "paragraph");
  // 2. and 3.
  ui.add_space(4.0f);
  ui.horizontal([&](uik::Ui& row) {
    small_text(row, i18n::t("Style Options"), t.text);
    uik::Ui end = row.child_ui(row.available_rect_before_wrap(),
                               uik::Layout::right_to_left(uik::Align::Center));
    // Closing only clears the slot; the rest of the editor is still drawn this frame, which works
    // because `entry` does not live in that slot.
    if (icons::button(end, "x", false, i18n::t("Close Style Options"), 18.0f).clicked())
      p.style_options.reset();
    row.expand_to_include_rect(end.min_rect());
  });
  // 4. The name.
  ui.horizontal([&](uik::Ui& row) {
    small_text(row, i18n::t("Name"), t.text_muted);
    // Holds the text while it is being typed. The key includes kind and id, so a half-typed name
    // does not appear on another sheet.
    const uik::Id memory = uik::Id::from("style-name").with(std::uint64_t{paragraph}).with(id);
    uik::Context ctx = row.ctx();
    const json::Value& name_v = member_or_null(entry, "name");
    const std::string entry_name = name_v.is_string() ? name_v.as_string() : std::string();
    std::string name = ctx.data().get_temp<std::string>(memory).value_or(entry_name);
    const std::string before = name;
    row.add_enabled_ui(id != 0, [&](uik::Ui& field_ui) {
      const uik::Response field =
          field_ui.add(uik::TextEdit::singleline(name).with_desired_width(170.0f));
      // The rename is sent when the field loses focus, not at each keystroke. Typing ` Lead ` on a
      // sheet named `Body` sends `Lead`, while `Body ` trims to the current name and sends
      // nothing.
      if (field.lost_focus()) {
        const std::string trimmed(corvanthel_base::trim_unicode_whitespace(name));
        if (!trimmed.empty() && trimmed != entry_name) {
          report(c, c.door.run(family + ".rename", json::Object{{"id", id}, {"name", trimmed}}));
          // The typed text is dropped whether or not the rename worked, so the field goes back to
          // the name in the engine's list.
          ctx.data().remove<std::string>(memory);
        } else if (trimmed.empty()) {
          // A blank name is not sent; what was typed stays in the field.
          ctx.data().insert_temp(memory, name);
        } else {
          ctx.data().remove<std::string>(memory);
        }
      } else if (name != before) {
        ctx.data().insert_temp(memory, name);
      }
    });
  });
  // 5. The attribute grid.
  json::Object edit;
  // `edit` is replaced as a whole and so holds one attribute, the last one changed in the frame,
  // while `clear` gathers keys.
  json::Array clear;
  const auto draw_rows = [&](uik::Ui& g, std::span<const AttrRow> rows, const json::Value& own,
                             const json::Value& res) {
    for (const AttrRow& row : rows) {
      const json::Value* own_value = own.is_object() ? own.find(row.key) : nullptr;
      const bool set = own_value != nullptr;
      // With an own `size_pt` of 14 the row shows 14 as an editable value. Without one it shows
      // the resolved size, muted and disabled, until the checkbox is ticked.
      const json::Value& shown = set ? *own_value : member_or_null(res, row.key);
      g.push_id(row.key, [&](uik::Ui& scoped) {
        scoped.horizontal([&](uik::Ui& line) {
          line.spacing_mut().item_spacing.x = 6.0f;
          bool on = set;
          if (widgets::checkbox(line, on, "").changed()) {
            if (on) {
              // Ticking copies the resolved value into the sheet, so the attribute becomes its own
              // without changing how the text looks.
              edit = json::Object{{std::string(row.key), member_or_null(res, row.key)}};
            } else {
              clear.emplace_back(std::string(row.key));
            }
          }
          small_text(line, i18n::t(row.label), set ? t.text : t.text_muted, 96.0f);
          line.add_enabled_ui(set, [&](uik::Ui& w) {
            if (auto v = value_widget(w, row, shown, paragraph, id))
              edit = json::Object{{std::string(row.sent), std::move(*v)}};
          });
        });
      });
      // Tops up the layout's own item spacing to a gap of 3 points; the amount is negative when
      // that spacing is larger.
      g.add_space(3.0f - g.spacing().item_spacing.y);
    }
  };
  // The id scope includes the sheet, so widget state inside the grid is not carried over when
  // another sheet is opened.
  ui.push_id(fmt::format("style-opts-{}-{}", paragraph, id), [&](uik::Ui& grid) {
    draw_rows(grid, kCharRows, char_own, char_resolved);
    if (paragraph) draw_rows(grid, kParaRows, para_own, para_resolved);
  });
  // 6.
  if (!edit.empty())
    report(c, c.door.run(family + ".set", json::Object{{"id", id}, {"attrs", std::move(edit)}}));
  if (!clear.empty()) {
    // Clearing the family also clears the four keys that describe the face. None of them has a row
    // here, so they would otherwise stay set on the sheet with no checkbox to remove them.
    const bool font = std::ranges::any_of(
        clear, [](const json::Value& k) { return k.is_string() && k.as_string() == "font_family"; });
    if (font)
      for (const char* k : {"font_style", "postscript_name", "weight", "italic"})
        clear.emplace_back(k);
    report(c, c.door.run(family + ".set", json::Object{{"id", id}, {"clear", std::move(clear)}}));
  }
}

}  // namespace corvanthel_ui::type_panels_ui
