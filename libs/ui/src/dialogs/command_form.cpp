// The body of a plain command form: one row per field of the dialog's parameters, a label and
// an editor chosen by the field's JSON kind, each edit written back in that kind.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lang.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dialogs/command_form.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::view_cmds {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace pd = corvanthel_engine::params;

// What the form reads of its own keys: the texts each text field offers, a list under the
// field's key in the object "__choices".
constexpr pd::Decl kChoicesDecl = pd::json("__choices");
struct FormKeys {
  const json::Value* choices = nullptr;
};
constexpr pd::Field<FormKeys> kFormFields[] = {pd::field<&FormKeys::choices>(kChoicesDecl)};

constexpr float kColumnGap = 12.0f;
constexpr float kRowGap = 6.0f;
constexpr float kChoiceWidth = 200.0f;

void append_utf8(std::string& out, const icu::UnicodeString& s) { s.toUTF8String(out); }

// One field's editor (a checkbox shows `label`); the edited value in the field's kind.
json::Value field_editor(uik::Ui& ui, std::string_view key, const std::string& label,
                         const json::Value& value, const json::Value* choices) {
  switch (value.kind()) {
    case json::Kind::Bool: {
      bool on = value.as_bool();
      ui.checkbox(on, label);
      return json::Value(on);
    }
    case json::Kind::Float:
    case json::Kind::UInt:
      if (value.kind() == json::Kind::Float ||
          value.as_uint() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        // A whole number past the signed range is edited as a float from here on.
        double v = value.kind() == json::Kind::Float ? value.as_float() : double(value.as_uint());
        ui.add(uik::DragValue(v).with_speed(0.5));
        return json::Value(v);
      }
      [[fallthrough]];
    case json::Kind::Int: {
      // Edited through a double, as the drag field holds one, and rounded back to a whole
      // number within the signed range.
      double v = value.kind() == json::Kind::Int ? double(value.as_int()) : double(value.as_uint());
      ui.add(uik::DragValue(v).with_decimals(0));
      constexpr double kLimit = 9.2e18;
      const double kept = std::isfinite(v) ? std::clamp(std::round(v), -kLimit, kLimit) : 0.0;
      return json::Value(std::int64_t(kept));
    }
    case json::Kind::String: {
      std::string text = value.as_string();
      if (choices != nullptr && choices->is_array()) {
        // The entries are the texts among the choices (other items skipped), read in place.
        std::vector<widgets::DropdownEntry> entries;
        entries.reserve(choices->as_array().size());
        for (const json::Value& v : choices->as_array())
          if (v.is_string()) entries.push_back({v.as_string(), {}, v.as_string() == text});
        if (const auto picked = widgets::dropdown_entries(
                ui, std::string("form-") + std::string(key), entries, kChoiceWidth))
          text = std::string(entries[*picked].label);
      } else {
        ui.push_id(key, [&](uik::Ui& field) { field.text_edit_singleline(text); });
      }
      return json::Value(std::move(text));
    }
    default: return value;
  }
}

}  // namespace

std::string label_of(std::string_view key) {
  std::string english;
  if (std::ranges::all_of(key, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // ASCII keys, which are nearly all, without the Unicode case tables.
    english.reserve(key.size() + 4);
    for (std::size_t i = 0; i < key.size(); ++i) {
      const char c = key[i];
      const bool upper = c >= 'A' && c <= 'Z';
      if (i == 0) {
        english += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
      } else if (upper) {
        english += ' ';
        english += char(c - 'A' + 'a');
      } else {
        english += c;
      }
    }
    return std::string(i18n::t(english));
  }
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), std::int32_t(key.size())));
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    const std::int32_t next = text.moveIndex32(i, 1);
    if (i == 0) {
      // The full mapping: one character may become several.
      icu::UnicodeString first(text, 0, next);
      append_utf8(english, first.toUpper(icu::Locale::getRoot()));
    } else if (u_isUUppercase(c)) {
      english += ' ';
      append_utf8(english, icu::UnicodeString(u_tolower(c)));
    } else {
      append_utf8(english, icu::UnicodeString(c));
    }
    i = next;
  }
  return std::string(i18n::t(english));
}

namespace {

// A field's row: a label beside the editor, or the editor alone (a checkbox carries its own
// label), or none (nulls, lists and objects).
enum class RowKind : std::uint8_t { Labelled, Unlabelled, None };

RowKind row_kind(const json::Value& v) {
  if (v.is_number() || v.is_string()) return RowKind::Labelled;
  if (v.is_null() || v.is_array() || v.is_object()) return RowKind::None;
  return RowKind::Unlabelled;
}

// What a form's rows are drawn with besides their values: each labelled field's label, laid
// out, and the label column's width. The frames of an open form draw from it while its fields
// (keys and row kinds), the font, the text colour and the language stay; the values change
// freely.
struct KeptForm {
  struct Field {
    std::string key;
    RowKind kind;
    std::string text;                          // the label
    std::shared_ptr<const uik::Galley> label;  // the label laid out, when it is a column's
  };
  std::vector<Field> fields;  // the non-"__" members in the object's (key) order
  float column = 0.0f;
  std::weak_ptr<const void> fonts;
  uik::FontId font;
  uik::Color32 color;
  i18n::Lang language = i18n::Lang::current();

  bool fits(const json::Object& params, const std::shared_ptr<uik::Fonts>& now,
            const uik::FontId& f, uik::Color32 c) const {
    if (fonts.expired() || fonts.owner_before(now) || now.owner_before(fonts) || font != f ||
        color != c || language != i18n::Lang::current())
      return false;
    std::size_t i = 0;
    for (const auto& [key, value] : params) {
      if (key.starts_with("__")) continue;
      if (i == fields.size() || fields[i].key != key || fields[i].kind != row_kind(value))
        return false;
      ++i;
    }
    return i == fields.size();
  }
};

const KeptForm& kept_form(uik::Ui& ui, const json::Object& params, const uik::FontId& font,
                          uik::Color32 color) {
  uik::Context ctx = ui.ctx();
  const uik::Id id = ui.id().with("zv-kept-form");
  const std::shared_ptr<uik::Fonts> fonts = ctx.fonts();
  if (const auto stored = ctx.data().get_temp<std::shared_ptr<const KeptForm>>(id);
      stored && *stored && (*stored)->fits(params, fonts, font, color))
    return **stored;
  auto kept = std::make_shared<KeptForm>();
  kept->fonts = fonts;
  kept->font = font;
  kept->color = color;
  for (const auto& [key, value] : params) {
    if (key.starts_with("__")) continue;
    KeptForm::Field f{key, row_kind(value), {}, nullptr};
    if (f.kind != RowKind::None) f.text = label_of(key);
    if (f.kind == RowKind::Labelled && !f.text.empty()) {
      f.label = ctx.layout(f.text, font, color);
      kept->column = std::max(kept->column, f.label->size().x);
    }
    kept->fields.push_back(std::move(f));
  }
  std::shared_ptr<const KeptForm> shared = std::move(kept);
  ctx.data().insert_temp(id, shared);
  // The map holds it until the next change of the form.
  return *shared;
}

}  // namespace

void form_body(uik::Ui& ui, json::Object& params) {
  // The fields are edited in place: the form neither adds nor removes members while it draws,
  // so the pointers into it hold. The members are kept in key order, the order of the rows.
  const json::Value given(params);
  const json::Value* choices = widgets::read_request(given, kFormFields).choices;
  const uik::FontId font = ui.text_style_font(uik::TextStyle::Body);
  const KeptForm& kept = kept_form(ui, params, font, ui.visuals().text_color());
  ui.scope([&](uik::Ui& grid) {
    // Set once for the grid: every row shares its style instead of copying one of its own.
    grid.spacing_mut().item_spacing = {kColumnGap, kRowGap};
    std::size_t i = 0;
    for (auto& [key, value] : params) {
      if (key.starts_with("__")) continue;
      const KeptForm::Field& field = kept.fields[i++];
      if (field.kind == RowKind::None) continue;
      // Only text fields offer choices.
      const json::Value* field_choices =
          value.is_string() && choices != nullptr && choices->is_object()
              ? choices->as_object().find(key)
              : nullptr;
      json::Value edited;
      grid.horizontal([&](uik::Ui& row) {
        const auto [cell, response] = row.allocate_exact_size(
            {kept.column, row.spacing().interact_size.y}, uik::Sense::hover());
        (void)response;
        if (field.label) {
          const uik::Rect at = uik::Align2::left_center().anchor_size({cell.min.x, cell.center().y},
                                                                      field.label->size());
          row.painter().galley(at.min, field.label, row.visuals().text_color());
        }
        edited = field_editor(row, key, field.text, value, field_choices);
      });
      value = std::move(edited);
    }
  });
}

}  // namespace corvanthel_ui::view_cmds
